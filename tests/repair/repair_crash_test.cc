// A real repair killed (SIGKILL) before each file-system operation of its
// run, in a child process: afterwards the database's name always holds the
// whole data (the original or its compacted copy), a backup is whole
// whenever it is there, and the next repair succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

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
  EventLog log;
  RecordingServices s(platform::MakeConsoleServices(o), &log);
  return repair::DbUtil(s, "db.mdb");
}

class RepairCrashTest : public ::testing::TestWithParam<RepairFixture> {};

TEST_P(RepairCrashTest, DataIsWholeWhereverTheRunIsKilled) {
  const std::string fixture = FixturePath(GetParam());
  if (fixture.empty() && *GetParam().corpus)
    GTEST_SKIP() << "corpus not found: " << GetParam().corpus << " skipped";
  ASSERT_FALSE(fixture.empty());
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
  int points = 0;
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
    ASSERT_TRUE(RunRepair(dir, nullptr)) << "the next repair failed";
    EXPECT_TRUE(whole(db));
  }
  std::cout << points << " kill points over " << total << " operations, " << read.size()
            << " distinct files read" << (oracles ? " by both oracles" : " by mdbtools") << "\n";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RepairCrashTest, ::testing::ValuesIn(kRepairFixtures),
                         [](const ::testing::TestParamInfo<RepairFixture>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace repair_test
