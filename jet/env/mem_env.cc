/*
 * Keeps a file system in memory behind the Env interface: resolved path names lead to shared
 * inodes, to link texts or to folders, and failures carry the errno a system call would give. A
 * path operation takes mu_, normalizes its path with Resolve and checks what stands there before
 * it changes a map. Open handles hold their Inode directly, so reads and writes take just that
 * inode's mutex; code that needs both mutexes takes mu_ first. A new file comes from CreateTemp,
 * is filled by WriteAt and gets its final name through Publish. The bytes of all inodes, named or
 * not, count against one capacity.
 */
#include "jet/env/mem_env.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace jet {

// A file's bytes and attributes. Shared by the name that holds it and by
// every open file and lock, so it outlives a rename or a delete as an
// inode does.
struct MemEnv::Inode {
  explicit Inode(std::shared_ptr<Accounting> a) : accounting(std::move(a)) {}
  // Gives back what Reserve charged. The two balance because data grows nowhere else, so any new
  // code that resizes data must go through Reserve.
  ~Inode() { accounting->used -= data.size(); }

  // Grows the file to at least end bytes, within the store's capacity.
  bool Reserve(uint64_t end) {
    if (end <= data.size()) return true;
    if (end > std::numeric_limits<size_t>::max()) return false;
    uint64_t delta = end - data.size();
    // Charges first and checks after, so that two files growing at once cannot both take the last
    // room. With capacity 100 and 90 used, growing by 20 gives 110: the charge is undone, used is
    // 90 again and data is untouched.
    if (accounting->used.fetch_add(delta) + delta > accounting->capacity) {
      accounting->used -= delta;
      return false;
    }
    // The new bytes are zero, so a write beyond the end leaves a gap that reads as zeros.
    data.resize(static_cast<size_t>(end));
    return true;
  }

  // Shared rather than pointed to: an inode kept alive by an open handle may outlast the MemEnv,
  // and its destructor still needs the counter.
  std::shared_ptr<Accounting> accounting;
  std::mutex mu;  // guards data
  std::vector<uint8_t> data;
  uint32_t mode = 0644, uid = 0, gid = 0;  // under MemEnv::mu_
  // Atomic, like writers below, because handles lower these counts when they close, without
  // holding mu_. Counts the locks taken through LockAsOther.
  std::atomic<int> held_by_other{0};
  // Open files that hold the file's temporary name (RemoveStaleTemps).
  std::atomic<int> writers{0};
};

// Reads the live inode: later writes to the same file are visible, while a rename, delete or
// replacement of its name does not disturb the handle.
class MemEnv::ReadFile : public RandomAccessFile {
 public:
  ReadFile(std::shared_ptr<Inode> inode, std::string path)
      : inode_(std::move(inode)), path_(std::move(path)) {}
  Status Read(uint64_t offset, size_t n, uint8_t* dst) const override {
    std::lock_guard<std::mutex> g(inode_->mu);
    const std::vector<uint8_t>& d = inode_->data;
    // Compares by subtraction, since offset + n could wrap. With 4096 bytes, a read of 200 at 4000
    // fails because just 96 remain; nothing is copied then.
    if (offset > d.size() || n > d.size() - offset)
      return Status::Corrupt("'" + path_ + "' ends before the page being read");
    if (n) std::memcpy(dst, d.data() + offset, n);
    return Status::OK();
  }
  // The current length, which may grow between calls; the POSIX file reports the size it had when
  // opened.
  uint64_t Size() const override {
    std::lock_guard<std::mutex> g(inode_->mu);
    return inode_->data.size();
  }

 private:
  std::shared_ptr<Inode> inode_;
  std::string path_;
};

