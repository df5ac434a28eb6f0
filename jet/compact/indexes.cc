#include "jet/compact/indexes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "jet/compact/read_ahead.h"
#include "jet/format/index_page.h"
#include "jet/keys/index_key.h"
#include "jet/write/entry_buffer.h"
#include "jet/write/index_builder.h"

namespace jet::compact {

namespace {

// The names of the logical indexes over real index r.
std::string IndexName(const TableDef& t, size_t r) {
  std::string n;
  for (const LogicalIndex& li : t.logical_indexes)
    if (li.real == r) n += (n.empty() ? "" : "/") + li.name;
  return n.empty() ? "#" + std::to_string(r) : n;
}

// Whether the source tree can be carried over (sound: it reads to the
// end, in order, and names exactly the rows the index must hold), or its
// keys must be computed again from the rows: because it is damaged, or
// because it holds renumbered ids where they cannot be patched in place.
enum class IndexState { kSound, kRekey, kDamaged };

// A sound index's entries as the check walked them (key length, new row
// pointer, key), so that the tree need not be read twice: back to back in
// chunks of kGatherChunk bytes, none split between two.
struct GatheredIndex {
  std::vector<std::vector<uint8_t>> chunks;
  bool complete = false;
  uint64_t lost = 0;  // entries naming rows that were not saved
};
constexpr size_t kGatherChunk = 64u << 10;
constexpr size_t kEntryHead = 6;  // an entry's bytes before its key

// Appends an entry in the layout entries are kept in.
void PutEntry(Bytes key, RowPointer to, std::vector<uint8_t>* out) {
  const size_t at = out->size();
  out->resize(at + kEntryHead + key.size());
  uint8_t* head = out->data() + at;
  PutLE16(head, static_cast<uint16_t>(key.size()));
  PutLE32(head + 2, to.ToLE());
  if (!key.empty()) std::memcpy(head + kEntryHead, key.data(), key.size());
}
// add(key, new row pointer) for each entry of bytes, in order, until one fails.
template <typename Add>
Status EachEntry(const std::vector<uint8_t>& bytes, Add add) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = GetLE16(&bytes[at]);
    JET_RETURN_IF_ERROR(
        add(Bytes(&bytes[at + kEntryHead], n), RowPointer::FromLE(GetLE32(&bytes[at + 2]))));
    at += kEntryHead + n;
  }
  return Status::OK();
}

// The room the entries kept of source trees may take at once, in bytes,
// shared by the checks of a table's indexes (which may run side by side):
// a tree whose entries do not fit in what is left is walked again when it
// is carried over.
class GatherRoom {
 public:
  explicit GatherRoom(size_t bytes) : left_(bytes) {}
  bool Take(size_t n) {
    size_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < n) return false;
    } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
    return true;
  }
  // Gives back the room g's chunks took, and them with it.
  void Release(GatheredIndex* g) {
    left_.fetch_add(g->chunks.size() * kGatherChunk, std::memory_order_relaxed);
    g->chunks = std::vector<std::vector<uint8_t>>();
  }

 private:
  std::atomic<size_t> left_;
};

// Walks the tree (of an index that holds no renumbered ids) through
// pager, which only this walk uses; *pages: the pages it visited. The
// entries are kept as long as room has room for them.
IndexState CheckSourceIndex(Pager& pager, const RealIndex& ri, const RowMap& row_map,
                            uint64_t keyed, const IndexPrint& print, GatherRoom& room,
                            GatheredIndex* g, uint64_t* pages) {
  uint64_t sum = 0;
  IndexWalker w(pager, ri.root);
  std::vector<uint8_t> prev_key;
  RowPointer prev_row;
  uint64_t mapped = 0, seen = 0;
  bool repeats = false;  // a key twice in a row
  RowPointer to;
  g->complete = true;
  while (w.Next()) {
    Bytes k = w.key();
    if (seen++ > 0) {
      if (CompareEntries(Bytes(prev_key), prev_row, k, w.row()) >= 0) return IndexState::kDamaged;
      repeats = repeats || k == Bytes(prev_key);
    }
    prev_key.assign(k.data(), k.data() + k.size());
    prev_row = w.row();
    if (!row_map.Get(w.row(), &to)) {
      ++g->lost;
      continue;
    }
    ++mapped;
    if (!print.Unknown(to)) sum ^= EntryPrint(k, to);
    if (!g->complete) continue;
    if (g->chunks.empty() || g->chunks.back().size() + kEntryHead + k.size() > kGatherChunk) {
      if (!room.Take(kGatherChunk)) {  // no room to keep them: walked again later
        room.Release(g);
        g->complete = false;
        continue;
      }
      g->chunks.emplace_back().reserve(kGatherChunk);
    }
    PutEntry(k, to, &g->chunks.back());
  }
  *pages = w.pages().size();
  // A key that no longer matches its row's values (a changed byte that
  // left the order intact) shows in the sums, for every row whose key the
  // print could compute.
  bool keys_match = !print.usable || sum == print.sum;
  if (!w.status().ok() || mapped != keyed || !keys_match) return IndexState::kDamaged;
  // A unique index holds a key twice only where the key has a null; the
  // rows say whether it has, so such a tree is built again from them.
  return ri.unique() && repeats ? IndexState::kRekey : IndexState::kSound;
}

