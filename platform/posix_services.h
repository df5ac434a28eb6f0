// PosixServices: the repair routine's file-system and engine operations
// over a jet::Env (the real one, or one a test makes fail), and the program
// folder from a function. Messages, the pointer and upper case are left to
// the console and desktop variants.
#pragma once

#include <functional>
#include <string>

#include "jet/crypto/secret.h"
#include "jet/env/env.h"
#include "repair/services.h"

namespace platform {

using FolderSource = std::function<repair::Error(std::string* folder)>;

class PosixServices : public repair::Services {
 public:
  // env nullptr: jet::Env::Default(). password: the database's, for an
  // encrypted one (empty: none), until UsePassword replaces it.
  PosixServices(jet::Env* env, FolderSource folder, jet::SecretBytes password = {});

  repair::Error ProgramFolder(std::string* folder) override;
  // Hidden means the file name starts with ".".
  repair::Error PlainFileExists(const std::string& path, bool* exists) override;
  repair::Error DeleteFile(const std::string& path) override;
  // Refuses a file with several names with 3032 ("Cannot perform this
  // operation").
  repair::Error ResolveDatabase(const std::string& path, std::string* file) override;

  repair::Error LockDatabase(const std::string& path, std::unique_ptr<repair::Hold>* hold) override;
  // Temporary files of interrupted runs that the compaction removed are
  // told in a Note each.
  repair::Error CompactDatabase(const std::string& source, const std::string& destination) override;
  // The engine opens the database as it would for reading it (page 0, and
  // the catalog of a file that opens): a password is needed when opening
  // fails with 3031.
  bool NeedsPassword(const std::string& path) override;
  void UsePassword(const repair::Secret& password) override;

  repair::Error GetOwnership(const std::string& path, repair::Ownership* out) override;
  repair::Error SetOwnership(const std::string& path, const repair::Ownership& ownership) override;
  repair::Error RenameReplace(const std::string& from, const std::string& to) override;
  repair::Error RenameNoReplace(const std::string& from, const std::string& to) override;
  repair::Error SyncFolder(const std::string& folder) override;

 private:
  jet::Env* env_;
  FolderSource folder_;
  jet::SecretBytes password_;
};

}  // namespace platform
