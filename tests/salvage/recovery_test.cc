// Recovery beyond repair: a lost header or catalog rebuilt from what the
// pages say, and deleted rows brought back on request. Outputs are judged
// by mdb-reader's and mdbtools' reading and by `jet check`.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/compact/recover_undelete.h"
#include "jet/db/database.h"
#include "jet/format/data_page.h"
#include "jet/format/header.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"
#include "tests/oracle/oracle.h"
#include "tests/salvage/salvage_case.h"
#include "tests/salvage/undelete_case.h"

namespace {

using quelda_test::MakeTempDir;
using quelda_test::ReadFile;
using quelda_test::WriteFile;
using Rows = std::map<std::string, std::vector<std::string>>;
using File = std::vector<unsigned char>;

std::string Q(const std::string& name) {
  return "\"" + name + "\"";
}

uint32_t PageSize(const File& f) {
  return f.size() > 0x14 && f[0x14] == 0 ? 2048 : 4096;
}

void Fill(File* f, uint32_t page, bool garbage, uint32_t seed) {
  const uint32_t ps = PageSize(*f);
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < ps; ++i) (*f)[size_t{page} * ps + i] = garbage ? rng() & 0xFF : 0;
}

jet::Status Compact(const std::string& src, const std::string& dst, bool undelete = false,
                    jet::CompactStats* stats = nullptr) {
  jet::CompactOptions o;
  o.undelete = undelete;
  return jet::CompactDatabase(jet::Env::Default(), src, dst, o, stats);
}

// The output is sound by `jet check` and both oracles read every table.
void ExpectSound(const std::string& path) {
  jet::CheckReport r;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), path, {}, &r).ok());
  EXPECT_TRUE(r.clean()) << path << ": "
                         << (r.problems.empty() ? "" : jet::FormatCheckItem(r.problems[0]));
  for (const std::string& dump :
       {quelda_test::MdbReaderDump(path), quelda_test::MdbtoolsDump(path)}) {
    EXPECT_EQ(dump.rfind("error:", 0), std::string::npos) << dump.substr(0, 300);
    EXPECT_EQ(dump.find("  unreadable"), std::string::npos) << path;
  }
}

// The definition pages of a database's tables, its catalog's data pages and
// where the rows of table Unlisted's catalog entry and permissions are.
struct Layout {
  std::map<std::string, uint32_t> tables;
  std::vector<uint32_t> catalog_data;
  std::vector<jet::RowPointer> unlisted_rows;
};

Layout LayoutOf(const std::string& path) {
  Layout l;
  std::unique_ptr<jet::Database> db;
  EXPECT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok());
  if (!db) return l;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (e.is_table()) l.tables[e.name] = static_cast<uint32_t>(e.id);
    if (e.name == "Unlisted") l.unlisted_rows.push_back(e.row);
  }
  EXPECT_TRUE(db->OwnedPages(db->catalog_def(), &l.catalog_data).ok());
  jet::TableDef aces;
  if (l.tables.count("Unlisted") && db->ReadTableDef(l.tables["MSysACEs"], &aces).ok())
    db->ScanRows(aces, [&](const jet::LiveRow& r) {
      jet::DecodedRow d;
      const jet::Column* object = aces.FindColumn("ObjectId");
      if (object && jet::DecodeRow(db->format(), aces, r.bytes, &d).ok() &&
          jet::FieldInt(r.bytes, d.fields[object - aces.columns.data()]) == l.tables["Unlisted"])
        l.unlisted_rows.push_back(r.where);
      return jet::Status::OK();
    });
  return l;
}

// ---------------------------------------------------------------------------
// Files that are not databases stay 3343, whatever page 0 holds.

struct NotADatabase {
  const char* what;
  File (*make)();
};

File RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  File f(n);
  for (unsigned char& b : f) b = rng() & 0xFF;
  return f;
}

