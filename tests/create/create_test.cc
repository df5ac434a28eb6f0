// jet create through the engine: every description of descriptions.h makes
// a file of its format the engine's own check finds clean, holding the rows
// asked for; the same description makes the same bytes; errors leave
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "jet/check/check.h"
#include "jet/create/create.h"
#include "jet/db/database.h"
#include "tests/common/fault_env.h"
#include "tests/common/test_util.h"
#include "tests/create/descriptions.h"
#include "tests/create/fixture.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::DescribedCase;
using quelda_test::kCreateCases;

// Keeps the database open after the scan, so that a test can go on to read its catalog, header and
// table definitions.
struct Opened {
  std::unique_ptr<jet::Database> db;
  // Sum over the tables whose names do not begin with "MSys"; the map below holds the system
  // tables as well.
  uint64_t user_rows = 0;
  std::map<std::string, uint32_t> rows;  // per table, as scanned
};

Opened Open(const std::string& path) {
  Opened o;
  jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &o.db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  if (!s.ok()) return o;
  for (const jet::CatalogEntry& e : o.db->catalog()) {
    // Containers and other entries that are not tables have no rows to scan, and so get no key in
    // the map.
    if (!e.is_table()) continue;
    jet::TableDef t;
    EXPECT_TRUE(o.db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) << e.name;
    uint32_t n = 0;
    EXPECT_TRUE(o.db->ScanRows(t,
                               [&](const jet::LiveRow&) {
                                 ++n;
                                 return jet::Status::OK();
                               })
                    .ok());
    // The count stored in the table definition must agree with the rows a scan really delivers.
    // EXPECT lets the remaining tables be scanned after a mismatch.
    EXPECT_EQ(n, t.row_count) << "row count recorded for " << e.name;
    // An empty table is entered with 0, which lets a caller tell it from a table that is not in
    // the catalog at all.
    o.rows[e.name] = n;
    if (e.name.rfind("MSys", 0) != 0) o.user_rows += n;
  }
  return o;
}

class CreateCaseTest : public ::testing::TestWithParam<DescribedCase> {};

TEST_P(CreateCaseTest, CleanHoldsTheRowsAndIsDeterministic) {
  const DescribedCase& c = GetParam();
  const std::string dir = quelda_test::MakeTempDir();
  // The same description is built twice under two names. The byte comparison at the end of the
  // test then fails if anything that differs between runs, such as a time or the file's name, gets
  // into the contents.
  std::string a = quelda_test::MakeFixture(dir, c.json, "a.db");
  std::string b = quelda_test::MakeFixture(dir, c.json, "b.db");
  ASSERT_FALSE(a.empty());
  Opened o = Open(a);
  ASSERT_TRUE(o.db);
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckDatabase(*o.db, {}, &report).ok());
  // Notes fail the test just as problems do: a new file should give the check nothing to remark
  // on. ADD_FAILURE does not stop the test, so all items are printed.
  for (const jet::CheckItem& i : report.problems) ADD_FAILURE() << jet::FormatCheckItem(i);
  for (const jet::CheckItem& i : report.notes) ADD_FAILURE() << "note: " << jet::FormatCheckItem(i);
  // kUncounted marks a description that gives no expected total; its rows are then held only to
  // the recorded counts compared in Open.
  if (c.user_rows != quelda_test::kUncounted) {
    EXPECT_EQ(o.user_rows, c.user_rows);
  }
  // The catalog of a new database: containers, MSysDb, four engine tables,
  // and in an ACE file the complex columns' table and nine templates.
  std::vector<std::string> names = {"Tables",      "Databases",  "Relationships",
                                    "MSysDb",      "MSysObjects", "MSysACEs",
                                    "MSysQueries", "MSysRelationships"};
  if (c.ace) {
    names.push_back("MSysComplexColumns");
    for (const char* t : {"UnsignedByte", "Short", "Long", "IEEESingle", "IEEEDouble", "GUID",
                          "Decimal", "Text", "Attachment"})
      names.push_back(std::string("MSysComplexType_") + t);
  }
  // Asked for, Access's list of objects (with Access's containers).
  if (c.json.find(R"("navigation_pane": true)") != std::string::npos)
    for (const char* n : {"MSysNavPaneObjectIDs", "Forms", "Reports", "Scripts", "Modules"})
      names.push_back(n);
  // Counting the system tables catches an extra one, which the search by name further down would
  // miss. Jet 4 expects 4; an ACE file adds 1 + 9 and so expects 14; the navigation pane adds one
  // more to either.
  size_t system = 0;
  for (const jet::CatalogEntry& e : o.db->catalog())
    system += e.name.rfind("MSys", 0) == 0 && e.is_table();
  // MSysDb has the prefix but is left out of the expected number, because the catalog does not
  // list it as a table. It is still looked for by name below.
  EXPECT_EQ(system, static_cast<size_t>(std::count_if(names.begin(), names.end(), [](auto& n) {
              return n.rfind("MSys", 0) == 0 && n != "MSysDb";
            })));
  // Here the kind of entry does not matter, so containers and tables are found alike. With the
  // equal count above, this means that the system tables are the expected ones and no others.
  for (const std::string& n : names) {
    bool found = false;
    for (const jet::CatalogEntry& e : o.db->catalog()) found = found || e.name == n;
    EXPECT_TRUE(found) << n;
  }
  EXPECT_EQ(o.db->format().ace(), c.ace);
  // Compared last, when the first file is already known to be sound; a difference here is about
  // determinism alone.
  EXPECT_EQ(quelda_test::ReadFile(a), quelda_test::ReadFile(b));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, CreateCaseTest,
                         ::testing::ValuesIn(quelda_test::AllCreateCases()),
                         [](const auto& info) { return info.param.name; });

