/*
 * Plays the repair routine's platform and engine over in-memory maps, so a test can fail a chosen
 * step and then inspect what is left. File, lock, pointer and compaction operations first pass
 * through Call, which logs the attempt and may return an injected error; only after that do they
 * touch the maps. An injected failure therefore leaves the files as they were.
 */
#include "tests/repair/fake_services.h"

#include <cctype>
#include <cerrno>

namespace repair_test {
namespace {

const repair::Error kNotFound(ENOENT, "No such file or directory");

class FakeHold : public repair::Hold {
 public:
  // The count goes up here and down in the destructor, so it returns to zero once every hold is
  // released. The counter must outlive the hold.
  explicit FakeHold(int* live) : live_(live) { ++*live_; }
  ~FakeHold() override { --*live_; }

 private:
  int* live_;
};

// A path ending in a slash has an empty last name and counts as hidden too.
bool Hidden(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() || name[0] == '.';
}

}  // namespace

repair::Error FakeServices::Call(const std::string& op, const std::string& args) {
  ops.push_back(args.empty() ? op : op + " " + args);
  // Counted even when the call then fails, so a retry after a fault on call 1 is call 2 and goes
  // through.
  int n = ++calls_[op];
  for (const Fault& f : faults)
    if (f.op == op && f.call == n) return f.error;
  return repair::Error();
}

repair::Error FakeServices::ProgramFolder(std::string* out) {
  repair::Error e = Call("folder", "");
  if (!e.failed()) *out = folder;
  return e;
}

repair::Error FakeServices::SetPointer(int code) {
  repair::Error e = Call("pointer", std::to_string(code));
  if (!e.failed()) log.Pointer(code);
  return e;
}

repair::Error FakeServices::PlainFileExists(const std::string& path, bool* exists) {
  repair::Error e = Call("exists", path);
  if (!e.failed()) *exists = files.count(path) && !Hidden(path);
  return e;
}

repair::Error FakeServices::DeleteFile(const std::string& path) {
  repair::Error e = Call("delete", path);
  if (e.failed()) return e;
  return files.erase(path) ? repair::Error() : kNotFound;
}

void FakeServices::MessageBox(const std::string& text, int code, const std::string& title) {
  // Bypasses Call: boxes appear in the log but not in ops, and cannot be made to fail.
  log.Box(text, code, title);
}

std::string FakeServices::UpperCase(const std::string& text) {
  std::string u = text;
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

repair::Error FakeServices::ResolveDatabase(const std::string& path, std::string* file) {
  repair::Error e = Call("resolve", path);
  if (e.failed()) return e;
  std::string at = path;
  for (int n = 0; links.count(at); ++n) {
    // A chain of exactly 40 links still resolves; a 41st, or a cycle, ends here.
    if (n == 40) return repair::Error(40, "Too many levels of symbolic links");
    at = links[at];
  }
  // A missing path that is no link passes, and LockDatabase then reports it as 3024.
  if (at != path && !files.count(at)) return repair::Error(3024, "link to nothing");
  if (files.count(at) && files[at].names > 1) return repair::Error(3032, "several names");
  *file = at;
  return repair::Error();
}

repair::Error FakeServices::LockDatabase(const std::string& path,
                                         std::unique_ptr<repair::Hold>* hold) {
  repair::Error e = Call("lock", path);
  if (e.failed()) return e;
  if (held_elsewhere.count(path)) return repair::Error(3356, "opened by another process");
  if (!files.count(path)) return repair::Error(3024, "could not find file");
  *hold = std::make_unique<FakeHold>(&live_holds);
  return repair::Error();
}

repair::Error FakeServices::CompactDatabase(const std::string& source,
                                            const std::string& destination) {
  // Recorded before Call, so a compaction that is made to fail leaves its password here as well.
  compaction_passwords.push_back(password);
  repair::Error e = Call("compact", source + " > " + destination);
  if (e.failed()) return e;
  if (!files.count(source)) return repair::Error(3024, "could not find file");
  if (destination.empty() || destination.back() == '/')
    return repair::Error(3044, "not a valid path");
  if (files.count(destination)) return repair::Error(3204, "database already exists");
  // The nesting counts the compactions: "x" becomes "c(x)", then "c(c(x))". The source stays.
  files[destination] = FakeFile{"c(" + files[source].content + ")", {0600, 0, 0}};
  return repair::Error();
}

bool FakeServices::NeedsPassword(const std::string& path) {
  // A bool cannot carry an error, so an injected fault reads as false.
  return !Call("needs-password", path).failed() && encrypted.count(path) > 0;
}

void FakeServices::UsePassword(const repair::Secret& p) {
  password = std::string(p.text());
}

repair::Error FakeServices::GetOwnership(const std::string& path, repair::Ownership* out) {
  repair::Error e = Call("getown", path);
  if (e.failed()) return e;
  if (!files.count(path)) return kNotFound;
  *out = files[path].ownership;
  return repair::Error();
}

repair::Error FakeServices::SetOwnership(const std::string& path, const repair::Ownership& o) {
  repair::Error e = Call("setown", path);
  if (e.failed()) return e;
  if (!files.count(path)) return kNotFound;
  files[path].ownership = o;
  return repair::Error();
}

repair::Error FakeServices::RenameReplace(const std::string& from, const std::string& to) {
  repair::Error e = Call("rename", from + " > " + to);
  if (e.failed()) return e;
  if (!files.count(from)) return kNotFound;
  // Content, ownership and link count move together, replacing whatever the target held.
  files[to] = files[from];
  files.erase(from);
  return repair::Error();
}

repair::Error FakeServices::RenameNoReplace(const std::string& from, const std::string& to) {
  repair::Error e = Call("rename-noreplace", from + " > " + to);
  if (e.failed()) return e;
  if (!files.count(from)) return kNotFound;
  if (files.count(to)) return repair::Error(3204, "database already exists");
  files[to] = files[from];
  files.erase(from);
  return repair::Error();
}

repair::Error FakeServices::SyncFolder(const std::string& folder) {
  return Call("sync", folder);
}

}  // namespace repair_test