// Writer for a file made by CreateTemp. It keeps a plain pointer to its MemEnv for Publish, so the
// MemEnv must still exist when Publish is called.
class MemEnv::WriteFile : public WritableFile {
 public:
  // temp: the resolved temporary name, "" for an unnamed file.
  WriteFile(MemEnv* env, std::shared_ptr<Inode> inode, std::string path, std::string temp)
      : env_(env), inode_(std::move(inode)), path_(std::move(path)), temp_(std::move(temp)) {
    if (!temp_.empty()) ++inode_->writers;
  }
  ~WriteFile() override { Close(); }
  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    if (closed_) return Status::FromErrno(EBADF, "cannot write '" + path_ + "'");
    // Keeps offset + n below from wrapping to a small number: at offset 2^64 - 10 at most 9 bytes
    // pass this test.
    if (n > std::numeric_limits<uint64_t>::max() - offset)
      return Status::FromErrno(EFBIG, "cannot write '" + path_ + "'");
    std::lock_guard<std::mutex> g(inode_->mu);
    if (!inode_->Reserve(offset + n))
      return Status::FromErrno(ENOSPC, "cannot write '" + path_ + "'");
    if (n) std::memcpy(inode_->data.data() + offset, data, n);
    return Status::OK();
  }
  Status Sync() override {
    if (closed_) return Status::FromErrno(EBADF, "cannot flush '" + path_ + "'");
    return Status::OK();
  }
  Status Publish(const std::string& to) override {
    if (closed_ || published_) return Status::FromErrno(EBADF, "cannot create '" + to + "'");
    // Must not be called with the inode's mutex held: the env's Publish takes mu_, and mu_ comes
    // before an inode's mutex.
    JET_RETURN_IF_ERROR(env_->Publish(inode_, temp_, to));
    // temp_ stays set, unlike in the POSIX file, because Close uses it to know that writers was
    // raised. The file can still be written under its new name until it is closed.
    published_ = true;
    path_ = to;
    return Status::OK();
  }
  Status Close() override {
    // Lowers the count once, however often Close runs; the destructor calls it again after an
    // explicit Close.
    if (!closed_ && !temp_.empty()) --inode_->writers;
    closed_ = true;
    return Status::OK();
  }

 private:
  MemEnv* env_;
  std::shared_ptr<Inode> inode_;
  std::string path_, temp_;
  bool closed_ = false, published_ = false;
};

// Locks of this process leave no mark on the inode, so taking one again succeeds. Those that play
// another process raise held_by_other for as long as they live.
class MemEnv::Lock : public FileLock {
 public:
  Lock(std::shared_ptr<Inode> inode, bool other) : inode_(std::move(inode)), other_(other) {
    if (other_) ++inode_->held_by_other;
  }
  ~Lock() override {
    if (other_) --inode_->held_by_other;
  }

 private:
  std::shared_ptr<Inode> inode_;
  bool other_;
};

MemEnv::MemEnv(uint64_t capacity) : accounting_(std::make_shared<Accounting>()) {
  accounting_->capacity = capacity;
  // The root must be present from the start, or CheckParent would refuse every top-level name.
  folders_.insert("/");
}

MemEnv::~MemEnv() = default;