// Page 0 and every column descriptor say the format and sort order the
// description names.
TEST(CreateTest, FormatsAndSortOrdersAsDescribed) {
  // The members text is what InFormat adds to the description beside the format: empty for the
  // format's default sort order, or kLegacy to ask for the older one.
  struct Want {
    const char* format;
    const char* members;
    int engine;
    uint8_t version_byte, sort_version;
  };
  // The version byte is not the engine number: engines 4, 12, 14 and 16 are stored as 1, 2, 3 and
  // 5. Sort version 1 is expected only for ACE 14 and 16 without kLegacy; asking for the legacy
  // order brings it back to 0 and leaves the version byte alone.
  const Want cases[] = {
      {"jet4", "", 4, 1, 0},  {"ace12", "", 12, 2, 0}, {"ace14", "", 14, 3, 1},
      {"ace14", quelda_test::kLegacy, 14, 3, 0},        {"ace16", "", 16, 5, 1},
      {"ace16", quelda_test::kLegacy, 16, 5, 0},
  };
  // Column B is a number on purpose: the sort version is expected in the descriptor of every
  // column, not just in those that hold text.
  const std::string table = R"({"tables": [{"name": "T", "columns": [
      {"name": "A", "type": "text"}, {"name": "B", "type": "long"}],
      "indexes": [{"name": "A", "columns": ["A"]}], "rows": [["x", 1]]}]})";
  for (const Want& w : cases) {
    const std::string dir = quelda_test::MakeTempDir();
    std::string p = quelda_test::MakeFixture(dir, quelda_test::InFormat(w.format, table, w.members));
    Opened o = Open(p);
    ASSERT_TRUE(o.db) << w.format;
    const jet::Header& h = o.db->header();
    EXPECT_EQ(h.EngineVersion(), w.engine) << w.format;
    EXPECT_EQ(h.version_byte, w.version_byte) << w.format;
    EXPECT_EQ(h.sort_version, w.sort_version) << w.format << " " << w.members;
    // The system tables are walked too, so their columns must carry the same sort version as the
    // user's table and page 0.
    for (const jet::CatalogEntry& e : o.db->catalog()) {
      if (!e.is_table()) continue;
      jet::TableDef t;
      ASSERT_TRUE(o.db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok());
      for (const jet::Column& c : t.columns)
        EXPECT_EQ(c.sort_version, w.sort_version) << w.format << " " << e.name << "." << c.name;
    }
  }
}

