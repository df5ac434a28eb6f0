// Services: everything the repair routine asks of the platform and of the
// database engine, behind one interface so that each operation can be
// replaced, and made to fail, on its own. Every operation is called on the
// routine's thread, which need not be the window's (the window's services
// show their message boxes and pointer on its own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "jet/crypto/secret.h"
#include "repair/error.h"

namespace repair {

// A database password in memory that is wiped when released, never
// printed: the engine's own kind of secret.
using Secret = jet::SecretBytes;

// Application-wide mouse pointer codes.
inline constexpr int kDefaultPointer = 0;
inline constexpr int kBusyPointer = 11;
// Message box code: OK button only, no icon.
inline constexpr int kOkOnly = 0;
// The engine's number for a database opened exclusively by another process.
inline constexpr int kDatabaseAlreadyOpen = 3356;

// Who may read a file: permission bits, owner and group.
struct Ownership {
  uint32_t mode = 0;
  uint32_t uid = 0, gid = 0;
};

// The engine's exclusive hold on a database; released when destroyed.
class Hold {
 public:
  virtual ~Hold() = default;
};

class Services {
 public:
  virtual ~Services() = default;

  // --- Platform ---
  // The folder of the running program, as the platform reports it.
  virtual Error ProgramFolder(std::string* folder) = 0;
  // kBusyPointer or kDefaultPointer, for the whole application.
  virtual Error SetPointer(int code) = 0;
  // True only for a regular file that is not hidden at exactly path; the
  // path is literal, never a pattern.
  virtual Error PlainFileExists(const std::string& path, bool* exists) = 0;
  // Deletes exactly the file at path (literal).
  virtual Error DeleteFile(const std::string& path) = 0;
  // A modal message box; returns when the user has dismissed it.
  virtual void MessageBox(const std::string& text, int code, const std::string& title) = 0;
  virtual std::string UpperCase(const std::string& text) = 0;
  // Something the user may like to know that asks nothing of them (a
  // temporary file of an interrupted run removed): never a message box.
  virtual void Note(const std::string& text) {}

  // The file the database name at path stands for: path itself, or, when
  // path is a symbolic link, the path the chain of links leads to (a
  // relative link read from its own folder), which is repaired where it
  // lies. 3024 when a link leads nowhere. Refused when the file has other
  // names (hard links): replaced under one of them, it would leave the
  // others on the old copy.
  virtual Error ResolveDatabase(const std::string& path, std::string* file) = 0;

  // --- Engine ---
  // Takes the database at path for this process alone until *hold is
  // destroyed; kDatabaseAlreadyOpen when another process has it. Holding a
  // database again within the process succeeds.
  virtual Error LockDatabase(const std::string& path, std::unique_ptr<Hold>* hold) = 0;
  // Writes a compacted, repaired copy of source at destination. Never
  // overwrites; the copy appears at destination only complete and flushed
  // to disk together with its folder; after a failure nothing is left there.
  virtual Error CompactDatabase(const std::string& source, const std::string& destination) = 0;
  // Whether the database at path cannot be read without a password that
  // these services were not given (an encrypted ACE database; a Jet
  // database password guards nothing the engine reads). False as well when
  // the file cannot be read at all: the routine reports that itself. Reads
  // the file only.
  virtual bool NeedsPassword(const std::string& path) { return false; }
  // The password the compactions that follow read the database with and
  // encrypt their copies with again, replacing (and wiping) the one held
  // before; an empty one leaves none.
  virtual void UsePassword(const Secret& password) {}

  // --- Replacing a file (the routine's own file-system work) ---
  virtual Error GetOwnership(const std::string& path, Ownership* out) = 0;
  // Sets the permission bits and, where the process may, owner and group.
  virtual Error SetOwnership(const std::string& path, const Ownership& ownership) = 0;
  // Atomically gives from the name to, replacing a file there.
  virtual Error RenameReplace(const std::string& from, const std::string& to) = 0;
  // Gives from the name to, failing (and leaving both) when to exists.
  virtual Error RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Flushes the folder's entries to disk.
  virtual Error SyncFolder(const std::string& folder) = 0;
};

}  // namespace repair