// Normalizes by text alone, without consulting links: "/a/./b/../c" becomes "/a/c", and a relative
// path counts from the root. An empty path stays empty, which Look answers with ENOENT.
// folder_only is set when the path ends in a slash, "." or "..", so that it can name nothing but a
// folder.
std::string MemEnv::Resolve(const std::string& path, bool* folder_only) {
  if (folder_only) *folder_only = false;
  if (path.empty()) return std::string();
  std::vector<std::string> parts;
  std::string last;
  // Runs once more at i == path.size(), so that a trailing slash leaves last empty: "/a/b/" gives
  // "/a/b" with folder_only set.
  for (size_t i = 0; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    last = path.substr(i, j - i);
    if (last == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!last.empty() && last != ".") {
      parts.push_back(last);
    }
    i = j + 1;
  }
  if (folder_only) *folder_only = last.empty() || last == "." || last == "..";
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {

// What stands at a resolved path: 0 a file, EISDIR a folder, ENOENT
// nothing, ENOTDIR a file where a folder on the way should be.
template <typename Files, typename Folders>
int Look(const Files& files, const Folders& folders, const std::string& r, bool folder_only) {
  // Links are unknown here: a link's own name gives ENOENT, so callers follow it first or test
  // links_ themselves.
  if (r.empty()) return ENOENT;
  if (files.count(r)) return folder_only ? ENOTDIR : 0;
  if (folders.count(r)) return EISDIR;
  // Climbs to the nearest ancestor that exists. With a file at "/a/b", the path "/a/b/c/d" passes
  // "/a/b/c", meets the file and gives ENOTDIR; if a folder is met first, the name is simply
  // absent.
  for (std::string p = DirName(r); p != "/"; p = DirName(p)) {
    if (folders.count(p)) break;
    if (files.count(p)) return ENOTDIR;
  }
  return ENOENT;
}

// prefix + "." + 16 hex digits + ".tmp", as CreateTemp names files.
bool IsTempName(const std::string& name, const std::string& prefix) {
  // The 21 is the dot, 16 digits and ".tmp": with prefix "db" a name has 23 characters. Testing
  // the length first keeps the index and the subtraction below in range.
  if (name.size() != prefix.size() + 21 || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size()] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
    return false;
  for (size_t i = prefix.size() + 1; i < name.size() - 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

// Follows links at the full path only; a link standing for a folder in the middle is not expanded.
// A chain of 40 links still resolves, and a 41st gives ELOOP, the same limit as FollowLinks. Call
// with mu_ held.
int MemEnv::Follow(std::string* resolved) const {
  for (int n = 0; n <= 40; ++n) {
    auto it = links_.find(*resolved);
    if (it == links_.end()) return 0;
    // Never empty, as AddSymlink refuses an empty target. A relative target counts from the folder
    // of the link, not from the root.
    const std::string& t = it->second;
    *resolved = Resolve(t[0] == '/' ? t : DirName(*resolved) + "/" + t);
  }
  return ELOOP;
}

// Returns the file that path leads to, or null with *error set from what. Call with mu_ held. A
// path with folder_only set is not followed and never yields a file: for a file's name it gives
// ENOTDIR.
std::shared_ptr<MemEnv::Inode> MemEnv::FindFile(const std::string& path, const std::string& what,
                                                Status* error) const {
  bool folder_only = false;
  std::string r = Resolve(path, &folder_only);
  int e = folder_only ? 0 : Follow(&r);
  if (e == 0) e = Look(files_, folders_, r, folder_only);
  if (e == 0) return files_.at(r);
  *error = Status::FromErrno(e, what);
  return nullptr;
}

// Asks Look for a folder, so EISDIR is the good answer here.
Status MemEnv::CheckParent(const std::string& resolved, const std::string& what) const {
  std::string dir = DirName(resolved);
  int e = Look(files_, folders_, dir, true);
  if (e == EISDIR) return Status::OK();
  return Status::FromErrno(e == 0 ? ENOTDIR : e, what);
}

// A name is taken even by a link that leads nowhere, since to is not followed.
Status MemEnv::FreeName(const std::string& to, const std::string& what,
                        std::string* resolved) const {
  bool folder_only = false;
  *resolved = Resolve(to, &folder_only);
  int e = Look(files_, folders_, *resolved, folder_only);
  if (e == 0 || e == EISDIR || links_.count(*resolved))
    return Status::Error(kAlreadyExists, "'" + to + "' already exists");
  if (e != ENOENT) return Status::FromErrno(e, what);
  return CheckParent(*resolved, what);
}

Status MemEnv::OpenForRead(const std::string& path, std::unique_ptr<RandomAccessFile>* out) {
  std::lock_guard<std::mutex> g(mu_);
  Status s;
  std::shared_ptr<Inode> f = FindFile(path, "cannot open '" + path + "'", &s);
  if (!f) {
    // A folder gets the error that PosixEnv gives for anything but a regular file.
    if (s.sys_errno() == EISDIR)
      return Status::Error(kInvalidPath, "'" + path + "' is not a regular file");
    return s;
  }
  out->reset(new ReadFile(std::move(f), path));
  return Status::OK();
}

Status MemEnv::CreateTemp(const std::string& dir, const std::string& prefix,
                          std::unique_ptr<WritableFile>* out, std::string* path) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string d = dir.empty() ? std::string(".") : dir;
  const std::string what = "cannot create a file in '" + dir + "'";
  int e = Look(files_, folders_, Resolve(d), true);
  if (e != EISDIR) return Status::FromErrno(e == 0 ? ENOTDIR : e, what);
  if (unnamed_temps_) {
    // Only the WriteFile holds this inode. If it is never published, it vanishes with the handle
    // and its bytes return to the capacity.
    out->reset(new WriteFile(this, std::make_shared<Inode>(accounting_),
                             d + "/" + prefix + " (new file)", std::string()));
    path->clear();
    return Status::OK();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    // A counter instead of random digits makes the names repeatable; mu_ guards it.
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(next_temp_++));
    std::string p = d + "/" + prefix + suffix;
    std::string r = Resolve(p);
    if (files_.count(r) || folders_.count(r) || links_.count(r)) continue;
    // The folder itself was checked above, but a prefix containing a slash would put the file in
    // another one.
    JET_RETURN_IF_ERROR(CheckParent(r, what));
    auto inode = std::make_shared<Inode>(accounting_);
    files_[r] = inode;
    // Messages and the caller get the path as spelled in p; r, the key in files_, is what Publish
    // looks up later.
    out->reset(new WriteFile(this, std::move(inode), p, r));
    *path = p;
    return Status::OK();
  }
  return Status::Error(kIoError, "cannot find a free temporary name in '" + dir + "'");
}

Status MemEnv::Publish(const std::shared_ptr<Inode>& inode, const std::string& temp,
                       const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string what = "cannot create '" + to + "'";
  std::string rt;
  // Every check comes before the first change, so a refused Publish leaves the temporary name in
  // place.
  JET_RETURN_IF_ERROR(FreeName(to, what, &rt));
  if (!temp.empty()) {
    auto it = files_.find(temp);
    // A temporary name removed meanwhile: the file is gone from the folder.
    if (it == files_.end() || it->second != inode) return Status::FromErrno(ENOENT, what);
    files_.erase(it);
  }
  files_[rt] = inode;
  return Status::OK();
}

Status MemEnv::RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                                std::vector<std::string>* removed) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string d = Resolve(dir.empty() ? std::string(".") : dir);
  int e = Look(files_, folders_, d, true);
  if (e != EISDIR)
    return Status::FromErrno(e == 0 ? ENOTDIR : e, "cannot list folder '" + dir + "'");
  for (auto it = files_.begin(); it != files_.end();) {
    // Looks at direct children of the folder only. A file whose writer is still open is live,
    // which stands in for the lock PosixEnv tests.
    if (DirName(it->first) == d && IsTempName(BaseName(it->first), prefix) &&
        it->second->writers == 0) {
      removed->push_back(it->first);
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
  return Status::OK();
}

Status MemEnv::PublishNoReplace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string what = "cannot create '" + to + "'";
  Status s;
  std::string rf = Resolve(from);
  // A link is moved itself, not the file it leads to. When from is no link, FindFile has nothing
  // to follow, so rf is the key of the file it found.
  const bool link = links_.count(rf) > 0;
  std::shared_ptr<Inode> f = link ? nullptr : FindFile(from, what, &s);
  if (!f && !link) return s;
  std::string rt;
  JET_RETURN_IF_ERROR(FreeName(to, what, &rt));
  if (link) {
    links_[rt] = links_[rf];
    links_.erase(rf);
  } else {
    files_.erase(rf);
    files_[rt] = std::move(f);
  }
  return Status::OK();
}

Status MemEnv::RenameReplace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string what = "cannot replace '" + to + "'";
  Status s;
  bool folder_only = false;
  std::string rf = Resolve(from), rt = Resolve(to, &folder_only);
  const bool link = links_.count(rf) > 0;
  std::shared_ptr<Inode> f = link ? nullptr : FindFile(from, what, &s);
  if (!f && !link) return s;
  // Renaming a name to itself changes nothing, as with rename(2).
  if (rf == rt) return Status::OK();
  // An existing link at to can be replaced and is not followed; a folder there stops the rename
  // with EISDIR.
  int e = links_.count(rt) ? 0 : Look(files_, folders_, rt, folder_only);
  if (e != 0 && e != ENOENT) return Status::FromErrno(e, what);
  JET_RETURN_IF_ERROR(CheckParent(rt, what));
  // The name to is taken over, whatever it was, file or link.
  files_.erase(rt);
  if (link) {
    std::string text = links_[rf];
    links_.erase(rf);
    links_[rt] = text;
  } else {
    // A link left under this name would hide the new file, because lookups follow links before
    // they search files_.
    links_.erase(rt);
    files_.erase(rf);
    files_[rt] = std::move(f);
  }
  return Status::OK();
}