// Every key of the General orders is known, whatever its characters: none
// is counted as one Access may write otherwise.
TEST(CreateTest, NoKeyOfAGeneralOrderIsCountedUnknown) {
  const std::string dir = quelda_test::MakeTempDir();
  // The flag says whether a case should report any inexact keys at all; the exact number is not
  // compared.
  struct Counted {
    std::string json;
    bool inexact;
  };
  const Counted cases[] = {
      {quelda_test::InFormat("ace14", kCreateCases[4].json), false},
      {quelda_test::InFormat("ace14", kCreateCases[4].json, quelda_test::kLegacy), false},
      {kCreateCases[4].json, false},
      {quelda_test::InFormat("ace14", quelda_test::kAceCases[1].json), false},
  };
  for (const Counted& c : cases) {
    jet::Description d;
    ASSERT_TRUE(jet::ParseDescription(c.json, &d).ok());
    jet::CreateStats stats;
    ASSERT_TRUE(jet::CreateDatabase(jet::Env::Default(), d, dir + "/c.db", &stats).ok());
    EXPECT_EQ(stats.inexact_keys > 0, c.inexact) << c.json.substr(0, 80);
    // Each case writes to the same path, and CreateDatabase refuses a file that exists, so the
    // path has to be free again before the next one.
    fs::remove(dir + "/c.db");
  }
}

// Calls the parser and CreateDatabase directly, because the checks need the CreateStats of the run
// to compare with what a scan of the file finds.
TEST(CreateTest, AgeingLeavesDeletedRowsFreePagesAndNoTraceOfTheDroppedTable) {
  const std::string dir = quelda_test::MakeTempDir();
  jet::Description d;
  ASSERT_TRUE(jet::ParseDescription(kCreateCases[4].json, &d).ok());
  jet::CreateStats stats;
  ASSERT_TRUE(jet::CreateDatabase(jet::Env::Default(), d, dir + "/aged.mdb", &stats).ok());
  Opened o = Open(dir + "/aged.mdb");
  ASSERT_TRUE(o.db);
  // Uses count() and not [], which would insert a zero and make a dropped table look like an empty
  // one.
  EXPECT_EQ(o.rows.count("Scratch"), 0u);
  EXPECT_EQ(o.rows["Empty"], 0u);
  // About 40% of 1500 rows deleted.
  EXPECT_GT(stats.deleted_rows, 500u);
  // 40% of 1500 is 600; the two strict bounds accept 501 to 699.
  EXPECT_LT(stats.deleted_rows, 700u);
  // Ties the statistics to the file: with 600 deletions reported, the scan must find exactly 900
  // rows. This takes all reported deletions to be from Orders.
  EXPECT_EQ(o.rows["Orders"], 1500u - stats.deleted_rows);
  // More than a quarter of the pages must be free. The division rounds down, so of 103 pages at
  // least 26 are needed.
  EXPECT_GT(stats.free_pages, stats.pages / 4);
}