// The source tree's keys by source row, read when first asked for.
class SourceKeys {
 public:
  SourceKeys(Pager& pager, const RealIndex& ri) : pager_(pager), ri_(ri) {}
  const std::vector<uint8_t>* Find(RowPointer from) {
    if (!loaded_) {
      loaded_ = true;
      IndexWalker w(pager_, ri_.root);
      while (w.Next()) keys_.emplace(w.row().ToLE(), w.key().ToVector());
    }
    auto it = keys_.find(from.ToLE());
    return it == keys_.end() ? nullptr : &it->second;
  }

 private:
  Pager& pager_;
  const RealIndex& ri_;
  bool loaded_ = false;
  std::unordered_map<uint32_t, std::vector<uint8_t>> keys_;
};

// A row in one table definition's layout, decoded, and one of its indexes.
struct LaidOutRow {
  const TableDef& def;
  const RealIndex& ri;
  Bytes row;
  const DecodedRow& d;
};

// The key of a row the encoder cannot form exactly (its text holds
// characters whose codes no file has shown): the key the source itself
// holds for the row, rather than one made up. Whole when renumbering left
// the key's columns alone, else the part of the one inexact column spliced
// between the new parts of the others. False, leaving the encoder's own
// key, when the source has none to give.
bool KeepSourceKey(const Files& io, const LaidOutRow& before, const LaidOutRow& after,
                   const MemoValue& after_memo, const std::vector<uint8_t>* source,
                   std::vector<uint8_t>* key) {
  if (!source) return false;
  std::vector<std::vector<uint8_t>> old_parts, new_parts;
  std::vector<bool> exact;
  for (size_t x = 0; x < before.ri.columns.size(); ++x) {
    RealIndex one = before.ri, other = after.ri;
    one.columns = {before.ri.columns[x]};
    other.columns = {after.ri.columns[x]};
    std::vector<uint8_t> a, b;
    bool e = true;
    if (!EncodeIndexKey(io.f, before.def, one, before.row, before.d, &io.src.pager(), &a).ok() ||
        !EncodeIndexKey(io.f, after.def, other, after.row, after.d, after_memo, &b, &e).ok())
      return false;
    old_parts.push_back(std::move(a));
    new_parts.push_back(std::move(b));
    exact.push_back(e);
  }
  if (old_parts == new_parts) {
    *key = *source;
    return true;
  }
  if (std::count(exact.begin(), exact.end(), false) != 1) return false;
  size_t k = static_cast<size_t>(std::find(exact.begin(), exact.end(), false) - exact.begin());
  if (old_parts[k] != new_parts[k]) return false;
  size_t head = 0, tail = 0;
  for (size_t i = 0; i < k; ++i) head += old_parts[i].size();
  for (size_t i = k + 1; i < old_parts.size(); ++i) tail += old_parts[i].size();
  if (head + tail > source->size()) return false;
  // The source's parts of the other columns must be what their values give.
  std::vector<uint8_t> spliced;
  size_t at = 0;
  for (size_t i = 0; i < old_parts.size(); ++i) {
    if (i == k) {
      spliced.insert(spliced.end(), source->begin() + head, source->end() - tail);
      at = source->size() - tail;
      continue;
    }
    if (!std::equal(old_parts[i].begin(), old_parts[i].end(), source->begin() + at)) return false;
    at += old_parts[i].size();
    spliced.insert(spliced.end(), new_parts[i].begin(), new_parts[i].end());
  }
  *key = std::move(spliced);
  return true;
}