Status MemEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  if (links_.erase(Resolve(path))) return Status::OK();  // the link, not what it leads to
  Status s;
  if (!FindFile(path, "cannot delete '" + path + "'", &s)) return s;
  // Drops the name only. Open handles keep the inode, and its bytes count against the capacity
  // until the last of them goes.
  files_.erase(Resolve(path));
  return Status::OK();
}

// Nothing needs flushing in memory; only the check that dir is a folder remains.
Status MemEnv::SyncDir(const std::string& dir) {
  std::lock_guard<std::mutex> g(mu_);
  int e = Look(files_, folders_, Resolve(dir), true);
  if (e == EISDIR) return Status::OK();
  return Status::FromErrno(e == 0 ? ENOTDIR : e, "cannot open folder '" + dir + "'");
}

// A path where nothing stands is no error: the result is OK with exists false, as in PosixEnv.
// Only a chain of too many links fails.
Status MemEnv::Stat(const std::string& path, FileInfo* info) {
  std::lock_guard<std::mutex> g(mu_);
  *info = FileInfo();
  bool folder_only = false;
  std::string r = Resolve(path, &folder_only);
  int e = folder_only ? 0 : Follow(&r);
  if (e == 0) e = Look(files_, folders_, r, folder_only);
  if (e == EISDIR) {
    info->exists = true;
    info->mode = 0755;
  } else if (e == 0) {
    const Inode& f = *files_.at(r);
    info->exists = true;
    info->regular = true;
    {
      // WriteAt changes data without mu_, so the size needs the inode's own mutex; mode, uid and
      // gid are covered by mu_.
      std::lock_guard<std::mutex> fg(files_.at(r)->mu);
      info->size = f.data.size();
    }
    info->mode = f.mode;
    info->uid = f.uid;
    info->gid = f.gid;
    info->links = 1;
  } else if (e == ELOOP) {
    return Status::FromErrno(e, "cannot examine '" + path + "'");
  }
  return Status::OK();
}

