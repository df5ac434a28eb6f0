// `jet check` on the corpus: every file Access (or Jackcess) wrote, Jet and
// ACE, checks clean, and the stale bookkeeping Access lives with comes out
// as notes.
#include <gtest/gtest.h>

#include "jet/check/check.h"
#include "jet/db/database.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::AceCorpusFiles;
using quelda_test::BinDir;
using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

TEST(CheckCorpusTest, EveryFileChecksClean) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& rel : AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    std::string out;
    int rc = RunCommand(BinDir() + "/jet check " + ShellQuote(CorpusDir() + "/" + rel), &out);
    EXPECT_EQ(rc, 0) << rel << "\n" << out;
    EXPECT_NE(out.find("ok: 0 problems"), std::string::npos) << rel << "\n" << out;
  }
}

// Stale statistics and unreferenced pages are notes, with the object named.
TEST(CheckCorpusTest, StaleBookkeepingIsNoted) {
  SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    const char* table;
    jet::CheckKind kind;
    const char* text;
  } cases[] = {
      {"jet4/testV2000.mdb", "MSysACEs", jet::CheckKind::kRowCount, "records 61 rows, 64 found"},
      {"jet4/queryTestV2003.mdb", "MSysQueries", jet::CheckKind::kRowCount,
       "records 82 rows, 90 found"},
      {"jet4/testV2000.mdb", "", jet::CheckKind::kPage,
       "663 pages marked in use belong to no object"},
      // Access rewrote the table on a page of its own and left the old one.
      {"ace/reader-V2016-withdeletedcol.accdb", "MSysNavPaneObjectIDs", jet::CheckKind::kPage,
       "they are stale copies"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + c.file, {}, &db).ok());
    jet::CheckReport report;
    ASSERT_TRUE(jet::CheckDatabase(*db, {}, &report).ok());
    EXPECT_TRUE(report.clean()) << c.file;
    bool found = false;
    for (const jet::CheckItem& n : report.notes)
      found |= n.table == c.table && n.kind == c.kind && n.text.find(c.text) != std::string::npos;
    EXPECT_TRUE(found) << c.file << ": no note on " << c.table << " saying " << c.text;
  }
}

TEST(CheckCommandTest, UnreadableFilesExitTwo) {
  std::string dir = quelda_test::MakeTempDir();
  quelda_test::WriteFile(dir + "/text.mdb", std::vector<unsigned char>(8192, 'x'));
  for (const std::string& f : {dir + "/missing.mdb", dir + "/text.mdb"}) {
    std::string out;
    EXPECT_EQ(RunCommand(BinDir() + "/jet check " + ShellQuote(f) + " 2>&1", &out), 2) << out;
    EXPECT_NE(out.find("jet: error 3"), std::string::npos) << out;
  }
  EXPECT_EQ(RunCommand(BinDir() + "/jet check 2>/dev/null"), 2);
}

}  // namespace