// The entries of the rows added here (in the output's layout, and so is
// their index) for real index r: add(key, row pointer, whether the key
// has a null). *unknown (when given) counts the keys the encoder could not
// form as Access does.
template <typename Add>
void ExtraRowEntries(const Files& io, const TablePlan& t, size_t r, const WrittenRows& rows,
                     Add add, uint64_t* unknown = nullptr) {
  const TableDef& out = t.output_def();
  const RealIndex& ri = out.real_indexes[r];
  std::vector<uint8_t> key;
  DecodedRow d;
  for (size_t i = 0; i < t.extra_rows.size(); ++i) {
    Bytes row(t.extra_rows[i]);
    if (!DecodeRow(io.to, out, row, &d).ok() || !IndexEntryHasKey(out, ri, d)) continue;
    key.clear();
    bool exact = true;
    if (!EncodeIndexKey(io.to, out, ri, row, d, nullptr, &key, &exact).ok()) continue;
    if (!exact && unknown) ++*unknown;
    add(key, rows.extra_at[i], IndexKeyHasNull(out, ri, d));
  }
}

// Rebuilds an index from the rows as written: each row's key computed
// from its values in the output's layout (with renumbered ids), sorted in
// memory. *repeats (0 on entry): for a unique index, the entries whose
// key (with no null in it) the entry before holds too. *unknown (0 on
// entry): the entries whose key the encoder could not form as Access does
// and the source no longer held.
Status IndexFromRows(const Files& io, const OutputPlan& plan, const TablePlan& t,
                     const RealIndex& ri, const std::vector<uint32_t>& order,
                     const MovedLongValues& lv, const WrittenRows& rows, IndexBuilder* b,
                     uint64_t* repeats, uint64_t* unknown) {
  const Format& f = io.f;
  EntryBuffer all;
  std::vector<uint8_t> buf, key;
  DecodedRow source, d;
  // Keys come from the rows in the output's layout, and so does the index.
  const TableDef& out = t.output_def();
  const size_t x = &ri - t.def.real_indexes.data();
  const RealIndex& out_ri = out.real_indexes[x];
  ExtraRowEntries(
      io, t, x, rows,
      [&](std::vector<uint8_t>& k, RowPointer at, bool null) { all.Add(k, at, null); }, unknown);
  SourceKeys source_keys(io.src.pager(), ri);
  const std::vector<size_t> judged = JudgedColumns(io.to, t);
  for (size_t i = 0; i < order.size(); ++i) {
    RowPointer from = RowPointer::FromLE(order[i]), to;
    if (!rows.map.Get(from, &to)) continue;
    LiveRow r;
    if (!FetchSourceRow(io.src, t, from, &r).ok() || !DecodeRow(f, t.def, r.bytes, &source).ok() ||
        !OutputRow(f, plan, t, r.bytes, source, &buf, &d))
      continue;
    NullDroppedValues(t, lv, i, judged, &buf, &d, nullptr);
    if (!IndexEntryHasKey(out, out_ri, d)) continue;
    key.clear();
    const MemoValue memo = lv.MemoOf(io.src.pager(), out, i);
    bool exact = true;
    if (!EncodeIndexKey(f, out, out_ri, Bytes(buf), d, memo, &key, &exact).ok()) continue;
    if (!exact && !KeepSourceKey(io, {t.def, ri, r.bytes, source}, {out, out_ri, Bytes(buf), d},
                                 memo, source_keys.Find(from), &key))
      ++*unknown;
    all.Add(key, to, IndexKeyHasNull(out, out_ri, d));
  }
  return all.Drain(out_ri.unique(), t.name + "." + IndexName(out, x), b, repeats);
}

