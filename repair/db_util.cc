#include "repair/db_util.h"

#include <cerrno>
#include <memory>

#include "repair/services.h"

namespace repair {
namespace {

constexpr char kTitle[] = "Quelda";
constexpr char kBackupPrefix[] = "bck_";
constexpr char kTempSuffix[] = ".quelda-tmp";

// Everything up to and including the last "/" ("" when there is none).
std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One run of the routine: steps 2 to 13 below, with Handle as the one
// error handler (step 1 arms it). An error in a step goes to Handle, which
// shows it and says whether to resume with the next step.
class Run {
 public:
  Run(Services& s, const std::string& name) : s_(s), name_(name) {}

  bool Go() {
    Error e;
    // 2. Busy pointer.
    e = s_.SetPointer(kBusyPointer);
    if (e.failed() && !Handle(e)) return End();
    // 3, 4. Both paths, built once.
    e = BuildPath("", &database_);
    if (e.failed() && !Handle(e)) return End();
    e = BuildPath(kBackupPrefix, &backup_);
    if (e.failed() && !Handle(e)) return End();
    // A name that is a symbolic link stands for the database it leads to,
    // repaired where it lies, with its backup beside it; the link stays.
    // A failure here, like one of the hold below, ends the run before
    // anything is touched.
    std::string file;
    e = s_.ResolveDatabase(database_, &file);
    if (e.failed()) {
      Show(e);
      return End();
    }
    if (file != database_) {
      database_ = file;
      backup_ = FolderPart(file) + kBackupPrefix + FilePart(file);
    }
    // The database is held from before anything is touched until the end,
    // so a second instance gets 3356 and leaves this run's files alone. A
    // failure here ends the run like a failed first compaction.
    e = s_.LockDatabase(database_, &database_hold_);
    if (e.failed()) {
      Show(e);
      return End();
    }
    // 5, 6. A backup left from an earlier run; when the test fails the
    // delete is attempted all the same.
    bool backup_exists = false;
    e = s_.PlainFileExists(backup_, &backup_exists);
    if (e.failed()) {
      if (!Handle(e)) return End();
      backup_exists = true;
    }
    if (backup_exists) {
      e = s_.DeleteFile(backup_);
      if (e.failed() && !Handle(e)) return End();
    }
    // 7. Compact into the backup. Never resumed past: the database is
    // replaced only after this copy is complete.
    e = s_.CompactDatabase(database_, backup_);
    if (e.failed()) {
      Show(e);
      return End();
    }
    // 8. Is the database where the existence test sees it? When the test
    // fails the replacement is attempted all the same.
    bool database_seen = false;
    e = s_.PlainFileExists(database_, &database_seen);
    if (e.failed()) {
      if (!Handle(e)) return End();
      database_seen = true;
    }
    // 9, 10. Compact the backup back under the database's name. Any error
    // ends the run with the database as it was.
    e = CompactBack(database_seen);
    if (e.failed()) {
      Show(e);
      return End();
    }
    // 11.
    result_ = true;
    // 12. A failure here is reported and the run returns with the busy
    // pointer still on.
    e = s_.SetPointer(kDefaultPointer);
    if (e.failed() && !Handle(e)) return End();
    // 13.
    return result_;
  }

  // Whether the database Go would repair needs a password.
  bool NeedsPassword() {
    return !BuildPath("", &database_).failed() && s_.NeedsPassword(database_);
  }

 private:
  Error BuildPath(const std::string& prefix, std::string* path) {
    if (!name_.empty() && name_[0] == '/') {
      *path = FolderPart(name_) + prefix + FilePart(name_);
      return Error();
    }
    std::string folder;
    Error e = s_.ProgramFolder(&folder);
    if (e.failed()) return e;
    *path = folder + "/" + prefix + name_;
    return Error();
  }

  // The compacted copy of the backup is written to a hidden temporary file
  // beside the database and then renamed over it, so the database's name
  // always holds a whole database.
  Error CompactBack(bool database_seen) {
    std::string temp = FolderPart(database_) + "." + FilePart(database_) + kTempSuffix;
    // Only an interrupted run on this database, which we hold, can have
    // left a file under this name.
    Error e = s_.DeleteFile(temp);
    if (e.failed() && e.number() != ENOENT) return e;
    if (!e.failed()) s_.Note("removed " + temp + ", a temporary file left by an interrupted run");
    e = s_.CompactDatabase(backup_, temp);
    if (e.failed()) return e;
    e = Replace(temp, database_seen);
    if (e.failed()) s_.DeleteFile(temp);
    return e;
  }

  Error Replace(const std::string& temp, bool database_seen) {
    // Held before the rename, so the database's name stays held after it.
    Error e = s_.LockDatabase(temp, &temp_hold_);
    if (e.failed()) return e;
    if (database_seen) {
      Ownership ownership;
      e = s_.GetOwnership(database_, &ownership);
      if (e.failed()) return e;
      e = s_.SetOwnership(temp, ownership);
      if (e.failed()) return e;
      e = s_.RenameReplace(temp, database_);
    } else {
      // A file the existence test does not see (a hidden one) is not
      // replaced: this fails when anything stands at the name.
      e = s_.RenameNoReplace(temp, database_);
    }
    if (e.failed()) return e;
    std::string folder = FolderPart(database_);
    return s_.SyncFolder(folder.empty() ? "." : folder);
  }

  // The error handler: shows the error; returns whether to resume.
  bool Handle(const Error& e) {
    Show(e);
    return e.number() != kDatabaseAlreadyOpen;
  }

  void Show(const Error& e) {
    std::string upper = s_.UpperCase(name_);
    std::string text = "Unable to compact and repair " + upper;
    if (e.number() == kDatabaseAlreadyOpen)
      text += "\r\nDatabase already open " + upper;
    else
      text += " " + std::to_string(e.number()) + " " + e.description();
    s_.MessageBox(text, kOkOnly, kTitle);
  }

  bool End() {
    s_.SetPointer(kDefaultPointer);
    return result_;
  }

  Services& s_;
  const std::string& name_;
  std::string database_, backup_;
  std::unique_ptr<Hold> database_hold_, temp_hold_;
  bool result_ = false;
};

}  // namespace

bool DbUtil(Services& services, const std::string& strDatabaseName) {
  return Run(services, strDatabaseName).Go();
}

bool DbUtil(Services& services, const std::string& strDatabaseName, const Secret& password) {
  services.UsePassword(password);
  const bool result = DbUtil(services, strDatabaseName);
  services.UsePassword(Secret());
  return result;
}

bool NeedsPassword(Services& services, const std::string& strDatabaseName) {
  return Run(services, strDatabaseName).NeedsPassword();
}

}  // namespace repair
