/*
 * Converts a jet::Status into a repair::Error, success into one that has not failed; only the
 * file-system variant looks at errno first.
 */
#include "platform/status_error.h"

#include <cstring>

namespace platform {

repair::Error FileSystemError(const jet::Status& s) {
  if (s.ok()) return repair::Error();
  if (s.sys_errno() != 0) return repair::Error(s.sys_errno(), std::strerror(s.sys_errno()));
  return repair::Error(s.code(), s.message());
}

repair::Error EngineError(const jet::Status& s) {
  if (s.ok()) return repair::Error();
  return repair::Error(s.code(), s.message());
}

}  // namespace platform
