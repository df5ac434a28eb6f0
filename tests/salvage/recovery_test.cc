// Recovery beyond repair: a lost header or catalog rebuilt from what the
// pages say, and deleted rows brought back on request. Outputs are judged
// by mdb-reader's and mdbtools' reading and by `jet check`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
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
using quelda_test::RunCommand;
using quelda_test::ShellQuote;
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
// Names after a lost catalog: a database jet create makes as Access leaves
// one it has opened (its navigation pane's list of objects), with a saved
// query, a relationship its tables do not enforce, a form, a report, a
// macro and a module, every data page of MSysObjects zeroed. With the
// list, everything comes back under its own name; without it, the tables
// the query and the relationship name by their columns do, the query and
// the third table under made-up names, and the forms and the like, which
// nothing else names, not at all.

constexpr char kAccessObjects[] = R"({"tables": [
  {"name": "Asset Items", "columns": [
     {"name": "ID", "type": "autonumber"}, {"name": "Item", "type": "text", "size": 80},
     {"name": "Category", "type": "long"}, {"name": "Acquired", "type": "datetime"}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
   "generate": 120, "seed": 3},
  {"name": "Categories", "columns": [
     {"name": "CategoryID", "type": "autonumber"}, {"name": "Category", "type": "text"}],
   "indexes": [{"name": "PrimaryKey", "columns": ["CategoryID"], "primary": true}],
   "generate": 8, "seed": 4},
  {"name": "Contacts", "columns": [
     {"name": "ID", "type": "autonumber"}, {"name": "Name", "type": "text"},
     {"name": "Notes", "type": "memo", "length": [0, 3000]}],
   "generate": 30, "seed": 5}],
 "queries": [{"name": "Asset List", "table": "Asset Items", "columns": ["ID", "Item"]}],
 "relationships": [{"table": "Asset Items", "columns": ["Category"],
                    "referenced_table": "Categories", "referenced_columns": ["CategoryID"]}],
 "objects": [{"name": "Asset Details", "type": "form"},
             {"name": "Assets by Category", "type": "report"},
             {"name": "AutoExec", "type": "macro"}, {"name": "Utilities", "type": "module"}]})";

using Objects = std::set<std::pair<int16_t, std::string>>;  // (MSysObjects.Type, name)

// The user's objects a catalog names: tables (not MSys ones), queries,
// forms, reports, macros and modules, each with the name of its container.
Objects UserObjects(const std::string& path) {
  Objects out;
  std::unique_ptr<jet::Database> db;
  EXPECT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << path;
  if (!db) return out;
  std::map<int32_t, std::string> containers;
  for (const jet::CatalogEntry& e : db->catalog())
    if (e.type == 3) containers[e.id] = e.name;
  for (const jet::CatalogEntry& e : db->catalog()) {
    const bool table = e.type == 1 && e.name.rfind("MSys", 0) != 0;
    const bool access = e.type == -32768 || e.type == -32764 || e.type == -32766 ||
                        e.type == -32761;  // forms, reports, macros, modules
    if (table || e.type == 5 || access)
      out.insert(
          {e.type, (containers.count(e.parent_id) ? containers[e.parent_id] : "?") + "/" + e.name});
  }
  return out;
}

// The lines of a block of an oracle's dump ("mdb-queries", say).
std::vector<std::string> Block(const std::string& dump, const std::string& header) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("  ", 0) != 0) {
      inside = line == header;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The name a rebuilt catalog makes up for the nth table that nothing names,
// at page.
std::string MadeUpName(int n, uint32_t page) {
  return "Recovered table " + std::to_string(n) + " (page " + std::to_string(page) + ")";
}

// The database with every data page of its catalog zeroed.
File WithoutCatalogRows(const std::string& path) {
  File f = ReadFile(path);
  for (uint32_t p : LayoutOf(path).catalog_data) Fill(&f, p, false, 0);
  return f;
}

struct NamesCase {
  const char* format;
  bool pane;
};

void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.format << (c.pane ? " with" : " without") << " a navigation pane";
}

class NamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(NamesTest, ComeBackFromWhereTheFileStillKeepsThem) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const NamesCase& c = GetParam();
  const std::string dir = MakeTempDir();
  const std::string original = quelda_test::MakeFixture(
      dir,
      quelda_test::InFormat(c.format, kAccessObjects, c.pane ? "\"navigation_pane\": true" : ""),
      "original.mdb");
  ASSERT_FALSE(original.empty());
  const std::string src = dir + "/src.mdb", dst = dir + "/dst.mdb";
  WriteFile(src, WithoutCatalogRows(original));
  jet::CompactStats stats;
  ASSERT_TRUE(Compact(src, dst, false, &stats).ok());
  ExpectSound(dst);

  const std::string contacts = MadeUpName(1, LayoutOf(original).tables.at("Contacts"));
  Objects want = UserObjects(original);
  if (!c.pane)
    want = {{1, "Tables/Asset Items"},
            {1, "Tables/Categories"},
            {1, "Tables/" + contacts},
            {5, "Tables/Recovered query 1"}};
  EXPECT_EQ(UserObjects(dst), want);
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(original));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dst));
  for (const char* t : {"Asset Items", "Categories"}) EXPECT_EQ(after[Q(t)], before[Q(t)]) << t;
  EXPECT_EQ(after[Q(c.pane ? "Contacts" : contacts)], before[Q("Contacts")]);
  if (c.pane) {
    EXPECT_EQ(Block(quelda_test::MdbtoolsDump(dst), "mdb-queries"),
              Block(quelda_test::MdbtoolsDump(original), "mdb-queries"));
  }
  // Each name says where it came from: without the list, Asset Items by
  // the query (both tables have a column Category, the relationship's),
  // Categories by the relationship (only it has CategoryID).
  std::map<std::string, std::string> source;
  for (const jet::SalvageNote& n : stats.salvage) source[n.table] += n.description;
  const char* pane = "the name MSysNavPaneObjectIDs gives it";
  EXPECT_NE(source["Asset Items"].find(c.pane ? pane : "the name MSysQueries"), std::string::npos)
      << source["Asset Items"];
  EXPECT_NE(source["Categories"].find(c.pane ? pane : "the name MSysRelationships (by the columns"),
            std::string::npos)
      << source["Categories"];
  if (c.pane) {
    EXPECT_NE(source["MSysObjects"].find("the navigation pane lists this form (object id "),
              std::string::npos);
  }
}

const NamesCase kNamesCases[] = {
    {"jet4", true}, {"ace12", true}, {"ace14", true}, {"jet4", false}, {"ace14", false},
};

INSTANTIATE_TEST_SUITE_P(Fixture, NamesTest, ::testing::ValuesIn(kNamesCases),
                         [](const ::testing::TestParamInfo<NamesCase>& info) {
                           return std::string(info.param.format) +
                                  (info.param.pane ? "_pane" : "_no_pane");
                         });

// Replaces the UTF-16 text from by to (as long) on the data pages of the
// table whose definition is at page owner.
void ReplaceText(File* f, uint32_t owner, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  const uint32_t ps = PageSize(*f);
  auto utf16 = [](const std::string& s) {
    File b;
    for (char ch : s) {
      b.push_back(static_cast<unsigned char>(ch));
      b.push_back(0);
    }
    return b;
  };
  const File a = utf16(from), b = utf16(to);
  size_t replaced = 0;
  for (size_t p = 3; p < f->size() / ps; ++p) {
    unsigned char* page = f->data() + p * ps;
    if (page[0] != 0x01 || jet::GetLE32(page + 4) != owner) continue;
    auto it = std::search(page, page + ps, a.begin(), a.end());
    if (it != page + ps) {
      std::copy(b.begin(), b.end(), it);
      ++replaced;
    }
  }
  EXPECT_EQ(replaced, 1u) << from;
}

// A navigation pane that names a table otherwise than the relationships do
// (its name is used, with a note saying so), gives a table the name of a
// query (the query then takes another: the catalog's names are unique
// whatever their case), and a name Access would not take (the table keeps
// a made-up one).
TEST(NamesTest, DisagreeingClashingAndInvalidNames) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string dir = MakeTempDir();
  const std::string original = quelda_test::MakeFixture(
      dir, quelda_test::InFormat("ace14", kAccessObjects, "\"navigation_pane\": true"),
      "original.accdb");
  ASSERT_FALSE(original.empty());
  const Layout layout = LayoutOf(original);
  File f = WithoutCatalogRows(original);
  const uint32_t pane = layout.tables.at("MSysNavPaneObjectIDs");
  ReplaceText(&f, pane, "Categories", "ASSET LIST");
  ReplaceText(&f, pane, "Contacts", "Cont.cts");
  const std::string src = dir + "/src.accdb", dst = dir + "/dst.accdb";
  WriteFile(src, f);
  jet::CompactStats stats;
  ASSERT_TRUE(Compact(src, dst, false, &stats).ok());
  ExpectSound(dst);
  const Objects got = UserObjects(dst);
  EXPECT_TRUE(got.count({1, "Tables/ASSET LIST"}));
  EXPECT_TRUE(got.count({5, "Tables/Asset List (2)"}));
  EXPECT_TRUE(got.count({1, "Tables/" + MadeUpName(1, layout.tables.at("Contacts"))}));
  Rows before = quelda_test::RowsByTable(quelda_test::MdbReaderDump(original));
  Rows after = quelda_test::RowsByTable(quelda_test::MdbReaderDump(dst));
  EXPECT_EQ(after[Q("ASSET LIST")], before[Q("Categories")]);
  std::string notes;
  for (const jet::SalvageNote& n : stats.salvage) notes += n.table + ": " + n.description + "\n";
  EXPECT_NE(notes.find("ASSET LIST: MSysRelationships (by the columns it names) names the table "
                       "at page " +
                       std::to_string(layout.tables.at("Categories")) +
                       " Categories, but MSysNavPaneObjectIDs names it ASSET LIST, the name it "
                       "keeps"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("under a name Access does not allow"), std::string::npos) << notes;
}

