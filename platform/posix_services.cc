/*
 * Carries out the file-system and engine half of the repair services by passing requests to a
 * jet::Env and turning the returned status into a repair::Error. File operations go through
 * FileSystemError and engine ones through EngineError, so the routine can compare numbers such as
 * ENOENT. The password is the state that changes between calls: UsePassword sets it,
 * CompactDatabase and NeedsPassword read it.
 */
#include "platform/posix_services.h"

#include <cerrno>
#include <cstring>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "platform/status_error.h"

namespace platform {
namespace {

// Jet's "Cannot perform this operation."
constexpr int kCannotPerform = 3032;

// Owns the file lock behind the opaque repair::Hold, so destroying the hold destroys the lock with
// it.
class EngineHold : public repair::Hold {
 public:
  explicit EngineHold(std::unique_ptr<jet::FileLock> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_ptr<jet::FileLock> lock_;
};

}  // namespace

PosixServices::PosixServices(jet::Env* env, FolderSource folder, jet::SecretBytes password)
    : env_(env ? env : jet::Env::Default()),
      folder_(std::move(folder)),
      password_(std::move(password)) {}

repair::Error PosixServices::ProgramFolder(std::string* folder) {
  return folder_(folder);
}

// A missing file is no error but gives false, which is also what a failed Stat leaves in *exists.
// A hidden file such as /data/.a.mdb counts as absent, so the routine goes on to RenameNoReplace
// and does not overwrite it.
repair::Error PosixServices::PlainFileExists(const std::string& path, bool* exists) {
  jet::FileInfo info;
  *exists = false;
  repair::Error e = FileSystemError(env_->Stat(path, &info));
  if (e.failed()) return e;
  std::string name = jet::BaseName(path);
  *exists = info.exists && info.regular && !name.empty() && name[0] != '.';
  return repair::Error();
}

// The routine's CompactBack takes ENOENT from here as "nothing was left over" and stops on any
// other number.
repair::Error PosixServices::DeleteFile(const std::string& path) {
  return FileSystemError(env_->Remove(path));
}

repair::Error PosixServices::ResolveDatabase(const std::string& path, std::string* file) {
  std::string target;
  repair::Error e = FileSystemError(jet::FollowLinks(env_, path, &target));
  if (e.failed()) return e;
  jet::FileInfo info;
  e = FileSystemError(env_->Stat(target, &info));
  if (e.failed()) return e;
  // Only a link that leads nowhere is refused here; a missing path that is no link passes, and
  // later steps deal with it.
  if (target != path && !info.exists)
    return repair::Error(jet::kFileNotFound, "cannot open '" + path +
                                                 "': it is a symbolic link to '" + target +
                                                 "', which does not exist");
  if (info.exists && info.regular && info.links > 1)
    return repair::Error(kCannotPerform,
                         "'" + target + "' has " + std::to_string(info.links) +
                             " names (hard links): a repair would put the repaired database "
                             "under one of them and leave the old one under the others; repair "
                             "a copy of it instead");
  *file = target;
  return repair::Error();
}

repair::Error PosixServices::LockDatabase(const std::string& path,
                                          std::unique_ptr<repair::Hold>* hold) {
  std::unique_ptr<jet::FileLock> lock;
  jet::Status s = env_->LockDatabase(path, &lock);
  if (!s.ok()) return EngineError(s);
  *hold = std::make_unique<EngineHold>(std::move(lock));
  return repair::Error();
}

repair::Error PosixServices::CompactDatabase(const std::string& source,
                                             const std::string& destination) {
  // Both compactions of a repair keep the database's protection; an
  // encrypted one is read and written with its password.
  jet::CompactOptions options;
  options.password = password_;
  jet::CompactStats stats;
  jet::Status s = jet::CompactDatabase(env_, source, destination, options, &stats);
  // Told before the status is looked at, so removed files are reported even when the compaction
  // itself failed.
  for (const std::string& p : stats.removed_temps)
    Note("removed " + p + ", a temporary file left by an interrupted run");
  return EngineError(s);
}

// Tries the password held now, so the answer can change after UsePassword. Any other failure to
// open gives false and is left for the repair run to report.
bool PosixServices::NeedsPassword(const std::string& path) {
  jet::OpenOptions options;
  options.password = password_;
  std::unique_ptr<jet::Database> db;
  return jet::Database::Open(env_, path, options, &db).code() == jet::kInvalidPassword;
}

// DbUtil with a password ends by passing an empty one, which also replaces a password given to the
// constructor.
void PosixServices::UsePassword(const repair::Secret& password) {
  password_ = password;
}

repair::Error PosixServices::GetOwnership(const std::string& path, repair::Ownership* out) {
  jet::FileInfo info;
  repair::Error e = FileSystemError(env_->Stat(path, &info));
  if (e.failed()) return e;
  // Stat succeeds for a missing file and only clears info.exists, so the error is made here.
  if (!info.exists) return repair::Error(ENOENT, std::strerror(ENOENT));
  *out = repair::Ownership{info.mode, info.uid, info.gid};
  return repair::Error();
}

repair::Error PosixServices::SetOwnership(const std::string& path,
                                          const repair::Ownership& ownership) {
  // CopyOwnership expects the FileInfo of a model file; this one is filled from the saved values
  // instead of a Stat.
  jet::FileInfo like;
  like.exists = true;
  like.regular = true;
  like.mode = ownership.mode;
  like.uid = ownership.uid;
  like.gid = ownership.gid;
  return FileSystemError(env_->CopyOwnership(path, like));
}

repair::Error PosixServices::RenameReplace(const std::string& from, const std::string& to) {
  return FileSystemError(env_->RenameReplace(from, to));
}

repair::Error PosixServices::RenameNoReplace(const std::string& from, const std::string& to) {
  return FileSystemError(env_->PublishNoReplace(from, to));
}

repair::Error PosixServices::SyncFolder(const std::string& folder) {
  return FileSystemError(env_->SyncDir(folder));
}

}  // namespace platform
