// The real Env over POSIX system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "jet/env/env.h"

namespace jet {

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status FollowLinks(Env* env, const std::string& path, std::string* out) {
  std::string at = path;
  for (int links = 0; links <= 40; ++links) {
    std::string target;
    JET_RETURN_IF_ERROR(env->ReadLink(at, &target));
    if (target.empty()) {
      *out = at;
      return Status::OK();
    }
    if (target[0] == '/') {
      at = target;
    } else {
      std::string dir = DirName(at);
      at = (dir == "/" ? std::string() : dir) + "/" + target;
    }
  }
  return Status::FromErrno(ELOOP, "cannot follow the symbolic links of '" + path + "'");
}

namespace {

std::atomic<bool> unnamed_temps_allowed{true};

}  // namespace

void AllowUnnamedTempFiles(bool allow) {
  unnamed_temps_allowed = allow;
}

namespace {

// Positional reads over one descriptor that the object owns from construction and closes at
// destruction. pread and preadv leave the descriptor's file position alone, so reads at different
// offsets do not disturb each other.
class PosixRandomAccessFile : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, uint64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixRandomAccessFile() override { ::close(fd_); }

  Status Read(uint64_t offset, size_t n, uint8_t* dst) const override {
    // pread may return fewer bytes than asked, so the loop goes on from what has arrived. A return
    // of 0 before n bytes are in means the file ends inside the requested range, which is reported
    // as corruption and not as an I/O error. With n of 0 no call is made.
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "cannot read '" + path_ + "'");
      }
      if (r == 0) return Status::Corrupt("'" + path_ + "' ends before the page being read");
      done += static_cast<size_t>(r);
    }
    return Status::OK();
  }
  Status ReadBlocks(uint64_t offset, size_t block, uint8_t* const* dsts,
                    size_t count) const override {
    // One preadv for the run; a short read finishes block by block.
    std::vector<struct iovec> iov(count);
    for (size_t i = 0; i < count; ++i) iov[i] = {dsts[i], block};
    ssize_t r;
    do {
      r = ::preadv(fd_, iov.data(), static_cast<int>(std::min<size_t>(count, IOV_MAX)),
                   static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Status::FromErrno(errno, "cannot read '" + path_ + "'");
    // The first r / block blocks are complete. With blocks of 4096, a count of 4 and r = 10000,
    // blocks 0 and 1 are done, block 2 holds 1808 bytes and gets its other 2288 from Read, and
    // block 3 is read whole. Blocks beyond IOV_MAX were not in the preadv and are picked up here
    // too; after a full read the loop does not run.
    for (size_t i = static_cast<size_t>(r) / block; i < count; ++i) {
      size_t have = i == static_cast<size_t>(r) / block ? static_cast<size_t>(r) % block : 0;
      JET_RETURN_IF_ERROR(Read(offset + i * block + have, block - have, dsts[i] + have));
    }
    return Status::OK();
  }
  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  // The size fstat gave at opening; later growth or truncation of the file does not show in
  // Size().
  uint64_t size_;
  std::string path_;
};

// Gives the file at from the name to without replacing anything there.
Status MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return Status::OK();
  int e = errno;
  if (e == EEXIST) return Status::Error(kAlreadyExists, "'" + to + "' already exists");
  if (e != EINVAL && e != ENOSYS) return Status::FromErrno(e, "cannot create '" + to + "'");
  // File systems without RENAME_NOREPLACE: link(2) never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    e = errno;
    if (e == EEXIST) return Status::Error(kAlreadyExists, "'" + to + "' already exists");
    return Status::FromErrno(e, "cannot create '" + to + "'");
  }
  ::unlink(from.c_str());
  return Status::OK();
}

// Gives an unnamed file (O_TMPFILE) open as fd the name to; linkat never
// replaces. Through /proc/self/fd, which any process may use; naming the
// descriptor itself (AT_EMPTY_PATH) needs a capability on most kernels.
Status LinkUnnamed(int fd, const std::string& to) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  int e = 0;
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return Status::OK();
  e = errno;
  if (e != EEXIST && ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
    return Status::OK();
  if (e == EEXIST || errno == EEXIST)
    return Status::Error(kAlreadyExists, "'" + to + "' already exists");
  return Status::FromErrno(e, "cannot create '" + to + "'");
}

// Whether an unnamed file can be given a name by LinkUnnamed.
bool CanNameUnnamedFiles() {
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  return proc;
}

