// Compaction: its contract (errors, nothing half-written) and what it
// changes and keeps, on small fixtures and on the corpus.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/info/info.h"
#include "tests/common/fault_env.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace fs = std::filesystem;

namespace {

using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::MakeTempDir;
using quelda_test::ReadFile;
using quelda_test::WriteFile;

// Names in dir (hidden temporary files included).
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small database made at test time: Table1 holds a few rows on its one
// data page; Table2 a few hundred, with a text index, long memos, deleted
// rows and rewritten long values, so there is free space to drop.
std::string SampleDatabase(const std::string& dir) {
  return quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "Table1", "columns": [
       {"name": "ID", "type": "long"}, {"name": "Name", "type": "text", "size": 30}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
     "rows": [[1, "one"], [2, "two"], [3, "three"], [40, "forty"]]},
    {"name": "Table2", "columns": [
       {"name": "ID", "type": "autonumber"},
       {"name": "Code", "type": "text", "size": 20, "charset": "latin1"},
       {"name": "N", "type": "long"}, {"name": "Notes", "type": "memo", "length": [0, 1200]}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                 {"name": "Code", "columns": ["Code"]}],
     "generate": 300, "seed": 4, "delete_fraction": 0.3, "rewrite_long_values": 0.5}]})",
                                  "sample.mdb");
}

// Takes a classic POSIX lock on Jet's first user-lock byte of path, as
// Access under Wine or over a share holds it; it conflicts with the
// engine's lock. Returns the descriptor holding it (-1 on failure).
int HoldUserLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x10000001;
  fl.l_len = 1;
  if (::fcntl(fd, F_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(CompactTest, RefusesBadArgumentsAndTouchesNothing) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/text.mdb", std::vector<unsigned char>(10000, 'x'));
  WriteFile(dir + "/taken.mdb", {1, 2, 3});
  struct Case {
    std::string src, dst;
    int code;
  } cases[] = {
      {dir + "/missing.mdb", dir + "/out1.mdb", jet::kFileNotFound},
      {dir + "/text.mdb", dir + "/out2.mdb", jet::kUnrecognized},
      {dir + "/text.mdb", dir + "/taken.mdb", jet::kAlreadyExists},
      {dir + "/text.mdb", dir + "/text.mdb", jet::kAlreadyExists},
      {dir + "/text.mdb", "", jet::kInvalidPath},
      {dir + "/text.mdb", dir + "/no/such/folder.mdb", jet::kInvalidPath},
  };
  for (const Case& c : cases) {
    jet::Status s = jet::CompactDatabase(jet::Env::Default(), c.src, c.dst);
    EXPECT_EQ(s.code(), c.code) << c.src << " -> " << c.dst << ": " << s.ToString();
  }
  EXPECT_EQ(ReadFile(dir + "/taken.mdb"), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"taken.mdb", "text.mdb"}));
}

TEST(CompactTest, SourceHeldByAnotherProcessIs3356) {
  std::string dir = MakeTempDir();
  std::string src = SampleDatabase(dir);
  ASSERT_FALSE(src.empty());
  int fd = HoldUserLock(src);
  ASSERT_GE(fd, 0);
  jet::Status s = jet::CompactDatabase(jet::Env::Default(), src, dir + "/out.mdb");
  EXPECT_EQ(s.code(), jet::kExclusivelyOpen) << s.ToString();
  ::close(fd);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"sample.mdb"}));
  // Released: now it works.
  EXPECT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, dir + "/out.mdb").ok());
}

TEST(CompactTest, LockedLdbFileIs3356) {
  std::string dir = MakeTempDir();
  std::string src = SampleDatabase(dir);
  ASSERT_FALSE(src.empty());
  WriteFile(dir + "/sample.ldb", std::vector<unsigned char>(64, ' '));
  // A stale .ldb without locks does not count.
  EXPECT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, dir + "/a.mdb").ok());
  int fd = HoldUserLock(dir + "/sample.ldb");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(jet::CompactDatabase(jet::Env::Default(), src, dir + "/b.mdb").code(),
            jet::kExclusivelyOpen);
  ::close(fd);
  EXPECT_FALSE(fs::exists(dir + "/b.mdb"));
}

