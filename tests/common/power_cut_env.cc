/*
 * Records the file operations made through an Env over an in-memory file system, then replays the
 * log to build disk states a power cut could leave. The wrapping Env and its File call the base
 * first and log what took effect as DiskOps under a mutex. ForEachCrashState walks the log:
 * flushes make a file's contents or a folder's names durable, the rest stays pending. At each cut
 * the model combines choices of pending names with choices of pending blocks and hands the results
 * to a callback as CrashStates. Recording must be over by then, since the model keeps pointers
 * into the log.
 */
#include "tests/common/power_cut_env.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace quelda_test {

// The text ends up in a state's description, both for the operation before the cut and for lost
// folder changes.
std::string DiskOp::Describe() const {
  switch (kind) {
    case kCreate:
      return path.empty() ? "new unnamed file " + std::to_string(file) : "new file " + path;
    case kWrite:
      return "write of " + std::to_string(data.size()) + " bytes at " + std::to_string(offset) +
             " to " + path;
    case kSync:
      return "flush of " + path;
    case kLink:
      return "link " + path;
    case kUnlink:
      return "delete " + path;
    case kRename:
      return "rename " + path + " to " + to;
    case kSyncDir:
      return "flush of folder " + path;
    case kMark:
      return "mark: " + label;
  }
  return "?";
}

// --- Recording ---

class PowerCutEnv::File : public jet::WritableFile {
 public:
  // path: the resolved temporary name, "" for an unnamed file.
  File(PowerCutEnv* env, std::unique_ptr<jet::WritableFile> base, int file, std::string path)
      : env_(env), base_(std::move(base)), file_(file), path_(std::move(path)) {}
  jet::Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    // The base goes first, so a write that fails leaves no trace in the log.
    JET_RETURN_IF_ERROR(base_->WriteAt(offset, data, n));
    DiskOp op;
    op.kind = DiskOp::kWrite;
    op.file = file_;
    op.path = path_;
    op.offset = offset;
    // Copied, because the replay needs the bytes long after the caller's buffer may be gone.
    op.data.assign(data, data + n);
    env_->Record(std::move(op));
    return jet::Status::OK();
  }
  jet::Status Sync() override {
    JET_RETURN_IF_ERROR(base_->Sync());
    DiskOp op;
    op.kind = DiskOp::kSync;
    op.file = file_;
    op.path = path_;
    env_->Record(std::move(op));
    return jet::Status::OK();
  }
  jet::Status Publish(const std::string& to) override {
    JET_RETURN_IF_ERROR(base_->Publish(to));
    const std::string rt = jet::MemEnv::Resolve(to);
    if (!path_.empty()) {
      // As link(2) then unlink(2), the way file systems without a
      // no-replace rename publish: a state may hold both names, or neither.
      env_->RecordMove(path_, rt, false);
    } else {
      // An unnamed file has no old name to remove, so a single link is logged.
      DiskOp op;
      op.kind = DiskOp::kLink;
      op.file = file_;
      op.path = rt;
      // Locks here instead of calling Record, which takes the same mutex, so that the name table
      // and the log change together.
      std::lock_guard<std::mutex> g(env_->mu_);
      env_->names_[rt] = file_;
      env_->ops_.push_back(std::move(op));
    }
    // Later operations are logged under the new name; file_ stays the same and is what ties them
    // to the file.
    path_ = rt;
    return jet::Status::OK();
  }
  jet::Status Close() override { return base_->Close(); }

 private:
  PowerCutEnv* env_;
  std::unique_ptr<jet::WritableFile> base_;
  int file_;
  std::string path_;
};

// Takes a snapshot of the base: files put into it directly afterwards are unknown to the log.
// Numbers and contents advance together, because CrashModel reads an index in initial_bytes_ as
// the file number.
PowerCutEnv::PowerCutEnv(jet::MemEnv* base)
    : base_(base), folders_(base->Folders()), links_(base->Links()) {
  for (const std::string& p : base->Files()) {
    std::vector<uint8_t> bytes;
    base->GetFile(p, &bytes);
    initial_names_[p] = names_[p] = next_file_++;
    initial_bytes_.push_back(std::move(bytes));
  }
}

