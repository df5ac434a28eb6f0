// Compacted files judged by the three readers of ../shared/oracle/peers.sh
// (mdbtools, mdb-reader and Jackcess, whose index walk must also pass on
// the output), for a handful of ACE and Jet 4 files chosen for what they
// hold; and files whose text indexes were destroyed, rebuilt from the rows
// with the keys Access gives them. Skipped, saying so, when ../shared/oracle
// or what it needs is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "jet/db/database.h"
#include "jet/format/index_page.h"
#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"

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

// Compacts src into dst and asks peers.sh whether `against` and dst hold
// the same database for all three readers.
void ExpectPeersSame(const std::string& against, const std::string& src, const std::string& dst) {
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " compact " + ShellQuote(src) +
                           " " + ShellQuote(dst) + " 2>&1",
                       &out),
            0)
      << out;
  int rc = RunCommand(ShellQuote(OracleDir() + "/peers.sh") + " " + ShellQuote(against) + " " +
                          ShellQuote(dst) + " 2>&1",
                      &out);
  if (rc == 2) GTEST_SKIP() << "peers.sh cannot run here: " << out;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("peers: same"), std::string::npos) << out;
}

class PeersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PeersTest, CompactedFileReadsTheSameToAllThreeReaders) {
  SKIP_WITHOUT_CORPUS();
  if (!fs::exists(OracleDir() + "/peers.sh"))
    GTEST_SKIP() << "no ../shared/oracle/peers.sh: the three-reader comparison is skipped";
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src", dst = dir + "/dst";
  quelda_test::CopyFile(quelda_test::CorpusDir() + "/" + GetParam(), src);
  ExpectPeersSame(src, src, dst);
}

// The pages of every index of a user table over a Text or Memo column.
std::vector<uint32_t> TextIndexPages(const std::string& path) {
  std::vector<uint32_t> pages;
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return pages;
  for (const jet::CatalogEntry& e : db->catalog()) {
    jet::TableDef t;
    if (!e.is_table() || e.name.rfind("MSys", 0) == 0 ||
        !db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok())
      continue;
    for (const jet::RealIndex& ix : t.real_indexes) {
      bool text = false;
      for (const jet::IndexColumn& ic : ix.columns)
        if (const jet::Column* c = t.ColumnByNumber(ic.number))
          text |= c->type == jet::kColText || c->type == jet::kColMemo;
      if (!text) continue;
      jet::IndexWalker w(db->pager(), ix.root);
      while (w.Next()) {
      }
      pages.insert(pages.end(), w.pages().begin(), w.pages().end());
    }
  }
  return pages;
}

// A dump (tests/oracle/oracle.h: a header line, then its lines indented)
// without what a repair adds: MSysCompactError's block, every line that
// names it, and the catalog's count of rows, one more for its row.
std::string WithoutCompactErrors(const std::string& dump) {
  std::string out, line;
  std::istringstream in(dump);
  bool skipping = false, catalog = false;
  while (std::getline(in, line)) {
    const bool header = line.rfind("  ", 0) != 0;
    const bool names = line.find("MSysCompactError") != std::string::npos;
    if (header) {
      skipping = names;
      catalog = line.rfind("table \"MSysObjects\"", 0) == 0;
    }
    if (skipping || names || (catalog && line.rfind("  rows ", 0) == 0)) continue;
    out += line + "\n";
  }
  return out;
}

// Every text index of a user table destroyed (its pages zeroed): rebuilt
// from the rows, each holds the very keys Access wrote, entry by entry, by
// Jackcess's walk against the original, and mdbtools and mdb-reader read
// the copy as the original but for the record of the repair.
class DestroyedTextIndexTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DestroyedTextIndexTest, IsRebuiltWithAccesssKeys) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  if (!fs::exists(OracleDir() + "/oracle.sh"))
    GTEST_SKIP() << "no ../shared/oracle/oracle.sh: Jackcess is not asked";
  const std::string original = quelda_test::CorpusDir() + "/" + GetParam();
  const std::vector<uint32_t> pages = TextIndexPages(original);
  if (pages.empty()) GTEST_SKIP() << GetParam() << " has no text index in a user table";
  const std::vector<std::string> encrypted = quelda_test::EncryptedCorpusFiles();
  if (std::find(encrypted.begin(), encrypted.end(), GetParam()) != encrypted.end())
    GTEST_SKIP() << "encrypted: its pages are not zeroed in the clear";
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src", dst = dir + "/dst";
  std::vector<unsigned char> bytes = quelda_test::ReadFile(original);
  const size_t page_size = GetParam().rfind("jet3/", 0) == 0 ? 2048 : 4096;
  for (uint32_t p : pages)
    std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(p * page_size), page_size, 0);
  quelda_test::WriteFile(src, bytes);
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " compact " + ShellQuote(src) +
                           " " + ShellQuote(dst) + " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("has been rebuilt"), std::string::npos) << out;
  const std::string jackcess = ShellQuote(OracleDir() + "/oracle.sh") + " check ";
  // The original against itself: what Access itself leaves (stale row
  // counts) is excused, as it is for the copy.
  int rc = RunCommand(jackcess + ShellQuote(original) + " " + ShellQuote(original) + " 2>/dev/null",
                      &out);
  if (rc == 2) GTEST_SKIP() << "Jackcess cannot run here: " << out;
  if (rc != 0) GTEST_SKIP() << "Jackcess's walk of the original itself fails: " << out.substr(0, 300);
  rc = RunCommand(jackcess + ShellQuote(dst) + " " + ShellQuote(original) + " 2>/dev/null", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find(" 0 problems"), std::string::npos) << out;
  const std::vector<quelda_test::ReaderFault> faults = quelda_test::KnownReaderFaults(original);
  const std::string a[] = {quelda_test::MdbtoolsDump(original), quelda_test::MdbReaderDump(original)};
  const std::string b[] = {quelda_test::MdbtoolsDump(dst), quelda_test::MdbReaderDump(dst)};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(quelda_test::DiffDumps(
                  WithoutCompactErrors(quelda_test::MaskReaderFaults(a[i], faults)),
                  WithoutCompactErrors(quelda_test::MaskReaderFaults(b[i], faults)),
                  "original", "rebuilt"),
              "")
        << (i ? "mdb-reader" : "mdbtools");
}

INSTANTIATE_TEST_SUITE_P(Corpus, PeersTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = fs::path(info.param).stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

std::vector<std::string> AllCorpusFiles() {
  std::vector<std::string> all = quelda_test::CorpusFiles();
  for (const std::string& f : quelda_test::AceCorpusFiles()) all.push_back(f);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DestroyedTextIndexTest, ::testing::ValuesIn(AllCorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(0, info.param.rfind('.'));
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DestroyedTextIndexTest);

}  // namespace