// A whole-file lock of its own open file description on fd: shared on a
// descriptor open for reading only. Conflicts with every other one, in this
// process or another, and goes when fd is closed (or the process ends).
int LockWholeFile(int fd, bool exclusive) {
  struct flock fl = {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// prefix + "." + 16 hex digits + ".tmp", as CreateTemp names files.
bool IsTempName(const std::string& name, const std::string& prefix) {
  constexpr size_t kDigits = 16;
  constexpr char kSuffix[] = ".tmp";
  if (name.size() != prefix.size() + 1 + kDigits + 4 || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  if (name[prefix.size()] != '.') return false;
  for (size_t i = prefix.size() + 1; i < prefix.size() + 1 + kDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return name.compare(name.size() - 4, 4, kSuffix) == 0;
}

class PosixWritableFile : public WritableFile {
 public:
  // temp: the file's temporary name, "" for an unnamed file; path: its name
  // in messages.
  PosixWritableFile(int fd, std::string path, std::string temp)
      : fd_(fd), path_(std::move(path)), temp_(std::move(temp)) {}
  ~PosixWritableFile() override { Close(); }

  Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, data + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "cannot write '" + path_ + "'");
      }
      done += static_cast<size_t>(r);
    }
    Written(n);
    return Status::OK();
  }
  Status WriteBlocks(uint64_t offset, size_t block, const uint8_t* const* srcs,
                     size_t count) override {
    std::vector<iovec> iov(std::min<size_t>(count, IOV_MAX));
    size_t done = 0;  // bytes of all the blocks written
    const size_t total = block * count;
    while (done < total) {
      // The blocks from where the last write stopped, at most IOV_MAX.
      size_t first = done / block, n = std::min<size_t>(count - first, IOV_MAX);
      for (size_t i = 0; i < n; ++i) iov[i] = {const_cast<uint8_t*>(srcs[first + i]), block};
      iov[0].iov_base = static_cast<uint8_t*>(iov[0].iov_base) + done % block;
      iov[0].iov_len -= done % block;
      ssize_t r =
          ::pwritev(fd_, iov.data(), static_cast<int>(n), static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "cannot write '" + path_ + "'");
      }
      done += static_cast<size_t>(r);
    }
    Written(total);
    return Status::OK();
  }
  Status Sync() override {
    if (::fsync(fd_) != 0) return Status::FromErrno(errno, "cannot flush '" + path_ + "'");
    return Status::OK();
  }
  Status Publish(const std::string& to) override {
    if (fd_ < 0 || published_) return Status::FromErrno(EBADF, "cannot create '" + to + "'");
    // A named file keeps its lock, and so its temporary name counts as
    // live, until it has its final name.
    JET_RETURN_IF_ERROR(temp_.empty() ? LinkUnnamed(fd_, to) : MoveNoReplace(temp_, to));
    published_ = true;
    path_ = to;
    temp_.clear();
    return Status::OK();
  }
  Status Close() override {
    if (fd_ < 0) return Status::OK();
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) return Status::FromErrno(errno, "cannot close '" + path_ + "'");
    return Status::OK();
  }

 private:
  // Starts writing back what has gathered, so that the final fsync does
  // not wait for the whole file: the device works while we compute.
  void Written(size_t n) {
    unsynced_ += n;
    if (unsynced_ >= kWritebackBytes) {
      ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      unsynced_ = 0;
    }
  }

  static constexpr uint64_t kWritebackBytes = 8 << 20;
  int fd_;
  std::string path_, temp_;
  bool published_ = false;
  uint64_t unsynced_ = 0;
};

// Locks held by this process, by file identity, so that the engine can lock
// a database its caller already holds.
struct LockTable {
  // Guards held, whose entries exist just while their count is above zero.
  std::mutex mu;
  std::map<std::pair<dev_t, ino_t>, int> held;  // identity -> count
};
// The table is allocated once and not destroyed, so a lock released during static destruction at
// exit still finds it.
LockTable& Locks() {
  static LockTable* t = new LockTable;
  return *t;
}

// One share in the process's hold on a file. The count in the table must already include this
// object when it is built, since the destructor takes one off. The first holder carries the locked
// descriptor; re-entrant ones carry -1 and have nothing to close.
class PosixFileLock : public FileLock {
 public:
  PosixFileLock(int fd, std::pair<dev_t, ino_t> id) : fd_(fd), id_(id) {}
  ~PosixFileLock() override {
    LockTable& t = Locks();
    // Held until after the close below. Were the mutex let go between erasing the entry and
    // closing, another thread could find the file absent from the table while its OFD lock still
    // stands, and report it as opened by another process.
    std::lock_guard<std::mutex> g(t.mu);
    if (--t.held[id_] == 0) t.held.erase(id_);
    if (fd_ >= 0) ::close(fd_);  // closing the description drops its OFD lock
  }

