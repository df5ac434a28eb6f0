// HookEnv: the real Env with a hook called before every operation that
// changes or inspects the file system (each write, flush and close of a new
// file included). A non-ok status from the hook is returned in place of
// the operation; the hook may also end the process there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/env/env.h"

namespace repair_test {

class HookEnv : public jet::Env {
 public:
  // op: "open", "create", "write", "sync", "publish", "close", "sweep",
  // "rename", "remove", "syncdir", "stat", "readlink", "chown", "lock";
  // path: the file concerned (the destination for "publish" and "rename",
  // the folder for "create" and "sweep").
  using Hook = std::function<jet::Status(const std::string& op, const std::string& path)>;

  explicit HookEnv(Hook hook, jet::Env* base = jet::Env::Default())
      : hook_(std::move(hook)), base_(base) {}

  jet::Status OpenForRead(const std::string& p,
                          std::unique_ptr<jet::RandomAccessFile>* o) override {
    JET_RETURN_IF_ERROR(hook_("open", p));
    return base_->OpenForRead(p, o);
  }
  jet::Status CreateTemp(const std::string& dir, const std::string& prefix,
                         std::unique_ptr<jet::WritableFile>* out, std::string* path) override {
    JET_RETURN_IF_ERROR(hook_("create", dir));
    std::unique_ptr<jet::WritableFile> f;
    JET_RETURN_IF_ERROR(base_->CreateTemp(dir, prefix, &f, path));
    *out = std::make_unique<File>(this, std::move(f), *path);
    return jet::Status::OK();
  }
  jet::Status RemoveStaleTemps(const std::string& dir, const std::string& prefix,
                               std::vector<std::string>* removed) override {
    JET_RETURN_IF_ERROR(hook_("sweep", dir));
    return base_->RemoveStaleTemps(dir, prefix, removed);
  }
  jet::Status PublishNoReplace(const std::string& from, const std::string& to) override {
    JET_RETURN_IF_ERROR(hook_("publish", to));
    return base_->PublishNoReplace(from, to);
  }
  jet::Status RenameReplace(const std::string& from, const std::string& to) override {
    JET_RETURN_IF_ERROR(hook_("rename", to));
    return base_->RenameReplace(from, to);
  }
  jet::Status Remove(const std::string& p) override {
    JET_RETURN_IF_ERROR(hook_("remove", p));
    return base_->Remove(p);
  }
  jet::Status SyncDir(const std::string& d) override {
    JET_RETURN_IF_ERROR(hook_("syncdir", d));
    return base_->SyncDir(d);
  }
  jet::Status Stat(const std::string& p, jet::FileInfo* i) override {
    JET_RETURN_IF_ERROR(hook_("stat", p));
    return base_->Stat(p, i);
  }
  jet::Status ReadLink(const std::string& p, std::string* t) override {
    JET_RETURN_IF_ERROR(hook_("readlink", p));
    return base_->ReadLink(p, t);
  }
  jet::Status CopyOwnership(const std::string& p, const jet::FileInfo& l) override {
    JET_RETURN_IF_ERROR(hook_("chown", p));
    return base_->CopyOwnership(p, l);
  }
  jet::Status LockDatabase(const std::string& p, std::unique_ptr<jet::FileLock>* o) override {
    JET_RETURN_IF_ERROR(hook_("lock", p));
    return base_->LockDatabase(p, o);
  }

 private:
  class File : public jet::WritableFile {
   public:
    File(HookEnv* env, std::unique_ptr<jet::WritableFile> base, std::string path)
        : env_(env), base_(std::move(base)), path_(std::move(path)) {}
    jet::Status WriteAt(uint64_t off, const uint8_t* d, size_t n) override {
      JET_RETURN_IF_ERROR(env_->hook_("write", path_));
      return base_->WriteAt(off, d, n);
    }
    jet::Status Sync() override {
      JET_RETURN_IF_ERROR(env_->hook_("sync", path_));
      return base_->Sync();
    }
    jet::Status Publish(const std::string& to) override {
      JET_RETURN_IF_ERROR(env_->hook_("publish", to));
      return base_->Publish(to);
    }
    jet::Status Close() override {
      JET_RETURN_IF_ERROR(env_->hook_("close", path_));
      return base_->Close();
    }

   private:
    HookEnv* env_;
    std::unique_ptr<jet::WritableFile> base_;
    std::string path_;
  };

  Hook hook_;
  jet::Env* base_;
};

}  // namespace repair_test
