// Compaction writes the same bytes whatever the number of threads it runs
// on: the reading ahead and the key prints on other threads change when
// work is done, never what is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/env/env.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace {

using quelda_test::CorpusDir;
using quelda_test::ReadFile;

// An aged table: rows deleted and long values rewritten leave the source
// out of order, more rows than one batch of reading ahead, long values of
// one page and of several, and indexes of every kind.
const char* kAged = R"({"tables": [
  {"name": "Orders",
   "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Code", "type": "text", "size": 20, "sequence": true, "prefix": "ORD-"},
     {"name": "Customer", "type": "text", "size": 50},
     {"name": "Placed", "type": "datetime"},
     {"name": "Notes", "type": "memo", "length": [0, 6000], "null_fraction": 0.2},
     {"name": "Blob", "type": "ole", "length": [0, 9000], "null_fraction": 0.5}],
   "indexes": [
     {"name": "PrimaryKey", "columns": ["ID"], "primary": true},
     {"name": "Code", "columns": ["Code"], "unique": true},
     {"name": "CustomerPlaced", "columns": ["Customer", {"name": "Placed", "descending": true}]}],
   "generate": 1500, "seed": 7, "delete_fraction": 0.3, "rewrite_long_values": 0.3},
  {"name": "Small",
   "columns": [{"name": "N", "type": "long", "sequence": true}],
   "indexes": [{"name": "N", "columns": ["N"]}],
   "generate": 3, "seed": 8}]})";

// More index entries than compaction keeps while it checks the trees (a
// megabyte, for a file this small): two trees are kept and carried over
// from what was kept, the third, alone beyond the room, is walked again;
// on threads, the three checked at once take the room as they come.
const char* kLargeIndexes = R"({"tables": [
  {"name": "Wide",
   "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Code", "type": "text", "size": 20, "sequence": true, "prefix": "W-"},
     {"name": "Customer", "type": "text", "size": 60, "length": [40, 60]}],
   "indexes": [
     {"name": "PrimaryKey", "columns": ["ID"], "primary": true},
     {"name": "Code", "columns": ["Code"], "unique": true},
     {"name": "Customer", "columns": ["Customer"]}],
   "generate": 40000, "seed": 3, "delete_fraction": 0.1}]})";

// Compacts src with 1, 2 and 16 threads; expects the same bytes each time.
// A source that does not compact on one thread is left alone when
// may_fail (how it fails is for other tests to judge).
void ExpectSameBytesAtAnyThreadCount(const std::string& src, const std::string& dir,
                                     bool may_fail = false) {
  std::vector<unsigned char> first;
  for (unsigned threads : {1u, 2u, 16u}) {
    jet::CompactOptions options;
    options.threads = threads;
    const std::string out = dir + "/out-" + std::to_string(threads);
    jet::Status s = jet::CompactDatabase(jet::Env::Default(), src, out, options);
    if (threads == 1 && may_fail && !s.ok()) return;
    ASSERT_TRUE(s.ok()) << src << " with " << threads << " threads: " << s.ToString();
    std::vector<unsigned char> bytes = ReadFile(out);
    if (threads == 1)
      first = std::move(bytes);
    else
      EXPECT_TRUE(bytes == first) << src << ": " << threads << " threads write other bytes";
  }
}

TEST(CompactThreadsTest, FixturesCompactToTheSameBytes) {
  for (const char* format : {"jet4", "ace14"}) {
    SCOPED_TRACE(format);
    const std::string dir = quelda_test::MakeTempDir();
    const std::string src = quelda_test::MakeFixture(dir, quelda_test::InFormat(format, kAged));
    ASSERT_FALSE(src.empty());
    ExpectSameBytesAtAnyThreadCount(src, dir);
  }
}

TEST(CompactThreadsTest, TreesBeyondTheRoomToKeepThemCompactToTheSameBytes) {
  for (const char* format : {"jet4", "ace14"}) {
    SCOPED_TRACE(format);
    const std::string dir = quelda_test::MakeTempDir();
    const std::string src =
        quelda_test::MakeFixture(dir, quelda_test::InFormat(format, kLargeIndexes));
    ASSERT_FALSE(src.empty());
    ExpectSameBytesAtAnyThreadCount(src, dir);
  }
}

// Damaged files too: what could not be saved is noted in the same order.
TEST(CompactThreadsTest, CorpusCompactsToTheSameBytes) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files = quelda_test::CorpusFiles();
  for (const std::string& rel : quelda_test::AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    const std::string dir = quelda_test::MakeTempDir();
    const std::string src = dir + "/" + jet::BaseName(rel);
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    ExpectSameBytesAtAnyThreadCount(src, dir, true);
  }
}

}  // namespace