 private:
  int fd_;
  std::pair<dev_t, ino_t> id_;
};

// Whether another owner holds any lock on fd's file (the whole range, which
// includes Jet's user-lock bytes at 0x10000001-0x100000FF).
bool LockedByOther(int fd) {
  struct flock fl = {};
  // Asking about a write lock finds readers as well as writers, because a write lock conflicts
  // with both. F_OFD_GETLK takes no lock: it overwrites fl with a conflicting one, or sets l_type
  // to F_UNLCK when there is none. OFD commands require l_pid to be 0.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

class PosixEnv : public Env {
 public:
  Status OpenForRead(const std::string& path, std::unique_ptr<RandomAccessFile>* out) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(errno, "cannot open '" + path + "'");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      // Saved because close may overwrite errno before the message is built.
      int e = errno;
      ::close(fd);
      return Status::FromErrno(e, "cannot examine '" + path + "'");
    }
    // open succeeds on a folder when it is read-only, so folders and devices have to be turned
    // away by type here.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::Error(kInvalidPath, "'" + path + "' is not a regular file");
    }
    out->reset(new PosixRandomAccessFile(fd, static_cast<uint64_t>(st.st_size), path));
    return Status::OK();
  }

  Status CreateTemp(const std::string& dir, const std::string& prefix,
                    std::unique_ptr<WritableFile>* out, std::string* path) override {
    const std::string d = dir.empty() ? std::string(".") : dir;
    const std::string what = "cannot create a file in '" + dir + "'";
    if (unnamed_temps_allowed && CanNameUnnamedFiles()) {
      int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        out->reset(new PosixWritableFile(fd, d + "/" + prefix + " (new file)", std::string()));
        path->clear();
        return Status::OK();
      }
      // Kernels and file systems without O_TMPFILE (network ones among
      // them) answer so; then a named file.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Status::FromErrno(errno, what);
    }
    static std::mt19937_64 rng(std::random_device{}());
    static std::mutex rng_mu;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      {
        std::lock_guard<std::mutex> g(rng_mu);
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(rng()));
      }
      std::string p = d + "/" + prefix + suffix;
      int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return Status::FromErrno(errno, what);
      }
      // Held from here on, for RemoveStaleTemps. Between the open and the
      // lock another run may have taken the file for stale: then it removes
      // the name, and another is tried. Without locks on this file system
      // the file stays unlocked, and no run removes it.
      int e = LockWholeFile(fd, true);
      struct stat mine, named;
      if (e == EAGAIN || e == EACCES || ::fstat(fd, &mine) != 0 || ::stat(p.c_str(), &named) != 0 ||
          !SameFile(mine, named)) {
        ::close(fd);
        continue;
      }
      out->reset(new PosixWritableFile(fd, p, p));
      *path = p;
      return Status::OK();
    }
    return Status::Error(kIoError, "cannot find a free temporary name in '" + dir + "'");
  }

  Status RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                          std::vector<std::string>* removed) override {
    const std::string d = dir.empty() ? std::string(".") : dir;
    DIR* folder = ::opendir(d.c_str());
    if (!folder) return Status::FromErrno(errno, "cannot list folder '" + dir + "'");
    std::vector<std::string> names;
    while (const struct dirent* e = ::readdir(folder))
      if (IsTempName(e->d_name, prefix)) names.emplace_back(e->d_name);
    ::closedir(folder);
    for (const std::string& name : names) {
      const std::string p = d + "/" + name;
      int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      bool writable = fd >= 0;
      if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      // Stale when nobody holds it: the lock taken keeps a second sweeping
      // run off it too, and the name is checked to be still this file.
      struct stat held, named;
      bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                   LockWholeFile(fd, writable) == 0 && ::lstat(p.c_str(), &named) == 0 &&
                   SameFile(held, named);
      if (stale && ::unlink(p.c_str()) == 0) removed->push_back(p);
      ::close(fd);
    }
    return Status::OK();
  }

  Status PublishNoReplace(const std::string& from, const std::string& to) override {
    return MoveNoReplace(from, to);
  }

  Status RenameReplace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return Status::FromErrno(errno, "cannot replace '" + to + "'");
    return Status::OK();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0)
      return Status::FromErrno(errno, "cannot delete '" + path + "'");
    return Status::OK();
  }

  // A rename or a new name is an entry in the folder, so it survives a crash for certain only once
  // the folder itself is flushed; fsync of the file alone does not promise that.
  Status SyncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(errno, "cannot open folder '" + dir + "'");
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    // Some file systems cannot fsync a folder and answer EINVAL, which counts as success. e means
    // something just when r is not 0.
    if (r != 0 && e != EINVAL) return Status::FromErrno(e, "cannot flush folder '" + dir + "'");
    return Status::OK();
  }

  Status Stat(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::OK();
      return Status::FromErrno(errno, "cannot examine '" + path + "'");
    }
    info->exists = true;
    info->regular = S_ISREG(st.st_mode);
    info->size = static_cast<uint64_t>(st.st_size);
    info->mode = st.st_mode & 07777;
    info->uid = st.st_uid;
    info->gid = st.st_gid;
    info->links = static_cast<uint32_t>(st.st_nlink);
    return Status::OK();
  }

  Status ReadLink(const std::string& path, std::string* target) override {
    target->clear();
    std::vector<char> buf(256);
    for (;;) {
      ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
      if (n < 0) {
        // Not a link, or nothing there.
        if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) return Status::OK();
        return Status::FromErrno(errno, "cannot read the symbolic link '" + path + "'");
      }
      if (static_cast<size_t>(n) < buf.size()) {
        target->assign(buf.data(), static_cast<size_t>(n));
        return Status::OK();
      }
      buf.resize(buf.size() * 2);
    }
  }

  // An unprivileged process may not give files away, so EPERM from chown is passed over and the
  // mode is still set. Another chown error returns before the mode is touched.
  Status CopyOwnership(const std::string& path, const FileInfo& like) override {
    // Owner and group first: chown may clear set-id bits, chmod restores them.
    if (::chown(path.c_str(), like.uid, like.gid) != 0 && errno != EPERM)
      return Status::FromErrno(errno, "cannot set the owner of '" + path + "'");
    if (::chmod(path.c_str(), like.mode) != 0)
      return Status::FromErrno(errno, "cannot set the permissions of '" + path + "'");
    return Status::OK();
  }

  // Looks in the process's own table first, then probes the database and its .ldb for locks of
  // others, then takes an OFD lock on the whole file. The table's mutex is held throughout, so two
  // threads locking one file cannot both take the first-holder path.
  Status LockDatabase(const std::string& path, std::unique_ptr<FileLock>* out) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool writable = fd >= 0;
    // A database that may not be written can still be locked through a read-only descriptor, but
    // then just with a read lock: fcntl refuses a write lock on a descriptor not open for writing.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(errno, "cannot open '" + path + "'");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return Status::FromErrno(e, "cannot examine '" + path + "'");
    }
    std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
    LockTable& t = Locks();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.held.find(id);
    // This must come before the probe: OFD locks belong to the open file, not the process, so the
    // probe through the new descriptor would see our own lock as someone else's.
    if (it != t.held.end()) {  // already ours
      ++it->second;
      ::close(fd);
      out->reset(new PosixFileLock(-1, id));
      return Status::OK();
    }
    Status busy =
        Status::Error(kExclusivelyOpen, "'" + path + "' is opened exclusively by another process");
    // Needed besides the locking call below, which with a read lock would succeed next to the read
    // locks of others.
    if (LockedByOther(fd) || LdbInUse(path)) {
      ::close(fd);
      return busy;
    }
    struct flock fl = {};
    fl.l_type = writable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file and everything beyond, Jet's lock bytes included
    // F_OFD_SETLK does not wait. A process that took its lock after the probe makes this fail with
    // EAGAIN or EACCES, reported as busy like a lock the probe found.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EAGAIN || e == EACCES) return busy;
      return Status::FromErrno(e, "cannot lock '" + path + "'");
    }
    t.held[id] = 1;
    out->reset(new PosixFileLock(fd, id));
    return Status::OK();
  }

 private:
  // Jet keeps byte-range locks on name.ldb while users have the database
  // open in shared mode; a stale .ldb without locks does not count.
  static bool LdbInUse(const std::string& path) {
    std::string ldb = path;
    size_t dot = ldb.find_last_of('.');
    size_t slash = ldb.find_last_of('/');
    // Strips the extension when the last dot belongs to the file name and not to a folder:
    // "/data/sales.mdb" gives "/data/sales.ldb", while "/data/v1.2/sales" keeps its name and gives
    // "/data/v1.2/sales.ldb".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ldb.resize(dot);
    ldb += ".ldb";
    int fd = ::open(ldb.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = LockedByOther(fd);
    ::close(fd);
    return locked;
  }
};

}  // namespace

Env* Env::Default() {
  static Env* env = new PosixEnv;
  return env;
}

}  // namespace jet
