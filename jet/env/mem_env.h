// MemEnv: an Env whose folders, files and locks live in memory, for fuzz
// targets and tests that run the engine thousands of times a second or
// need to look at, or set up, exactly what a run leaves behind.
//
// Paths are taken as the POSIX Env takes them, resolved lexically: a
// relative path is relative to "/", repeated slashes and "." collapse, ".."
// goes up one folder, and a trailing slash makes the path name a folder.
// "/" always exists; other folders exist once AddFolder makes them. Every
// call is as durable as it is visible (nothing is lost at a crash): the
// power-cut model in the tests records the calls and works out the rest.
//
// The store is bounded: the bytes of all files together stay within the
// capacity given, and a write that would pass it fails as a full disk
// does (ENOSPC, 3026), so hostile input cannot make a run grow without end.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jet/env/env.h"

namespace jet {

class MemEnv : public Env {
 public:
  explicit MemEnv(uint64_t capacity = uint64_t{1} << 30);
  ~MemEnv() override;

  Status OpenForRead(const std::string& path, std::unique_ptr<RandomAccessFile>* out) override;
  // Names are prefix + "." + 16 hex digits + ".tmp", counting up from 1.
  Status CreateTemp(const std::string& dir, const std::string& prefix,
                    std::unique_ptr<WritableFile>* out, std::string* path) override;
  Status PublishNoReplace(const std::string& from, const std::string& to) override;
  Status RenameReplace(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncDir(const std::string& dir) override;
  Status Stat(const std::string& path, FileInfo* info) override;
  Status CopyOwnership(const std::string& path, const FileInfo& like) override;
  // Re-entrant, as for the POSIX Env: every caller of one MemEnv is one
  // process. 3356 while LockAsOther holds the file.
  Status LockDatabase(const std::string& path, std::unique_ptr<FileLock>* out) override;

  // --- Setting up and inspecting the store ---
  // Makes the folder and every folder above it.
  void AddFolder(const std::string& path);
  // Creates or replaces a file (its folder must exist); mode 0644.
  Status PutFile(const std::string& path, const uint8_t* data, size_t size);
  Status PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return PutFile(path, bytes.data(), bytes.size());
  }
  Status GetFile(const std::string& path, std::vector<uint8_t>* bytes) const;
  // Every file's path, resolved, in order.
  std::vector<std::string> Files() const;
  // Every folder's path, resolved, in order ("/" first).
  std::vector<std::string> Folders() const;
  // Bytes held by all files, open ones without a name included.
  uint64_t used() const { return accounting_->used; }
  // Another process's lock on the file, until the returned lock is gone.
  Status LockAsOther(const std::string& path, std::unique_ptr<FileLock>* out);

  // The path as this Env resolves it ("" for an empty path); *folder_only
  // (if given) is set when a trailing slash says the path names a folder.
  static std::string Resolve(const std::string& path, bool* folder_only = nullptr);

 private:
  struct Accounting {
    std::atomic<uint64_t> used{0};
    uint64_t capacity = 0;
  };
  struct Inode;
  class ReadFile;
  class WriteFile;
  class Lock;

  // Under mu_. The file at a resolved path, or nullptr with *error set.
  std::shared_ptr<Inode> FindFile(const std::string& path, const std::string& what,
                                  Status* error) const;
  // Under mu_. Whether the folder part of a resolved path exists.
  Status CheckParent(const std::string& resolved, const std::string& what) const;
  // A lock of this process (refused while another holds the file) or of
  // another one.
  Status TakeLock(const std::string& path, bool other, std::unique_ptr<FileLock>* out);

  mutable std::mutex mu_;
  std::shared_ptr<Accounting> accounting_;
  std::set<std::string> folders_;
  std::map<std::string, std::shared_ptr<Inode>> files_;
  uint64_t next_temp_ = 1;
};

}  // namespace jet
