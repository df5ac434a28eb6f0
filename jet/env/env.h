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

// A new file being written. Nothing is visible under the final name until
// the caller publishes it (Env::PublishNoReplace).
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
  virtual Status Sync() = 0;   // fsync: data and size are on disk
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
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide POSIX environment.
  static Env* Default();

  virtual Status OpenForRead(const std::string& path, std::unique_ptr<RandomAccessFile>* out) = 0;
  // Creates a new, empty file with a unique name in dir (permissions as
  // the process's umask allows); *path receives its name.
  virtual Status CreateTemp(const std::string& dir, const std::string& prefix,
                            std::unique_ptr<WritableFile>* out, std::string* path) = 0;
  // Gives the file at from the name to, failing with 3204 when to exists.
  // Afterwards from no longer exists.
  virtual Status PublishNoReplace(const std::string& from, const std::string& to) = 0;
  // Atomically replaces to with from (rename(2)).
  virtual Status RenameReplace(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Status SyncDir(const std::string& dir) = 0;
  virtual Status Stat(const std::string& path, FileInfo* info) = 0;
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

}  // namespace jet
