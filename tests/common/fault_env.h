// An Env that passes every call to the real one but can fail a chosen
// write, flush or rename, as a full disk or a failing device would.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "jet/env/env.h"

namespace quelda_test {

// Calls go straight to the base unless a switch is set. CreateTemp wraps the file it gets in File,
// which is how writes and flushes of that file come under the same switches. The files keep a
// pointer to this object, so it must outlive them.
class FaultEnv : public jet::Env {
 public:
  // base is not owned and must outlive this object.
  explicit FaultEnv(jet::Env* base = jet::Env::Default()) : base_(base) {}

  // The count runs over all files made by this object, not per file. With 2 the third write fails
  // and the fourth goes through again; -1 matches no count.
  int fail_write_at = -1;  // fail the Nth WriteAt (0-based) with fail_errno
  // Concerns File::Sync only; SyncDir is still passed on.
  bool fail_sync = false;
  // Covers both ways to publish: PublishNoReplace here and Publish on an open file.
  bool fail_publish = false;
  bool fail_rename = false;
  int fail_errno = ENOSPC;
  // Includes the write that was made to fail.
  int writes = 0;  // WriteAt calls so far

  jet::Status OpenForRead(const std::string& p,
                          std::unique_ptr<jet::RandomAccessFile>* o) override {
    return base_->OpenForRead(p, o);
  }
  jet::Status CreateTemp(const std::string& dir, const std::string& prefix,
                         std::unique_ptr<jet::WritableFile>* out, std::string* path) override;
  jet::Status RemoveStaleTemps(const std::string& d, const std::string& p,
                               std::vector<std::string>* r) override {
    return base_->RemoveStaleTemps(d, p, r);
  }
  jet::Status PublishNoReplace(const std::string& from, const std::string& to) override {
    // Returns before the base is called, so the names on disk stay as they were.
    if (fail_publish)
      return jet::Status::FromErrno(fail_errno, "injected failure publishing " + to);
    return base_->PublishNoReplace(from, to);
  }
  jet::Status RenameReplace(const std::string& from, const std::string& to) override {
    if (fail_rename) return jet::Status::FromErrno(fail_errno, "injected failure replacing " + to);
    return base_->RenameReplace(from, to);
  }
  jet::Status Remove(const std::string& p) override { return base_->Remove(p); }
  jet::Status SyncDir(const std::string& d) override { return base_->SyncDir(d); }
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

 private:
  class File : public jet::WritableFile {
   public:
    File(FaultEnv* env, std::unique_ptr<jet::WritableFile> base)
        : env_(env), base_(std::move(base)) {}
    jet::Status WriteAt(uint64_t off, const uint8_t* d, size_t n) override {
      // Compares the count before this call, then raises it whether or not the call fails. A
      // failing write passes nothing to the base, so no part of the data is written.
      if (env_->writes++ == env_->fail_write_at)
        return jet::Status::FromErrno(env_->fail_errno, "injected write failure");
      return base_->WriteAt(off, d, n);
    }
    jet::Status Sync() override {
      if (env_->fail_sync)
        return jet::Status::FromErrno(env_->fail_errno, "injected flush failure");
      return base_->Sync();
    }
    jet::Status Publish(const std::string& to) override {
      if (env_->fail_publish)
        return jet::Status::FromErrno(env_->fail_errno, "injected failure publishing " + to);
      return base_->Publish(to);
    }
    jet::Status Close() override { return base_->Close(); }

   private:
    FaultEnv* env_;
    std::unique_ptr<jet::WritableFile> base_;
  };
  jet::Env* base_;
};

inline jet::Status FaultEnv::CreateTemp(const std::string& dir, const std::string& prefix,
                                        std::unique_ptr<jet::WritableFile>* out,
                                        std::string* path) {
  std::unique_ptr<jet::WritableFile> f;
  jet::Status s = base_->CreateTemp(dir, prefix, &f, path);
  // On failure out is left untouched.
  if (!s.ok()) return s;
  // Later faults depend on this wrapper: the switches are read at each call, so a test may set
  // them after the file has been created.
  out->reset(new File(this, std::move(f)));
  return s;
}

}  // namespace quelda_test