// Takes mu_, so it must not be called while mu_ is held.
void PowerCutEnv::Record(DiskOp op) {
  std::lock_guard<std::mutex> g(mu_);
  ops_.push_back(std::move(op));
}

// Puts a label in the log. States cut after this point carry it among their marks, which lets a
// callback tell what had been finished before the cut.
void PowerCutEnv::Mark(const std::string& label) {
  DiskOp op;
  op.label = label;
  Record(std::move(op));
}

jet::Status PowerCutEnv::CreateTemp(const std::string& dir, const std::string& prefix,
                                    std::unique_ptr<jet::WritableFile>* out, std::string* path) {
  std::unique_ptr<jet::WritableFile> f;
  JET_RETURN_IF_ERROR(base_->CreateTemp(dir, prefix, &f, path));
  DiskOp op;
  op.kind = DiskOp::kCreate;
  op.path = path->empty() ? std::string() : jet::MemEnv::Resolve(*path);
  {
    // The lock ends with this block because Record below takes it again.
    std::lock_guard<std::mutex> g(mu_);
    op.file = next_file_++;
    if (!op.path.empty()) names_[op.path] = op.file;
  }
  *out = std::make_unique<File>(this, std::move(f), op.file, op.path);
  // Comes after the File is made: the move empties op, whose number and path the File needs.
  Record(std::move(op));
  return jet::Status::OK();
}

jet::Status PowerCutEnv::RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                                          std::vector<std::string>* removed) {
  std::vector<std::string> gone;
  // The status is kept until the end, so files removed before an error are still logged and
  // reported.
  jet::Status s = base_->RemoveStaleTemps(dir, prefix, &gone);
  std::lock_guard<std::mutex> g(mu_);
  for (const std::string& p : gone) {
    DiskOp op;
    op.kind = DiskOp::kUnlink;
    op.path = jet::MemEnv::Resolve(p);
    // -1 stands for a name that the table does not hold.
    op.file = names_.count(op.path) ? names_[op.path] : -1;
    names_.erase(op.path);
    ops_.push_back(std::move(op));
    removed->push_back(p);
  }
  return s;
}

// The links are handed to every state as they were at the start, so a move or removal of one is
// refused before the base is touched. path must already be resolved.
jet::Status PowerCutEnv::NotALink(const std::string& path) const {
  if (!links_.count(path)) return jet::Status::OK();
  return jet::Status::Error(
      jet::kInternal,
      "the power-cut model does not follow a change to the symbolic link '" + path + "'");
}

// Moves the file number to the new name and logs the move as one or two operations. Both go in
// under one lock, so no operation of another thread can come between them.
void PowerCutEnv::RecordMove(const std::string& from, const std::string& to, bool atomic) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = names_.find(from);
  // Read before the erase, which makes the iterator invalid.
  const int file = it == names_.end() ? -1 : it->second;
  if (it != names_.end()) names_.erase(it);
  names_[to] = file;
  DiskOp op;
  op.file = file;
  // A rename is kept or lost as a whole only inside one folder. Across folders each side waits for
  // its own folder's flush, so the move is logged as a link in one and an unlink in the other.
  if (atomic && jet::DirName(from) == jet::DirName(to)) {
    op.kind = DiskOp::kRename;
    op.path = from;
    op.to = to;
    ops_.push_back(op);
    return;
  }
  op.kind = DiskOp::kLink;
  op.path = to;
  // Logs a copy, so op can be changed into the unlink while the file number stays.
  ops_.push_back(op);
  op.kind = DiskOp::kUnlink;
  op.path = from;
  ops_.push_back(op);
}

jet::Status PowerCutEnv::PublishNoReplace(const std::string& from, const std::string& to) {
  JET_RETURN_IF_ERROR(NotALink(jet::MemEnv::Resolve(from)));
  // A publish the base refuses, for instance because the target exists, returns here and logs
  // nothing.
  JET_RETURN_IF_ERROR(base_->PublishNoReplace(from, to));
  // As link(2) then unlink(2), the way file systems without a no-replace
  // rename publish: a state may hold both names, or neither.
  RecordMove(jet::MemEnv::Resolve(from), jet::MemEnv::Resolve(to), false);
  return jet::Status::OK();
}

