// Compacted files judged by the three readers of ../shared/oracle/peers.sh
// (mdbtools, mdb-reader and Jackcess, whose index walk must also pass on
// the output), for a handful of ACE and Jet 4 files chosen for what they
// hold. Skipped, saying so, when ../shared/oracle or what it needs is absent.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

std::string OracleDir() {
  return quelda_test::SourceDir() + "/../shared/oracle";
}

const char* const kFiles[] = {
    "ace/complexDataTestV2010.accdb",      // attachments, multiple values, memo history
    "ace/extDateTestV2019.accdb",          // Date/Time Extended, indexed both ways
    "ace/reader-V2016-bigint.accdb",       // Large Number, indexed
    "ace/odbcLinkerTestV2007.accdb",       // a link with a definition of its own
    "ace/testIndexPropertiesV2010.accdb",  // text keys in the General order of 2010
    "bloated/bloated-v2016-c.accdb",
    "jet4/testV2000.mdb",  // a table whose definition had moved: its place kept
    "jet4/testUnicodeCompV2003.mdb",
};

class PeersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PeersTest, CompactedFileReadsTheSameToAllThreeReaders) {
  SKIP_WITHOUT_CORPUS();
  if (!fs::exists(OracleDir() + "/peers.sh"))
    GTEST_SKIP() << "no ../shared/oracle/peers.sh: the three-reader comparison is skipped";
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src", dst = dir + "/dst";
  quelda_test::CopyFile(quelda_test::CorpusDir() + "/" + GetParam(), src);
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " compact " + ShellQuote(src) +
                           " " + ShellQuote(dst) + " 2>&1",
                       &out),
            0)
      << out;
  int rc = RunCommand(ShellQuote(OracleDir() + "/peers.sh") + " " + ShellQuote(src) + " " +
                          ShellQuote(dst) + " 2>&1",
                      &out);
  if (rc == 2) GTEST_SKIP() << "peers.sh cannot run here: " << out;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("peers: same"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PeersTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = fs::path(info.param).stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