TEST(CreateTest, ListedValuesReadBack) {
  const std::string dir = quelda_test::MakeTempDir();
  std::string p = quelda_test::MakeFixture(dir, kCreateCases[1].json);
  Opened o = Open(p);
  ASSERT_TRUE(o.db);
  const jet::CatalogEntry* e = nullptr;
  for (const jet::CatalogEntry& x : o.db->catalog())
    if (x.name == "AllTypes") e = &x;
  ASSERT_TRUE(e);
  jet::TableDef t;
  ASSERT_TRUE(o.db->ReadTableDef(static_cast<uint32_t>(e->id), &t).ok());
  EXPECT_EQ(t.autonumber, 10u);  // the highest number given
  std::vector<std::pair<int64_t, std::string>> got;
  ASSERT_TRUE(o.db->ScanRows(t,
                             [&](const jet::LiveRow& r) {
                               jet::DecodedRow d;
                               // The callback itself returns a Status, so a row that fails to
                               // decode leaves here and is not added half read.
                               JET_RETURN_IF_ERROR(jet::DecodeRow(o.db->format(), t, r.bytes, &d));
                               int64_t id = 0, lng = 0;
                               std::string name;
                               // Columns are picked by name, so the test does not depend on the
                               // order in which the definition lists them.
                               for (size_t i = 0; i < t.columns.size(); ++i) {
                                 if (t.columns[i].name == "ID")
                                   id = jet::FieldInt(r.bytes, d.fields[i]);
                                 if (t.columns[i].name == "Lng")
                                   lng = jet::FieldInt(r.bytes, d.fields[i]);
                                 if (t.columns[i].name == "Name")
                                   name = jet::FieldText(o.db->format(), r.bytes, d.fields[i]);
                               }
                               // Packs two checks into one number: the ID times 1000, plus 1 if
                               // Lng is 123456. ID 1 with that value gives 1001; ID 2 without it
                               // gives 2000.
                               got.push_back({id * 1000 + (lng == 123456), name});
                               return jet::Status::OK();
                             })
                  .ok());
  // The rows are not sorted before the comparison, so the scan must also deliver them in this
  // order.
  std::vector<std::pair<int64_t, std::string>> want = {
      {1001, "Émile Zola"}, {2000, ""}, {3000, "only a name"}, {10000, "UPPER lower"}};
  EXPECT_EQ(got, want);
}