jet::Status PowerCutEnv::RenameReplace(const std::string& from, const std::string& to) {
  JET_RETURN_IF_ERROR(NotALink(jet::MemEnv::Resolve(from)));
  JET_RETURN_IF_ERROR(NotALink(jet::MemEnv::Resolve(to)));
  JET_RETURN_IF_ERROR(base_->RenameReplace(from, to));
  const std::string rf = jet::MemEnv::Resolve(from), rt = jet::MemEnv::Resolve(to);
  // A rename onto itself changes no name, so nothing is logged.
  if (rf != rt) RecordMove(rf, rt, true);
  return jet::Status::OK();
}

jet::Status PowerCutEnv::Remove(const std::string& path) {
  JET_RETURN_IF_ERROR(NotALink(jet::MemEnv::Resolve(path)));
  JET_RETURN_IF_ERROR(base_->Remove(path));
  DiskOp op;
  op.kind = DiskOp::kUnlink;
  op.path = jet::MemEnv::Resolve(path);
  std::lock_guard<std::mutex> g(mu_);
  // The number is looked up before the name is erased on the next line.
  op.file = names_.count(op.path) ? names_[op.path] : -1;
  names_.erase(op.path);
  ops_.push_back(std::move(op));
  return jet::Status::OK();
}

jet::Status PowerCutEnv::SyncDir(const std::string& dir) {
  JET_RETURN_IF_ERROR(base_->SyncDir(dir));
  DiskOp op;
  op.kind = DiskOp::kSyncDir;
  // Resolved, because Apply looks up the pending changes by this path and they are filed under the
  // folder part of resolved names.
  op.path = jet::MemEnv::Resolve(dir);
  Record(std::move(op));
  return jet::Status::OK();
}

// --- States ---

namespace {

using Bytes = std::vector<uint8_t>;

// Applies one operation to a set of names, even when earlier ones were lost. Deleting a missing
// name does nothing, and a rename whose create was lost still puts the file at its new name, since
// the operation carries the file number.
void ApplyName(const DiskOp& op, std::map<std::string, int>* names) {
  switch (op.kind) {
    case DiskOp::kCreate:
    case DiskOp::kLink:
      (*names)[op.path] = op.file;
      break;
    case DiskOp::kUnlink:
      names->erase(op.path);
      break;
    case DiskOp::kRename:
      names->erase(op.path);
      (*names)[op.to] = op.file;
      break;
    // Writes, flushes and marks change no name.
    default:
      break;
  }
}

std::string FolderOf(const DiskOp& op) {
  // RecordMove logs a rename only within one folder, so either of its names would give the same
  // answer.
  return jet::DirName(op.kind == DiskOp::kRename ? op.to : op.path);
}

// Index tuples over choice lists of the given sizes: all of them when
// they are at most cap, else the all-first and all-second tuples and
// random ones up to cap.
std::vector<std::vector<size_t>> Tuples(const std::vector<size_t>& sizes, size_t cap,
                                        std::mt19937* rng) {
  size_t product = 1;
  // Held at cap + 1, so a long list of sizes cannot overflow it; beyond cap the exact value does
  // not matter.
  for (size_t s : sizes) product = std::min(product * s, cap + 1);
  std::vector<std::vector<size_t>> out;
  if (product <= cap) {
    // With no sizes at all the product is 1 and a single empty tuple comes back, so a cut with
    // nothing pending still yields a state.
    std::vector<size_t> t(sizes.size(), 0);
    // Counts like an odometer whose first place turns fastest: sizes {2, 3} give 00, 10, 01, 11,
    // 02, 12. A carry out of the last place ends it. Each size must be at least 1.
    for (;;) {
      out.push_back(t);
      size_t i = 0;
      while (i < t.size() && ++t[i] == sizes[i]) t[i++] = 0;
      if (i == t.size()) return out;
    }
  }
  std::set<std::vector<size_t>> seen;
  auto add = [&](std::vector<size_t> t) {
    if (seen.insert(t).second) out.push_back(std::move(t));
  };
  // The choice lists begin with nothing kept and then everything kept, so these two tuples make
  // sure both extremes are tried.
  add(std::vector<size_t>(sizes.size(), 0));
  std::vector<size_t> second;
  // A list with one entry has no second, so its only entry is used.
  for (size_t s : sizes) second.push_back(s > 1 ? 1 : 0);
  add(second);
  // Random tuples may repeat and are then dropped by add, so the number of tries is limited as
  // well.
  for (size_t tries = 0; out.size() < cap && tries < cap * 8; ++tries) {
    std::vector<size_t> t;
    for (size_t s : sizes) t.push_back(std::uniform_int_distribution<size_t>(0, s - 1)(*rng));
    add(t);
  }
  return out;
}

}  // namespace