const NotADatabase kNotDatabases[] = {
    {"a few random pages", [] { return RandomBytes(3 * 4096, 1); }},
    {"two megabytes of random bytes", [] { return RandomBytes(2 << 20, 2); }},
    {"text",
     [] {
       std::string s;
       while (s.size() < 100000) s += "the quick brown fox jumps over the lazy dog\n";
       return File(s.begin(), s.end());
     }},
    {"zeros with a header of garbage",
     [] {
       File f(64 * 4096, 0);
       Fill(&f, 0, true, 3);
       return f;
     }},
    {"the engine's page types, byte 1 and all, over random pages",
     [] {
       File f = RandomBytes(40 * 2048, 4);
       for (size_t p = 1; p < 40; ++p) {
         f[p * 2048] = 1 + p % 5;
         f[p * 2048 + 1] = 1;
       }
       return f;
     }},
};

TEST(NotADatabaseTest, StaysUnrecognized) {
  const std::string dir = MakeTempDir();
  for (const NotADatabase& c : kNotDatabases) {
    SCOPED_TRACE(c.what);
    const std::string src = dir + "/not.mdb", dst = dir + "/out.mdb";
    WriteFile(src, c.make());
    EXPECT_EQ(Compact(src, dst).code(), jet::kUnrecognized);
    EXPECT_TRUE(ReadFile(dst).empty());
    jet::CheckReport r;
    EXPECT_EQ(jet::CheckFile(jet::Env::Default(), src, {}, &r).code(), jet::kUnrecognized);
  }
}

// ---------------------------------------------------------------------------
// A lost header or catalog: a database jet create makes with a table of
// long values, a table with neither rows nor indexes (only its own usage
// map says it is in use), a dropped table (its definition marked 0x08 as
// Access leaves it, put back to 0x02 here so that only the free-page map
// tells), a table dropped as some writers drop one (its catalog row and
// permissions marked deleted, every other page left as it was) and a stale
// copy of a live definition at the end of the file.

constexpr char kTables[] = R"({"tables": [
  {"name": "Notes", "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Title", "type": "text", "size": 60},
     {"name": "Body", "type": "memo", "length": [0, 9000]}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
               {"name": "Title", "columns": ["Title"]}],
   "generate": 300, "seed": 5},
  {"name": "Empty", "columns": [{"name": "A", "type": "long"}, {"name": "B", "type": "text"}]},
  {"name": "Unlisted", "columns": [{"name": "Z", "type": "long"}], "generate": 20, "seed": 9},
  {"name": "Gone", "columns": [{"name": "X", "type": "long"}, {"name": "Y", "type": "memo"}],
   "indexes": [{"name": "X", "columns": ["X"]}], "generate": 80, "seed": 6, "dropped": true}]})";

struct LostFixture {
  std::string path;
  Layout layout;
  uint32_t dropped = 0;  // the dropped table's definition page
};

const LostFixture& Fixture() {
  static const LostFixture fx = [] {
    LostFixture x;
    x.path = quelda_test::MakeFixture(MakeTempDir(), kTables, "lost.mdb");
    x.layout = LayoutOf(x.path);
    File f = ReadFile(x.path);
    const uint32_t ps = PageSize(f), n = static_cast<uint32_t>(f.size() / ps);
    for (const jet::RowPointer& rp : x.layout.unlisted_rows)
      f[size_t{rp.page} * ps + jet::Format::Jet4().data_rows_off + 2 * rp.row + 1] |= 0xC0;
    for (uint32_t p = 3; p < n; ++p)
      if (f[size_t{p} * ps] == 0x08) {
        x.dropped = p;
        f[size_t{p} * ps] = 0x02;
        break;
      }
    const size_t notes = size_t{x.layout.tables["Notes"]} * ps;
    f.insert(f.end(), f.begin() + notes, f.begin() + notes + ps);
    WriteFile(x.path, f);
    return x;
  }();
  return fx;
}

struct LostCase {
  const char* what;
  bool header, catalog_def, catalog_rows;  // page 0, page 2, the catalog's data pages
  bool garbage;                            // filled with garbage, else zeroed
};

const LostCase kLostCases[] = {
    {"header zeroed", true, false, false, false},
    {"header garbage", true, false, false, true},
    {"catalog definition zeroed", false, true, false, false},
    {"catalog definition garbage", false, true, false, true},
    {"header and catalog definition", true, true, false, false},
    {"catalog rows zeroed", false, false, true, false},
    {"catalog rows garbage, header zeroed", true, false, true, true},
};

void PrintTo(const LostCase& c, std::ostream* os) {
  *os << c.what;
}

class LostTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostTest, EveryLiveTableComesBackWithItsRows) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const LostCase& c = GetParam();
  const LostFixture& fx = Fixture();
  ASSERT_FALSE(fx.path.empty());
  ASSERT_NE(fx.dropped, 0u);
  const std::string dir = MakeTempDir(), src = dir + "/src.mdb", dst = dir + "/dst.mdb";
  File f = ReadFile(fx.path);
  if (c.header) Fill(&f, 0, c.garbage, 7);
  if (c.catalog_def) Fill(&f, jet::kCatalogPage, c.garbage, 8);
  if (c.catalog_rows)
    for (uint32_t p : fx.layout.catalog_data) Fill(&f, p, c.garbage, p);
  WriteFile(src, f);

  jet::CheckReport damaged;
  if (c.header) {
    ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), src, {}, &damaged).ok());
    ASSERT_FALSE(damaged.problems.empty());
    EXPECT_EQ(damaged.problems[0].kind, jet::CheckKind::kHeader);
  }
  jet::CompactStats stats;
  ASSERT_TRUE(Compact(src, dst, false, &stats).ok());
  ExpectSound(dst);

  // Names: their own while the catalog's rows survive, else recovered ones
  // naming their pages; never the dropped table's or the stale copy's.
  auto name_of = [&](const std::string& table, int n) {
    return c.catalog_rows ? "Recovered table " + std::to_string(n) + " (page " +
                                std::to_string(fx.layout.tables.at(table)) + ")"
                          : table;
  };
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(fx.path));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dst));
  std::set<std::string> user;
  for (const auto& [table, rows] : after)
    if (table.rfind("\"MSys", 0) != 0) user.insert(table);
  EXPECT_EQ(user, (std::set<std::string>{Q(name_of("Notes", 1)), Q(name_of("Empty", 2))}));
  EXPECT_EQ(after[Q(name_of("Notes", 1))], before[Q("Notes")]);
  EXPECT_EQ(before[Q("Notes")].size(), 300u);
  for (const jet::SalvageNote& n : stats.salvage)
    EXPECT_EQ(n.description.find("page " + std::to_string(fx.dropped) + " "), std::string::npos)
        << n.description;
}

std::string LostName(const ::testing::TestParamInfo<LostCase>& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Fixture, LostTest, ::testing::ValuesIn(kLostCases), LostName);

// ---------------------------------------------------------------------------
// A header page that decodes but says what the pages are not: the format
// (version byte) of the other page size, or a page-encoding key where the
// pages are plain. The file is read as the pages say, and check says why.

struct Garbled {
  const char* file;
  const char* what;
  void (*edit)(File* f);
};

void SetVersion(File* f, uint8_t v) {
  (*f)[0x14] = v;
}

void SetKey(File* f) {
  const jet::Format& fmt = PageSize(*f) == 2048 ? jet::Format::Jet3() : jet::Format::Jet4();
  ASSERT_TRUE(jet::ToggleHeaderMask(fmt, f->data()).ok());
  jet::PutLE32(f->data() + 0x3E, 0x5EC2E7A1);
  ASSERT_TRUE(jet::ToggleHeaderMask(fmt, f->data()).ok());
}

const Garbled kGarbled[] = {
    {"jet4/testV2000.mdb", "Jet 4 called Jet 3", [](File* f) { SetVersion(f, 0); }},
    {"jet3/testV1997.mdb", "Jet 3 called Jet 4", [](File* f) { SetVersion(f, 1); }},
    {"jet4/queryTestV2003.mdb", "a key where the pages are plain", SetKey},
    {"jet3/queryTestV1997.mdb", "a Jet 3 key where the pages are plain", SetKey},
};

void PrintTo(const Garbled& g, std::ostream* os) {
  *os << g.file << ", " << g.what;
}

class GarbledHeaderTest : public ::testing::TestWithParam<Garbled> {};

