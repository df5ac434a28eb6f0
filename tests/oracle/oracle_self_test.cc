// The oracle harness itself: dumps are deterministic, a changed value is
// caught by both readers, and the diff points at the table and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"

namespace {

using quelda_test::DiffDumps;

TEST(DiffDumpsTest, ShowsTheBlockAndTheLinesOnlyOneSideHas) {
  const std::string a =
      "database\n  format Jet4\n"
      "table \"T\"\n  column 001 \"x\" type=long\n  row x=1\n  row x=2\n  row x=2\n  rows 3\n";
  EXPECT_EQ(DiffDumps(a, a, "old", "new"), "");

  // Same rows in another order are the same multiset; a duplicate lost is not.
  const std::string reordered =
      "database\n  format Jet4\n"
      "table \"T\"\n  column 001 \"x\" type=long\n  row x=2\n  row x=1\n  row x=2\n  rows 3\n";
  EXPECT_EQ(DiffDumps(a, reordered, "old", "new"), "dumps differ only in layout\n");

  const std::string lost =
      "database\n  format Jet4\n"
      "table \"T\"\n  column 001 \"x\" type=long\n  row x=1\n  row x=2\n  rows 2\n"
      "table \"U\"\n  rows 0\n";
  EXPECT_EQ(DiffDumps(a, lost, "old", "new"),
            "table \"T\": 2 line(s) only in old, 1 only in new\n"
            "  - row x=2\n"
            "  + rows 2\n"
            "  - rows 3\n"
            "table \"U\": only in new\n");
}

TEST(OracleTest, ByteCopyReadsAlikeAndAChangedValueDoesNot) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string src = quelda_test::CorpusDir() + "/jet3/testV1997.mdb";
  const std::string dir = quelda_test::MakeTempDir();
  const std::string copy = dir + "/copy.mdb", changed = dir + "/changed.mdb";
  quelda_test::CopyFile(src, copy);
  EXPECT_TRUE(quelda_test::OraclesReadAlike(src, copy));

  // Jet 3 stores this text value as plain bytes in its row and nowhere else.
  std::vector<unsigned char> bytes = quelda_test::ReadFile(src);
  const std::string needle = "abcdefghijklmnop";
  auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(at, bytes.end());
  *at = 'z';
  quelda_test::WriteFile(changed, bytes);

  ::testing::AssertionResult r = quelda_test::OraclesReadAlike(src, changed);
  ASSERT_FALSE(r);
  const std::string msg = r.message();
  EXPECT_NE(msg.find("mdb-reader reads them differently"), std::string::npos) << msg;
  EXPECT_NE(msg.find("mdbtools reads them differently"), std::string::npos) << msg;
  EXPECT_NE(msg.find("table \"Table1\""), std::string::npos) << msg;
  EXPECT_NE(msg.find("- row A=\"abcdefg\""), std::string::npos) << msg;
  EXPECT_NE(msg.find("+ row A=\"zbcdefg\""), std::string::npos) << msg;
}

}  // namespace
