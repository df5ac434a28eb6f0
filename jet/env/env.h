// Env: every file-system call the engine makes goes through this interface,
// so tests can hand the engine one that fails, runs out of space or crashes
// at a chosen moment. PosixEnv (env_posix.cc) is the real one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/util/status.h"

namespace jet {

// A file opened for positional reads.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // Reads exactly n bytes at offset into dst; a short read is an error.
  virtual Status Read(uint64_t offset, size_t n, uint8_t* dst) const = 0;
  // Reads count consecutive blocks of block bytes from offset on, block i
  // into dsts[i].
  virtual Status ReadBlocks(uint64_t offset, size_t block, uint8_t* const* dsts,
                            size_t count) const {
    for (size_t i = 0; i < count; ++i)
      JET_RETURN_IF_ERROR(Read(offset + i * block, block, dsts[i]));
    return Status::OK();
  }
  virtual uint64_t Size() const = 0;
};

// A new file being written (Env::CreateTemp). Nothing is visible under the
// final name until the caller publishes it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) = 0;
  // Writes count blocks of block bytes, block i from srcs[i], one after
  // another from offset on: as one WriteAt of the blocks put together.
  virtual Status WriteBlocks(uint64_t offset, size_t block, const uint8_t* const* srcs,
                             size_t count) {
    std::vector<uint8_t> all(block * count);
    for (size_t i = 0; i < count; ++i) std::copy_n(srcs[i], block, all.data() + i * block);
    return WriteAt(offset, all.data(), all.size());
  }
  virtual Status Sync() = 0;  // fsync: data and size are on disk
  // Gives the file the name to, which must lie in the folder the file was
  // made in, failing with 3204 when anything stands at to (a dangling
  // symbolic link too); a temporary name the file had is gone afterwards.
  // Only while the file is open, once.
  virtual Status Publish(const std::string& to) = 0;
  virtual Status Close() = 0;  // idempotent
};

// Exclusive hold on a database; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct FileInfo {
  bool exists = false;
  bool regular = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
  uint32_t uid = 0, gid = 0;
  uint32_t links = 0;  // the names (hard links) the file has
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide POSIX environment.
  static Env* Default();

  virtual Status OpenForRead(const std::string& path, std::unique_ptr<RandomAccessFile>* out) = 0;
  // Creates a new, empty file in dir, to be given its name by Publish
  // (permissions as the process's umask allows). Where the file system
  // allows it the file has no name until then (O_TMPFILE), so that a run
  // killed or cut off before it leaves nothing, and *path is set to "".
  // Elsewhere (network file systems) it gets a unique temporary name,
  // prefix + "." + 16 hex digits + ".tmp", in *path, and this process holds
  // a lock on it for as long as *out is open: by that lock RemoveStaleTemps
  // tells it from the file of a run that has ended.
  virtual Status CreateTemp(const std::string& dir, const std::string& prefix,
                            std::unique_ptr<WritableFile>* out, std::string* path) = 0;
  // Removes from dir the temporary files CreateTemp named with prefix that
  // no open file holds any more (their writer was killed, or the power
  // failed), and lists each in *removed. The temporary file of a live
  // writer, in this process or another, is left alone, and so is every
  // other file. Where the file system has no locks, nothing is removed.
  virtual Status RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                                  std::vector<std::string>* removed) = 0;
  // Gives the file at from the name to, failing with 3204 when to exists.
  // Afterwards from no longer exists.
  virtual Status PublishNoReplace(const std::string& from, const std::string& to) = 0;
  // Atomically replaces to with from (rename(2)).
  virtual Status RenameReplace(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Status SyncDir(const std::string& dir) = 0;
  // What stands at path, a symbolic link followed (one that leads nowhere
  // is as nothing).
  virtual Status Stat(const std::string& path, FileInfo* info) = 0;
  // When path is a symbolic link, sets *target to its text, as readlink(2)
  // gives it; else (a file, a folder or nothing at all) clears *target.
  virtual Status ReadLink(const std::string& path, std::string* target) = 0;
  // Sets the permission bits and, where allowed, owner and group.
  virtual Status CopyOwnership(const std::string& path, const FileInfo& like) = 0;

  // Takes the database at path for this process alone. Fails with 3356 when
  // another process (a Jet client under Wine or over a share, or another
  // instance of this engine) holds a lock on it or on its .ldb file.
  // Re-entrant within one process: a second lock of the same file succeeds.
  virtual Status LockDatabase(const std::string& path, std::unique_ptr<FileLock>* out) = 0;
};

// The folder part of a path ("." when there is none).
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// The path a chain of symbolic links at path leads to (a relative link
// taken from its own folder), which need not exist; path itself when it is
// no link. ELOOP after 40 links, as the kernel gives up.
Status FollowLinks(Env* env, const std::string& path, std::string* out);

// Whether the POSIX Env makes unnamed temporary files where the file
// system allows them (the default), or always named ones, as on file
// systems that do not: for tests, and for a file system that takes
// O_TMPFILE but cannot name the file afterwards.
void AllowUnnamedTempFiles(bool allow);

}  // namespace jet
