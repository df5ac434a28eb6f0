// The repair routine with the real engine on a real temporary folder: the
// console services with the folder standing for the program folder, the
// pointer and message boxes recorded. The fixture is a database made at
// test time; a clean run is also tried on real files from the corpus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "platform/console.h"
#include "repair/db_util.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"
#include "tests/oracle/oracle.h"
#include "tests/repair/fixtures.h"
#include "tests/repair/hook_env.h"
#include "tests/repair/recording_services.h"
#include "tests/repair/rows.h"

namespace repair_test {
namespace {

namespace fs = std::filesystem;
using quelda_test::ReadFile;
using Listing = std::map<std::string, std::vector<unsigned char>>;

// The self-made database unless a test says otherwise.
class RepairFilesTest : public ::testing::Test {
 protected:
  // Derived fixtures override this to load another database; calling both would only make a folder
  // that nobody uses.
  void SetUp() override { Load(kSelfMade); }

  // Replaces the source file, the folder and the expected rows together, so a test may call it
  // again for another fixture. A skip or fatal failure in here returns only from Load, so a test
  // that calls it directly must check for both before going on.
  void Load(const RepairFixture& f) {
    original_ = FixturePath(f);
    // An empty path is excused only for a fixture that names a corpus file, as the corpus may not
    // be installed. Without such a name it is a real failure, caught by the next assertion.
    if (original_.empty() && *f.corpus)
      GTEST_SKIP() << "corpus not found: " << f.corpus << " skipped";
    ASSERT_FALSE(original_.empty());
    dir_ = quelda_test::MakeTempDir();
    rows_ = SortedRows(original_);
    // A failed read comes back as text starting with "error:". Unchecked, it would become the
    // expected value, and a repaired file failing in the same way would seem to match.
    ASSERT_EQ(rows_.rfind("error:", 0), std::string::npos) << rows_;
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void PutDatabase(const std::string& rel) { quelda_test::CopyFile(original_, Path(rel)); }
  // Three bytes that are no database: a backup that later yields the expected rows must have been
  // replaced, not merely left in place.
  void PutJunk(const std::string& rel) { quelda_test::WriteFile(Path(rel), {'o', 'l', 'd'}); }

  // Builds new services for each call but writes to the shared log_, so a test calling it twice
  // sees the events of both runs unless it resets the log. An empty folder means the test's own.
  bool Repair(const std::string& name, jet::Env* env = nullptr, std::string folder = "") {
    platform::ConsoleOptions o;
    o.folder = folder.empty() ? dir_ : folder;
    o.env = env;
    RecordingServices s(platform::MakeConsoleServices(o), &log_);
    return repair::DbUtil(s, name);
  }

  // Every file under the folder (relative path -> content).
  Listing Files() const {
    // Only regular files are listed, so an empty folder left behind does not show in a comparison
    // of two listings.
    Listing l;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) l[fs::relative(e.path(), dir_).string()] = ReadFile(e.path());
    return l;
  }