// Replays the log one operation at a time. names_ and flushed_ hold what is surely on disk, the
// two pending maps what may or may not be; Apply moves things from the second to the first at a
// flush, and Point enumerates mixtures of both without changing the durable part.
class CrashModel {
 public:
  // kBlock is the unit in which writes are kept or lost, kSector the step at which a larger block
  // is torn.
  static constexpr size_t kBlock = 4096, kSector = 512;

  // At least 2 per point, which leaves room for the nothing-kept and everything-kept cases.
  CrashModel(const PowerCutEnv& env, size_t max_per_point, uint32_t seed)
      : env_(env), max_(std::max<size_t>(max_per_point, 2)), seed_(seed) {
    names_ = env.initial_names();
    for (size_t i = 0; i < env.initial_bytes().size(); ++i)
      flushed_[static_cast<int>(i)] = std::make_shared<Bytes>(env.initial_bytes()[i]);
  }

  CrashStats Run(const std::function<bool(const CrashState&)>& fn) {
    CrashStats stats;
    const std::vector<DiskOp>& ops = env_.ops();
    // A log of n operations has n + 1 cuts, as the disk before the first one counts too. Cuts must
    // be visited in order because Apply builds on the state left by the last one.
    for (size_t cut = 0; cut <= ops.size(); ++cut) {
      if (cut > 0) Apply(ops[cut - 1]);
      ++stats.points;
      // A false from the callback ends the whole run, not just this point.
      if (!Point(cut, fn, &stats)) break;
    }
    return stats;
  }

 private:
  // A way of keeping some of a folder's unflushed changes, or of a
  // file's unflushed writes.
  struct FolderChoice {
    // Points into the env's log, in logged order.
    std::vector<const DiskOp*> kept;
    std::string what;
  };
  struct WriteChoice {
    std::vector<CrashState::Piece> pieces;
    std::string what;
  };

  void Apply(const DiskOp& op) {
    switch (op.kind) {
      case DiskOp::kCreate:
        // The contents exist as empty from here on, while the name waits for its folder's flush.
        // An unnamed file has no name to wait for.
        flushed_[op.file] = std::make_shared<Bytes>();
        if (!op.path.empty()) folder_pending_[FolderOf(op)].push_back(&op);
        break;
      case DiskOp::kWrite:
        // The page cache writes a file back block by block, in any order.
        for (size_t from = 0; from < op.data.size();) {
          // Ends the piece at the next block boundary in the file, not in the data. A write of
          // 5000 bytes at offset 4000 splits into 96, 4096 and 808 bytes.
          const size_t end = std::min<size_t>(
              op.data.size(), static_cast<size_t>((op.offset + from) / kBlock + 1) * kBlock -
                                  static_cast<size_t>(op.offset));
          // The two equal lengths are the bytes that arrive and the span they cover; tearing
          // lowers only the first.
          file_pending_[op.file].push_back({&op, from, end - from, end - from, false});
          from = end;
        }
        break;
      case DiskOp::kSync: {
        std::vector<CrashState::Piece>& pending = file_pending_[op.file];
        // With nothing pending the version stays, and so does the key that states report for this
        // file.
        if (pending.empty()) break;
        // A new buffer, because states already handed out share the old one.
        auto bytes = std::make_shared<Bytes>(*flushed_[op.file]);
        // In the order written, so a later write wins where two overlap.
        for (const CrashState::Piece& p : pending) CrashState::Put(p, bytes.get());
        flushed_[op.file] = bytes;
        ++version_[op.file];
        pending.clear();
        break;
      }
      case DiskOp::kLink:
      case DiskOp::kUnlink:
      case DiskOp::kRename:
        // Flushing the file itself does not settle its name; that waits for kSyncDir on the
        // folder.
        folder_pending_[FolderOf(op)].push_back(&op);
        break;
      case DiskOp::kSyncDir:
        // Kept in logged order, since a link and a later delete of the same name give another
        // result when swapped.
        for (const DiskOp* p : folder_pending_[op.path]) ApplyName(*p, &names_);
        folder_pending_[op.path].clear();
        break;
      case DiskOp::kMark:
        marks_.insert(op.label);
        break;
    }
  }

