// Every database of the corpus opens and reads as mdbtools reads it.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/info.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

TEST(ReaderCorpusTest, RowCountsMatchMdbCount) {
  SKIP_WITHOUT_CORPUS();
  if (RunCommand("command -v mdb-count >/dev/null") != 0) GTEST_SKIP() << "mdbtools not installed";
  for (const std::string& rel : CorpusFiles()) {
    std::string path = CorpusDir() + "/" + rel;
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << rel;
    jet::DbInfo info;
    ASSERT_TRUE(jet::GetInfo(*db, &info).ok()) << rel;
    for (const jet::TableInfo& t : info.tables) {
      std::string out;
      ASSERT_EQ(RunCommand("mdb-count " + ShellQuote(path) + " " + ShellQuote(t.name), &out), 0);
      // mdb-count reports the count the definition records.
      EXPECT_EQ(std::stoull(out), t.recorded_rows) << rel << " " << t.name;
    }
  }
}

}  // namespace