Status MemEnv::ReadLink(const std::string& path, std::string* target) {
  std::lock_guard<std::mutex> g(mu_);
  target->clear();
  auto it = links_.find(Resolve(path));
  // Hands out the text as stored, unresolved. An empty target means that path is no link, which is
  // where FollowLinks stops.
  if (it != links_.end()) *target = it->second;
  return Status::OK();
}

Status MemEnv::CopyOwnership(const std::string& path, const FileInfo& like) {
  std::lock_guard<std::mutex> g(mu_);
  Status s;
  std::shared_ptr<Inode> f = FindFile(path, "cannot set the owner of '" + path + "'", &s);
  // Folders keep no attributes here, so for them the call succeeds without effect.
  if (!f) return s.sys_errno() == EISDIR ? Status::OK() : s;
  f->mode = like.mode & 07777;
  f->uid = like.uid;
  f->gid = like.gid;
  return Status::OK();
}

Status MemEnv::TakeLock(const std::string& path, bool other, std::unique_ptr<FileLock>* out) {
  std::lock_guard<std::mutex> g(mu_);
  Status s;
  std::shared_ptr<Inode> f = FindFile(path, "cannot open '" + path + "'", &s);
  if (!f) return s;
  // Only a lock held as another process refuses, and only for LockDatabase; LockAsOther itself
  // always gets past this test.
  if (!other && f->held_by_other > 0)
    return Status::Error(kExclusivelyOpen,
                         "'" + path + "' is opened exclusively by another process");
  out->reset(new Lock(std::move(f), other));
  return Status::OK();
}