  // Builds masks over the pending changes, true meaning kept. Up to 4 changes give every subset;
  // more give samples. For 5 there are 2 extremes, 4 prefixes, 5 with one missing and 8 random
  // masks, less the repeats.
  std::vector<FolderChoice> FolderChoices(const std::vector<const DiskOp*>& pending) {
    const size_t m = pending.size();
    std::vector<std::vector<bool>> masks;
    // None first and all second: Tuples relies on these places for its two fixed tuples.
    masks.push_back(std::vector<bool>(m, false));
    masks.push_back(std::vector<bool>(m, true));
    if (m <= 4) {
      // Leaves out the empty and the full mask, which are in already: for 3 changes bits runs from
      // 1 to 6.
      for (uint32_t bits = 1; bits + 1 < (1u << m); ++bits) {
        std::vector<bool> mask(m);
        for (size_t i = 0; i < m; ++i) mask[i] = bits >> i & 1;
        masks.push_back(mask);
      }
    } else {
      for (size_t n = 1; n < m; ++n) {  // the first n, as a journal would keep them
        std::vector<bool> mask(m, false);
        std::fill(mask.begin(), mask.begin() + static_cast<ptrdiff_t>(n), true);
        masks.push_back(mask);
      }
      for (size_t j = 0; j < m; ++j) {  // all but one
        std::vector<bool> mask(m, true);
        mask[j] = false;
        masks.push_back(mask);
      }
      for (int r = 0; r < 8; ++r) {
        std::vector<bool> mask(m);
        for (size_t i = 0; i < m; ++i) mask[i] = rng_() & 1;
        masks.push_back(mask);
      }
    }
    std::vector<FolderChoice> out;
    std::set<std::vector<bool>> seen;
    for (const std::vector<bool>& mask : masks) {
      // Repeats are expected: leaving out the last change is the same as the longest prefix.
      if (!seen.insert(mask).second) continue;
      FolderChoice c;
      std::string lost;
      for (size_t i = 0; i < m; ++i) {
        if (mask[i])
          c.kept.push_back(pending[i]);
        else
          lost += (lost.empty() ? "" : ", ") + pending[i]->Describe();
      }
      c.what = lost.empty() ? "all " + std::to_string(m) + " kept" : "lost: " + lost;
      out.push_back(std::move(c));
    }
    return out;
  }

