// jet create against the independent readers: mdbtools, mdb-reader and
// Jackcess read every file it makes, Jackcess's index walk finds every key
// where it belongs, and compacting it gives a file all three read alike,
// that jet check finds clean and that recompacts to the same size.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/common/test_util.h"
#include "tests/create/descriptions.h"
#include "tests/create/fixture.h"
#include "tests/oracle/oracle.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::DescribedCase;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

int RunJet(const std::string& args, std::string* out) {
  return RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " " + args + " 2>&1", out);
}

// ../shared/oracle's script `name`, quoted; "" (and the test skipped by the
// caller) when the folder is not there.
std::string Oracle(const std::string& name) {
  std::string p = quelda_test::SourceDir() + "/../shared/oracle/" + name;
  return fs::exists(p) ? ShellQuote(p) : "";
}

// The oracle scripts exit 2 when what they need (Java, Jackcess's jars,
// node) is not installed.
constexpr int kOracleCannotRun = 2;

class CreateOracleTest : public ::testing::TestWithParam<DescribedCase> {};

TEST_P(CreateOracleTest, ReadersReadItAndItsCompactionAlike) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string jackcess = Oracle("oracle.sh"), peers = Oracle("peers.sh");
  if (jackcess.empty() || peers.empty())
    GTEST_SKIP() << "no ../shared/oracle: Jackcess is not asked";
  const std::string dir = quelda_test::MakeTempDir();
  // Through the command line, as the benchmark uses it.
  const std::string& json = GetParam().json;
  quelda_test::WriteFile(dir + "/d.json", std::vector<unsigned char>(json.begin(), json.end()));
  const std::string ext = GetParam().ace ? ".accdb" : ".mdb";
  const std::string made = dir + "/made" + ext, once = dir + "/once" + ext,
                    twice = dir + "/twice" + ext;
  std::string out;
  ASSERT_EQ(RunJet("create " + ShellQuote(dir + "/d.json") + " " + ShellQuote(made), &out), 0)
      << out;
  // Every key is one the engine knows Access writes alike.
  EXPECT_EQ(out.find("unknown sort order"), std::string::npos) << out;
  const std::string reader = quelda_test::MdbReaderDump(made),
                    tools = quelda_test::MdbtoolsDump(made);
  EXPECT_EQ(reader.rfind("error:", 0), std::string::npos) << reader.substr(0, 2000);
  EXPECT_EQ(tools.rfind("error:", 0), std::string::npos) << tools.substr(0, 2000);
  EXPECT_EQ(quelda_test::StaleRowCounts(made), "");
  EXPECT_EQ(RunJet("check " + ShellQuote(made), &out), 0) << out;
  if (RunCommand(jackcess + " check " + ShellQuote(made) + " 2>&1", &out) == kOracleCannotRun)
    GTEST_SKIP() << "Jackcess cannot run here: " << out;
  EXPECT_NE(out.find(" 0 problems"), std::string::npos) << out;

  ASSERT_EQ(RunJet("compact " + ShellQuote(made) + " " + ShellQuote(once), &out), 0) << out;
  EXPECT_TRUE(quelda_test::OraclesReadAlike(made, once));
  EXPECT_EQ(RunCommand(peers + " " + ShellQuote(made) + " " + ShellQuote(once) + " 2>&1", &out), 0)
      << out;
  EXPECT_EQ(RunJet("check " + ShellQuote(once), &out), 0) << out;
  EXPECT_LE(fs::file_size(once), fs::file_size(made));
  ASSERT_EQ(RunJet("compact " + ShellQuote(once) + " " + ShellQuote(twice), &out), 0) << out;
  EXPECT_EQ(fs::file_size(twice), fs::file_size(once));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, CreateOracleTest,
                         ::testing::ValuesIn(quelda_test::AllCreateCases()),
                         [](const auto& info) { return info.param.name; });