TEST(CompactTest, FailureAtAnyWriteLeavesNothingBehind) {
  std::string dir = MakeTempDir();
  std::string src = SampleDatabase(dir);
  ASSERT_FALSE(src.empty());
  auto before = ReadFile(src);
  quelda_test::FaultEnv probe;
  ASSERT_TRUE(jet::CompactDatabase(&probe, src, dir + "/probe.mdb").ok());
  fs::remove(dir + "/probe.mdb");
  ASSERT_GT(probe.writes, 3);
  for (int n = 0; n < probe.writes; ++n) {
    quelda_test::FaultEnv env;
    env.fail_write_at = n;
    jet::Status s = jet::CompactDatabase(&env, src, dir + "/out.mdb");
    ASSERT_EQ(s.code(), jet::kDiskFull) << "write " << n << ": " << s.ToString();
    ASSERT_EQ(Listing(dir), (std::vector<std::string>{"sample.mdb"})) << "write " << n;
  }
  for (int which = 0; which < 2; ++which) {
    quelda_test::FaultEnv env;
    env.fail_errno = EIO;
    (which ? env.fail_publish : env.fail_sync) = true;
    jet::Status s = jet::CompactDatabase(&env, src, dir + "/out.mdb");
    EXPECT_EQ(s.code(), jet::kIoError);
    EXPECT_EQ(s.sys_errno(), EIO);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"sample.mdb"}));
  }
  EXPECT_EQ(ReadFile(src), before);  // the source is only read
}

// Every corpus file: the copy holds the same tables and rows, indexes with
// one entry per row, nothing free, and compacting it again changes nothing.
TEST(CompactCorpusTest, KeepsRowsRebuildsIndexesAndIsAFixedPoint) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = MakeTempDir();
  for (const std::string& rel : CorpusFiles()) {
    SCOPED_TRACE(rel);
    // A private copy: the engine locks what it compacts, and other tests
    // may be compacting the same corpus file at this moment.
    std::string src = dir + "/original.mdb";
    fs::remove(src);
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    std::string out = dir + "/" + fs::path(rel).filename().string();
    jet::CompactStats stats;
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out, {}, &stats).ok());
    EXPECT_TRUE(stats.salvage.empty());
    EXPECT_LE(fs::file_size(out), fs::file_size(src));
    std::unique_ptr<jet::Database> a, b;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), src, {}, &a).ok());
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), out, {}, &b).ok());
    jet::DbInfo ia, ib;
    ASSERT_TRUE(jet::GetInfo(*a, &ia).ok());
    ASSERT_TRUE(jet::GetInfo(*b, &ib).ok());
    EXPECT_EQ(ib.pages_free, 0u);
    ASSERT_EQ(ia.tables.size(), ib.tables.size());
    for (size_t i = 0; i < ia.tables.size(); ++i) {
      const jet::TableInfo* ta = &ia.tables[i];
      const jet::TableInfo* tb = nullptr;
      for (const jet::TableInfo& t : ib.tables)
        if (t.name == ta->name) tb = &t;
      ASSERT_NE(tb, nullptr) << ta->name;
      EXPECT_EQ(ta->rows, tb->rows) << ta->name;
      EXPECT_EQ(tb->recorded_rows, tb->rows) << ta->name;
      ASSERT_EQ(ta->indexes.size(), tb->indexes.size());
      for (size_t k = 0; k < ta->indexes.size(); ++k)
        EXPECT_EQ(ta->indexes[k].entries, tb->indexes[k].entries)
            << ta->name << "." << ta->indexes[k].name;
    }
    std::string again = out + ".again";
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), out, again).ok());
    EXPECT_EQ(ReadFile(out), ReadFile(again));
  }
}

}  // namespace

