// A power-cut model of the file system below the engine and the repair
// routine.
//
// PowerCutEnv passes every call to a MemEnv and records each change that
// reaches the file system: writes, flushes of a file, new files, links,
// renames, deletes and flushes of a folder. ForEachCrashState then replays
// the record and, at every point of it, produces the states a disk may
// hold if the power fails there:
//
//  - a file's bytes are on disk as of its last flush (Sync); what was
//    written since then reaches the disk in 4 KiB blocks, any of them, in
//    any order: lost, kept, torn at a 512-byte sector, or left as zeros
//    where the file grew (a later block kept while an earlier one is lost
//    is a reordering);
//  - a folder's entries are on disk as of its last flush (SyncDir); a new
//    file, link, rename or delete since then may or may not be there, in
//    any combination (a rename between two folders counts as a link in one
//    and a delete in the other). A file's flush does not make its name
//    durable.
//
// A new file made without a name (O_TMPFILE) is in no folder, and so in no
// state, until it is published: its link is then a folder change like
// any other. Files that existed before the recording count as on disk, and
// so do symbolic links, which the run may follow but not change (a call
// that would is refused). Permissions and owners are not modelled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jet/env/mem_env.h"

namespace quelda_test {

struct DiskOp {
  enum Kind { kCreate, kWrite, kSync, kLink, kUnlink, kRename, kSyncDir, kMark };
  Kind kind = kMark;
  int file = -1;     // the file (inode) concerned
  std::string path;  // resolved: the name created ("" for an unnamed file), linked, removed or
                     // renamed; the folder flushed
  std::string to;    // kRename: the new name
  uint64_t offset = 0;
  std::vector<uint8_t> data;  // kWrite
  std::string label;          // kMark
  std::string Describe() const;
};

class PowerCutEnv : public jet::Env {
 public:
  // What base holds now counts as on disk.
  explicit PowerCutEnv(jet::MemEnv* base);

  jet::Status OpenForRead(const std::string& p,
                          std::unique_ptr<jet::RandomAccessFile>* o) override {
    return base_->OpenForRead(p, o);
  }
  jet::Status CreateTemp(const std::string& dir, const std::string& prefix,
                         std::unique_ptr<jet::WritableFile>* out, std::string* path) override;
  jet::Status RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                               std::vector<std::string>* removed) override;
  jet::Status PublishNoReplace(const std::string& from, const std::string& to) override;
  jet::Status RenameReplace(const std::string& from, const std::string& to) override;
  jet::Status Remove(const std::string& path) override;
  jet::Status SyncDir(const std::string& dir) override;
  jet::Status Stat(const std::string& p, jet::FileInfo* i) override { return base_->Stat(p, i); }
  jet::Status ReadLink(const std::string& p, std::string* t) override {
    return base_->ReadLink(p, t);
  }
  jet::Status CopyOwnership(const std::string& p, const jet::FileInfo& l) override {
    return base_->CopyOwnership(p, l);
  }
  jet::Status LockDatabase(const std::string& p, std::unique_ptr<jet::FileLock>* o) override {
    return base_->LockDatabase(p, o);
  }

  // Notes a moment of the run that the states after it may be judged by
  // (CrashState::Marked).
  void Mark(const std::string& label);

  const std::vector<DiskOp>& ops() const { return ops_; }
  const std::map<std::string, int>& initial_names() const { return initial_names_; }
  const std::vector<std::vector<uint8_t>>& initial_bytes() const { return initial_bytes_; }
  const std::vector<std::string>& folders() const { return folders_; }
  const std::map<std::string, std::string>& links() const { return links_; }

 private:
  class File;
  void Record(DiskOp op);
  // Records from -> to (resolved) as one rename when atomic and within a
  // folder, else as a link and a delete.
  void RecordMove(const std::string& from, const std::string& to, bool atomic);
  // A refusal when path (resolved) is a symbolic link.
  jet::Status NotALink(const std::string& path) const;

  jet::MemEnv* base_;
  std::mutex mu_;
  std::vector<DiskOp> ops_;
  std::map<std::string, int> names_;  // as the run sees them
  std::map<std::string, int> initial_names_;
  std::vector<std::vector<uint8_t>> initial_bytes_;  // by file, for the initial files
  std::vector<std::string> folders_;
  std::map<std::string, std::string> links_;
  int next_file_ = 0;
};

// One state the disk may hold after a power cut.
class CrashState {
 public:
  // Operations of the record that had happened (marks included).
  size_t cut() const { return cut_; }
  // The operation just before the cut and which of the unflushed changes
  // the state keeps, for messages.
  const std::string& how() const { return how_; }
  bool Marked(const std::string& label) const { return marks_->count(label) > 0; }
  bool Has(const std::string& path) const { return names_.count(jet::MemEnv::Resolve(path)) > 0; }
  // Equal keys mean equal bytes ("" when there is no such file).
  std::string Key(const std::string& path) const;
  std::vector<uint8_t> Read(const std::string& path) const;
  std::vector<std::string> Files() const;
  // Makes env hold this state's folders, files and symbolic links.
  void LoadInto(jet::MemEnv* env) const;

 private:
  friend class CrashModel;
  // Bytes from .. from + span of a recorded write, as this state keeps
  // them: the first n (all of them, or a torn part), or zeros; the file is
  // as long as if all span bytes had landed.
  struct Piece {
    const DiskOp* op;
    size_t from, span, n;
    bool zero;
  };
  static void Put(const Piece& p, std::vector<uint8_t>* bytes);
  struct FileView {
    std::shared_ptr<const std::vector<uint8_t>> flushed;
    std::string key;
    std::vector<Piece> pieces;
  };
  size_t cut_ = 0;
  std::string how_;
  const std::set<std::string>* marks_ = nullptr;
  const std::vector<std::string>* folders_ = nullptr;
  const std::map<std::string, std::string>* links_ = nullptr;
  std::map<std::string, FileView> names_;
};

struct CrashStats {
  size_t points = 0;  // cut points
  size_t states = 0;  // states produced
};

// Calls fn with the states the disk may hold after a power cut at each
// point of env's record (before the first operation, after each, after
// the last), at most max_per_point of them per point, sampled with seed
// when there are more: always among them the state with nothing unflushed
// kept and the one with everything kept. Stops when fn returns false.
CrashStats ForEachCrashState(const PowerCutEnv& env,
                             const std::function<bool(const CrashState&)>& fn,
                             size_t max_per_point = 128, uint32_t seed = 1);

}  // namespace quelda_test
