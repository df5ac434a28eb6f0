// Every database of the corpus (Jet and unencrypted ACE) opens and reads as
// mdbtools reads it.
#include <gtest/gtest.h>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/info/info.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::AceCorpusFiles;
using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

TEST(ReaderCorpusTest, RowCountsMatchMdbCount) {
  SKIP_WITHOUT_CORPUS();
  if (RunCommand("command -v mdb-count >/dev/null") != 0) GTEST_SKIP() << "mdbtools not installed";
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& rel : AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    std::string path = CorpusDir() + "/" + rel;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << rel;
    jet::DbInfo info;
    ASSERT_TRUE(jet::GetInfo(*db, &info).ok()) << rel;
    for (const jet::TableInfo& t : info.tables) {
      if (t.linked) continue;  // mdbtools lists links apart
      std::string out;
      ASSERT_EQ(RunCommand("mdb-count " + ShellQuote(path) + " " + ShellQuote(t.name), &out), 0);
      // mdb-count reports the count the definition records.
      EXPECT_EQ(std::stoull(out), t.recorded_rows) << rel << " " << t.name;
    }
  }
}

}  // namespace

namespace {

uint32_t PageUseSum(const jet::DbInfo& i) {
  return i.pages_header + i.pages_definitions + i.pages_data + i.pages_long_values +
         i.pages_indexes + i.pages_maps + i.pages_free + i.pages_other;
}

// Every page is accounted for; after compaction none is free or unreached.
TEST(ReaderCorpusTest, PageUseAddsUpAndCompactionLeavesNoDebris) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = quelda_test::MakeTempDir();
  for (const std::string& rel : CorpusFiles()) {
    SCOPED_TRACE(rel);
    std::string src = dir + "/src.mdb", out = dir + "/out.mdb";
    std::remove(src.c_str());
    std::remove(out.c_str());
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out).ok());
    for (const std::string& p : {src, out}) {
      std::unique_ptr<jet::Database> db;
      ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), p, {}, &db).ok());
      jet::DbInfo info;
      ASSERT_TRUE(jet::GetInfo(*db, &info).ok());
      EXPECT_EQ(PageUseSum(info), info.page_count) << p;
      if (p == out) {
        EXPECT_EQ(info.pages_free, 0u);
        EXPECT_EQ(info.pages_other, 0u);
      }
    }
  }
}

}  // namespace

namespace {

// ACE files: mdbtools's mdb-ver names the same version, and every page is
// accounted for.
TEST(ReaderCorpusTest, AceFilesNameTheirVersionAndAccountForEveryPage) {
  SKIP_WITHOUT_CORPUS();
  bool mdbtools = RunCommand("command -v mdb-ver >/dev/null") == 0;
  for (const std::string& rel : AceCorpusFiles()) {
    std::string path = CorpusDir() + "/" + rel;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << rel;
    jet::DbInfo info;
    ASSERT_TRUE(jet::GetInfo(*db, &info).ok()) << rel;
    EXPECT_EQ(PageUseSum(info), info.page_count) << rel;
    EXPECT_EQ(info.format_name.rfind("ACE " + std::to_string(info.version) + " (Access ", 0), 0u)
        << rel << ": " << info.format_name;
    if (!mdbtools) continue;
    std::string ver;
    ASSERT_EQ(RunCommand("mdb-ver " + ShellQuote(path), &ver), 0) << rel;
    EXPECT_EQ(ver, "ACE" + std::to_string(info.version) + "\n") << rel;
  }
}

}  // namespace