namespace {

// Rows of table name, decoded to "column=value" text for the columns
// given (Long and Text only).
std::vector<std::string> TableRows(const std::string& path, const std::string& name) {
  std::vector<std::string> out;
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return out;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (!e.is_table() || e.name != name) continue;
    jet::TableDef t;
    if (!db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) return out;
    db->ScanRows(t, [&](const jet::LiveRow& r) {
      jet::DecodedRow d;
      if (!jet::DecodeRow(db->format(), t, r.bytes, &d).ok()) return jet::Status::OK();
      std::string line;
      for (size_t c = 0; c < t.columns.size(); ++c) {
        if (t.columns[c].type == jet::kColLong)
          line +=
              t.columns[c].name + "=" + std::to_string(jet::FieldInt(r.bytes, d.fields[c])) + ";";
        if (t.columns[c].type == jet::kColText)
          line +=
              t.columns[c].name + "=" + jet::FieldText(db->format(), r.bytes, d.fields[c]) + ";";
      }
      out.push_back(line);
      return jet::Status::OK();
    });
  }
  return out;
}

// Moves the catalog row of table `name` to the end of its page and leaves
// an overflow pointer in its slot, as Access does with an entry that no
// longer fits where it was (a table renamed to a longer name, say): readers
// that walk the catalog's pages then meet the entry after the rows that
// follow its slot, while its id is still below theirs.
bool MoveCatalogRow(const std::string& path, const std::string& name) {
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return false;
  const jet::Format& f = db->format();
  jet::RowPointer rp;
  for (const jet::CatalogEntry& e : db->catalog())
    if (e.name == name) rp = e.row;
  db.reset();
  if (rp.null()) return false;
  std::vector<unsigned char> bytes = ReadFile(path);
  uint8_t* pg = bytes.data() + size_t{rp.page} * f.page_size;
  const uint16_t n = jet::GetLE16(pg + f.data_row_count_off);
  auto start = [&](uint16_t i) {
    return static_cast<uint16_t>(jet::GetLE16(pg + f.data_rows_off + 2 * i) & jet::kSlotOffsetMask);
  };
  uint16_t lowest = static_cast<uint16_t>(f.page_size);
  for (uint16_t i = 0; i < n; ++i) lowest = std::min(lowest, start(i));
  const uint16_t from = start(rp.row);
  const uint16_t len =
      static_cast<uint16_t>((rp.row == 0 ? f.page_size : start(rp.row - 1)) - from);
  const uint16_t at = static_cast<uint16_t>(lowest - len);
  if (len < 4 || at < f.data_rows_off + 2 * (n + 1)) return false;
  std::copy(pg + from, pg + from + len, pg + at);
  jet::PutLE16(pg + f.data_rows_off + 2 * n, at | jet::kSlotDeleted);  // the overflow target
  jet::PutLE16(pg + f.data_row_count_off, static_cast<uint16_t>(n + 1));
  jet::PutLE16(pg + 2, static_cast<uint16_t>(jet::GetLE16(pg + 2) - len - 2));
  jet::PutLE32(pg + from, jet::RowPointer{rp.page, static_cast<uint8_t>(n)}.ToLE());
  jet::PutLE16(pg + f.data_rows_off + 2 * rp.row, from | jet::kSlotLookup);
  WriteFile(path, bytes);
  return true;
}

// The user tables of path in the order of its catalog's rows on its pages,
// by this engine and, when mdbtools is installed, by mdb-tables.
std::string CatalogOrder(const std::string& path, std::string* mdbtools) {
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return "(unreadable)";
  std::vector<jet::CatalogEntry> entries = db->catalog();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.lies < b.lies; });
  std::string order;
  for (const jet::CatalogEntry& e : entries)
    if (e.is_table() && (e.flags & 0x80000002u) == 0) order += e.name + "\n";
  mdbtools->clear();
  if (quelda_test::RunCommand("command -v mdb-tables >/dev/null") == 0)
    quelda_test::RunCommand("mdb-tables -1 " + quelda_test::ShellQuote(path), mdbtools);
  return order;
}