// Carries a sound source tree over: its entries in order, each row
// pointer replaced by the row's new place, from the entries gathered
// while checking it or, when they were not kept, from a second walk (on
// a thread of its own when there are threads, handing the tree's `count`
// entries that name saved rows over in blocks: the caller only adds
// them). Within a run of equal keys the new pointers decide the order, so
// each run is sorted before it is added.
Status CarryIndexOver(const Files& io, Salvage& salvage, const TablePlan& t, const RealIndex& ri,
                      const RowMap& row_map, const GatheredIndex& g, uint64_t count,
                      IndexBuilder* b) {
  // The run's key: in the gathered entries, which outlive the run, or
  // copied from the entry handed over.
  std::vector<uint8_t> run_copy;
  Bytes run_key;
  std::vector<RowPointer> run;
  auto flush_run = [&]() -> Status {
    if (run.size() > 1) std::sort(run.begin(), run.end());
    for (const RowPointer& rp : run) JET_RETURN_IF_ERROR(b->Add(run_key, rp));
    run.clear();
    return Status::OK();
  };
  auto add = [&](Bytes key, RowPointer to) -> Status {
    if (!run.empty() && !(key == run_key)) JET_RETURN_IF_ERROR(flush_run());
    if (run.empty()) {
      if (g.complete) {
        run_key = key;
      } else {
        run_copy.assign(key.data(), key.data() + key.size());
        run_key = Bytes(run_copy);
      }
    }
    run.push_back(to);
    return Status::OK();
  };
  if (g.complete) {
    for (const std::vector<uint8_t>& chunk : g.chunks) JET_RETURN_IF_ERROR(EachEntry(chunk, add));
  } else {
    constexpr uint64_t kBlock = 16;  // entries a block
    std::unique_ptr<Pager> pager =
        io.threads > 1 ? io.src.pager().Fork(Pager::kMinCachePages) : nullptr;
    IndexWalker w(pager ? *pager : io.src.pager(), ri.root);
    const uint64_t blocks = (count + kBlock - 1) / kBlock;
    ReadAhead<std::vector<uint8_t>> ahead(blocks, pager ? 1 : 0,
                                          [&](size_t, std::vector<uint8_t>* block, size_t) {
                                            block->clear();
                                            RowPointer to;
                                            for (uint64_t n = 0; n < kBlock && w.Next();)
                                              if (row_map.Get(w.row(), &to)) {
                                                PutEntry(w.key(), to, block);
                                                ++n;
                                              }
                                          });
    for (uint64_t i = 0; i < blocks; ++i) JET_RETURN_IF_ERROR(EachEntry(ahead.Next(), add));
  }
  if (g.lost)
    salvage.Note(kCorrupt, t.name,
                 "index " + IndexName(t.def, &ri - t.def.real_indexes.data()) + ": " +
                     std::to_string(g.lost) + " entries named rows that were not saved");
  return flush_run();
}

// A unique index rebuilt from rows some of which repeat a key (damage to
// their values, which the tree did not show or was lost with it): every
// row is kept, and the index written as not unique.
void KeepRepeatedKeys(Salvage& salvage, TablePlan& t, size_t r, uint64_t repeats) {
  if (repeats == 0) return;
  t.not_unique.push_back(r);
  const TableDef& out = t.output_def();
  bool primary = false;
  for (const LogicalIndex& li : out.logical_indexes) primary |= li.real == r && li.primary_key();
  salvage.Note(kCorrupt, t.name,
               "index " + IndexName(out, r) + " is unique, yet " + std::to_string(repeats) +
                   (repeats == 1 ? " row repeats" : " rows repeat") +
                   " the key of another: every row has been kept and the index is no longer "
                   "unique" +
                   (primary ? " (nor the table's primary key)" : ""));
}

// An index rebuilt with keys the encoder could not form as Access does
// (text in a sort order other than General, or a column kind whose keys
// are not known) where the source's own were gone: Access, seeking with
// its own key, may miss those rows, so the copy says so and what to do.
void NoteUnknownKeys(const Files& io, Salvage& salvage, const TablePlan& t, size_t r,
                     uint64_t unknown) {
  if (unknown == 0) return;
  const TableDef& out = t.output_def();
  std::string why = UnknownKeyForm(io.to, out, out.real_indexes[r]);
  salvage.Note(kCorrupt, t.name,
               "index " + IndexName(out, r) + ": " + std::to_string(unknown) +
                   (unknown == 1 ? " key" : " keys") + " had to be formed anew, but " +
                   (why.empty() ? "their form is not known" : why) +
                   ", so Access may not find those rows through the index; open the database "
                   "in Access and compact it there, which rebuilds the index");
}

constexpr uint64_t kSortOnThread = 100000;  // entries worth a thread of their own

