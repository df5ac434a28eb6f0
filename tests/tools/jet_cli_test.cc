// The `jet` command as scripts use it: exit statuses, the JSON documents of
// check and compact against the files they describe, several files at
// once, --quiet, usage errors, and the manual page naming every command,
// option and JSON member the program has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jet/util/json.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"
#include "tests/salvage/damage.h"
#include "tests/salvage/survey.h"

namespace {

namespace fs = std::filesystem;
using jet::Json;
using quelda_test::ShellQuote;

// The two streams are kept apart so that a test can require one to be empty while checking the
// other. The status stays -1 until a command has run.
struct Output {
  int status = -1;
  std::string out, err;
  // An empty output gives no lines at all, and a last line without a newline still counts as one.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

// Binary mode keeps the bytes as they are, since the tests also compare whole databases with this.
// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The databases are built once and shared by the tests, so a test must leave good.mdb and
// damaged.mdb unchanged, write its results under names of its own, and never create missing.mdb,
// which stands for a file that does not exist.
class JetCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(quelda_test::MakeTempDir());
    good_ = new std::string(quelda_test::MakeFixture(*dir_, R"({"tables": [
      {"name": "Orders", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Customer", "type": "text", "size": 40},
        {"name": "Notes", "type": "memo", "length": [0, 300]}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "ByCustomer", "columns": ["Customer"]}],
       "generate": 400}]})",
                                                     "good.mdb"));
    // A copy with a row's slot pointing outside its page: the check finds
    // it, the compaction drops the row and says so.
    damaged_ = new std::string(*dir_ + "/damaged.mdb");
    // The damage picks its target from a survey of the sound file and is applied to bytes in
    // memory, so good.mdb itself stays intact. If this kind of damage finds nothing to hit, setup
    // fails here and the tests do not run against an undamaged copy.
    quelda_test::Survey survey = quelda_test::SurveyDatabase(*good_);
    ASSERT_TRUE(survey.error.empty()) << survey.error;
    std::vector<uint8_t> bytes = quelda_test::ReadFile(*good_);
    ASSERT_TRUE(quelda_test::ApplyDamage(survey, quelda_test::DamageKind::kRowOffset, 1, &bytes)
                    .applicable);
    quelda_test::WriteFile(*damaged_, bytes);
  }

  // Runs jet with args (shell words) in the test's folder.
  static Output Jet(const std::string& args) {
    // The arguments are passed unquoted so that the shell splits them into words, and the change
    // of folder lets tests use bare file names. Standard error goes to a file that the next run
    // overwrites, so it is read back at once.
    Output o;
    const std::string err = *dir_ + "/stderr.txt";
    o.status = quelda_test::RunCommand("cd " + ShellQuote(*dir_) + " && " +
                                           ShellQuote(quelda_test::BinDir() + "/jet") + " " + args +
                                           " 2>" + ShellQuote(err),
                                       &o.out);
    o.err = ReadText(err);
    return o;
  }

  // Static because gtest makes a new fixture object for each test, while these paths belong to the
  // whole suite.
  static std::string* dir_;
  static std::string* good_;
  static std::string* damaged_;
};
std::string* JetCliTest::dir_;
std::string* JetCliTest::good_;
std::string* JetCliTest::damaged_;

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void. After a parse
// failure the caller therefore carries on with whatever value `j` has.
Json Parse(const std::string& line) {
  Json j;
  jet::Status s = jet::ParseJson(line, "output", &j);
  EXPECT_TRUE(s.ok()) << s.ToString() << "\n" << line;
  return j;
}

// Each finding has every documented member, of its documented type.
void ExpectFindings(const Json& list) {
  static const std::set<std::string> kKinds = {
      "file", "page",       "usage_map", "table_definition", "catalog", "data_page",
      "row",  "long_value", "index",     "row_count",        "complex", "header"};
  // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
  ASSERT_TRUE(list.is_array());
  for (const Json& i : list) {
    // A finding without a kind reads as an empty string, which is not in the set, so it fails here
    // with the finding printed.
    EXPECT_TRUE(kKinds.count(i.value("kind", ""))) << i.dump();
    EXPECT_TRUE(i.at("table").is_null() || i.at("table").is_string()) << i.dump();
    EXPECT_TRUE(i.at("index").is_null() || i.at("index").is_string()) << i.dump();
    EXPECT_TRUE(i.at("page").is_null() || i.at("page").is_number_unsigned()) << i.dump();
    EXPECT_FALSE(i.at("text").get<std::string>().empty()) << i.dump();
  }
}