  // Tests copy original_ into dir_ and repair the copy, so the source stays usable for comparing
  // rows and sizes afterwards.
  std::string original_, dir_, rows_;
  EventLog log_;
};

class CleanRunTest : public RepairFilesTest, public ::testing::WithParamInterface<RepairFixture> {
 protected:
  // Runs instead of the base SetUp, so the parameter's database is the only one loaded.
  void SetUp() override { Load(GetParam()); }
};

TEST_P(CleanRunTest, ReplacesOldBackupAndKeepsOwnership) {
  PutDatabase("db.mdb");
  PutJunk("bck_db.mdb");
  // A mode set explicitly, so that the check at the end does not depend on the umask or on the
  // fixture's own mode.
  ASSERT_EQ(::chmod(Path("db.mdb").c_str(), 0640), 0);
  // Giving a file to another user needs privileges, so ownership is set and checked only when
  // running as root; the mode is checked either way.
  bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Path("db.mdb").c_str(), 1234, 4321), 0);
  }

  EXPECT_TRUE(Repair("db.mdb"));

  // Just the two pointer changes, 11 at the start and 0 at the end; a message box would appear as
  // an event between them.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"[11]", "[0]"}));
  EXPECT_EQ(SortedRows(Path("db.mdb")), rows_);
  EXPECT_EQ(SortedRows(Path("bck_db.mdb")), rows_);
  if (quelda_test::OraclesMissing().empty()) {
    EXPECT_TRUE(quelda_test::OraclesReadAlike(original_, Path("db.mdb")));
    EXPECT_TRUE(quelda_test::OraclesReadAlike(original_, Path("bck_db.mdb")));
  }
  // Only fixtures marked as aged are expected to shrink; for the others compaction may have
  // nothing to win back.
  if (GetParam().aged) {
    EXPECT_LT(fs::file_size(Path("db.mdb")), fs::file_size(original_)) << "not compacted";
  }
  Listing files = Files();
  EXPECT_EQ(files.size(), 2u) << "nothing but the database and its backup";
  struct stat st;
  ASSERT_EQ(::stat(Path("db.mdb").c_str(), &st), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CleanRunTest, ::testing::ValuesIn(kRepairFixtures),
                         [](const ::testing::TestParamInfo<RepairFixture>& info) {
                           // Used unchanged as part of the test's name, so a fixture's name may
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// One row describes the folder before the run and what may differ after it. A file in neither
// replaced nor created must keep its exact bytes, and no other file may appear.
struct NameCase {
  const char* title;
  std::string name;
  bool absolute;                       // name is put after the folder's path
  std::vector<std::string> databases;  // copies of the fixture
  std::vector<std::string> folders;
  std::vector<std::string> junk;
  bool result;
  std::vector<std::string> messages;  // prefix of each message
  // These must be in databases or junk too, since they are taken out of both the earlier and the
  // later listing.
  std::vector<std::string> replaced;  // now a compacted copy
  // Taken out of the later listing only, so a file that was there before the run must not be put
  // here.
  std::vector<std::string> created;   // a compacted copy
};

// GoogleTest finds this by argument type and shows the title in its output instead of the raw
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.title;
}

// Ends in a space, and the upper-cased name follows it. With the empty name the expected text
// therefore has two spaces before 3044.
const char kFail[] = "Unable to compact and repair ";

// The prefix bck_ goes before the first part of a relative name, so sub/db.mdb is backed up as
// bck_sub/db.mdb and that folder has to exist beforehand. An absolute name gets its backup beside
// the database. The two hidden cases both fail with 3204 but leave different folders: with a
// hidden backup already there nothing changes, while the hidden database keeps its bytes and gains
// a complete new backup.
const NameCase kNames[] = {
    {"empty name",
     "",
     false,
     {"db.mdb"},
     {},
     {"bck_"},
     false,
     {std::string(kFail) + " 3044 "},
     {},
     {}},
    {"missing database keeps its backup",
     "gone.mdb",
     false,
     {"bck_gone.mdb"},
     {},
     {},
     false,
     {std::string(kFail) + "GONE.MDB 3024 "},
     {},
     {}},
    {"star is literal",
     "*.mdb",
     false,
     {"a.mdb", "bck_a.mdb"},
     {},
     {},
     false,
     {std::string(kFail) + "*.MDB 3024 "},
     {},
     {}},
    {"question mark is literal",
     "?.mdb",
     false,
     {"a.mdb", "b.mdb"},
     {},
     {"bck_a.mdb"},
     false,
     {std::string(kFail) + "?.MDB 3024 "},
     {},
     {}},
    {"file named with a star",
     "*.mdb",
     false,
     {"*.mdb", "a.mdb"},
     {},
     {"bck_a.mdb"},
     true,
     {},
     {"*.mdb"},
     {"bck_*.mdb"}},
    {"sub-folder",
     "sub/db.mdb",
     false,
     {"sub/db.mdb"},
     {"sub", "bck_sub"},
     {},
     true,
     {},
     {"sub/db.mdb"},
     {"bck_sub/db.mdb"}},
    {"hidden backup",
     "sub/.db.mdb",
     false,
     {"sub/.db.mdb", "bck_sub/.db.mdb"},
     {"sub", "bck_sub"},
     {},
     false,
     {std::string(kFail) + "SUB/.DB.MDB 3204 "},
     {},
     {}},
    {"hidden database",
     ".db.mdb",
     false,
     {".db.mdb"},
     {},
     {},
     false,
     {std::string(kFail) + ".DB.MDB 3204 "},
     {},
     {"bck_.db.mdb"}},
    {"absolute name", "db.mdb", true, {"db.mdb"}, {}, {}, true, {}, {"db.mdb"}, {"bck_db.mdb"}},
};

// Inherits the base SetUp, so these cases run on the self-made database.
class RepairNamesTest : public RepairFilesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RepairNamesTest, TouchesOnlyWhatTheNameSays) {
  const NameCase& c = GetParam();
  // Folders come first because some of the copies below go into them.
  for (const std::string& f : c.folders) fs::create_directories(Path(f));
  for (const std::string& d : c.databases) PutDatabase(d);
  for (const std::string& j : c.junk) PutJunk(j);
  const Listing before = Files();

