// FakeServices: the repair routine's platform and engine over an in-memory
// folder tree, with an error injected at the Nth call of any operation.
// A compaction writes "c(" + source + ")" with owner-only permissions.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/services.h"
#include "tests/repair/event_log.h"

namespace repair_test {

struct FakeFile {
  std::string content;
  repair::Ownership ownership{0644, 1000, 100};
  int names = 1;  // hard links
};

class FakeServices : public repair::Services {
 public:
  struct Fault {
    std::string op;  // "folder", "pointer", "exists", "delete", "resolve", "lock",
                     // "compact", "getown", "setown", "rename", "rename-noreplace",
                     // "sync", "needs-password"
    int call;        // 1-based, counted per op
    repair::Error error;
  };

  std::string folder = "/p";
  std::map<std::string, FakeFile> files;
  std::map<std::string, std::string> links;  // symbolic link -> the path it leads to
  std::vector<std::string> notes;
  std::set<std::string> held_elsewhere;  // LockDatabase gives 3356
  std::vector<Fault> faults;
  EventLog log;
  std::vector<std::string> ops;  // every operation called, with its paths
  int live_holds = 0;
  std::set<std::string> encrypted;                // NeedsPassword is true for these
  std::string password;                           // the one UsePassword gave last
  std::vector<std::string> compaction_passwords;  // the password held at each compaction

  repair::Error ProgramFolder(std::string* out) override;
  repair::Error SetPointer(int code) override;
  repair::Error PlainFileExists(const std::string& path, bool* exists) override;
  repair::Error DeleteFile(const std::string& path) override;
  void MessageBox(const std::string& text, int code, const std::string& title) override;
  std::string UpperCase(const std::string& text) override;
  void Note(const std::string& text) override { notes.push_back(text); }
  repair::Error ResolveDatabase(const std::string& path, std::string* file) override;
  repair::Error LockDatabase(const std::string& path, std::unique_ptr<repair::Hold>* hold) override;
  repair::Error CompactDatabase(const std::string& source, const std::string& destination) override;
  bool NeedsPassword(const std::string& path) override;
  void UsePassword(const repair::Secret& p) override;
  repair::Error GetOwnership(const std::string& path, repair::Ownership* out) override;
  repair::Error SetOwnership(const std::string& path, const repair::Ownership& o) override;
  repair::Error RenameReplace(const std::string& from, const std::string& to) override;
  repair::Error RenameNoReplace(const std::string& from, const std::string& to) override;
  repair::Error SyncFolder(const std::string& folder) override;

 private:
  // Logs the call; the injected error for it, if any.
  repair::Error Call(const std::string& op, const std::string& args);
  std::map<std::string, int> calls_;
};

}  // namespace repair_test
