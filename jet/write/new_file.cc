/*
 * Checks the destination path, then writes through a temporary file that takes the final name only
 * once its contents are synced and closed.
 */
#include "jet/write/new_file.h"

#include <memory>

namespace jet {

Status CheckNewFilePath(Env* env, const std::string& path) {
  if (path.empty()) return Status::Error(kInvalidPath, "no file name was given");
  FileInfo info;
  JET_RETURN_IF_ERROR(env->Stat(path, &info));
  if (info.exists) return Status::Error(kAlreadyExists, "'" + path + "' already exists");
  FileInfo dir;
  JET_RETURN_IF_ERROR(env->Stat(DirName(path), &dir));
  // A regular file standing where the folder should be is refused as well.
  if (!dir.exists || dir.regular)
    return Status::Error(kInvalidPath, "the folder of '" + path + "' does not exist");
  return Status::OK();
}

Status WriteNewFile(Env* env, const std::string& path,
                    const std::function<Status(WritableFile*)>& write) {
  std::string dir = DirName(path);
  std::unique_ptr<WritableFile> file;
  std::string tmp;
  JET_RETURN_IF_ERROR(env->CreateTemp(dir, "." + BaseName(path), &file, &tmp));
  Status s = write(file.get());
  if (s.ok()) s = file->Sync();
  // Close runs even after a failed write or sync, but the first error is the one returned.
  Status closed = file->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = env->PublishNoReplace(tmp, path);
  if (!s.ok()) {
    env->Remove(tmp);
    return s;
  }
  return env->SyncDir(dir);
}

}  // namespace jet