  // An absolute name must not depend on the program folder.
  bool result = c.absolute ? Repair(Path(c.name), nullptr, "/nonexistent") : Repair(c.name);

  EXPECT_EQ(result, c.result);
  // The two extra events are the pointer changes around the messages: a case with one message
  // expects three events. This is fatal because the loop below indexes the events.
  ASSERT_EQ(log_.events.size(), c.messages.size() + 2);
  EXPECT_EQ(log_.events.front(), "[11]");
  // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
  // the message is left unchecked, but printed on a failure.
  for (size_t i = 0; i < c.messages.size(); ++i)
    EXPECT_EQ(log_.events[i + 1].rfind(c.messages[i], 0), 0u) << log_.events[i + 1];
  EXPECT_EQ(log_.events.back(), "[0]");
  EXPECT_EQ(log_.bad_boxes, 0);

  Listing after = Files();
  // The contents of the repaired files are checked by their rows, then the entries are removed so
  // that the byte comparison below covers only the other files.
  for (const std::string& p : c.replaced) {
    EXPECT_EQ(SortedRows(Path(p)), rows_) << p;
    after.erase(p);
  }
  for (const std::string& p : c.created) {
    EXPECT_EQ(SortedRows(Path(p)), rows_) << p;
    after.erase(p);
  }
  // For the absolute name, the earlier listing holds db.mdb and the later one db.mdb and
  // bck_db.mdb; both are empty after the removals and so compare equal. A leftover temporary file
  // would remain in the later one and fail the test.
  Listing untouched = before;
  for (const std::string& p : c.replaced) untouched.erase(p);
  EXPECT_TRUE(after == untouched) << "a file other than the named ones was touched";
}