TEST_P(GarbledHeaderTest, IsReadAsThePagesSay) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const Garbled& g = GetParam();
  const std::string original = quelda_test::CorpusDir() + "/" + g.file;
  const std::string dir = MakeTempDir(), src = dir + "/src.mdb", dst = dir + "/dst.mdb";
  File f = ReadFile(original);
  g.edit(&f);
  WriteFile(src, f);
  jet::CheckReport damaged;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), src, {}, &damaged).ok());
  ASSERT_FALSE(damaged.problems.empty());
  EXPECT_EQ(damaged.problems[0].kind, jet::CheckKind::kHeader) << damaged.problems[0].text;
  ASSERT_TRUE(Compact(src, dst).ok());
  ExpectSound(dst);
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(original));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dst));
  for (const auto& [table, rows] : before)
    if (table.rfind("\"MSys", 0) != 0) {
      EXPECT_EQ(after[table], rows) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GarbledHeaderTest, ::testing::ValuesIn(kGarbled),
                         [](const ::testing::TestParamInfo<Garbled>& info) {
                           std::string n = std::string(info.param.file) + "_" + info.param.what;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A page-encoded file whose page 0 lost its engine name but kept its key
// is read with that key and stays encoded; with page 0 zeroed the key is
// gone with it, and the file reads as no database (3343).
TEST(EncodedHeaderTest, KeepsTheKeyPageZeroStillHolds) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const LostFixture& fx = Fixture();
  const std::string dir = MakeTempDir(), encoded = dir + "/encoded.mdb";
  jet::CompactOptions on;
  on.protection.encoding = jet::ProtectionChange::Encoding::kOn;
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), fx.path, encoded, on).ok());
  File f = ReadFile(encoded);
  std::fill_n(f.begin() + 4, 15, 'X');  // "Standard Jet DB"
  WriteFile(dir + "/nameless.mdb", f);
  ASSERT_TRUE(Compact(dir + "/nameless.mdb", dir + "/out.mdb").ok());
  ExpectSound(dir + "/out.mdb");
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), dir + "/out.mdb", {}, &db).ok());
  EXPECT_NE(db->header().db_key, 0u);
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(fx.path));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dir + "/out.mdb"));
  EXPECT_EQ(after[Q("Notes")], before[Q("Notes")]);
  Fill(&f, 0, false, 0);
  WriteFile(dir + "/headless.mdb", f);
  EXPECT_EQ(Compact(dir + "/headless.mdb", dir + "/none.mdb").code(), jet::kUnrecognized);
}

// A catalog definition that reads but whose entry columns are not of their
// types (Name a Byte column: every name would read as one character) is a
// lost one: its rows are read through the standard definition.
TEST(CatalogColumnTypeTest, IsReadThroughTheStandardDefinition) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const LostFixture& fx = Fixture();
  const std::string dir = MakeTempDir(), src = dir + "/src.mdb", dst = dir + "/dst.mdb";
  File f = ReadFile(fx.path);
  jet::TableDef def;
  const uint32_t ps = PageSize(f);
  ASSERT_TRUE(jet::TableDef::DecodeFrom(jet::Format::Jet4(),
                                        File(f.begin() + 2 * ps, f.begin() + 3 * ps),
                                        jet::kCatalogPage, &def)
                  .ok());
  const jet::Column* name = def.FindColumn("Name");
  ASSERT_NE(name, nullptr);
  const size_t i = static_cast<size_t>(name - def.columns.data());
  f[2 * ps + def.columns_offset + i * jet::Format::Jet4().column_desc_size] = jet::kColByte;
  WriteFile(src, f);
  ASSERT_TRUE(Compact(src, dst).ok());
  ExpectSound(dst);
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(fx.path));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dst));
  EXPECT_EQ(after[Q("Notes")], before[Q("Notes")]);
  EXPECT_EQ(after.count(Q("Empty")), 1u);
}

// ---------------------------------------------------------------------------
// Deleted rows: jet create leaves them on their pages (their long values
// on pages that end up free), as a program that deletes rows does. The
// rows deleted are those of the same description written without ageing
// that the aged one lacks.

struct UndeleteFixture {
  const char* what;
  const char* table;
  const char* columns;  // JSON
  const char* indexes;  // JSON
};

const UndeleteFixture kUndeleteFixtures[] = {
    {"keyed, with long values", "Orders",
     R"([{"name": "ID", "type": "autonumber"}, {"name": "Note", "type": "memo",
         "length": [0, 6000]}, {"name": "Amount", "type": "currency"}])",
     R"([{"name": "PrimaryKey", "columns": ["ID"], "primary": true}])"},
    {"no index, nulls", "Log",
     R"([{"name": "When", "type": "datetime"}, {"name": "Who", "type": "text", "size": 40,
         "null_fraction": 0.3}, {"name": "Flag", "type": "boolean"}])",
     "[]"},
};