// The exit status is the worst result of all the files, whatever their order: 0 for clean, 1 for
// damaged, 2 for unreadable. One bad file does not stop the others: damaged, missing, good must
// give three lines and status 2.
TEST_F(JetCliTest, CheckGivesOneVerdictPerFileAndTheWorstStatus) {
  struct Case {
    std::vector<std::string> files;  // "good", "damaged" or "missing"
    int status;
  } cases[] = {
      {{"good"}, 0},
      {{"damaged"}, 1},
      {{"missing"}, 2},
      {{"good", "damaged", "good"}, 1},
      {{"damaged", "missing", "good"}, 2},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& f : c.files) args += " " + f + ".mdb";
    SCOPED_TRACE("jet check --json" + args);
    Output o = Jet("check --json" + args);
    EXPECT_EQ(o.status, c.status) << o.err;
    std::vector<std::string> lines = o.lines();
    // Line i is matched with file i below, so a different number of lines has to end the test
    // here.
    ASSERT_EQ(lines.size(), c.files.size()) << o.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      Json d = Parse(lines[i]);
      const std::string& f = c.files[i];
      EXPECT_EQ(d.at("file"), f + ".mdb");
      EXPECT_EQ(d.at("verdict"), f == "good" ? "clean" : f == "damaged" ? "damaged" : "unreadable");
      // Without --limit the lists are complete, so their lengths equal the counts;
      // CheckTextQuietAndLimit covers the case where they may differ.
      EXPECT_EQ(d.at("problems").size(), d.at("problem_count").get<uint64_t>());
      EXPECT_EQ(d.at("notes").size(), d.at("note_count").get<uint64_t>());
      ExpectFindings(d.at("problems"));
      ExpectFindings(d.at("notes"));
      if (f == "missing") {
        EXPECT_EQ(d.at("error").at("code"), 3024);
        EXPECT_TRUE(d.at("summary").is_null());
      } else {
        EXPECT_TRUE(d.at("error").is_null());
        // The fixture generates 400 rows. The bound lies a little lower, leaving room for what the
        // damage costs while still requiring the check to have got through nearly all of them.
        EXPECT_GT(d.at("checked").at("rows").get<uint64_t>(), 390u);
        EXPECT_EQ(d.at("problem_count").get<uint64_t>() > 0, f == "damaged");
      }
    }
    // An unreadable file is an error on stderr too, named when there are several.
    bool missing = std::count(c.files.begin(), c.files.end(), "missing") > 0;
    // The file's name appears in the message only when several files were given: a lone
    // missing.mdb expects the short form, while damaged, missing, good expects the named one. When
    // no file is missing, the message must be absent.
    EXPECT_EQ(o.err.find(c.files.size() > 1 ? "jet: missing.mdb: error 3024: "
                                            : "jet: error 3024: ") != std::string::npos,
              missing)
        << o.err;
  }
}

