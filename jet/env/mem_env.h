// MemEnv: an Env whose folders, files and locks live in memory, for fuzz
// targets and tests that run the engine thousands of times a second or
// need to look at, or set up, exactly what a run leaves behind.
//
// Paths are taken as the POSIX Env takes them, resolved lexically: a
// relative path is relative to "/", repeated slashes and "." collapse, ".."
// goes up one folder, and a trailing slash makes the path name a folder.
// "/" always exists; other folders exist once AddFolder makes them.
// Symbolic links (AddSymlink) stand for files: a path whose last part is
// one leads where it points, for the calls that follow links (opening,
// Stat, locks, ownership) and not for those that act on the name itself
// (Remove, renames, ReadLink); a link among the folders of a path is not
// modelled. Every call is as durable as it is visible (nothing is lost at a
// crash): the power-cut model in the tests records the calls and works out
// the rest.
//
// Temporary files are unnamed until published, as on a local file system
// with O_TMPFILE, or, after set_unnamed_temps(false), named and held by
// their open file, as on a network file system.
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
  // Named ones are prefix + "." + 16 hex digits + ".tmp", counting up from
  // 1, and count as held while their file is open (every caller of one
  // MemEnv is one process, whose own live files are not stale either).
  Status CreateTemp(const std::string& dir, const std::string& prefix,
                    std::unique_ptr<WritableFile>* out, std::string* path) override;
  Status RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                          std::vector<std::string>* removed) override;
  Status PublishNoReplace(const std::string& from, const std::string& to) override;
  Status RenameReplace(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncDir(const std::string& dir) override;
  Status Stat(const std::string& path, FileInfo* info) override;
  Status ReadLink(const std::string& path, std::string* target) override;
  Status CopyOwnership(const std::string& path, const FileInfo& like) override;
  // Re-entrant, as for the POSIX Env: every caller of one MemEnv is one
  // process. 3356 while LockAsOther holds the file.
  Status LockDatabase(const std::string& path, std::unique_ptr<FileLock>* out) override;

  // --- Setting up and inspecting the store ---
  // Whether CreateTemp makes unnamed files (the default) or named ones.
  void set_unnamed_temps(bool unnamed) { unnamed_temps_ = unnamed; }
  // Makes the folder and every folder above it.
  void AddFolder(const std::string& path);
  // A symbolic link at path holding target (its folder must exist, nothing
  // may stand at path).
  Status AddSymlink(const std::string& path, const std::string& target);
  // Creates or replaces a file (its folder must exist); mode 0644.
  Status PutFile(const std::string& path, const uint8_t* data, size_t size);
  Status PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return PutFile(path, bytes.data(), bytes.size());
  }
  Status GetFile(const std::string& path, std::vector<uint8_t>* bytes) const;
  // Every file's path, resolved, in order (symbolic links not among them).
  std::vector<std::string> Files() const;
  // Every symbolic link: resolved path -> its text.
  std::map<std::string, std::string> Links() const;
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

  // Under mu_. The file at a path, a link at its end followed, or nullptr
  // with *error set.
  std::shared_ptr<Inode> FindFile(const std::string& path, const std::string& what,
                                  Status* error) const;
  // Under mu_. Where a resolved path leads when its last part is a link
  // (through a chain of them); 0, or ELOOP.
  int Follow(std::string* resolved) const;
  // Gives an open file made by CreateTemp (temp: its resolved temporary
  // name, "" for an unnamed one) the name to.
  Status Publish(const std::shared_ptr<Inode>& inode, const std::string& temp,
                 const std::string& to);
  // Under mu_. Whether the folder part of a resolved path exists.
  Status CheckParent(const std::string& resolved, const std::string& what) const;
  // Under mu_. Whether a new file may take the name to: nothing there (not
  // even a link that leads nowhere) and its folder present; *resolved: the
  // name with its links followed.
  Status FreeName(const std::string& to, const std::string& what, std::string* resolved) const;
  // A lock of this process (refused while another holds the file) or of
  // another one.
  Status TakeLock(const std::string& path, bool other, std::unique_ptr<FileLock>* out);

  mutable std::mutex mu_;
  std::shared_ptr<Accounting> accounting_;
  std::set<std::string> folders_;
  std::map<std::string, std::shared_ptr<Inode>> files_;
  std::map<std::string, std::string> links_;  // resolved path -> text
  uint64_t next_temp_ = 1;
  bool unnamed_temps_ = true;
};

}  // namespace jet