Status MemEnv::LockDatabase(const std::string& path, std::unique_ptr<FileLock>* out) {
  return TakeLock(path, false, out);
}

Status MemEnv::LockAsOther(const std::string& path, std::unique_ptr<FileLock>* out) {
  return TakeLock(path, true, out);
}

void MemEnv::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  // Adds the missing ancestors too: "/a/b" inserts "/a/b" and "/a". An empty path adds nothing.
  for (std::string p = Resolve(path); !p.empty() && p != "/"; p = DirName(p)) folders_.insert(p);
}

Status MemEnv::AddSymlink(const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string what = "cannot create '" + path + "'";
  bool folder_only = false;
  std::string r = Resolve(path, &folder_only);
  // An empty text could not be told from ReadLink's answer for no link. The target itself need not
  // exist.
  if (target.empty()) return Status::FromErrno(ENOENT, what);
  int e = Look(files_, folders_, r, folder_only);
  if (e == 0 || e == EISDIR || links_.count(r))
    return Status::Error(kAlreadyExists, "'" + path + "' already exists");
  if (e != ENOENT) return Status::FromErrno(e, what);
  JET_RETURN_IF_ERROR(CheckParent(r, what));
  links_[r] = target;
  return Status::OK();
}

Status MemEnv::PutFile(const std::string& path, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> g(mu_);
  const std::string what = "cannot create '" + path + "'";
  bool folder_only = false;
  std::string r = Resolve(path, &folder_only);
  int e = folder_only ? 0 : Follow(&r);  // as open(2) with O_CREAT follows a link
  if (e != 0) return Status::FromErrno(e, what);
  e = Look(files_, folders_, r, folder_only);
  if (e != 0 && e != ENOENT) return Status::FromErrno(e, what);
  JET_RETURN_IF_ERROR(CheckParent(r, what));
  // A fresh inode rather than new contents in the old one, so handles already open keep reading
  // the old bytes. No inode mutex is needed until it is in files_.
  auto inode = std::make_shared<Inode>(accounting_);
  // The old file is still charged at this point: with capacity 100, replacing a file of 60 bytes
  // by another of 60 asks for 120 and fails, leaving the old one in place.
  if (!inode->Reserve(size)) return Status::FromErrno(ENOSPC, what);
  if (size) std::memcpy(inode->data.data(), data, size);
  files_[r] = std::move(inode);
  return Status::OK();
}

Status MemEnv::GetFile(const std::string& path, std::vector<uint8_t>* bytes) const {
  std::lock_guard<std::mutex> g(mu_);
  Status s;
  std::shared_ptr<Inode> f = FindFile(path, "cannot open '" + path + "'", &s);
  if (!f) return s;
  // Holds off writers during the copy, so the bytes are those between two writes, not halfway
  // through one.
  std::lock_guard<std::mutex> fg(f->mu);
  *bytes = f->data;
  return Status::OK();
}

// Resolved names, copied under the lock; unnamed files do not appear until they are published.
std::vector<std::string> MemEnv::Files() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> out;
  for (const auto& [path, inode] : files_) out.push_back(path);
  return out;
}

std::map<std::string, std::string> MemEnv::Links() const {
  std::lock_guard<std::mutex> g(mu_);
  return links_;
}

std::vector<std::string> MemEnv::Folders() const {
  std::lock_guard<std::mutex> g(mu_);
  return std::vector<std::string>(folders_.begin(), folders_.end());
}

}  // namespace jet
