// The repair routine over fake services: one case per step that can fail
// and per kind of name, checking what the user saw (messages in order, the
// pointer), the result and the files left behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "repair/db_util.h"
#include "tests/repair/fake_services.h"

namespace repair_test {
namespace {

using Files = std::map<std::string, std::string>;  // path -> content

// An Error pairs a number with a text, and a message box shows both with a space between, so this
// one appears as kFail + "5 Input/output error".
const repair::Error kEio(5, "Input/output error");
const repair::Error kEacces(13, "Permission denied");
// Ends in a space because the error's number and text follow directly. The name is shown in upper
// case, whatever letters the caller typed.
const std::string kFail = "Unable to compact and repair X.MDB ";
// Error 3356 gets this text in place of its number and description, whether it comes from the
// first lock or from either compaction. There is no space before the line break, so it cannot be
// built from kFail.
const std::string kHeld = "Unable to compact and repair X.MDB\r\nDatabase already open X.MDB";

// The content "old" marks the earlier backup, so a case can tell whether it survived, was deleted
// or was replaced.
const Files kBefore = {{"/p/x.mdb", "db"}, {"/p/bck_x.mdb", "old"}};
// Each compaction wraps the content in c(...), which shows how often and from what a file was
// made: "db" goes into the backup as "c(db)", and compacting the backup gives the database
// "c(c(db))". A database made straight from the original would read "c(db)" and fail.
const Files kRepaired = {{"/p/x.mdb", "c(c(db))"}, {"/p/bck_x.mdb", "c(db)"}};
// Expected when a step fails after the first compaction and no later than the rename: the database
// is untouched, the new backup is complete, and no temporary file is left, since the whole map is
// compared.
const Files kBackupOnly = {{"/p/x.mdb", "db"}, {"/p/bck_x.mdb", "c(db)"}};

// One run of the routine: the files and faults it starts from, and what must be seen afterwards.
// The last two fields have defaults, so rows that need no links can stop at the expected files.
struct Case {
  // Also becomes the test's name, so titles must still differ once their punctuation and spaces
  // are turned into underscores.
  const char* title;
  std::string name;
  std::string folder;
  Files before;
  // Each fault names an operation, which call of it fails, counted from 1, and the error. With an
  // old backup present, "delete" 1 is that backup and "delete" 2 the temporary file; "exists" 1
  // asks about the backup and 2 about the database.
  std::vector<FakeServices::Fault> faults;
  // A pointer change that fails leaves no entry: when the busy pointer fails, the list starts with
  // the message and has no "[11]".
  std::vector<std::string> events;  // pointer changes and message texts
  // Not the same as "no message shown": a failed pointer change or existence test is reported and
  // the run still gives true, while a failed folder flush gives false although both files are
  // already the new ones.
  bool result;
  // Every file that must exist at the end, so a leftover fails the case. When the first compaction
  // fails, the old backup is missing here because it is deleted before that compaction starts.
  Files after;
  // The backup goes beside the file the link leads to: for /p/x.mdb leading to /d/real.mdb it is
  // /d/bck_real.mdb, and an unrelated /p/bck_x.mdb must stay as it was.
  std::map<std::string, std::string> links = {};  // symbolic link -> where it leads
  // Replacing by rename would give the new file to one name only and leave the other on the old
  // data, so such a database is expected to be refused with 3032 and no file changed.
  std::vector<std::string> hard_linked = {};      // files with a second name
};

// The rows roughly follow the order of the routine's steps, then turn to kinds of names. A fault's
// call number depends on that order, so a call added or moved in the routine can make a row hit
// another step than its title says.
const Case kCases[] = {
    {"clean run replaces the old backup",
     "x.mdb",
     "/p",
     kBefore,
     {},
     {"[11]", "[0]"},
     true,
     kRepaired},
    {"clean run without an old backup",
     "x.mdb",
     "/p",
     {{"/p/x.mdb", "db"}},
     {},
     {"[11]", "[0]"},
     true,
     kRepaired},
    {"busy pointer fails: reported, resumed",
     "x.mdb",
     "/p",
     kBefore,
     {{"pointer", 1, kEio}},
     {kFail + "5 Input/output error", "[0]"},
     true,
     kRepaired},
    {"program folder fails for the database path",
     "x.mdb",
     "/p",
     kBefore,
     {{"folder", 1, kEio}},
     {"[11]", kFail + "5 Input/output error", kFail + "3024 could not find file", "[0]"},
     false,
     kBefore},
    {"program folder fails for the backup path",
     "x.mdb",
     "/p",
     kBefore,
     {{"folder", 2, kEio}},
     {"[11]", kFail + "5 Input/output error", kFail + "3044 not a valid path", "[0]"},
     false,
     kBefore},
    {"backup test fails: the delete is attempted",
     "x.mdb",
     "/p",
     kBefore,
     {{"exists", 1, kEacces}},
     {"[11]", kFail + "13 Permission denied", "[0]"},
     true,
     kRepaired},
    {"backup test fails, no backup: the delete's error too",
     "x.mdb",
     "/p",
     {{"/p/x.mdb", "db"}},
     {{"exists", 1, kEacces}},
     {"[11]", kFail + "13 Permission denied", kFail + "2 No such file or directory", "[0]"},
     true,
     kRepaired},
    {"old backup cannot be deleted: compaction refused, limit",
     "x.mdb",
     "/p",
     kBefore,
     {{"delete", 1, kEacces}},
     {"[11]", kFail + "13 Permission denied", kFail + "3204 database already exists", "[0]"},
     false,
     kBefore},
    {"database held elsewhere: nothing touched",
     "x.mdb",
     "/p",
     kBefore,
     {{"lock", 1, repair::Error(3356, "opened by another process")}},
     {"[11]", kHeld, "[0]"},
     false,
     kBefore},
    {"database cannot be held",
     "x.mdb",
     "/p",
     kBefore,
     {{"lock", 1, repair::Error(3043, "disk or network error")}},
     {"[11]", kFail + "3043 disk or network error", "[0]"},
     false,
     kBefore},
    {"first compaction 3356",
     "x.mdb",
     "/p",
     kBefore,
     {{"compact", 1, repair::Error(3356, "opened by another process")}},
     {"[11]", kHeld, "[0]"},
     false,
     {{"/p/x.mdb", "db"}}},
    {"first compaction fails: limit",
     "x.mdb",
     "/p",
     kBefore,
     {{"compact", 1, repair::Error(3343, "Unrecognized database format")}},
     {"[11]", kFail + "3343 Unrecognized database format", "[0]"},
     false,
     {{"/p/x.mdb", "db"}}},
    {"negative error number",
     "x.mdb",
     "/p",
     kBefore,
     {{"compact", 1, repair::Error(-2147467259, "Unspecified error")}},
     {"[11]", kFail + "-2147467259 Unspecified error", "[0]"},
     false,
     {{"/p/x.mdb", "db"}}},
    {"database test fails: the replacement is attempted",
     "x.mdb",
     "/p",
     kBefore,
     {{"exists", 2, kEio}},
     {"[11]", kFail + "5 Input/output error", "[0]"},
     true,
     kRepaired},
    {"compaction back fails: database kept, false",
     "x.mdb",
     "/p",
     kBefore,
     {{"compact", 2, repair::Error(3026, "Not enough space on disk")}},
     {"[11]", kFail + "3026 Not enough space on disk", "[0]"},
     false,
     kBackupOnly},
    {"compaction back 3356",
     "x.mdb",
     "/p",
     kBefore,
     {{"compact", 2, repair::Error(3356, "opened by another process")}},
     {"[11]", kHeld, "[0]"},
     false,
     kBackupOnly},
    {"stale temporary file cannot be removed",
     "x.mdb",
     "/p",
     kBefore,
     {{"delete", 2, kEacces}},
     {"[11]", kFail + "13 Permission denied", "[0]"},
     false,
     kBackupOnly},
    {"stale temporary file from an interrupted run",
     "x.mdb",
     "/p",
     {{"/p/x.mdb", "db"}, {"/p/.x.mdb.quelda-tmp", "half"}},
     {},
     {"[11]", "[0]"},
     true,
     kRepaired},
    {"new copy cannot be held",
     "x.mdb",
     "/p",
     kBefore,
     {{"lock", 2, repair::Error(3043, "disk or network error")}},
     {"[11]", kFail + "3043 disk or network error", "[0]"},
     false,
     kBackupOnly},
    {"database's ownership unreadable",
     "x.mdb",
     "/p",
     kBefore,
     {{"getown", 1, kEio}},
     {"[11]", kFail + "5 Input/output error", "[0]"},
     false,
     kBackupOnly},
    {"ownership cannot be set",
     "x.mdb",
     "/p",
     kBefore,
     {{"setown", 1, repair::Error(1, "Operation not permitted")}},
     {"[11]", kFail + "1 Operation not permitted", "[0]"},
     false,
     kBackupOnly},
    {"replacement fails: database kept, false",
     "x.mdb",
     "/p",
     kBefore,
     {{"rename", 1, repair::Error(16, "Device or resource busy")}},
     {"[11]", kFail + "16 Device or resource busy", "[0]"},
     false,
     kBackupOnly},
    {"folder flush fails: not confirmed, false",
     "x.mdb",
     "/p",
     kBefore,
     {{"sync", 1, kEio}},
     {"[11]", kFail + "5 Input/output error", "[0]"},
     false,
     kRepaired},
    {"default pointer fails: true, pointer left busy",
     "x.mdb",
     "/p",
     kBefore,
     {{"pointer", 2, kEio}},
     {"[11]", kFail + "5 Input/output error"},
     true,
     kRepaired},
    {"hidden database is not replaced",
     ".x.mdb",
     "/p",
     {{"/p/.x.mdb", "db"}},
     {},
     {"[11]", "Unable to compact and repair .X.MDB 3204 database already exists", "[0]"},
     false,
     {{"/p/.x.mdb", "db"}, {"/p/bck_.x.mdb", "c(db)"}}},
    {"hidden backup is not deleted: limit",
     "s/.x.mdb",
     "/p",
     {{"/p/s/.x.mdb", "db"}, {"/p/bck_s/.x.mdb", "old"}},
     {},
     {"[11]", "Unable to compact and repair S/.X.MDB 3204 database already exists", "[0]"},
     false,
     {{"/p/s/.x.mdb", "db"}, {"/p/bck_s/.x.mdb", "old"}}},
    {"sub-folder: prefix before the whole name",
     "s/x.mdb",
     "/p",
     {{"/p/s/x.mdb", "db"}},
     {},
     {"[11]", "[0]"},
     true,
     {{"/p/s/x.mdb", "c(c(db))"}, {"/p/bck_s/x.mdb", "c(db)"}}},
    {"folder ending in a separator doubles it",
     "x.mdb",
     "/",
     {{"//x.mdb", "db"}},
     {},
     {"[11]", "[0]"},
     true,
     {{"//x.mdb", "c(c(db))"}, {"//bck_x.mdb", "c(db)"}}},
    {"absolute name: the folder is not asked",
     "/d/x.mdb",
     "/p",
     {{"/d/x.mdb", "db"}},
     {{"folder", 1, kEio}},
     {"[11]", "[0]"},
     true,
     {{"/d/x.mdb", "c(c(db))"}, {"/d/bck_x.mdb", "c(db)"}}},
    {"empty name",
     "",
     "/p",
     kBefore,
     {},
     {"[11]", "Unable to compact and repair  3024 could not find file", "[0]"},
     false,
     kBefore},
    {"symbolic link: the database it leads to repaired where it lies",
     "x.mdb",
     "/p",
     {{"/d/real.mdb", "db"}, {"/d/bck_real.mdb", "old"}, {"/p/bck_x.mdb", "other"}},
     {},
     {"[11]", "[0]"},
     true,
     {{"/d/real.mdb", "c(c(db))"}, {"/d/bck_real.mdb", "c(db)"}, {"/p/bck_x.mdb", "other"}},
     {{"/p/x.mdb", "/d/real.mdb"}}},
    {"symbolic link leading nowhere: file not found",
     "x.mdb",
     "/p",
     {{"/p/bck_x.mdb", "old"}},
     {},
     {"[11]", kFail + "3024 link to nothing", "[0]"},
     false,
     {{"/p/bck_x.mdb", "old"}},
     {{"/p/x.mdb", "/d/real.mdb"}}},
    {"link that cannot be followed: nothing touched",
     "x.mdb",
     "/p",
     kBefore,
     {{"resolve", 1, repair::Error(40, "Too many levels of symbolic links")}},
     {"[11]", kFail + "40 Too many levels of symbolic links", "[0]"},
     false,
     kBefore},
    {"database with a second name refused: nothing touched",
     "x.mdb",
     "/p",
     kBefore,
     {},
     {"[11]", kFail + "3032 several names", "[0]"},
     false,
     kBefore,
     {},
     {"/p/x.mdb"}},
    {"name used as typed",
     " X.mdb ",
     "/p",
     {{"/p/ X.mdb ", "db"}, {"/p/x.mdb", "other"}},
     {},
     {"[11]", "[0]"},
     true,
     {{"/p/ X.mdb ", "c(c(db))"}, {"/p/bck_ X.mdb ", "c(db)"}, {"/p/x.mdb", "other"}}},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.title;
}

class DbUtilTest : public ::testing::TestWithParam<Case> {};

// Loads the fake services from the row, runs the routine once and compares everything observable.
// Ownership is left to CleanRunOperations, as only contents are compared here.
TEST_P(DbUtilTest, MessagesPointerResultAndFiles) {
  const Case& c = GetParam();
  FakeServices s;
  s.folder = c.folder;
  for (const auto& [path, content] : c.before) s.files[path].content = content;
  for (const std::string& path : c.hard_linked) s.files[path].names = 2;
  s.links = c.links;
  s.faults = c.faults;
  const std::string name = c.name;

  bool result = repair::DbUtil(s, name);

  EXPECT_EQ(result, c.result);
  // Compares the whole sequence, so an extra box, a missing one or a changed order fails as well
  // as a wrong text.
  EXPECT_EQ(s.log.events, c.events);
  EXPECT_EQ(s.log.bad_boxes, 0) << "every box is OK-only and titled Quelda";
  Files after;
  for (const auto& [path, file] : s.files) after[path] = file.content;
  EXPECT_EQ(after, c.after);
  // Matters most on the failing rows: when the lock on the new copy fails, the hold already taken
  // on the database must still be let go.
  EXPECT_EQ(s.live_holds, 0) << "every hold released";
  EXPECT_EQ(name, c.name);
  // A temporary file of an interrupted run removed is said, never in a box.
  std::vector<std::string> notes;
  // Clearing the temporary file when there is none must be silent: no note and no box. The old
  // backup differs, as deleting one that is absent does show error 2.
  if (c.before.count("/p/.x.mdb.quelda-tmp"))
    notes.push_back("removed /p/.x.mdb.quelda-tmp, a temporary file left by an interrupted run");
  EXPECT_EQ(s.notes, notes);
}

INSTANTIATE_TEST_SUITE_P(Steps, DbUtilTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // gtest accepts only letters, digits and underscores in a test name and
                           // refuses duplicates: "first compaction 3356" becomes
                           // "first_compaction_3356".
                           std::string n;
                           for (const char* p = info.param.title; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// The order that keeps the data safe: the name resolved and the database
// held before anything is touched, the backup complete before the database is replaced, the copy
// given the database's ownership before it takes its name, the folder
// flushed after.
TEST(DbUtilOrderTest, CleanRunOperations) {
  FakeServices s;
  // Mode, user and group all differ, so a value swapped or left at a default would show in the
  // checks at the end.
  s.files["/p/x.mdb"] = FakeFile{"db", {0640, 1234, 4321}};
  s.files["/p/bck_x.mdb"].content = "old";
  ASSERT_TRUE(repair::DbUtil(s, "x.mdb"));
  // The temporary file lies in the database's own folder, which keeps the final rename within one
  // file system.
  const std::string tmp = "/p/.x.mdb.quelda-tmp";
  // The two "folder" calls serve the database path and the backup path. The temporary file is
  // deleted without asking whether it exists, and before the second compaction, because a
  // compaction refuses a destination that is already there (3204).
  EXPECT_EQ(s.ops, (std::vector<std::string>{
                       "pointer 11", "folder", "folder", "resolve /p/x.mdb", "lock /p/x.mdb",
                       "exists /p/bck_x.mdb", "delete /p/bck_x.mdb",
                       "compact /p/x.mdb > /p/bck_x.mdb", "exists /p/x.mdb", "delete " + tmp,
                       "compact /p/bck_x.mdb > " + tmp, "lock " + tmp, "getown /p/x.mdb",
                       "setown " + tmp, "rename " + tmp + " > /p/x.mdb", "sync /p/", "pointer 0"}));
  // After the rename this path names the new copy, so the values must have been carried over from
  // the old file.
  const repair::Ownership& o = s.files["/p/x.mdb"].ownership;
  EXPECT_EQ(o.mode, 0640u);
  EXPECT_EQ(o.uid, 1234u);
  EXPECT_EQ(o.gid, 4321u);
}

// Given a password, the routine holds it in the services for both
// compactions, whatever becomes of the run, and lets it go when it returns.
TEST(DbUtilPasswordTest, BothCompactionsHoldThePasswordAndItGoesAfter) {
  const struct {
    const char* title;
    std::vector<FakeServices::Fault> faults;
    bool result;
    // The password in force at each compaction, in order. A compaction that fails is listed too,
    // so a failing first one gives one entry and a failing second one gives two.
    std::vector<std::string> held;
  } runs[] = {
      {"clean run", {}, true, {"pw 7", "pw 7"}},
      {"compaction back fails", {{"compact", 2, kEio}}, false, {"pw 7", "pw 7"}},
      {"first compaction fails",
       {{"compact", 1, repair::Error(3031, "Not a valid password.")}},
       false,
       {"pw 7"}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.title);
    FakeServices s;
    for (const auto& [path, content] : kBefore) s.files[path].content = content;
    s.faults = r.faults;
    EXPECT_EQ(repair::DbUtil(s, "x.mdb", repair::Secret::FromText("pw 7")), r.result);
    EXPECT_EQ(s.compaction_passwords, r.held);
    // Checked after the failing runs as well, so no early return may leave the password in the
    // services.
    EXPECT_EQ(s.password, "");
  }
  // Without a password both compactions still run, and each is recorded with an empty one.
  FakeServices plain;
  plain.files["/p/x.mdb"].content = "db";
  EXPECT_TRUE(repair::DbUtil(plain, "x.mdb"));
  EXPECT_EQ(plain.compaction_passwords, (std::vector<std::string>{"", ""}));
}

// The look before a repair asks about the path the routine would repair,
// and shows and touches nothing.
TEST(DbUtilPasswordTest, NeedsPasswordAsksAboutTheDatabasesPath) {
  const struct {
    std::string name;
    std::vector<FakeServices::Fault> faults;
    bool needs;
    // The complete list of calls. One "folder" is enough because no backup path is built, an
    // absolute name needs none, and when the folder fails the question is never put to the
    // services.
    std::vector<std::string> ops;
  } cases[] = {
      {"x.accdb", {}, true, {"folder", "needs-password /p/x.accdb"}},
      {"y.accdb", {}, false, {"folder", "needs-password /p/y.accdb"}},
      {"/d/x.accdb", {}, true, {"needs-password /d/x.accdb"}},
      {"x.accdb", {{"folder", 1, kEio}}, false, {"folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices s;
    s.encrypted = {"/p/x.accdb", "/d/x.accdb"};
    s.faults = c.faults;
    EXPECT_EQ(repair::NeedsPassword(s, c.name), c.needs);
    EXPECT_EQ(s.ops, c.ops);
    // Holds for the failing folder too: the routine itself shows a box for that fault, but this
    // look just answers false.
    EXPECT_TRUE(s.log.events.empty());
  }
}

}  // namespace
}  // namespace repair_test