  // Ways of keeping some of a file's unflushed blocks.
  std::vector<WriteChoice> WriteChoices(const std::vector<CrashState::Piece>& blocks) {
    // blocks must not be empty, as the last one is read below; Point passes only files with
    // pending blocks.
    const size_t m = blocks.size();
    const std::string of = " of " + std::to_string(m) + " unflushed blocks";
    std::vector<WriteChoice> out;
    std::set<std::string> seen;
    // Drops a choice that keeps the same pieces as an earlier one, so the first description
    // stands. The signature uses the distance between operations in the log, the start within the
    // write, and the length or a z for zeros.
    auto add = [&](std::string what, std::vector<CrashState::Piece> pieces) {
      std::string sig;
      for (const CrashState::Piece& p : pieces)
        sig += std::to_string(p.op - blocks[0].op) + "+" + std::to_string(p.from) +
               (p.zero ? "z" : ":" + std::to_string(p.n)) + ",";
      if (seen.insert(sig).second) out.push_back({std::move(pieces), std::move(what)});
    };
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); };
    // As in FolderChoices, nothing kept must come first and everything kept second.
    add("none" + of + " kept", {});
    add("all" + of + " kept", blocks);
    if (m >= 2)
      add("the first " + std::to_string(m / 2) + of + " kept",
          std::vector<CrashState::Piece>(blocks.begin(),
                                         blocks.begin() + static_cast<ptrdiff_t>(m / 2)));
    {
      std::vector<CrashState::Piece> torn = blocks;
      // A block longer than a sector is cut at a multiple of 512, so 4096 bytes keep between 0 and
      // 3584. A shorter one may be cut at any byte. The result is less than the full span in both
      // cases.
      torn.back().n = torn.back().span > kSector ? kSector * pick(torn.back().span / kSector)
                                                 : pick(torn.back().span);
      add("all" + of + " kept, the last torn after " + std::to_string(torn.back().n) + " bytes",
          torn);
    }
    if (m >= 2) add("only the last" + of + " kept", {blocks.back()});
    for (size_t r = 0; r < (m > 3 ? 12 : 2); ++r) {
      std::vector<CrashState::Piece> some;
      for (const CrashState::Piece& p : blocks)
        if (rng_() & 1) some.push_back(p);
      add(std::to_string(some.size()) + of + " kept at random", some);
    }
    if (m >= 2) {
      // Loses one block while those written after it survive, which a plain prefix would not show.
      std::vector<CrashState::Piece> lost = blocks;
      const size_t j = pick(m);
      lost.erase(lost.begin() + static_cast<ptrdiff_t>(j));
      add("block " + std::to_string(j + 1) + of + " lost", lost);
    }
    {
      std::vector<CrashState::Piece> zeroed = blocks;
      const size_t j = pick(m);
      // The file reaches its full length but the block's data never arrived.
      zeroed[j].zero = true;
      add("block " + std::to_string(j + 1) + of + " left as zeros", zeroed);
    }
    return out;
  }

  bool Point(size_t cut, const std::function<bool(const CrashState&)>& fn, CrashStats* stats) {
    const std::vector<DiskOp>& ops = env_.ops();
    // Seeded anew for each cut, so the random choices depend only on the seed and the cut and a
    // failing state can be made again.
    rng_.seed(seed_ * 1000003u + static_cast<uint32_t>(cut));
    const std::string where = cut == 0 ? std::string("before the first operation")
                                       : "after operation " + std::to_string(cut) + " of " +
                                             std::to_string(ops.size()) + " (" +
                                             ops[cut - 1].Describe() + ")";
    std::vector<std::string> folders;
    std::vector<std::vector<FolderChoice>> folder_choices;
    std::vector<size_t> sizes;
    for (const auto& [folder, pending] : folder_pending_) {
      // A flush empties a folder's list but leaves its entry in the map.
      if (pending.empty()) continue;
      folders.push_back(folder);
      folder_choices.push_back(FolderChoices(pending));
      sizes.push_back(folder_choices.back().size());
    }
    // About an eighth of the budget goes to name choices and the rest to contents: with 64 there
    // are at most 8 name tuples, and 8 of them leave 8 content tuples each. The lower limits of 2
    // can lift the total above max_, as 2 by 2 does when max_ is 2.
    const std::vector<std::vector<size_t>> folder_tuples =
        Tuples(sizes, std::max<size_t>(max_ / 8, 2), &rng_);
    const size_t per_names = std::max<size_t>(max_ / folder_tuples.size(), 2);
    for (const std::vector<size_t>& ft : folder_tuples) {
      // Starts from the durable names each time, then adds the kept changes folder by folder.
      std::map<std::string, int> names = names_;
      std::string how = where;
      for (size_t f = 0; f < folders.size(); ++f) {
        const FolderChoice& c = folder_choices[f][ft[f]];
        for (const DiskOp* op : c.kept) ApplyName(*op, &names);
        how += "; unflushed changes in " + folders[f] + ": " + c.what;
      }
      // The files these names hold that have unflushed writes.
      std::vector<int> files;
      for (const auto& [name, file] : names)
        if (!file_pending_[file].empty() &&
            std::find(files.begin(), files.end(), file) == files.end())
          files.push_back(file);
      std::vector<std::vector<WriteChoice>> write_choices;
      std::vector<size_t> wsizes;
      for (int file : files) {
        write_choices.push_back(WriteChoices(file_pending_[file]));
        wsizes.push_back(write_choices.back().size());
      }
      for (const std::vector<size_t>& wt : Tuples(wsizes, per_names, &rng_)) {
        CrashState s;
        s.cut_ = cut;
        // Points into the model, which ForEachCrashState destroys on return, so a callback must
        // not hold on to a state.
        s.marks_ = &marks_;
        s.folders_ = &env_.folders();
        s.links_ = &env_.links();
        s.how_ = how;
        std::map<int, std::pair<std::vector<CrashState::Piece>, std::string>> chosen;
        for (size_t i = 0; i < files.size(); ++i) {
          const WriteChoice& c = write_choices[i][wt[i]];
          std::string key = c.pieces.empty()
                                ? std::string()
                                : "@" + std::to_string(cut) + "." + std::to_string(wt[i]);
          chosen[files[i]] = {c.pieces, key};
          s.how_ += "; unflushed writes to file " + std::to_string(files[i]) + ": " + c.what;
        }
        for (const auto& [name, file] : names) {
          CrashState::FileView& v = s.names_[name];
          v.flushed = flushed_[file];
          v.key = "f" + std::to_string(file) + "v" + std::to_string(version_[file]);
          auto it = chosen.find(file);
          if (it != chosen.end()) {
            v.pieces = it->second.first;
            v.key += it->second.second;
          }
        }
        // Counted before the call, so the state at which the callback stops is included.
        ++stats->states;
        if (!fn(s)) return false;
      }
    }
    return true;
  }

  const PowerCutEnv& env_;
  const size_t max_;
  const uint32_t seed_;
  std::mt19937 rng_;
  std::map<std::string, int> names_;  // the folders' entries on disk
  std::map<int, std::shared_ptr<const Bytes>> flushed_;
  // Raised by each flush that had something to write.
  std::map<int, int> version_;
  std::map<std::string, std::vector<const DiskOp*>> folder_pending_;
  std::map<int, std::vector<CrashState::Piece>> file_pending_;  // unflushed blocks
  std::set<std::string> marks_;
};

