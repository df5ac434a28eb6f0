/*
 * Maps errno values to Jet codes and formats statuses as text; an errno without its own case stays
 * kIoError, and the number is kept in the status.
 */
#include "jet/util/status.h"

#include <cerrno>
#include <cstring>

namespace jet {

Status Status::FromErrno(int err, const std::string& what) {
  int code = kIoError;
  switch (err) {
    case ENOENT:
      code = kFileNotFound;
      break;
    case ENOSPC:
    // An exhausted disk quota reports as a full disk.
    case EDQUOT:
      code = kDiskFull;
      break;
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
      code = kInvalidPath;
      break;
    case EEXIST:
      code = kAlreadyExists;
      break;
    default:
      break;
  }
  return Error(code, what + ": " + std::strerror(err), err);
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  return std::to_string(code_) + ": " + message_;
}

}  // namespace jet
