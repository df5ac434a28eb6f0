// A real repair killed (SIGKILL) before each file-system operation of its
// run, in a child process: afterwards the database's name always holds the
// whole data (the original or its compacted copy), a backup is whole
// whenever it is there, and the next repair succeeds and leaves nothing
// but the two: a temporary file the killed run left, it removes. With new
// files unnamed until complete (O_TMPFILE) and named from the start, as on
// a file system without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "repair/db_util.h"
#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/repair/fixtures.h"
#include "tests/repair/hook_env.h"
#include "tests/repair/recording_services.h"
#include "tests/repair/rows.h"

namespace repair_test {
namespace {

namespace fs = std::filesystem;
bool RunRepair(const std::string& dir, jet::Env* env) {
  platform::ConsoleOptions o;
  o.folder = dir;
  o.env = env;
  o.quiet = true;
  EventLog log;
  RecordingServices s(platform::MakeConsoleServices(o), &log);
  return repair::DbUtil(s, "db.mdb");
}

struct CrashCase {
  RepairFixture fixture;
  bool unnamed;  // new files unnamed until published
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  PrintTo(c.fixture, os);
  *os << (c.unnamed ? ", unnamed new files" : ", named new files");
}

std::vector<CrashCase> Cases() {
  std::vector<CrashCase> cases;
  for (bool unnamed : {true, false})
    for (const RepairFixture& f : kRepairFixtures) cases.push_back({f, unnamed});
  return cases;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class RepairCrashTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  void TearDown() override { jet::AllowUnnamedTempFiles(true); }
};

TEST_P(RepairCrashTest, DataIsWholeWhereverTheRunIsKilled) {
  const RepairFixture& f = GetParam().fixture;
  const std::string fixture = FixturePath(f);
  if (fixture.empty() && *f.corpus) GTEST_SKIP() << "corpus not found: " << f.corpus << " skipped";
  ASSERT_FALSE(fixture.empty());
  jet::AllowUnnamedTempFiles(GetParam().unnamed);  // the killed child's too
  const std::string dir = quelda_test::MakeTempDir();
  const std::string db = dir + "/db.mdb", backup = dir + "/bck_db.mdb";
  const std::string rows = SortedRows(fixture);
  ASSERT_EQ(rows.rfind("error:", 0), std::string::npos) << rows;
  auto reset = [&] {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    quelda_test::CopyFile(fixture, db);
    quelda_test::WriteFile(backup, {'o', 'l', 'd'});
  };

  // Operations in a whole run.
  reset();
  int total = 0;
  HookEnv counter([&](const std::string&, const std::string&) {
    ++total;
    return jet::Status::OK();
  });
  ASSERT_TRUE(RunRepair(dir, &counter));
  ASSERT_GT(total, 10);

  // Whether mdbtools' sorted rows, and both oracles' whole reading where
  // they are installed, match the original; once per distinct content, as
  // most kills leave the same bytes.
  const bool oracles = quelda_test::OraclesMissing().empty();
  std::map<size_t, bool> read;
  auto whole = [&](const std::string& path) {
    std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
    size_t h = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto it = read.find(h);
    if (it == read.end()) {
      bool ok = SortedRows(path) == rows;
      if (ok && oracles) {
        ::testing::AssertionResult alike = quelda_test::OraclesReadAlike(fixture, path);
        EXPECT_TRUE(alike);
        ok = alike;
      }
      it = read.emplace(h, ok).first;
    }
    return it->second;
  };

  const int step = total > 200 ? total / 200 + 1 : 1;
  int points = 0, left = 0;
  for (int kill_at = 0; kill_at < total; kill_at += step, ++points) {
    SCOPED_TRACE("killed before operation " + std::to_string(kill_at) + " of " +
                 std::to_string(total));
    reset();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int n = 0;
      HookEnv killer([&](const std::string&, const std::string&) {
        if (n++ == kill_at) ::raise(SIGKILL);
        return jet::Status::OK();
      });
      RunRepair(dir, &killer);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    ASSERT_TRUE(fs::is_regular_file(db)) << "the database's name is empty";
    EXPECT_TRUE(whole(db)) << "the database is not whole";
    if (fs::exists(backup) && fs::file_size(backup) != 3) {
      EXPECT_TRUE(whole(backup)) << "a backup that is not whole";
    }
    left += Names(dir).size() > 2;
    ASSERT_TRUE(RunRepair(dir, nullptr)) << "the next repair failed";
    EXPECT_TRUE(whole(db));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"bck_db.mdb", "db.mdb"}))
        << "the next repair left a temporary file";
  }
  std::cout << points << " kill points over " << total << " operations, " << left
            << " of them leaving a temporary file, " << read.size() << " distinct files read"
            << (oracles ? " by both oracles" : " by mdbtools") << "\n";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RepairCrashTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return std::string(info.param.fixture.name) +
                                  (info.param.unnamed ? "_unnamed" : "_named");
                         });

}  // namespace
}  // namespace repair_test