// A table holding every UTF-16 character (surrogates aside) alone under an
// ascending index, and between two letters under a descending one, with a
// few surrogate pairs: in Jet 4's General legacy order and ACE 14's two
// orders, Jackcess's walk finds every key its own encoding of the row's
// values (its author's record of Access's), and jet create counts none as
// unknown.
TEST(CreateOracleTest, EveryCharacterIsKeyedAsAccessKeysIt) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string jackcess = Oracle("oracle.sh");
  if (jackcess.empty()) GTEST_SKIP() << "no ../shared/oracle: Jackcess is not asked";
  auto escaped = [](uint32_t cp) {
    char buf[16];
    std::string out;
    auto unit = [&](uint32_t u) {
      std::snprintf(buf, sizeof buf, "\\u%04X", u);
      out += buf;
    };
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out;
  };
  std::vector<uint32_t> chars;
  for (uint32_t cp = 0; cp < 0x10000; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) chars.push_back(cp);
  for (uint32_t cp : {0x10000u, 0x1F600u, 0x1F4A9u, 0x20000u, 0x2A6D6u, 0xE0041u, 0x10FFFDu})
    chars.push_back(cp);
  std::string rows;
  for (size_t i = 0; i < chars.size(); ++i) {
    const std::string c = escaped(chars[i]);
    rows += (i ? ",[" : "[") + std::to_string(i) + ",\"" + c + "\",\"a" + c + "b\"]";
  }
  const std::string dir = quelda_test::MakeTempDir();
  for (const char* order : {"\"format\": \"jet4\"", "\"format\": \"ace14\"",
                            "\"format\": \"ace14\", \"sort_order\": \"general_legacy\""}) {
    SCOPED_TRACE(order);
    const std::string json = std::string("{") + order + R"(, "tables": [
      {"name": "Chars", "columns": [{"name": "ID", "type": "long"},
         {"name": "One", "type": "text", "size": 4}, {"name": "Between", "type": "text", "size": 6}],
       "indexes": [{"name": "One", "columns": ["One"]},
                   {"name": "Between", "columns": [{"name": "Between", "descending": true}]}],
       "rows": [)" + rows + "]}]}";
    quelda_test::WriteFile(dir + "/d.json", std::vector<unsigned char>(json.begin(), json.end()));
    const std::string made = dir + "/chars.db";
    fs::remove(made);
    std::string out;
    ASSERT_EQ(RunJet("create " + ShellQuote(dir + "/d.json") + " " + ShellQuote(made), &out), 0)
        << out;
    EXPECT_EQ(out.find("unknown sort order"), std::string::npos) << out;
    EXPECT_EQ(RunJet("check -q " + ShellQuote(made), &out), 0) << out;
    if (RunCommand(jackcess + " check " + ShellQuote(made) + " 2>&1", &out) == kOracleCannotRun)
      GTEST_SKIP() << "Jackcess cannot run here: " << out;
    EXPECT_NE(out.find(" 0 problems"), std::string::npos) << out.substr(0, 3000);
  }
}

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

// Another program writes into a new file (Jackcess: deletes, grown memos, a
// new table) and leaves it sound for the engine and for itself: the
// engine's tables are all a writer needs of a new database, in every format.
TEST(CreateOracleTest, AForeignWriterWritesIntoIt) {
  const std::string jackcess = Oracle("oracle.sh");
  if (jackcess.empty()) GTEST_SKIP() << "no ../shared/oracle: Jackcess is not asked";
  const std::string dir = quelda_test::MakeTempDir();
  const quelda_test::AceCase& large = quelda_test::kAceCases[6];
  const struct {
    const char* file;
    std::string json;
  } cases[] = {
      {"aged.mdb", quelda_test::kCreateCases[4].json},
      {"listed12.accdb", quelda_test::InFormat("ace12", quelda_test::kCreateCases[1].json)},
      {"general14.accdb", quelda_test::InFormat("ace14", quelda_test::kAceCases[1].json)},
      {"aged14.accdb",
       quelda_test::InFormat("ace14", quelda_test::kCreateCases[4].json, quelda_test::kLegacy)},
      {"large16.accdb", quelda_test::InFormat(large.format, large.json, large.members)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string p = quelda_test::MakeFixture(dir, c.json, c.file);
    ASSERT_FALSE(p.empty());
    std::string out;
    int rc = RunCommand(jackcess + " mutate " + ShellQuote(p) + " 5 2>&1", &out);
    if (rc == kOracleCannotRun) GTEST_SKIP() << "Jackcess cannot run here: " << out;
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("2000 in a new table"), std::string::npos) << out;
    EXPECT_EQ(RunJet("check " + ShellQuote(p), &out), 0) << out;
    RunCommand(jackcess + " check " + ShellQuote(p) + " 2>&1", &out);
    EXPECT_NE(out.find(" 0 problems"), std::string::npos) << out;
  }
}

TEST(CreateOracleTest, LargeNumbersAsMdbReaderReadsThem) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string dir = quelda_test::MakeTempDir();
  const quelda_test::AceCase& c = quelda_test::kAceCases[6];
  std::string p =
      quelda_test::MakeFixture(dir, quelda_test::InFormat(c.format, c.json, c.members));
  const std::string dump = quelda_test::MdbReaderDump(p);
  for (const char* row :
       {"row ID=1 | N=9223372036854775807n | Label=\"max\"",
        "row ID=2 | N=-9223372036854775808n | Label=\"min\"",
        "row ID=5 | N=4294967296n | Label=\"2^32\"", "row ID=6 | N=NULL | Label=\"null\""})
    EXPECT_NE(dump.find(row), std::string::npos) << row << "\n" << dump.substr(0, 3000);
}

}  // namespace
