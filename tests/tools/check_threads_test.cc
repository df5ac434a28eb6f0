// jet check tells the same report, text and JSON, whatever the number of
// threads it runs on: work done beside other work holds its findings and
// tells them in the order one thread finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jet/db/database.h"
#include "jet/format/long_value.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace {

using quelda_test::ShellQuote;

// Long values over many pages in two columns, and indexes of every kind.
const char* kLongValues = R"({"tables": [
  {"name": "Orders",
   "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Code", "type": "text", "size": 20, "sequence": true, "prefix": "ORD-"},
     {"name": "Customer", "type": "text", "size": 50},
     {"name": "Notes", "type": "memo", "length": [0, 6000], "null_fraction": 0.2},
     {"name": "Blob", "type": "ole", "length": [0, 9000], "null_fraction": 0.5}],
   "indexes": [
     {"name": "PrimaryKey", "columns": ["ID"], "primary": true},
     {"name": "Code", "columns": ["Code"], "unique": true},
     {"name": "Customer", "columns": [{"name": "Customer", "descending": true}]}],
   "generate": 1200, "seed": 11, "delete_fraction": 0.3, "rewrite_long_values": 0.3}]})";

// Overwrites the middle of every `step`th page from page 3 on: long-value
// pages, index pages and data pages damaged alike.
void Damage(const std::string& path, size_t page_size, size_t step) {
  std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
  for (size_t p = 3; (p + 1) * page_size <= bytes.size(); p += step)
    for (size_t i = page_size / 4; i < page_size / 4 + 64; ++i) bytes[p * page_size + i] ^= 0x5A;
  quelda_test::WriteFile(path, bytes);
}

// A row far down the table made to name the long value of column `column`
// of a row near its start: a value two rows use, whose rows lie in pages
// read apart. False when the table has no two such values.
bool ShareLongValue(const std::string& path, const std::string& table, const std::string& column) {
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return false;
  jet::TableDef t;
  for (const jet::CatalogEntry& e : db->catalog())
    if (e.name == table && !db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) return false;
  size_t c = 0;
  while (c < t.columns.size() && t.columns[c].name != column) ++c;
  if (c == t.columns.size()) return false;
  // File offsets of the 12-byte fields of values stored apart, in row order.
  std::vector<std::pair<uint32_t, size_t>> fields;
  db->ScanRows(t, [&](const jet::LiveRow& row) {
    jet::DecodedRow d;
    jet::PageBuf own;  // rows reached through an overflow pointer lie elsewhere
    jet::LvHeader h;
    if (!db->pager().Read(row.where.page, &own).ok() || own != row.page ||
        !jet::DecodeRow(db->format(), t, row.bytes, &d).ok() || !d.fields[c].present ||
        !jet::LvHeader::DecodeFrom(row.bytes.Sub(d.fields[c].offset, d.fields[c].size), &h).ok() ||
        h.kind == jet::kLvInline)
      return jet::Status::OK();
    fields.emplace_back(row.where.page,
                        size_t{row.where.page} * db->format().page_size +
                            static_cast<size_t>(row.bytes.data() - row.page->data()) +
                            d.fields[c].offset);
    return jet::Status::OK();
  });
  db.reset();
  if (fields.size() < 2 || fields.back().first < fields.front().first + 4) return false;
  std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(fields.front().second),
              jet::kLvHeaderSize,
              bytes.begin() + static_cast<std::ptrdiff_t>(fields.back().second));
  quelda_test::WriteFile(path, bytes);
  return true;
}

// jet check of path, text and JSON, with 1, 2 and 16 threads: the same
// output and exit status each time. Returns the text report.
std::string ExpectSameReportAtAnyThreadCount(const std::string& path) {
  std::string text;
  for (const char* mode : {"", "--json ", "--limit 3 "}) {
    std::string first;
    int first_status = -1;
    for (const char* threads : {"1", "2", "16"}) {
      std::string out;
      int status = quelda_test::RunCommand("JET_THREADS=" + std::string(threads) + " " +
                                               ShellQuote(quelda_test::BinDir() + "/jet") + " check " +
                                               mode + ShellQuote(path) + " 2>&1",
                                           &out);
      if (first_status < 0) {
        first = out;
        first_status = status;
        if (*mode == 0) text = out;
        continue;
      }
      EXPECT_EQ(status, first_status) << path << " " << mode << "with " << threads << " threads";
      EXPECT_TRUE(out == first) << path << " " << mode << "with " << threads
                                << " threads tells another report:\n"
                                << out << "\none thread:\n"
                                << first;
    }
  }
  return text;
}

TEST(CheckThreadsTest, FixturesTellTheSameReport) {
  for (const char* format : {"jet4", "ace14"}) {
    SCOPED_TRACE(format);
    const std::string dir = quelda_test::MakeTempDir();
    const std::string src =
        quelda_test::MakeFixture(dir, quelda_test::InFormat(format, kLongValues));
    ASSERT_FALSE(src.empty());
    ExpectSameReportAtAnyThreadCount(src);
    for (size_t step : {5u, 17u}) {
      const std::string damaged = dir + "/damaged-" + std::to_string(step) + ".db";
      quelda_test::CopyFile(src, damaged);
      Damage(damaged, 4096, step);
      ExpectSameReportAtAnyThreadCount(damaged);
    }
    // Rows far apart are checked on different threads: which of them
    // tells of the shared value is the one a single thread finds second.
    const std::string shared = dir + "/shared.db";
    quelda_test::CopyFile(src, shared);
    ASSERT_TRUE(ShareLongValue(shared, "Orders", "Notes"));
    EXPECT_NE(ExpectSameReportAtAnyThreadCount(shared).find(", which another value uses"),
              std::string::npos);
  }
}

TEST(CheckThreadsTest, CorpusTellsTheSameReport) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files = quelda_test::CorpusFiles();
  for (const std::string& rel : quelda_test::AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    ExpectSameReportAtAnyThreadCount(quelda_test::CorpusDir() + "/" + rel);
  }
}

}  // namespace
