// jet create against the independent readers: mdbtools and mdb-reader read
// every file it makes, and compacting it gives a file both read alike,
// that jet check finds clean and that recompacts to the same size.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/test_util.h"
#include "tests/create/descriptions.h"
#include "tests/create/fixture.h"
#include "tests/oracle/oracle.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::CreateCase;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

int RunJet(const std::string& args, std::string* out) {
  return RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " " + args + " 2>&1", out);
}

class CreateOracleTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateOracleTest, ReadersReadItAndItsCompactionAlike) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string dir = quelda_test::MakeTempDir();
  // Through the command line, as the benchmark uses it.
  quelda_test::WriteFile(
      dir + "/d.json",
      std::vector<unsigned char>(GetParam().json, GetParam().json + strlen(GetParam().json)));
  const std::string made = dir + "/made.mdb", once = dir + "/once.mdb", twice = dir + "/twice.mdb";
  std::string out;
  ASSERT_EQ(RunJet("create " + ShellQuote(dir + "/d.json") + " " + ShellQuote(made), &out), 0)
      << out;
  const std::string reader = quelda_test::MdbReaderDump(made),
                    tools = quelda_test::MdbtoolsDump(made);
  EXPECT_EQ(reader.rfind("error:", 0), std::string::npos) << reader.substr(0, 2000);
  EXPECT_EQ(tools.rfind("error:", 0), std::string::npos) << tools.substr(0, 2000);
  EXPECT_EQ(quelda_test::StaleRowCounts(made), "");
  EXPECT_EQ(RunJet("check " + ShellQuote(made), &out), 0) << out;

  ASSERT_EQ(RunJet("compact " + ShellQuote(made) + " " + ShellQuote(once), &out), 0) << out;
  EXPECT_TRUE(quelda_test::OraclesReadAlike(made, once));
  EXPECT_EQ(RunJet("check " + ShellQuote(once), &out), 0) << out;
  EXPECT_LE(fs::file_size(once), fs::file_size(made));
  ASSERT_EQ(RunJet("compact " + ShellQuote(once) + " " + ShellQuote(twice), &out), 0) << out;
  EXPECT_EQ(fs::file_size(twice), fs::file_size(once));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, CreateOracleTest,
                         ::testing::ValuesIn(quelda_test::kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CreateOracleTest, ListedValuesAsMdbtoolsPrintsThem) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string dir = quelda_test::MakeTempDir();
  std::string p = quelda_test::MakeFixture(dir, quelda_test::kCreateCases[1].json);
  std::string out;
  ASSERT_EQ(RunCommand("mdb-export -b hex " + ShellQuote(p) + " AllTypes", &out), 0);
  EXPECT_NE(out.find("1,1,7,-12,123456,12.3456,1.5,2.25,\"02/03/01 04:05:06\",\"Émile "
                     "Zola\",\"short memo\",\"00FF10\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"only a name\",\"a memo long enough to leave its row"), std::string::npos)
      << out;
  EXPECT_NE(out.find("10,1,255,32767,-2147483648,-922337203685477.5808,-3e+38,1e+308"),
            std::string::npos)
      << out;
}

}  // namespace