void CrashState::Put(const Piece& p, std::vector<uint8_t>* bytes) {
  const size_t at = static_cast<size_t>(p.op->offset) + p.from;
  // Grows by the whole span even when less data arrives. For a span of 4096 with 1024 bytes kept,
  // the other 3072 stay as they were, or are zeros where the file grew.
  if (bytes->size() < at + p.span) bytes->resize(at + p.span);
  if (p.zero)
    std::fill(bytes->begin() + static_cast<ptrdiff_t>(at),
              bytes->begin() + static_cast<ptrdiff_t>(at + p.span), 0);
  else if (p.n)
    std::memcpy(bytes->data() + at, p.op->data.data() + p.from, p.n);
}

std::string CrashState::Key(const std::string& path) const {
  auto it = names_.find(jet::MemEnv::Resolve(path));
  // Empty for a missing file, which Read alone cannot tell from a file of no bytes.
  return it == names_.end() ? std::string() : it->second.key;
}

std::vector<uint8_t> CrashState::Read(const std::string& path) const {
  auto it = names_.find(jet::MemEnv::Resolve(path));
  if (it == names_.end()) return {};
  // Works on a copy, since the flushed bytes are shared with other states. A name without contents
  // reads as empty.
  std::vector<uint8_t> bytes = it->second.flushed ? *it->second.flushed : std::vector<uint8_t>();
  for (const Piece& p : it->second.pieces) Put(p, &bytes);
  return bytes;
}

std::vector<std::string> CrashState::Files() const {
  std::vector<std::string> out;
  for (const auto& [name, view] : names_) out.push_back(name);
  return out;
}

void CrashState::LoadInto(jet::MemEnv* env) const {
  // Only adds to env, so it should be a new one if it is to hold just this state.
  for (const std::string& f : *folders_) env->AddFolder(f);
  for (const auto& [name, view] : names_) env->PutFile(name, Read(name));
  for (const auto& [name, text] : *links_) env->AddSymlink(name, text);
}

// Runs a new model over a finished log. The same log, limit and seed give the same states in the
// same order.
CrashStats ForEachCrashState(const PowerCutEnv& env,
                             const std::function<bool(const CrashState&)>& fn, size_t max_per_point,
                             uint32_t seed) {
  return CrashModel(env, max_per_point, seed).Run(fn);
}

}  // namespace quelda_test
