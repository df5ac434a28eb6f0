// Status: the outcome of an engine operation, carried as a value.
//
// An ok status has code 0. A failure carries the Jet/DAO error number that
// callers (and Access users) know, an operating-system errno where the cause
// was a system call, and a description in plain words. Statuses are returned,
// never thrown across the engine's boundary.
#pragma once

#include <string>
#include <utility>

namespace jet {

// Jet/DAO error numbers the engine reports.
enum ErrorCode : int {
  kOk = 0,
  kFileNotFound = 3024,     // could not find the file
  kDiskFull = 3026,         // not enough space on disk
  kInvalidPassword = 3031,  // not a valid password
  kInvalidPath = 3044,      // not a valid path
  kCorrupt = 3049,          // cannot open: corrupt beyond repair
  kAlreadyExists = 3204,    // database already exists
  kUnrecognized = 3343,     // unrecognized database format
  kExclusivelyOpen = 3356,  // opened exclusively by another process
  kIoError = 3043,          // disk or network error (errno in sys_errno)
  kInvalidArgument = 3001,  // invalid argument
  kDuplicateKey = 3022,     // a unique index would hold a key twice
  kInternal = 3000,         // reserved error: a fault of the engine itself
};

class Status {
 public:
  Status() = default;
  static Status OK() { return Status(); }
  static Status Error(int code, std::string message, int sys_errno = 0) {
    Status s;
    s.code_ = code;
    s.errno_ = sys_errno;
    s.message_ = std::move(message);
    return s;
  }
  // A failed system call: picks the Jet number that fits errno (3024 for a
  // missing file, 3026 for a full disk, 3044 for a bad path, 3043 otherwise)
  // and describes it with strerror.
  static Status FromErrno(int err, const std::string& what);
  static Status Corrupt(std::string message) { return Error(kCorrupt, std::move(message)); }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  int sys_errno() const { return errno_; }
  const std::string& message() const { return message_; }
  // "3024: could not find file '/x.mdb'"
  std::string ToString() const;

 private:
  int code_ = 0;
  int errno_ = 0;
  std::string message_;
};

#define JET_RETURN_IF_ERROR(expr) \
  do {                            \
    ::jet::Status _st = (expr);   \
    if (!_st.ok()) return _st;    \
  } while (0)

}  // namespace jet