INSTANTIATE_TEST_SUITE_P(Names, RepairNamesTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           std::string n;
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so "sub-folder" becomes "sub_folder". Titles must still differ
                           // after this replacement.
                           for (const char* p = info.param.title; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// ACE databases (.accdb) repair as Jet ones do, by the window's routine
// and by `jet repair`: the database compacted in place, its backup beside
// it, both reading as the original.
TEST_F(RepairFilesTest, AccdbNamesRepairLikeMdbOnes) {
  // SetUp has already loaded the self-made database; this call swaps in the ACE file with a new
  // folder and new expected rows.
  Load({"ace", "ace/complexDataTestV2010.accdb", true});
  if (IsSkipped() || HasFatalFailure()) return;  // Load skipped (no corpus) or failed
  // Both rounds share the folder. The second starts from a fresh copy of the database but finds
  // the first round's backup, so the command also has to replace an existing backup, and the count
  // of files stays at two.
  for (bool command : {false, true}) {
    SCOPED_TRACE(command ? "jet repair" : "DbUtil");
    PutDatabase("db.accdb");
    if (command) {
      std::string out;
      // The cd lets the command find the database by its relative name. Its error output joins the
      // captured text so that a failure explains itself.
      EXPECT_EQ(
          quelda_test::RunCommand("cd " + quelda_test::ShellQuote(dir_) + " && " +
                                      quelda_test::ShellQuote(quelda_test::BinDir() + "/jet") +
                                      " repair db.accdb 2>&1",
                                  &out),
          0)
          << out;
    } else {
      EXPECT_TRUE(Repair("db.accdb"));
      // Checked only in this round: the command is a separate process and cannot write to log_,
      // which still holds this round's events.
      EXPECT_EQ(log_.events, (std::vector<std::string>{"[11]", "[0]"}));
    }
    EXPECT_EQ(SortedRows(Path("db.accdb")), rows_);
    EXPECT_EQ(SortedRows(Path("bck_db.accdb")), rows_);
    if (quelda_test::OraclesMissing().empty()) {
      EXPECT_TRUE(quelda_test::OraclesReadAlike(original_, Path("db.accdb")));
    }
    EXPECT_LT(fs::file_size(Path("db.accdb")), fs::file_size(original_)) << "not compacted";
    Listing files = Files();
    EXPECT_EQ(files.size(), 2u) << "nothing but the database and its backup";
  }
}

// dir/name: a copy of src given password ("": none). An ACE copy is then
// encrypted with it; a Jet 4 one keeps it as Access's database password.
std::string WithPassword(const std::string& src, const std::string& dir, const std::string& name,
                         const std::string& password) {
  jet::CompactOptions o;
  o.protection.new_password = jet::SecretBytes::FromText(password);
  jet::Status s = jet::CompactDatabase(jet::Env::Default(), src, dir + "/" + name, o);
  // Not fatal, as a function returning a string cannot use an ASSERT. The path is returned even
  // after a failure, and later checks then fail on it.
  EXPECT_TRUE(s.ok()) << s.ToString();
  return dir + "/" + name;
}

// The engine's error number opening path with password ("": none).
int OpenError(const std::string& path, const std::string& password) {
  jet::OpenOptions o;
  o.password = jet::SecretBytes::FromText(password);
  std::unique_ptr<jet::Database> db;
  // Only the code is returned; a database that did open is closed again when db goes out of scope.
  return jet::Database::Open(jet::Env::Default(), path, o, &db).code();
}

// The rows of an encrypted database, read from a plain copy made with its
// password.
std::string RowsWith(const std::string& path, const std::string& password) {
  jet::CompactOptions o;
  o.password = jet::SecretBytes::FromText(password);
  o.protection.remove_password = true;
  // A new folder for each call keeps the plain copy out of the folder under test, whose listing is
  // compared.
  const std::string plain = quelda_test::MakeTempDir() + "/plain.accdb";
  jet::Status s = jet::CompactDatabase(jet::Env::Default(), path, plain, o);
  // The error text takes the place of the rows, so a failed decryption shows up in the caller's
  // comparison with its reason.
  return s.ok() ? EngineRows(jet::Env::Default(), plain) : "error: " + s.ToString();
}

// The look before a repair: only an encrypted ACE database needs a
// password; a Jet 4 database password, a plain file or a missing one do
// not. Given the password, the routine repairs an encrypted database,
// leaving it and its backup encrypted with it, reading as the original; a
// wrong one is the first compaction's 3031, and the folder stays as it
// was. Afterwards the services hold no password.
TEST_F(RepairFilesTest, EncryptedDatabaseWithItsPassword) {
  // The sources are made outside dir_, so the folder under test holds only what is copied into it
  // below.
  const std::string made = quelda_test::MakeTempDir();
  const std::string ace = quelda_test::MakeFixture(
      made, quelda_test::InFormat("ace14", R"({"tables": [{"name": "Clienti",
        "columns": [{"name": "ID", "type": "autonumber"}, {"name": "Nome", "type": "text", "size": 30},
                    {"name": "Note", "type": "memo", "length": [0, 3000]}],
        "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
        "generate": 120, "seed": 5}]})"));
  ASSERT_FALSE(ace.empty());
  const std::string encrypted = WithPassword(ace, made, "enc.accdb", "Kennwort 7");
  const std::string jet4 = WithPassword(original_, made, "jet4.mdb", "segreta");
  // Read with the same function that RowsWith uses on its plain copy, so the two texts can be
  // compared directly.
  const std::string rows = EngineRows(jet::Env::Default(), ace);

  platform::ConsoleOptions o;
  o.folder = dir_;
  // One services object serves the whole test on purpose: the last check asks whether a password
  // given to an earlier run is still held by it.
  RecordingServices s(platform::MakeConsoleServices(o), &log_);
  quelda_test::CopyFile(encrypted, Path("enc.accdb"));
  quelda_test::CopyFile(jet4, Path("jet4.mdb"));
  quelda_test::CopyFile(ace, Path("plain.accdb"));
  EXPECT_TRUE(repair::NeedsPassword(s, "enc.accdb"));
  EXPECT_TRUE(repair::NeedsPassword(s, Path("enc.accdb")));
  EXPECT_FALSE(repair::NeedsPassword(s, "jet4.mdb"));
  EXPECT_FALSE(repair::NeedsPassword(s, "plain.accdb"));
  EXPECT_FALSE(repair::NeedsPassword(s, "missing.accdb"));
  // Asking about a password, even for a missing file, must neither change the pointer nor open a
  // message box.
  EXPECT_TRUE(log_.events.empty());
  // Removed so that the listing taken next holds the encrypted database alone.
  fs::remove(Path("jet4.mdb"));
  fs::remove(Path("plain.accdb"));

  const Listing before = Files();
  // The first differs from the right password only in the case of its first letter; the second
  // stands for giving none.
  for (const char* wrong : {"kennwort 7", ""}) {
    EXPECT_FALSE(repair::DbUtil(s, "enc.accdb", repair::Secret::FromText(wrong)));
    EXPECT_EQ(
        log_.events,
        (std::vector<std::string>{
            "[11]", "Unable to compact and repair ENC.ACCDB 3031 Not a valid password.", "[0]"}));
    // The listing had one file, so this also proves that the failed run left no backup and no
    // temporary file.
    EXPECT_EQ(Files(), before) << "a wrong password changed the folder";
    // The log keeps growing with the same services, so it must be emptied before the next run's
    // events are compared.
    log_.events.clear();
  }

  EXPECT_TRUE(repair::DbUtil(s, "enc.accdb", repair::Secret::FromText("Kennwort 7")));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"[11]", "[0]"}));
  for (const std::string& f : {Path("enc.accdb"), Path("bck_enc.accdb")}) {
    SCOPED_TRACE(f);
    // Opening without a password has to fail; the rows alone would not show that the password was
    // kept, since they are read with it.
    EXPECT_EQ(OpenError(f, ""), jet::kInvalidPassword);
    EXPECT_EQ(RowsWith(f, "Kennwort 7"), rows);
  }
  // If the password had stayed in the services, the file could be opened with it and this would
  // come back false.
  EXPECT_TRUE(repair::NeedsPassword(s, "enc.accdb")) << "the services kept the password";
}

