// Every database of the corpus (Jet and unencrypted ACE) opens and reads as
// mdbtools reads it.
#include <gtest/gtest.h>

#include <set>
#include "jet/compact/compact.h"

#include "jet/db/database.h"
#include "jet/format/data_page.h"
#include "jet/info/info.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::AceCorpusFiles;
using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

// Recorded row counts are compared table by table with mdbtools' answer, over the Jet files first
// and the ACE files after them. A file that fails to open, or an mdb-count that exits with an
// error, ends the whole test, while a differing count is reported and the loop goes on.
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
      // The path and table name pass through a shell, so both are quoted; a name with a space
      // would otherwise split into two arguments.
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

// Slots of data pages flagged deleted that are not the targets of
// overflow pointers: rows deleted and left behind.
uint32_t DeletedRows(jet::Database& db) {
  // A pointer and its target can sit on different pages in either order, so both sets are filled
  // over the whole file before they are compared.
  std::set<uint32_t> deleted, targets;
  for (uint32_t p = 2; p < db.pager().page_count(); ++p) {
    jet::PageBuf buf;
    jet::DataPage dp;
    // The order of these tests matters: the buffer is looked at only after a successful read, and
    // decoded only when its first byte marks a data page.
    if (!db.pager().Read(p, &buf).ok() || (*buf)[0] != jet::kPageData ||
        !jet::DataPage::DecodeFrom(db.format(), jet::Bytes(*buf), p, &dp).ok())
      continue;
    // A row pointer holds the slot in one byte, so slot 256 would wrap to 0 and be taken for
    // another row.
    for (uint16_t i = 0; i < dp.row_count() && i < 256; ++i) {
      jet::RowSlot slot;
      if (!dp.Row(i, &slot).ok()) continue;
      // A live lookup slot starts with a four-byte pointer to where the row now lies. A deleted
      // lookup slot adds no target, so the row it pointed to counts as left behind.
      if (slot.lookup() && !slot.deleted() && slot.bytes.size() >= 4)
        targets.insert(slot.bytes.le32(0));
      if (slot.deleted()) deleted.insert(jet::RowPointer{p, static_cast<uint8_t>(i)}.ToLE());
    }
  }
  uint32_t left = 0;
  // With deleted slots A and B and a live pointer to B, only A is counted.
  for (uint32_t rp : deleted) left += targets.count(rp) ? 0 : 1;
  return left;
}

// Every page is accounted for; after compaction none is free or unreached,
// and no deleted row is left.
TEST(ReaderCorpusTest, PageUseAddsUpAndCompactionLeavesNoDebris) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = quelda_test::MakeTempDir();
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& rel : AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    std::string src = dir + "/src.mdb", out = dir + "/out.mdb";
    // Both names are reused for each corpus file, so the last round's copies go first.
    std::remove(src.c_str());
    std::remove(out.c_str());
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out).ok());
    // The page sum must hold before and after compaction; the source may have free pages and
    // deleted rows, so those checks apply to the output alone.
    for (const std::string& p : {src, out}) {
      std::unique_ptr<jet::Database> db;
      ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), p, {}, &db).ok());
      jet::DbInfo info;
      ASSERT_TRUE(jet::GetInfo(*db, &info).ok());
      EXPECT_EQ(PageUseSum(info), info.page_count) << p;
      if (p == out) {
        EXPECT_EQ(info.pages_free, 0u);
        EXPECT_EQ(info.pages_other, 0u);
        EXPECT_EQ(DeletedRows(*db), 0u);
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
  // Without mdbtools only the last comparison is dropped; the page and name checks still run.
  bool mdbtools = RunCommand("command -v mdb-ver >/dev/null") == 0;
  for (const std::string& rel : AceCorpusFiles()) {
    std::string path = CorpusDir() + "/" + rel;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << rel;
    jet::DbInfo info;
    ASSERT_TRUE(jet::GetInfo(*db, &info).ok()) << rel;
    EXPECT_EQ(PageUseSum(info), info.page_count) << rel;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // name begins with this prefix.
    EXPECT_EQ(info.format_name.rfind("ACE " + std::to_string(info.version) + " (Access ", 0), 0u)
        << rel << ": " << info.format_name;
    if (!mdbtools) continue;
    std::string ver;
    ASSERT_EQ(RunCommand("mdb-ver " + ShellQuote(path), &ver), 0) << rel;
    EXPECT_EQ(ver, "ACE" + std::to_string(info.version) + "\n") << rel;
  }
}

}  // namespace