// A table whose catalog row lies after those of tables with higher ids is
// listed after them in the copy too, as readers list the source's tables:
// the definitions are given out in the order the rows lie, and the copy's
// catalog holds them in id order. So also when the catalog's definition is
// lost and its rows are read through the standard one.
TEST(CompactTest, TablesAreListedInTheOrderTheCatalogsRowsLie) {
  const char* kTables = R"({"tables": [
    {"name": "Alpha", "columns": [{"name": "ID", "type": "long"}], "rows": [[1]]},
    {"name": "Beta", "columns": [{"name": "ID", "type": "long"}], "rows": [[2]]},
    {"name": "Gamma", "columns": [{"name": "ID", "type": "long"}], "rows": [[3]]}]})";
  for (const char* format : {"jet4", "ace14"})
    for (bool lost_definition : {false, true}) {
      SCOPED_TRACE(std::string(format) + (lost_definition ? ", catalog's definition lost" : ""));
      const std::string dir = MakeTempDir();
      const std::string src = quelda_test::MakeFixture(dir, quelda_test::InFormat(format, kTables));
      ASSERT_FALSE(src.empty());
      ASSERT_TRUE(MoveCatalogRow(src, "Alpha"));
      std::string before_tools, after_tools;
      ASSERT_EQ(CatalogOrder(src, &before_tools), "Beta\nGamma\nAlpha\n");
      if (!before_tools.empty()) {
        ASSERT_EQ(before_tools, "Beta\nGamma\nAlpha\n");
      }
      if (lost_definition) {
        std::vector<unsigned char> bytes = ReadFile(src);
        const size_t page = bytes[0x14] == 0 ? 2048 : 4096;
        std::fill(bytes.begin() + 2 * page, bytes.begin() + 3 * page, 0);
        WriteFile(src, bytes);
      }
      const std::string out = dir + "/out" + fs::path(src).extension().string();
      jet::CompactStats stats;
      ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out, {}, &stats).ok());
      EXPECT_EQ(stats.salvage.empty(), !lost_definition);
      const std::string errors = lost_definition ? "MSysCompactError\n" : "";
      EXPECT_EQ(CatalogOrder(out, &after_tools), "Beta\nGamma\nAlpha\n" + errors);
      if (!after_tools.empty()) {
        EXPECT_EQ(after_tools, before_tools + errors);
      }
    }
}

TEST(CompactRepairTest, WhatCouldNotBeSavedIsRecordedInMSysCompactError) {
  std::string dir = MakeTempDir();
  std::string src = SampleDatabase(dir);
  ASSERT_FALSE(src.empty());
  // Zero the one data page of Table1 (its definition names it as owner).
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), src, {}, &db).ok());
  uint32_t victim = 0;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (e.name != "Table1") continue;
    jet::TableDef t;
    ASSERT_TRUE(db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok());
    std::vector<uint32_t> pages;
    ASSERT_TRUE(db->OwnedPages(t, &pages).ok());
    ASSERT_EQ(pages.size(), 1u);
    victim = pages[0];
  }
  ASSERT_NE(victim, 0u);
  db.reset();
  ASSERT_EQ(TableRows(src, "Table1").size(), 4u);
  const std::vector<std::string> table2 = TableRows(src, "Table2");
  ASSERT_FALSE(table2.empty());
  std::vector<unsigned char> bytes = ReadFile(src);
  std::fill(bytes.begin() + victim * 4096, bytes.begin() + (victim + 1) * 4096, 0);
  WriteFile(src, bytes);

  std::string out = dir + "/out.mdb";
  jet::CompactStats stats;
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out, {}, &stats).ok());
  ASSERT_FALSE(stats.salvage.empty());
  std::vector<std::string> errors = TableRows(out, "MSysCompactError");
  ASSERT_EQ(errors.size(), stats.salvage.size());
  EXPECT_NE(errors[0].find("ErrorCode=3049;"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("ErrorTable=Table1;"), std::string::npos) << errors[0];
  EXPECT_TRUE(TableRows(out, "Table1").empty());
  EXPECT_EQ(TableRows(out, "Table2"), table2);
  // The repaired file is sound, and a second compaction keeps the record.
  std::string again = dir + "/again.mdb";
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), out, again, {}, &stats).ok());
  EXPECT_TRUE(stats.salvage.empty());
  EXPECT_EQ(TableRows(again, "MSysCompactError"), errors);
}

}  // namespace
