// jet check tells the same report, text and JSON, whatever the number of
// threads it runs on: work done beside other work holds its findings and
// tells them in the order one thread finds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// jet check of path, text and JSON, with 1, 2 and 16 threads: the same
// output and exit status each time.
void ExpectSameReportAtAnyThreadCount(const std::string& path) {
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
        continue;
      }
      EXPECT_EQ(status, first_status) << path << " " << mode << "with " << threads << " threads";
      EXPECT_TRUE(out == first) << path << " " << mode << "with " << threads
                                << " threads tells another report:\n"
                                << out << "\none thread:\n"
                                << first;
    }
  }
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