TEST_F(JetCliTest, CheckTextQuietAndLimit) {
  Output text = Jet("check good.mdb damaged.mdb");
  EXPECT_EQ(text.status, 1);
  std::vector<std::string> lines = text.lines();
  // One line for the sound file and at least two for the damaged one.
  ASSERT_GE(lines.size(), 3u);
  // A reverse search from position 0 can match only at the start of the string, so comparing its
  // result with 0 tests for a prefix.
  for (const std::string& l : lines)
    EXPECT_TRUE(l.rfind("good.mdb: ", 0) == 0 || l.rfind("damaged.mdb: ", 0) == 0) << l;
  EXPECT_EQ(lines[0].rfind("good.mdb: ok: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines.back().find("damaged.mdb: ok: "), std::string::npos) << lines.back();

  // With -q the exit status is the only sign of the damage, so both streams have to be empty.
  Output quiet = Jet("check -q good.mdb damaged.mdb");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out + quiet.err, "");

  Output limited = Jet("check --json --limit=1 damaged.mdb");
  Json d = Parse(limited.out);
  // The limit shortens the list but not the count, so the count may be larger than the number of
  // problems shown.
  EXPECT_LE(d.at("problems").size(), 1u);
  EXPECT_GE(d.at("problem_count").get<uint64_t>(), d.at("problems").size());
}

TEST_F(JetCliTest, CompactJsonDescribesTheCopyAndItsRepairs) {
  Output o = Jet("compact --json damaged.mdb json-out.mdb");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "") << "repair notes go into the JSON only";
  Json d = Parse(o.out);
  EXPECT_EQ(d.at("ok"), true);
  EXPECT_TRUE(d.at("error").is_null());
  EXPECT_EQ(d.at("bytes_before").get<uint64_t>(), fs::file_size(*damaged_));
  EXPECT_EQ(d.at("bytes_after").get<uint64_t>(), fs::file_size(*dir_ + "/json-out.mdb"));
  // The copy consists of whole 4096-byte pages: 30 pages, for example, would have to make a file
  // of 122880 bytes.
  EXPECT_EQ(d.at("bytes_after").get<uint64_t>(), d.at("pages_after").get<uint64_t>() * 4096);
  // Read as signed numbers, because a copy larger than its source makes the saving negative.
  EXPECT_EQ(d.at("bytes_saved").get<int64_t>(),
            d.at("bytes_before").get<int64_t>() - d.at("bytes_after").get<int64_t>());
  const Json& repairs = d.at("repairs");
  ASSERT_FALSE(repairs.empty());
  for (const Json& r : repairs) {
    EXPECT_EQ(r.at("code"), 3049) << r.dump();
    EXPECT_TRUE(r.at("table").is_null() || r.at("table").is_string()) << r.dump();
    EXPECT_TRUE(r.at("record").is_null() || r.at("record").is_number_integer()) << r.dump();
    EXPECT_FALSE(r.at("description").get<std::string>().empty()) << r.dump();
  }

  // The text run lists the same repairs on stderr.
  Output text = Jet("compact damaged.mdb text-out.mdb");
  EXPECT_EQ(text.status, 0);
  size_t listed = 0;
  // Stepping `at` forward by one keeps the search from finding the same message again; the loop
  // ends when no further one is found.
  for (size_t at = 0; (at = text.err.find("jet: repaired: ", at)) != std::string::npos; ++at)
    ++listed;
  EXPECT_EQ(listed, repairs.size()) << text.err;

  // A failure is a document too.
  Output again = Jet("compact --json damaged.mdb json-out.mdb");
  EXPECT_EQ(again.status, 1);
  Json f = Parse(again.out);
  EXPECT_EQ(f.at("ok"), false);
  EXPECT_EQ(f.at("error").at("code"), 3204);

  Output quiet = Jet("compact --quiet damaged.mdb quiet-out.mdb");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_TRUE(fs::exists(*dir_ + "/quiet-out.mdb"));
}

// In each case standard output stays empty and standard error begins with `usage` and contains
// `why`. The case with an unknown format also names a missing source, so a complaint about the
// format shows that the options are judged before the file is opened.
TEST_F(JetCliTest, UsageErrorsExitTwoBeforeOpeningAnything) {
  struct Case {
    const char* args;
    const char* usage;  // how stderr begins
    const char* why;    // what it says is wrong
  } cases[] = {
      {"check", "usage: jet check [OPTIONS] FILE...", "FILE... expected, 0 operands given"},
      {"check --jsn good.mdb", "usage: jet check", "unknown option '--jsn'"},
      {"check good.mdb --limit", "usage: jet check", "--limit needs a value"},
      {"check --limit 0 good.mdb", "usage: jet check", "--limit takes a count"},
      {"check --limit x good.mdb", "usage: jet check", "--limit takes a count"},
      {"check --json=yes good.mdb", "usage: jet check", "--json takes no value"},
      {"compact good.mdb", "usage: jet compact [OPTIONS] SRC DST", "1 operand given"},
      {"compact good.mdb a.mdb b.mdb", "usage: jet compact", "3 operands given"},
      {"compact --format jet5 missing.mdb a.mdb", "usage: jet compact", "unknown format 'jet5'"},
      {"info -x good.mdb", "usage: jet info", "unknown option '-x'"},
      {"frob", "jet: unknown command 'frob'", "usage: jet COMMAND"},
      {"", "usage: jet COMMAND", "jet check FILE..."},
  };
  // For the unknown command the two texts change places: the error comes first and the usage
  // follows it, so the `usage` member holds the error there.
  for (const Case& c : cases) {
    Output o = Jet(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.out, "") << c.args;
    EXPECT_EQ(o.err.rfind(c.usage, 0), 0u) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.why), std::string::npos) << c.args << ": " << o.err;
  }
  // Several of the cases name a.mdb as their destination, so its absence shows that none of them
  // began to write.
  EXPECT_FALSE(fs::exists(*dir_ + "/a.mdb"));
}