// A converted table's indexes, from the entries its rows' converted
// values gave (keyed in the new format's order) and its extra rows'.
Status ConvertedIndexes(const Files& io, OutputPlan& plan, Salvage& salvage, TablePlan& t,
                        WrittenRows& rows) {
  const TableDef& out = t.output_def();
  // The indexes' entries sort side by side; their trees are written one
  // after another.
  std::vector<std::thread> sorting;
  for (size_t r = 0; r < out.real_indexes.size(); ++r) {
    EntryBuffer& e = rows.entries[r];
    ExtraRowEntries(io, t, r, rows,
                    [&](std::vector<uint8_t>& k, RowPointer at, bool null) { e.Add(k, at, null); });
    if (e.count() >= kSortOnThread) sorting.emplace_back([&e] { e.Sort(); });
  }
  for (std::thread& th : sorting) th.join();
  for (size_t r = 0; r < out.real_indexes.size(); ++r) {
    EntryBuffer& e = rows.entries[r];
    IndexBuilder b(io.to, &io.out, t.new_page);
    uint64_t repeats = 0;
    JET_RETURN_IF_ERROR(
        e.Drain(out.real_indexes[r].unique(), t.name + "." + IndexName(out, r), &b, &repeats));
    KeepRepeatedKeys(salvage, t, r, repeats);
    JET_RETURN_IF_ERROR(b.Finish());
    plan.maps[t.index_slots[r]].pages = b.pages();
    t.index_roots.push_back(b.root());
    t.index_stats.push_back({b.entries(), b.distinct_keys()});
  }
  return Status::OK();
}

// Whether the index holds a column some of whose values the new file
// holds otherwise than the source: a long value damaged or dropped, or a
// value out of its kind's form made null. The source's keys of those no
// longer fit.
bool OverChangedValues(const TablePlan& t, const RealIndex& ri, const MovedLongValues& lv,
                       const WrittenRows& rows) {
  for (const IndexColumn& ic : ri.columns) {
    for (size_t k = 0; k < lv.columns.size(); ++k)
      if (lv.changed[k] && lv.columns[k] != SIZE_MAX &&
          t.def.columns[lv.columns[k]].number == ic.number)
        return true;
    for (size_t c = 0; c < rows.nulled.size(); ++c)
      if (rows.nulled[c] && t.def.columns[c].number == ic.number) return true;
  }
  return false;
}

// The checks of a table's source trees, each walked whole before its
// index is written. With threads to spare they run ahead on other threads,
// each walk on a pager of its own, while the caller writes the indexes in
// order; without, each runs when it is asked for. Either way the results
// are the same: a walk reads only the source and what the rows' writing
// left.
class IndexChecks {
 public:
  struct Result {
    IndexState state = IndexState::kRekey;
    GatheredIndex gathered;
    uint64_t pages = 0;
  };

