// RecordingServices: real services with the user-facing side (pointer and
// message boxes) recorded in an EventLog instead of shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "repair/services.h"
#include "tests/repair/event_log.h"

namespace repair_test {

// Wraps another repair::Services so that a test can run the repair routine against real files and
// then check what a user would have seen. Pointer changes and message boxes end in the EventLog
// and never reach the wrapped object, while file, database, ownership and password calls pass
// straight through with their results and errors unchanged. Note does both: it keeps the text and
// passes it on. The wrapped object is owned here; the log is only borrowed, so it must outlive
// this object.
class RecordingServices : public repair::Services {
 public:
  RecordingServices(std::unique_ptr<repair::Services> base, EventLog* log)
      : base_(std::move(base)), log_(log) {}

  std::vector<std::string> notes;

  // Reports success by returning a default Error, so code under test meets no pointer failure
  // here.
  repair::Error SetPointer(int code) override {
    log_->Pointer(code);
    return repair::Error();
  }
  void MessageBox(const std::string& text, int code, const std::string& title) override {
    log_->Box(text, code, title);
  }

  repair::Error ProgramFolder(std::string* f) override { return base_->ProgramFolder(f); }
  repair::Error PlainFileExists(const std::string& p, bool* e) override {
    return base_->PlainFileExists(p, e);
  }
  repair::Error DeleteFile(const std::string& p) override { return base_->DeleteFile(p); }
  std::string UpperCase(const std::string& t) override { return base_->UpperCase(t); }
  // The local copy lets a test read the notes without access to the wrapped services.
  void Note(const std::string& t) override {
    notes.push_back(t);
    base_->Note(t);
  }
  repair::Error ResolveDatabase(const std::string& p, std::string* f) override {
    return base_->ResolveDatabase(p, f);
  }
  repair::Error LockDatabase(const std::string& p, std::unique_ptr<repair::Hold>* h) override {
    return base_->LockDatabase(p, h);
  }
  repair::Error CompactDatabase(const std::string& s, const std::string& d) override {
    return base_->CompactDatabase(s, d);
  }
  bool NeedsPassword(const std::string& p) override { return base_->NeedsPassword(p); }
  void UsePassword(const repair::Secret& p) override { base_->UsePassword(p); }
  repair::Error GetOwnership(const std::string& p, repair::Ownership* o) override {
    return base_->GetOwnership(p, o);
  }
  repair::Error SetOwnership(const std::string& p, const repair::Ownership& o) override {
    return base_->SetOwnership(p, o);
  }
  repair::Error RenameReplace(const std::string& f, const std::string& t) override {
    return base_->RenameReplace(f, t);
  }
  repair::Error RenameNoReplace(const std::string& f, const std::string& t) override {
    return base_->RenameNoReplace(f, t);
  }
  repair::Error SyncFolder(const std::string& f) override { return base_->SyncFolder(f); }

 private:
  std::unique_ptr<repair::Services> base_;
  // Not deleted here; one log can serve several instances in turn, collecting their events in
  // order.
  EventLog* log_;
};

}  // namespace repair_test