// JET_THREADS sets how many threads compaction works on, never what it
// writes; a value that is no count up to 1024 is a usage error.
TEST_F(JetCliTest, JetThreadsSetsTheThreadCountNotTheBytes) {
  // An empty value and 0 are accepted just as a plain count is. 1025 is one above the largest
  // count allowed, and -1 and x are no counts at all.
  struct Case {
    const char* value;
    int status;
  } cases[] = {{"", 0}, {"1", 0}, {"3", 0}, {"0", 0}, {"x", 2}, {"-1", 2}, {"1025", 2}};
  std::string first;
  for (const Case& c : cases) {
    const std::string out = *dir_ + "/threads.mdb";
    // Compaction refuses an existing destination, so the previous case's file has to go first.
    // Removing a file that is not there is no error.
    fs::remove(out);
    std::string err;
    // The variable has to stand directly before the program in the shell line, so this cannot go
    // through Jet(). Both streams end up in `err`.
    int status = quelda_test::RunCommand(
        "cd " + ShellQuote(*dir_) + " && JET_THREADS=" + ShellQuote(c.value) + " " +
            ShellQuote(quelda_test::BinDir() + "/jet") + " compact -q good.mdb threads.mdb 2>&1",
        &err);
    EXPECT_EQ(status, c.status) << "JET_THREADS=" << c.value << ": " << err;
    if (c.status != 0) {
      EXPECT_NE(err.find("JET_THREADS"), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(out)) << c.value;
      continue;
    }
    std::string bytes = ReadText(out);
    // The first accepted run sets the reference that the later accepted ones must match byte for
    // byte. The comparison is made inside EXPECT_TRUE so that a failure does not print whole
    // databases.
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "JET_THREADS=" << c.value << " writes other bytes";
  }
}