// ---------------------------------------------------------------------------
// Every corpus file of Access 2007 and later (the ACE ones, and the Jet 4
// ones it opened, which keep its navigation pane's list), every data page of
// its catalog zeroed: the copy checks clean, reads as the original in the
// three readers of peers.sh but for what a lost catalog takes with it
// (lost_catalog_peers.py says what), and every table, query, form, report,
// macro and module of the user (not MSys or ~ ones) is back under its own
// name, but where the file names it nowhere (kUnnamed says why). Each file
// prints how many came back named, and from which source.

struct Unnamed {
  const char* file;    // its file name, or a prefix of it
  const char* object;  // the object whose name does not come back
  const char* why;
};

const Unnamed kUnnamed[] = {
    {"bigIndexTestV2007.accdb", "Table1",
     "its navigation pane lists the pages of an older layout of the file (it lists itself "
     "under page 43, lying at 62), and nothing else names Table1"},
    {"bloated-", "EventLog",
     "written by a third-party library after Access: the navigation pane does not list it and "
     "no relationship or query names it"},
};

// What the three readers' judgement leaves out of a file, and why: some of
// its readers (a PEERS_SKIP), all of it ("all"), or nothing but it is known
// to fail ("fails": the test then wants it to).
struct PeersSkip {
  const char* file;
  const char* skip;
  const char* why;
};

const PeersSkip kPeersSkips[] = {
    {"calcFieldTestV2010.accdb", "all",
     "mdbtools and mdb-reader misread its calculated Memo column AllNames, whose stored form "
     "any compaction changes (KnownReaderFaults), and Jackcess reads a calculated column only "
     "through its result type, a property lost with the catalog"},
    {"unsupportedFieldsTestV2007.accdb", "jackcess-check",
     "Jackcess cannot walk the index over the column type it does not know, in the file's own "
     "compaction too"},
    {"reader-V2016-withdeletedcol.accdb", "fails",
     "its navigation pane is out of date: it gives the name Table1 to page 96, the copy "
     "~TMPCLP236321 Access left while changing Table1's design, and does not list the Table1 "
     "at page 140, which comes back under a made-up name: Table1 holds the wrong rows"},
};

template <typename T>
const T* ForFile(const T* table, size_t n, const std::string& file,
                 const std::string& object = "") {
  for (size_t i = 0; i < n; ++i) {
    const std::string f = table[i].file;
    bool match = file == f || (f.back() == '-' && file.rfind(f, 0) == 0);
    if constexpr (std::is_same_v<T, Unnamed>) match = match && object == table[i].object;
    if (match) return &table[i];
  }
  return nullptr;
}

// Where the name of a user object came from, by the notes of the repair.
std::string SourceOf(const std::vector<jet::SalvageNote>& notes, const std::string& name) {
  for (const jet::SalvageNote& n : notes) {
    const std::string& d = n.description;
    const bool about = n.table == name || d.find("the catalog entry of " + name + " was lost") == 0;
    if (!about) continue;
    if (d.find("MSysNavPaneObjectIDs gives it") != std::string::npos ||
        d.find("the navigation pane lists this") != std::string::npos)
      return "navigation pane";
    if (d.find("MSysRelationships (by the relationship's index)") != std::string::npos)
      return "relationship's index";
    if (d.find("MSysRelationships (by the columns") != std::string::npos)
      return "relationship's columns";
    if (d.find("the name MSysQueries") != std::string::npos) return "queries";
  }
  return "?";
}

bool HasNavigationPane(const std::string& path) {
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return false;
  for (const jet::CatalogEntry& e : db->catalog())
    if (e.is_table() && e.name == "MSysNavPaneObjectIDs") return true;
  return false;
}

