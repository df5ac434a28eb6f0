/*
 * Checks a destination, clears leftovers of earlier runs, and writes a new file under a temporary
 * before giving it its real name. The first two are steps for the caller to run beforehand:
 * WriteNewFile calls neither. Temporaries are both created and looked for by TempPrefix, so the
 * two uses must stay in step.
 */
#include "jet/write/new_file.h"

#include <memory>

namespace jet {
namespace {

// The temporary names of a new file at path begin so (Env::CreateTemp).
std::string TempPrefix(const std::string& path) {
  return "." + BaseName(path);
}

}  // namespace

Status CheckNewFilePath(Env* env, const std::string& path) {
  if (path.empty()) return Status::Error(kInvalidPath, "no file name was given");
  FileInfo info;
  JET_RETURN_IF_ERROR(env->Stat(path, &info));
  if (info.exists) return Status::Error(kAlreadyExists, "'" + path + "' already exists");
  FileInfo dir;
  JET_RETURN_IF_ERROR(env->Stat(DirName(path), &dir));
  if (!dir.exists || dir.regular)
    return Status::Error(kInvalidPath, "the folder of '" + path + "' does not exist");
  return Status::OK();
}

void RemoveStaleTemps(Env* env, const std::string& path, std::vector<std::string>* removed) {
  // With an empty base name the prefix would be a bare ".", which begins any hidden name in the
  // folder.
  if (BaseName(path).empty()) return;
  env->RemoveStaleTemps(DirName(path), TempPrefix(path), removed);
}

Status WriteNewFile(Env* env, const std::string& path,
                    const std::function<Status(WritableFile*)>& write) {
  std::string dir = DirName(path);
  std::unique_ptr<WritableFile> file;
  std::string tmp;
  JET_RETURN_IF_ERROR(env->CreateTemp(dir, TempPrefix(path), &file, &tmp));
  Status s = write(file.get());
  if (s.ok()) s = file->Sync();
  // Published while open: a temporary name stays held until it is gone.
  if (s.ok()) s = file->Publish(path);
  if (!s.ok()) {
    if (!tmp.empty()) env->Remove(tmp);
    file->Close();
    return s;
  }
  s = file->Close();
  if (!s.ok()) {
    // By now the file stands at path, so it is that name, not tmp, that has to go.
    env->Remove(path);
    return s;
  }
  return env->SyncDir(dir);
}

}  // namespace jet
