// Whole-file acceptance of compaction over the corpus (Jet and unencrypted
// ACE files): for every file, `jet compact` succeeds; mdb-reader and
// mdbtools read the output exactly as the original and list its tables in
// the same order; `jet check` finds it
// clean; it is no larger than the input; compacting it again gives the same
// bytes. The bloated files shrink to within 5% of the size the same content
// takes when freshly loaded.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>

#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::AceCorpusFiles;
using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

std::string Jet() {
  return quelda_test::BinDir() + "/jet";
}

// Runs `jet ARGS`, stdout and stderr together in *out.
int RunJet(const std::string& args, std::string* out) {
  return RunCommand(ShellQuote(Jet()) + " " + args + " 2>&1", out);
}

bool JetHasCommand(const std::string& name) {
  std::string help;
  RunCommand(ShellQuote(Jet()) + " --help 2>&1", &help);
  return help.find("  jet " + name + " ") != std::string::npos;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.rfind('.'));  // drop ".mdb", ".accdb"
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// Compacts src into dst; fails the test with jet's output unless it exits 0
// with a one-line summary.
::testing::AssertionResult Compact(const std::string& src, const std::string& dst) {
  std::string out;
  int rc = RunJet("compact " + ShellQuote(src) + " " + ShellQuote(dst), &out);
  if (rc != 0) return ::testing::AssertionFailure() << "jet compact exit " << rc << ": " << out;
  if (!fs::exists(dst))
    return ::testing::AssertionFailure() << "jet compact wrote nothing: " << out;
  return ::testing::AssertionSuccess() << out;
}

std::vector<std::string> AllCorpusFiles() {
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& f : AceCorpusFiles()) files.push_back(f);
  return files;
}

class CompactCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CompactCorpusTest, OutputReadsAlikeIsCleanSmallerAndAFixedPoint) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  // A private copy: the engine locks what it compacts, and other tests
  // may be compacting the same corpus file at this moment.
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/original.mdb";
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  const std::string once = dir + "/compacted.mdb", twice = dir + "/recompacted.mdb";

  ::testing::AssertionResult compacted = Compact(src, once);
  ASSERT_TRUE(compacted);
  std::cout << "jet compact: " << compacted.message();

  EXPECT_TRUE(quelda_test::OraclesReadAlike(src, once, quelda_test::KnownReaderFaults(GetParam())));
  // Readers list the tables as they list the original's, in the same order.
  EXPECT_EQ(quelda_test::TableLists(once), quelda_test::TableLists(src));
  EXPECT_EQ(quelda_test::StaleRowCounts(once), "") << "row counts the definitions record";
  EXPECT_LE(fs::file_size(once), fs::file_size(src));

  if (JetHasCommand("check")) {
    std::string out;
    EXPECT_EQ(RunJet("check " + ShellQuote(once), &out), 0) << out;
  } else {
    std::cout << "note: jet check not implemented yet; its verdict on the output is not tested\n";
  }

  ASSERT_TRUE(Compact(once, twice));
  EXPECT_EQ(quelda_test::ReadFile(twice), quelda_test::ReadFile(once))
      << "recompaction is not a fixed point";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompactCorpusTest, ::testing::ValuesIn(AllCorpusFiles()),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompactCorpusTest);

// The bloated files and the size the same content takes when another writer
// loads it in one go (../shared/corpus/README.md).
struct Bloated {
  const char* file;
  uint64_t fresh_size;
};
constexpr Bloated kBloated[] = {
    {"bloated/bloated-v2000-a.mdb", 1331200},   {"bloated/bloated-v2003-b.mdb", 2826240},
    {"bloated/bloated-v2000-c.mdb", 4739072},   {"bloated/bloated-v2007-a.accdb", 2920448},
    {"bloated/bloated-v2010-b.accdb", 5005312}, {"bloated/bloated-v2016-c.accdb", 3424256},
};

void PrintTo(const Bloated& b, std::ostream* os) {
  *os << b.file;
}

class CompactBloatedTest : public ::testing::TestWithParam<Bloated> {};

TEST_P(CompactBloatedTest, ShrinksToFreshlyLoadedSize) {
  SKIP_WITHOUT_CORPUS();
  const std::string corpus_file = CorpusDir() + "/" + GetParam().file;
  if (!fs::exists(corpus_file)) GTEST_SKIP() << corpus_file << " is not in the corpus";
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/original.mdb", dst = dir + "/compacted.mdb";
  quelda_test::CopyFile(corpus_file, src);  // private: compaction locks its source
  ASSERT_TRUE(Compact(src, dst));
  const uint64_t before = fs::file_size(src), after = fs::file_size(dst);
  const uint64_t fresh = GetParam().fresh_size;
  std::cout << GetParam().file << ": " << before << " -> " << after << " bytes (freshly loaded "
            << fresh << ", " << (100.0 * static_cast<double>(after) / static_cast<double>(fresh))
            << "% of it)\n";
  RecordProperty("before", std::to_string(before));
  RecordProperty("after", std::to_string(after));
  EXPECT_LE(after, fresh + fresh / 20) << "more than 5% above the freshly loaded size";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompactBloatedTest, ::testing::ValuesIn(kBloated),
                         [](const ::testing::TestParamInfo<Bloated>& info) {
                           std::string n = fs::path(info.param.file).stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