  // wanted[r]: whether real index r of t is to be checked (the others are
  // rebuilt from the rows).
  IndexChecks(const Files& io, const TablePlan& t, const WrittenRows& rows,
              std::vector<bool> wanted)
      : io_(io),
        t_(t),
        rows_(rows),
        wanted_(std::move(wanted)),
        results_(wanted_.size()),
        claimed_(wanted_.size(), false),
        done_(wanted_.size(), false),
        room_(GatherBytes(io)) {
    size_t checks = static_cast<size_t>(std::count(wanted_.begin(), wanted_.end(), true));
    size_t workers = io.threads > 1 && checks > 1 ? std::min<size_t>(io.threads - 1, checks) : 0;
    workers = std::min<size_t>(workers, kMostWorkers);
    // Every pager is made before any worker starts: the workers read the
    // list. A walk reads each page once, in runs: the least cache will do.
    for (size_t w = 0; w < workers; ++w)
      pagers_.push_back(io.src.pager().Fork(Pager::kMinCachePages));
    for (size_t w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Work(*pagers_[w]); });
  }
  ~IndexChecks() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    for (std::thread& th : threads_) th.join();
  }
  IndexChecks(const IndexChecks&) = delete;
  IndexChecks& operator=(const IndexChecks&) = delete;

  // Index r's check (run now unless it ran ahead). Once the caller is done
  // with it, Release(r) gives its memory back.
  Result& Get(size_t r) {
    if (threads_.empty()) {
      if (wanted_[r]) Run(io_.src.pager(), r);
      return results_[r];
    }
    std::unique_lock<std::mutex> l(mu_);
    if (!wanted_[r]) return results_[r];
    if (!claimed_[r]) {  // not begun on a worker: checked here
      claimed_[r] = true;
      l.unlock();
      Run(io_.src.pager(), r);
      l.lock();
      done_[r] = true;
      return results_[r];
    }
    finished_.wait(l, [&] { return done_[r]; });
    return results_[r];
  }
  void Release(size_t r) { room_.Release(&results_[r].gathered); }

 private:
  static constexpr size_t kMostWorkers = 4;

  // The room for the entries kept of a table's source trees (they take
  // about as many bytes as the trees' pages): a twentieth of the source's
  // size less about what the rest of a compaction holds beside them (the
  // program, the caches, the write-behind), and at least enough for the
  // trees of a small file. The room grows faster than the file, as the
  // rest does not grow with it: a compaction of 200 MB keeps little, one
  // of 1 GB most trees, both within a tenth of the file (bench/).
  static size_t GatherBytes(const Files& io) {
    const uint64_t share = io.src.pager().file_size() / 20;
    return static_cast<size_t>(std::max(kGatherLeast, share > kRestHeld ? share - kRestHeld : 0));
  }
  static constexpr uint64_t kGatherLeast = 1u << 20, kRestHeld = 9u << 20;

  void Run(Pager& pager, size_t r) {
    Result& res = results_[r];
    res.state = CheckSourceIndex(pager, t_.def.real_indexes[r], rows_.map, rows_.keyed[r],
                                 rows_.prints[r], room_, &res.gathered, &res.pages);
    // Only a sound tree is carried over.
    if (res.state != IndexState::kSound) room_.Release(&res.gathered);
  }
  // Takes the next index not yet claimed, in index order.
  void Work(Pager& pager) {
    for (;;) {
      size_t r = SIZE_MAX;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (stop_) return;
        for (size_t x = 0; x < wanted_.size() && r == SIZE_MAX; ++x)
          if (wanted_[x] && !claimed_[x]) r = x;
        if (r == SIZE_MAX) return;
        claimed_[r] = true;
      }
      Run(pager, r);
      {
        std::lock_guard<std::mutex> l(mu_);
        done_[r] = true;
      }
      finished_.notify_all();
    }
  }

  const Files& io_;
  const TablePlan& t_;
  const WrittenRows& rows_;
  const std::vector<bool> wanted_;
  std::vector<Result> results_;
  std::vector<bool> claimed_, done_;  // guarded by mu_ while workers run
  GatherRoom room_;
  std::vector<std::unique_ptr<Pager>> pagers_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable finished_;
  bool stop_ = false;
};

}  // namespace

Status WriteIndexes(const Files& io, OutputPlan& plan, Salvage& salvage, Progress& progress,
                    TablePlan& t, const std::vector<uint32_t>& order, const MovedLongValues& lv,
                    WrittenRows& rows) {
  if (t.converted) return ConvertedIndexes(io, plan, salvage, t, rows);
  std::vector<bool> wanted(t.def.real_indexes.size());
  for (size_t r = 0; r < wanted.size(); ++r)
    wanted[r] = t.extra_rows.empty() && !t.synthetic &&
                !OverChangedValues(t, t.def.real_indexes[r], lv, rows) &&
                !t.HoldsIds(t.def.real_indexes[r]);
  IndexChecks checks(io, t, rows, wanted);
  for (size_t r = 0; r < t.def.real_indexes.size(); ++r) {
    // A table made here is in the new file's format, with no source tree.
    IndexBuilder b(t.synthetic ? io.to : io.f, &io.out, t.new_page);
    const RealIndex& ri = t.def.real_indexes[r];
    IndexChecks::Result& checked = checks.Get(r);
    progress.Add(checked.pages);
    const IndexState state = checked.state;
    const GatheredIndex& gathered = checked.gathered;
    if (state == IndexState::kDamaged)
      salvage.Note(kCorrupt, t.name,
                   "index " + IndexName(t.def, r) +
                       " was damaged and has been rebuilt from the table's rows");
    if (state == IndexState::kSound)
      JET_RETURN_IF_ERROR(
          CarryIndexOver(io, salvage, t, ri, rows.map, gathered, rows.keyed[r], &b));
    else {
      uint64_t repeats = 0, unknown = 0;
      JET_RETURN_IF_ERROR(
          IndexFromRows(io, plan, t, ri, order, lv, rows, &b, &repeats, &unknown));
      KeepRepeatedKeys(salvage, t, r, repeats);
      NoteUnknownKeys(io, salvage, t, r, unknown);
    }
    checks.Release(r);
    JET_RETURN_IF_ERROR(b.Finish());
    plan.maps[t.index_slots[r]].pages = b.pages();
    t.index_roots.push_back(b.root());
    t.index_stats.push_back({b.entries(), b.distinct_keys()});
  }
  return Status::OK();
}

}  // namespace jet::compact