TEST_F(RepairFilesTest, DatabaseHeldByAnotherProcess) {
  PutDatabase("db.mdb");
  PutJunk("bck_db.mdb");
  // Must be taken before the lock is set: a process loses its POSIX locks on a file as soon as it
  // closes any descriptor of it, and reading the listing opens and closes the database.
  const Listing before = Files();
  // A classic POSIX lock conflicts with the engine's open-file-description
  // locks even within one process, as another program's would.
  int fd = ::open(Path("db.mdb").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl = {};
  // Start and length stay zero from the initializer, and a zero length reaches to the end of the
  // file, so the whole database is locked.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);

  EXPECT_FALSE(Repair("db.mdb"));
  ::close(fd);

  EXPECT_EQ(
      log_.events,
      (std::vector<std::string>{
          "[11]", "Unable to compact and repair DB.MDB\r\nDatabase already open DB.MDB", "[0]"}));
  EXPECT_TRUE(Files() == before) << "nothing touched";
}

// A second instance started while a repair runs gets 3356 and touches
// nothing: during the compaction back, and after the new copy took the
// database's name.
TEST_F(RepairFilesTest, SecondInstanceIsRefusedToTheEnd) {
  PutDatabase("db.mdb");
  // Holds one entry per run of the second instance, and its size also tells the hook which of the
  // two moments comes next.
  std::vector<std::string> second;
  bool backup_done = false;
  // Called within the first repair at its file operations, so the command started here runs while
  // that repair is still halfway through.
  HookEnv env([&](const std::string& op, const std::string& path) {
    // Publishing is when the finished backup gets its name; a file created after that belongs to
    // the compaction back.
    if (op == "publish" && path == Path("bck_db.mdb")) backup_done = true;
    // Without the test for an empty list, each later create would start yet another instance.
    bool compacting_back = backup_done && op == "create" && second.empty();
    // Waits for the first attempt to be recorded, then fires at one sync of the folder; once two
    // entries exist, neither condition can hold again. The trailing slash is part of the path
    // compared.
    bool renamed = op == "syncdir" && second.size() == 1 && path == dir_ + "/";
    if (compacting_back || renamed) {
      std::string out;
      int rc = quelda_test::RunCommand("cd " + quelda_test::ShellQuote(dir_) + " && " +
                                           quelda_test::ShellQuote(quelda_test::BinDir() + "/jet") +
                                           " repair db.mdb 2>&1",
                                       &out);
      // The exit status is put before the output, so one string comparison checks both.
      second.push_back(std::to_string(rc) + " " + out);
    }
    return jet::Status::OK();
  });

  EXPECT_TRUE(Repair("db.mdb", &env));

  // Begins with exit status 1. The message has a carriage return and line feed inside it, while
  // the command ends its lines with a plain line feed.
  const std::string refused =
      "1 Unable to compact and repair DB.MDB\r\nDatabase already open DB.MDB\n"
      "Ripristino NON effettuato!\n";
  EXPECT_EQ(second, (std::vector<std::string>{refused, refused}));
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(SortedRows(Path("db.mdb")), rows_);
}

struct BackFault {
  const char* title;
  std::string op;  // the operation that fails once the backup is complete
  // An errno value, turned into the engine's status by the hook.
  int err;
  std::string message;  // prefix
};

// A full disk surfaces as the engine's 3026, while the other two faults keep their errno number in
// the message: 5 for EIO and 1 for EPERM.
const BackFault kBackFaults[] = {
    {"disk full while compacting back", "write", ENOSPC,
     "Unable to compact and repair DB.MDB 3026 "},
    {"replacement fails", "rename", EIO,
     "Unable to compact and repair DB.MDB 5 Input/output error"},
    {"ownership cannot be set", "chown", EPERM,
     "Unable to compact and repair DB.MDB 1 Operation not permitted"},
};

void PrintTo(const BackFault& f, std::ostream* os) {
  *os << f.title;
}

// The base SetUp applies here too, so the faults hit a repair of the self-made database.
class CompactBackFailsTest : public RepairFilesTest,
                             public ::testing::WithParamInterface<BackFault> {};

TEST_P(CompactBackFailsTest, DatabaseStaysAsItWas) {
  const BackFault& f = GetParam();
  PutDatabase("db.mdb");
  const std::vector<unsigned char> original = ReadFile(Path("db.mdb"));
  // The fault is injected once only, so whatever the routine does afterwards to clean up meets a
  // working file system.
  bool backup_done = false, failed = false;
  HookEnv env([&](const std::string& op, const std::string& path) {
    if (op == "publish" && path == Path("bck_db.mdb")) backup_done = true;
    // Operations of the same kind during the making of the backup pass untouched; for "write", the
    // first one after the backup's publishing fails.
    if (!backup_done || failed || op != f.op) return jet::Status::OK();
    failed = true;
    return jet::Status::FromErrno(f.err, "injected");
  });

  EXPECT_FALSE(Repair("db.mdb", &env));

  // Pointer, message, pointer. Fatal, because the message is read by index next.
  ASSERT_EQ(log_.events.size(), 3u);
  EXPECT_EQ(log_.events[1].rfind(f.message, 0), 0u) << log_.events[1];
  EXPECT_EQ(log_.events.back(), "[0]");
  // Compared byte for byte rather than by rows: a compacted copy would give the same rows, but
  // would mean that the database had been replaced.
  EXPECT_TRUE(ReadFile(Path("db.mdb")) == original) << "database changed";
  // The backup was finished before the fault, so it must survive as a full copy.
  EXPECT_EQ(SortedRows(Path("bck_db.mdb")), rows_);
  EXPECT_EQ(Files().size(), 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Faults, CompactBackFailsTest, ::testing::ValuesIn(kBackFaults),
                         [](const ::testing::TestParamInfo<BackFault>& info) {
                           std::string n;
                           for (const char* p = info.param.title; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Every name under the folder, links not followed: a file's content, or
// "-> TEXT" for a symbolic link.
Listing Tree(const std::string& dir) {
  Listing l;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Cuts off the folder and one slash, so dir must not end in a slash. fs::relative would not do
    // here: it resolves symbolic links and would file a link under its target's name.
    const std::string rel = e.path().string().substr(dir.size() + 1);
    std::error_code ec;
    // Tested before the regular-file check, which follows links and would record the target's
    // content instead of the link.
    if (e.is_symlink()) {
      const std::string text = "-> " + fs::read_symlink(e.path()).string();
      l[rel] = std::vector<unsigned char>(text.begin(), text.end());
    } else if (e.is_regular_file(ec)) {
      l[rel] = ReadFile(e.path());
    }
  }
  return l;
}

// Describes names that lead to data/real.mdb, or fail to. The database and a junk backup beside it
// are set up the same way for each case.
struct LinkCase {
  const char* title;
  std::string name;
  std::vector<std::pair<std::string, std::string>> links;  // name, text ("@" for the folder)
  std::vector<std::string> hard;                           // second names of data/real.mdb
  bool result;
  std::string message;  // prefix of the one message of a failure
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.title;
}

// A dangling link gives the same 3024 as a missing file, a loop gives errno 40 (ELOOP on Linux),
// and a second hard link gives 3032 whether the database is named directly or through a symbolic
// link. Prefixes ending in a quote stop just before text that is left unchecked.
const LinkCase kLinks[] = {
    {"link to a database in another folder",
     "link.mdb",
     {{"link.mdb", "data/real.mdb"}},
     {},
     true,
     ""},
    {"absolute link", "link.mdb", {{"link.mdb", "@/data/real.mdb"}}, {}, true, ""},
    {"chain of links",
     "link.mdb",
     {{"link.mdb", "other.mdb"}, {"other.mdb", "data/real.mdb"}},
     {},
     true,
     ""},
    {"link in a sub-folder, relative to it",
     "sub/link.mdb",
     {{"sub/link.mdb", "../data/real.mdb"}},
     {},
     true,
     ""},
    {"link that points nowhere",
     "link.mdb",
     {{"link.mdb", "data/gone.mdb"}},
     {},
     false,
     "Unable to compact and repair LINK.MDB 3024 cannot open '"},
    {"link loop",
     "link.mdb",
     {{"link.mdb", "other.mdb"}, {"other.mdb", "link.mdb"}},
     {},
     false,
     "Unable to compact and repair LINK.MDB 40 Too many levels of symbolic links"},
    {"database with a second name",
     "data/real.mdb",
     {},
     {"data/same.mdb"},
     false,
     "Unable to compact and repair DATA/REAL.MDB 3032 '"},
    {"link to a database with a second name",
     "link.mdb",
     {{"link.mdb", "data/real.mdb"}},
     {"same.mdb"},
     false,
     "Unable to compact and repair LINK.MDB 3032 '"},
};

class RepairLinksTest : public RepairFilesTest, public ::testing::WithParamInterface<LinkCase> {};

// A name that is a symbolic link repairs the database it leads to where it
// lies, its backup beside it, and stays a link; one that leads nowhere is
// "file not found"; a database with several names is refused, untouched.
TEST_P(RepairLinksTest, RepairsWhereTheDatabaseLies) {
  const LinkCase& c = GetParam();
  fs::create_directories(Path("data"));
  fs::create_directories(Path("sub"));
  PutDatabase("data/real.mdb");
  PutJunk("data/bck_real.mdb");
  // A leading @ becomes the test's folder, so "@/data/real.mdb" turns into an absolute path. Other
  // texts are stored as written and are resolved from the folder of the link itself, which is why
  // the one in sub needs "../".
  for (const auto& [name, text] : c.links)
    fs::create_symlink(text[0] == '@' ? dir_ + text.substr(1) : text, Path(name));
  // Comes after the database is in place, since a hard link needs an existing file; a symbolic
  // link does not.
  for (const std::string& h : c.hard) fs::create_hard_link(Path("data/real.mdb"), Path(h));
  const Listing before = Tree(dir_);

  // Both rounds work on the same folder without a reset, so in a successful case the command
  // repairs the already compacted database and replaces the backup made by the first round.
  for (bool command : {false, true}) {
    SCOPED_TRACE(command ? "jet repair" : "DbUtil");
    std::string messages;
    bool result;
    if (command) {
      result = quelda_test::RunCommand("cd " + quelda_test::ShellQuote(dir_) + " && " +
                                           quelda_test::ShellQuote(quelda_test::BinDir() + "/jet") +
                                           " repair " + quelda_test::ShellQuote(c.name) + " 2>&1",
                                       &messages) == 0;
    } else {
      // Starts a fresh log, because Repair appends to it.
      log_ = EventLog();
      result = Repair(c.name);
      ASSERT_GE(log_.events.size(), 2u);
      // Two events are only the pointer changes; a message, if there is one, sits between them.
      if (log_.events.size() > 2) messages = log_.events[1];
    }
    EXPECT_EQ(result, c.result) << messages;
    Listing after = Tree(dir_);
    // A refusal must leave the tree identical, junk backup and links included, so the checks on
    // the repaired pair are skipped.
    if (!c.result) {
      EXPECT_EQ(messages.rfind(c.message, 0), 0u) << messages;
      EXPECT_TRUE(after == before) << "a refused repair touched a file";
      continue;
    }
    EXPECT_EQ(SortedRows(Path("data/real.mdb")), rows_);
    EXPECT_EQ(SortedRows(Path("data/bck_real.mdb")), rows_);
    if (quelda_test::OraclesMissing().empty()) {
      EXPECT_TRUE(quelda_test::OraclesReadAlike(original_, Path("data/real.mdb")));
    }
    EXPECT_LT(fs::file_size(Path("data/real.mdb")), fs::file_size(original_)) << "not compacted";
    // The links as they were, and nothing new but the repaired pair.
    after.erase("data/real.mdb");
    // The backup leaves both listings as well, since it changed from junk to a real copy.
    after.erase("data/bck_real.mdb");
    Listing unchanged = before;
    unchanged.erase("data/real.mdb");
    unchanged.erase("data/bck_real.mdb");
    EXPECT_TRUE(after == unchanged) << "a link was replaced or another file was left";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, RepairLinksTest, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           std::string n;
                           // Each character outside letters and digits gives its own underscore,
                           // so a comma followed by a space becomes two.
                           for (const char* p = info.param.title; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// `jet repair`: names relative to the current directory, messages then the
// outcome on stderr, the exit status.
TEST_F(RepairFilesTest, JetRepairCommand) {
  PutDatabase("db.mdb");
  struct Run {
    std::string args;
    int status;
    std::string prefix, suffix;  // of stderr
  } runs[] = {
      {"repair db.mdb", 0, "Ripristino effettuato!\n", ""},
      {"repair missing.mdb", 1, "Unable to compact and repair MISSING.MDB 3024 ",
       "\nRipristino NON effettuato!\n"},
      {"repair " + quelda_test::ShellQuote(Path("db.mdb")), 0, "Ripristino effettuato!\n", ""},
      {"repair", 2, "usage:", ""},
  };
  // The runs share one folder and their order counts: the third repairs, by absolute path, the
  // database that the first has already compacted and backed up.
  for (const Run& r : runs) {
    std::string out;
    // The order of the redirections matters: error output is first pointed at the captured stream,
    // and only then is normal output dropped. The other way round both would be lost.
    int rc = quelda_test::RunCommand("cd / && cd " + quelda_test::ShellQuote(dir_) + " && " +
                                         quelda_test::ShellQuote(quelda_test::BinDir() + "/jet") +
                                         " " + r.args + " 2>&1 >/dev/null",
                                     &out);
    EXPECT_EQ(rc, r.status) << r.args << ": " << out;
    EXPECT_EQ(out.rfind(r.prefix, 0), 0u) << r.args << ": " << out;
    // The size test comes first because the subtraction is unsigned and would wrap for output
    // shorter than the suffix. An empty suffix matches any output.
    EXPECT_TRUE(out.size() >= r.suffix.size() &&
                out.compare(out.size() - r.suffix.size(), r.suffix.size(), r.suffix) == 0)
        << r.args << ": " << out;
  }
  EXPECT_EQ(SortedRows(Path("db.mdb")), rows_);
}

}  // namespace
}  // namespace repair_test