std::string Description(const UndeleteFixture& u, double deleted) {
  return std::string(R"({"tables": [{"name": ")") + u.table + R"(", "columns": )" + u.columns +
         R"(, "indexes": )" + u.indexes + R"(, "generate": 600, "seed": 11, "delete_fraction": )" +
         std::to_string(deleted) + "}]}";
}

std::vector<std::string> Minus(std::vector<std::string> a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::sort(a.begin(), a.end());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

void PrintTo(const UndeleteFixture& u, std::ostream* os) {
  *os << u.what;
}

class UndeleteFixtureTest : public ::testing::TestWithParam<UndeleteFixture> {};

TEST_P(UndeleteFixtureTest, BringsBackExactlyTheDeletedRows) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const UndeleteFixture& u = GetParam();
  const std::string dir = MakeTempDir();
  const std::string whole = quelda_test::MakeFixture(dir, Description(u, 0), "whole.mdb");
  const std::string aged = quelda_test::MakeFixture(dir, Description(u, 0.3), "aged.mdb");
  ASSERT_FALSE(whole.empty());
  ASSERT_FALSE(aged.empty());
  const std::string with = dir + "/with.mdb", without = dir + "/without.mdb";
  jet::CompactStats stats;
  ASSERT_TRUE(Compact(aged, with, true, &stats).ok());
  ASSERT_TRUE(Compact(aged, without).ok());
  ExpectSound(with);
  const std::string t = u.table, back = t + " (deleted rows)";
  Rows w = quelda_test::RowsByTable(quelda_test::MdbReaderDump(whole));
  Rows a = quelda_test::RowsByTable(quelda_test::MdbReaderDump(aged));
  Rows r = quelda_test::RowsByTable(quelda_test::MdbReaderDump(with));
  Rows n = quelda_test::RowsByTable(quelda_test::MdbReaderDump(without));
  std::vector<std::string> deleted = Minus(w[Q(t)], a[Q(t)]);
  ASSERT_GT(deleted.size(), 100u);
  EXPECT_EQ(r[Q(back)], deleted);
  EXPECT_EQ(r[Q(t)], a[Q(t)]);
  ASSERT_EQ(stats.undeleted.size(), 1u);
  EXPECT_EQ(stats.undeleted[0].table, back);
  EXPECT_EQ(stats.undeleted[0].rows, deleted.size());
  EXPECT_EQ(n.count(Q(back)), 0u);
  EXPECT_EQ(n[Q(t)], a[Q(t)]);
}

std::string UndeleteName(const ::testing::TestParamInfo<UndeleteFixture>& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Fixture, UndeleteFixtureTest, ::testing::ValuesIn(kUndeleteFixtures),
                         UndeleteName);

// The table of a table's deleted rows has a name of its own, within the 64
// characters Access allows, never cut inside a character.
TEST(UndeleteTest, NamesTheTableOfDeletedRows) {
  const std::string long_name(60, 'x'),
      accented = std::string(30, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
  struct Case {
    std::string source;
    std::set<std::string> taken;
    std::string want;
  } cases[] = {
      {"Orders", {}, "Orders (deleted rows)"},
      {"Orders", {"Orders (deleted rows)"}, "Orders (deleted rows 2)"},
      {long_name, {}, std::string(49, 'x') + " (deleted rows)"},
      {accented, {}, std::string(30, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9 (deleted rows)"},
      {std::string(47, 'a') + "\xc3\xa9\xc3\xa9",
       {},
       std::string(47, 'a') + "\xc3\xa9\xc3\xa9 (deleted rows)"},
      {std::string(48, 'a') + "\xc3\xa9\xc3\xa9",
       {},
       std::string(48, 'a') + "\xc3\xa9 (deleted rows)"},
  };
  for (const Case& c : cases) EXPECT_EQ(jet::compact::DeletedRowsName(c.source, c.taken), c.want);
}

// A deleted slot whose bytes a later row took over, or that no longer
// decode as a row of its table, stays deleted.
TEST(UndeleteTest, LeavesSlotsThatAreNoLongerWholeRows) {
  const std::string dir = MakeTempDir();
  const UndeleteFixture& u = kUndeleteFixtures[1];
  const std::string aged = quelda_test::MakeFixture(dir, Description(u, 0.3), "aged.mdb");
  ASSERT_FALSE(aged.empty());
  jet::CompactStats before;
  ASSERT_TRUE(Compact(aged, dir + "/a.mdb", true, &before).ok());
  ASSERT_EQ(before.undeleted.size(), 1u);
  // Where two deleted slots are followed by a live one, the first is made to
  // start where the live row starts: its bytes then take in the live row
  // (and the second's range is empty). Every other deleted slot gets a
  // column count no row of the table can have.
  File f = ReadFile(aged);
  const uint32_t ps = PageSize(f);
  const jet::Format& fmt = jet::Format::Jet4();
  size_t spoilt = 0, overlapping = 0;
  for (size_t p = 3; p < f.size() / ps; ++p) {
    jet::DataPage dp;
    uint8_t* page = f.data() + p * ps;
    if (!jet::DataPage::DecodeFrom(fmt, jet::Bytes(page, ps), p, &dp).ok() || dp.owner() < 3)
      continue;
    const uint16_t n = dp.row_count();
    std::vector<jet::RowSlot> slots(n);
    for (uint16_t i = 0; i < n; ++i) ASSERT_TRUE(dp.Row(i, &slots[i]).ok());
    auto deleted = [&](uint16_t i) {
      return i < n && slots[i].deleted() && !slots[i].bytes.empty();
    };
    std::vector<std::pair<size_t, uint16_t>> moves;  // slot words: (offset, new value)
    std::vector<size_t> counts;                      // column counts to spoil
    for (uint16_t i = 0; i < n; ++i) {
      if (!deleted(i)) continue;
      ++spoilt;
      if (deleted(i + 1) && i + 2 < n && !slots[i + 2].deleted()) {
        uint16_t start = static_cast<uint16_t>(slots[i + 2].bytes.data() - page);
        moves.push_back({fmt.data_rows_off + 2u * i, static_cast<uint16_t>(0xC000 | start)});
        ++overlapping;
        ++spoilt;
        ++i;
      } else {
        counts.push_back(static_cast<size_t>(slots[i].bytes.data() - page));
      }
    }
    for (const auto& [at, v] : moves) jet::PutLE16(page + at, v);
    for (size_t at : counts) page[at] = 0xFF;
  }
  EXPECT_GT(overlapping, 0u);
  ASSERT_EQ(spoilt, before.undeleted[0].rows);
  WriteFile(dir + "/spoilt.mdb", f);
  jet::CompactStats after;
  ASSERT_TRUE(Compact(dir + "/spoilt.mdb", dir + "/b.mdb", true, &after).ok());
  EXPECT_TRUE(after.undeleted.empty());
}

// ---------------------------------------------------------------------------
// Corpus files, compacted, then a third of each user table's rows deleted
// by marking their slots deleted (as Jackcess deletes: the bytes stay),
// in every format (ACE's calculated columns among them): at least 90% of
// the deleted rows come back identical with --undelete, none without.

const char* const kUndeleteCorpus[] = {
    "jet3/testIndexCodesV1997.mdb", "jet3/testV1997.mdb",          "jet4/compIndexTestV2000.mdb",
    "jet4/testV2000.mdb",           "bloated/bloated-v2000-a.mdb", "ace/calcFieldTestV2010.accdb",
    "ace/compIndexTestV2010.accdb",
};

class UndeleteCorpusTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UndeleteCorpusTest, BringsBackNineTenthsOfTheDeletedRows) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  quelda_test::UndeleteResult r = quelda_test::RunUndeleteCase(
      quelda_test::CorpusDir() + "/" + GetParam(), quelda_test::Deleter::kSlots, 1, MakeTempDir());
  ASSERT_EQ(r.error, "");
  ASSERT_GT(r.deleted, 0u);
  EXPECT_TRUE(r.clean);
  EXPECT_GE(r.back * 10, r.deleted * 9)
      << r.back << " of " << r.deleted << " deleted rows came back";
  EXPECT_EQ(r.without, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, UndeleteCorpusTest, ::testing::ValuesIn(kUndeleteCorpus),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