struct CorpusShard {
  const char* folder;
  int shard, shards;
};

void PrintTo(const CorpusShard& c, std::ostream* os) {
  *os << c.folder << " " << c.shard + 1 << "/" << c.shards;
}

class LostCatalogCorpusTest : public ::testing::TestWithParam<CorpusShard> {};

TEST_P(LostCatalogCorpusTest, EveryObjectComesBackUnderItsOwnName) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const std::string oracle = quelda_test::SourceDir() + "/../shared/oracle";
  if (!std::filesystem::exists(oracle + "/peers.sh"))
    GTEST_SKIP() << "no ../shared/oracle/peers.sh: the three readers' judgement is skipped";
  const CorpusShard& c = GetParam();
  std::vector<std::string> files;
  for (const auto& e :
       std::filesystem::directory_iterator(quelda_test::CorpusDir() + "/" + c.folder))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  const std::string script = quelda_test::SourceDir() + "/tests/salvage/lost_catalog_peers.py";
  const std::string dir = MakeTempDir();
  int index = -1;
  for (const std::string& name : files) {
    if (++index % c.shards != c.shard) continue;
    const std::string original = quelda_test::CorpusDir() + "/" + c.folder + "/" + name;
    std::unique_ptr<jet::Database> db;
    if (!jet::Database::Open(jet::Env::Default(), original, {}, &db).ok()) continue;  // encrypted
    const bool ace = db->format().ace();
    db.reset();
    const bool pane = HasNavigationPane(original);
    if (!ace && !pane) continue;  // not a file Access 2007 or later opened
    SCOPED_TRACE(name);
    const std::string src = dir + "/src_" + name, dst = dir + "/dst_" + name;
    WriteFile(src, WithoutCatalogRows(original));
    jet::CompactStats stats;
    ASSERT_TRUE(Compact(src, dst, false, &stats).ok());
    jet::CheckReport check;
    ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), dst, {}, &check).ok());
    EXPECT_TRUE(check.clean()) << (check.problems.empty()
                                       ? ""
                                       : jet::FormatCheckItem(check.problems[0]));

    const PeersSkip* skip = ForFile(kPeersSkips, std::size(kPeersSkips), name);
    const std::string how = skip ? skip->skip : "";
    if (how != "all") {
      std::string out;
      const bool skips = !how.empty() && how != "fails";
      const int rc = RunCommand((skips ? "PEERS_SKIP=" + how + " " : "") + "python3 " +
                                    ShellQuote(script) + " " + ShellQuote(oracle) + " " +
                                    ShellQuote(original) + " " + ShellQuote(dst) + " 2>&1",
                                &out);
      if (rc == 2) GTEST_SKIP() << "the readers cannot run here: " << out;
      EXPECT_EQ(rc, how == "fails" ? 1 : 0) << out;
    }

    // The user's objects, by name.
    const Objects before = UserObjects(original), after = UserObjects(dst);
    std::map<std::string, int> sources;
    std::vector<std::string> unnamed;
    size_t users = 0;
    for (const auto& [type, path] : before) {
      const std::string object = path.substr(path.find('/') + 1);
      if (object.rfind("~", 0) == 0) continue;  // Access's temporary objects
      ++users;
      if (after.count({type, path})) {
        ++sources[SourceOf(stats.salvage, object)];
        continue;
      }
      unnamed.push_back(object);
      const Unnamed* known = ForFile(kUnnamed, std::size(kUnnamed), name, object);
      if (!pane && ace) continue;  // an ACE file no later Access opened: nothing lists its objects
      EXPECT_TRUE(known) << object << " does not come back under its name";
    }
    std::string line = name + ": " + std::to_string(users - unnamed.size()) + " of " +
                       std::to_string(users) + " user objects named" +
                       (pane ? "" : " (no navigation pane)");
    for (const auto& [source, n] : sources) line += ", " + std::to_string(n) + " by " + source;
    for (const std::string& u : unnamed) line += "; not " + u;
    std::cout << "[ names    ] " << line << std::endl;
    std::filesystem::remove(src);
    std::filesystem::remove(dst);
  }
}

const CorpusShard kCorpusShards[] = {
    {"ace", 0, 3}, {"ace", 1, 3}, {"ace", 2, 3}, {"jet4", 0, 2}, {"jet4", 1, 2}, {"bloated", 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Corpus, LostCatalogCorpusTest, ::testing::ValuesIn(kCorpusShards),
                         [](const ::testing::TestParamInfo<CorpusShard>& info) {
                           return std::string(info.param.folder) + "_" +
                                  std::to_string(info.param.shard + 1);
                         });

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