// JET_TEMP_FILES=named writes new files under temporary names, as on file
// systems without unnamed ones, and "unnamed" (the default) uses them
// where it can: the same bytes either way. A compaction removes the
// temporary files of its destination that a dead run left and says so
// (not with -q); one a live process holds stays. Any other value is a
// usage error.
TEST_F(JetCliTest, JetTempFilesAndTheTemporaryFilesOfDeadRuns) {
  // Both names have the same form: a dot, the destination's name, sixteen hex digits and `.tmp`.
  // The program therefore cannot tell the live file from the stale one by name; the lock taken
  // below marks it as in use.
  const std::string stale = ".tmp-out.mdb.00000000000000ab.tmp";
  const std::string held = ".tmp-out.mdb.00000000000000cd.tmp";
  quelda_test::WriteFile(*dir_ + "/" + held, {'h'});
  // A classic POSIX lock, as another process's writer would hold.
  int fd = ::open((*dir_ + "/" + held).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroed start and length fields make the lock cover the whole file, since a length of 0 reaches
  // to its end.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // F_SETLK fails at once instead of waiting. A POSIX lock belongs to the process and is dropped
  // when that process closes any descriptor of the file, so nothing in this test may open and
  // close the held file before the last run; checking that it exists does not open it.
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  std::string first;
  for (const char* value : {"named", "unnamed", "", "bogus"}) {
    SCOPED_TRACE(std::string("JET_TEMP_FILES=") + value);
    fs::remove(*dir_ + "/tmp-out.mdb");
    for (const char* quiet : {"", "-q "}) {
      fs::remove(*dir_ + "/tmp-out.mdb");
      // Written anew before each run, because a successful run removes it and the next one would
      // have nothing to clean up.
      quelda_test::WriteFile(*dir_ + "/" + stale, {'s'});
      std::string err;
      // The order of the redirections matters: standard error is first joined to the captured
      // output, and only then is standard output discarded. The other way round, both would be
      // lost and `err` would be empty.
      int status = quelda_test::RunCommand(
          "cd " + ShellQuote(*dir_) + " && JET_TEMP_FILES=" + ShellQuote(value) + " " +
              ShellQuote(quelda_test::BinDir() + "/jet") + " compact " + quiet +
              "good.mdb tmp-out.mdb 2>&1 >/dev/null",
          &err);
      // A rejected value must have no effect on the folder, so the stale file is still there
      // afterwards.
      if (std::string(value) == "bogus") {
        EXPECT_EQ(status, 2);
        EXPECT_NE(err.find("JET_TEMP_FILES"), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(*dir_ + "/" + stale));
        continue;
      }
      EXPECT_EQ(status, 0) << err;
      // The note must be the whole of the error output, so an extra message fails the test as
      // well. With -q the cleaning still happens, as the next check requires, but nothing is said
      // about it.
      EXPECT_EQ(err, *quiet ? ""
                            : "jet: note: removed ./" + stale +
                                  ", a temporary file left by an interrupted run\n");
      EXPECT_FALSE(fs::exists(*dir_ + "/" + stale));
      EXPECT_TRUE(fs::exists(*dir_ + "/" + held)) << "a live writer's file removed";
      // All six accepted runs, three values each with and without -q, are held to the bytes of the
      // first.
      std::string bytes = ReadText(*dir_ + "/tmp-out.mdb");
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first) << "other bytes";
    }
  }
  ::close(fd);
}

// The password options are read before the database: a contradiction or a
// password file that gives no password is a usage error even when the
// database does not exist. A password is never printed, whatever happens.
TEST_F(JetCliTest, PasswordOptionsComeFirstAndPasswordsAreNeverPrinted) {
  const std::string secret = "Zebra-Secret-91";
  quelda_test::WriteFile(*dir_ + "/pw.txt",
                         std::vector<unsigned char>(secret.begin(), secret.end()));
  // A file with nothing but a line end counts as holding no password, unlike a file that cannot be
  // read, which has a message of its own.
  quelda_test::WriteFile(*dir_ + "/empty.txt", {'\n'});
  struct Case {
    const char* args;
    const char* why;
  } usage[] = {
      {"compact --encode --decode missing.mdb a.mdb", "--encode and --decode"},
      {"compact --remove-password --new-password-file pw.txt missing.mdb a.mdb",
       "--remove-password and --new-password-file"},
      {"compact --password-file none.txt missing.mdb a.mdb", "cannot read the password file"},
      {"compact --new-password-file empty.txt missing.mdb a.mdb", "holds no password"},
      {"info --password-file . missing.mdb", "cannot read the password file"},
      {"check --password-file empty.txt missing.mdb", "holds no password"},
      {"repair --password-file none.txt missing.mdb", "cannot read the password file"},
  };
  // Each case names a database that does not exist, so a message about the options, and not about
  // the file, shows which was looked at first. The exit status alone would not tell, since `check`
  // gives 2 for a missing file too.
  for (const Case& c : usage) {
    Output o = Jet(c.args);
    EXPECT_EQ(o.status, 2) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.why), std::string::npos) << c.args << ": " << o.err;
  }
  EXPECT_FALSE(fs::exists(*dir_ + "/a.mdb"));
  // Set, checked against, changed and removed: the secret appears nowhere.
  for (const char* args :
       {"compact --new-password-file pw.txt good.mdb with.mdb",
        "info --password-file pw.txt with.mdb", "info --json with.mdb",
        "check --password-file pw.txt with.mdb",
        "compact --remove-password --password-file empty.txt with.mdb none.mdb",
        "compact --remove-password with.mdb none.mdb",
        "compact --new-password-file empty.txt --password-file pw.txt with.mdb none.mdb",
        "compact --json --remove-password --password-file pw.txt with.mdb none.mdb"}) {
    // Some of these commands are meant to fail, so only their output is examined here and the
    // status is left aside. Both streams are searched, because an error message could repeat the
    // password just as a report could.
    Output o = Jet(args);
    EXPECT_EQ((o.out + o.err).find(secret), std::string::npos) << args;
  }
  // The three earlier tries at none.mdb have an empty password file or no password at all, so it
  // is the last command, with pw.txt, that has to write it.
  EXPECT_TRUE(fs::exists(*dir_ + "/none.mdb"));
  // Removing a password takes the current one: without it the command fails and leaves no
  // destination behind.
  EXPECT_EQ(Jet("compact --remove-password with.mdb other.mdb").status, 1);  // 3031
  EXPECT_FALSE(fs::exists(*dir_ + "/other.mdb"));
}