TEST(CreateTest, ErrorsLeaveNothingBehind) {
  const std::string dir = quelda_test::MakeTempDir();
  // One refused description, with the code and a piece of the message it must give. The message is
  // searched for that piece, so its other wording can change freely.
  struct Bad {
    const char* json;
    int code;
    const char* text;  // part of the message
  };
  // Several cases sit just past a limit: 256 for a byte, four characters in a text of size 3, and
  // 9223372036854775808, one above the largest 64-bit integer. Query 't' clashes with table 'T',
  // so names are compared without regard to case. In the syntax error, positions count from 1 with
  // the indent included, which puts the stray brace at column 12.
  const Bad cases[] = {
      {R"({"tables": [)", 3001, "line 1"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}], "colour": 1}]})",
       3001, "unknown member 'colour'"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "decimal"}]}]})", 3001,
       "unknown type"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "byte"}], "rows": [[256]]}]})",
       3001, "from 0 to 255"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}],
          "indexes": [{"name": "U", "columns": ["A"], "unique": true}], "rows": [[1], [2], [1]]}]})",
       jet::kDuplicateKey, "index 'U'"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "text", "size": 5}],
          "indexes": [{"name": "P", "columns": ["A"], "primary": true}], "rows": [["x"], [null]]}]})",
       jet::kNullInKey, "index 'P'"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "text", "size": 3}],
          "rows": [["four"]]}]})",
       3001, "longer than"},
      {"{\"tables\": [\n  {\"name\": }\n]}", 3001, "line 2, column 12: syntax error"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long", "type": "text"}]}]})",
       3001, "member 'type' is given twice"},
      {R"({"format": "ace15", "tables": []})", 3001, "'format' is"},
      {R"({"format": "jet4", "sort_order": "general", "tables": []})", 3001, "General legacy only"},
      {R"({"format": "ace14", "sort_order": "binary", "tables": []})", 3001, "'sort_order' is"},
      {R"({"format": "ace14", "tables": [{"name": "T", "columns": [{"name": "A", "type": "bigint"}]}]})",
       3001, "needs format \"ace16\""},
      {R"({"format": "ace16", "tables": [{"name": "T", "columns": [{"name": "A", "type": "bigint"}],
          "rows": [[9223372036854775808]]}]})",
       3001, "not an integer from -9223372036854775808"},
      // Access's objects: what they name must be there, their names free.
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}]}],
          "queries": [{"name": "t", "table": "T", "columns": ["A"]}]})",
       3001, "a table or query has the name 't'"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}]}],
          "queries": [{"name": "Q", "table": "T", "columns": ["B"]}]})",
       3001, "table 'T' has no column 'B'"},
      {R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}]}],
          "relationships": [{"table": "T", "columns": ["A"], "referenced_table": "U",
                             "referenced_columns": ["A"]}]})",
       3001, "no table 'U'"},
      {R"({"tables": [], "objects": [{"name": "F", "type": "page"}]})", 3001, "'type' is"},
  };
  for (const Bad& b : cases) {
    jet::Description d;
    jet::Status s = jet::ParseDescription(b.json, &d);
    // Either step may refuse the description; creation is tried only if parsing succeeds, and the
    // status that remains is the one judged.
    if (s.ok()) s = jet::CreateDatabase(jet::Env::Default(), d, dir + "/out.mdb");
    EXPECT_EQ(s.code(), b.code) << b.json << " -> " << s.ToString();
    EXPECT_NE(s.message().find(b.text), std::string::npos) << s.message();
    // An empty directory rules out a partial output and a leftover temporary file alike, and gives
    // the next case a clean start.
    EXPECT_TRUE(fs::is_empty(dir)) << b.json;
  }
  // An existing file is never replaced.
  quelda_test::WriteFile(dir + "/out.mdb", {1, 2, 3});
  jet::Description d;
  ASSERT_TRUE(jet::ParseDescription(kCreateCases[0].json, &d).ok());
  EXPECT_EQ(jet::CreateDatabase(jet::Env::Default(), d, dir + "/out.mdb").code(),
            jet::kAlreadyExists);
  EXPECT_EQ(quelda_test::ReadFile(dir + "/out.mdb"), (std::vector<unsigned char>{1, 2, 3}));
  // The one entry is the file written above, so the refused attempt left no temporary file beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(CreateTest, AFailingDiskLeavesNothingBehind) {
  const std::string dir = quelda_test::MakeTempDir();
  jet::Description d;
  ASSERT_TRUE(jet::ParseDescription(kCreateCases[2].json, &d).ok());
  // A first run without faults counts the writes, so that the failures below can be placed by
  // position. This relies on the same description causing the same number of writes each time.
  quelda_test::FaultEnv count;
  ASSERT_TRUE(jet::CreateDatabase(&count, d, dir + "/counted.mdb").ok());
  fs::remove(dir + "/counted.mdb");
  const int writes = count.writes;
  // Positions count from 0: with 40 writes, the runs fail at 0, 1, 20 and 39, that is at the
  // start, in the middle and at the last write.
  for (int at : {0, 1, writes / 2, writes - 1}) {
    // A new FaultEnv for each run, so that its count of writes starts afresh and the position
    // means the same each time.
    quelda_test::FaultEnv env;
    env.fail_write_at = at;
    EXPECT_EQ(jet::CreateDatabase(&env, d, dir + "/out.mdb").code(), jet::kDiskFull) << at;
    EXPECT_TRUE(fs::is_empty(dir)) << "after a failure at write " << at;
  }
  // The steps other than writes fail here, each in an environment of its own so that one fault
  // cannot hide the other. Both must come back as kDiskFull.
  quelda_test::FaultEnv sync, publish;
  sync.fail_sync = true;
  publish.fail_publish = true;
  EXPECT_EQ(jet::CreateDatabase(&sync, d, dir + "/out.mdb").code(), jet::kDiskFull);
  // Uses the same path as the call before it: an out.mdb left by the failed sync would turn this
  // result into kAlreadyExists.
  EXPECT_EQ(jet::CreateDatabase(&publish, d, dir + "/out.mdb").code(), jet::kDiskFull);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