TEST_F(JetCliTest, VersionHelpAndOperandsAfterDoubleDash) {
  Output v = Jet("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("jet (Quelda) ") + QUELDA_VERSION + "\n");

  Output help = Jet("check --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: jet check [OPTIONS] FILE...\n", 0), 0u) << help.out;
  // Both ways of asking for help must give the same text, so checking the first line of one covers
  // the other.
  EXPECT_EQ(Jet("help check").out, help.out);

  // The name begins with a dash, so without the double dash before it, it would be taken for an
  // option.
  quelda_test::CopyFile(*good_, *dir_ + "/-dash.mdb");
  Output dash = Jet("check -q -- -dash.mdb");
  EXPECT_EQ(dash.status, 0) << dash.err;
}

// Every command, every option `jet COMMAND --help` lists and every member of
// the JSON documents is described in the manual page.
TEST_F(JetCliTest, TheManualDescribesEveryCommandOptionAndJsonMember) {
  const std::string manual = ReadText(quelda_test::SourceDir() + "/docs/jet.1.scd");
  ASSERT_FALSE(manual.empty());
  std::set<std::string> words;  // what the manual must show in bold
  std::vector<std::string> commands;
  for (const std::string& l : Jet("--help").lines()) {
    // The prefix is six characters long, so l[6] is the first letter of the command; requiring
    // lower case skips placeholders such as COMMAND. From "  jet check FILE..." the next space is
    // at 11, and the five characters from 6 on give "check".
    if (l.rfind("  jet ", 0) != 0 || !std::islower(static_cast<unsigned char>(l[6]))) continue;
    commands.push_back(l.substr(6, l.find(' ', 6) - 6));
  }
  // Guards against a change in the layout of the help text, which would leave the list empty and
  // let the test pass without checking anything.
  ASSERT_GE(commands.size(), 5u);
  for (const std::string& c : commands) {
    words.insert(c);
    for (const std::string& l : Jet(c + " --help").lines()) {
      // An option line is indented and has its long name near the start. In "  -q, --quiet" the
      // dashes are at 6, within the limit of 8; a double dash further along belongs to a
      // description and is skipped.
      size_t at = l.find("--");
      if (l.rfind("  ", 0) != 0 || at == std::string::npos || at > 8) continue;
      words.insert(l.substr(at, l.find(' ', at) - at));
    }
  }
  // Gathers member names at every depth, going through arrays to the objects inside them. It is a
  // std::function because the lambda has to call itself by name.
  std::function<void(const Json&)> members = [&](const Json& j) {
    if (j.is_object()) {
      for (const auto& [k, v] : j.items()) {
        words.insert(k);
        members(v);
      }
    } else if (j.is_array()) {
      for (const Json& v : j) members(v);
    }
  };
  // A member that is null or an empty list shows none of the names inside it, so several documents
  // are needed: the damaged file supplies findings and repairs, the missing one an error. The
  // destination must be a new name, or the compaction would give a failure document instead.
  members(Parse(Jet("check --json damaged.mdb").out));
  members(Parse(Jet("check --json missing.mdb").out));
  members(Parse(Jet("compact --json damaged.mdb manual-out.mdb").out));
  members(Parse(Jet("info --json damaged.mdb").out));
  // The search includes the asterisks, so a word that the manual mentions only in plain text does
  // not count as described.
  for (const std::string& w : words)
    EXPECT_NE(manual.find("*" + w + "*"), std::string::npos) << w << " is not in docs/jet.1.scd";
}

}  // namespace
