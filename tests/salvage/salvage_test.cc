// Damaged copies of corpus files compact into a sound database holding
// every row the damage did not touch (tests/salvage/salvage_case.h says
// what is checked). A small table of cases, one ctest test each; the full
// run over every file, kind and seed is bench/salvage.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/keys/index_key.h"

#include "tests/common/test_util.h"
#include "tests/create/fixture.h"
#include "tests/oracle/oracle.h"
#include "tests/salvage/salvage_case.h"

namespace quelda_test {
void PrintTo(DamageKind kind, std::ostream* os) {
  *os << DamageName(kind);
}
}  // namespace quelda_test

namespace {

using quelda_test::DamageKind;

// The check of the file at path finds no problem (each one found fails).
void ExpectChecksClean(const std::string& path) {
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), path, {}, &report).ok()) << path;
  for (const jet::CheckItem& item : report.problems) ADD_FAILURE() << jet::FormatCheckItem(item);
}

struct Case {
  const char* file;
  DamageKind kind;
  uint32_t seed;
};

// Each kind once or twice, over both formats; seeds 2 and 3 aim at user
// tables, odd seeds fill pages with garbage, even ones zero them.
const Case kCases[] = {
    {"jet4/test2V2003.mdb", DamageKind::kDataPage, 2},
    {"jet3/test2V1997.mdb", DamageKind::kDataPage, 3},
    {"jet4/overflowTestV2000.mdb", DamageKind::kLongValuePage, 2},
    {"jet3/testV1997.mdb", DamageKind::kIndexLeaf, 3},
    {"jet4/compIndexTestV2000.mdb", DamageKind::kIndexNode, 1},
    {"jet4/bigIndexTestV2000.mdb", DamageKind::kTableDef, 2},
    {"jet3/testV1997.mdb", DamageKind::kTableDefMore, 1},
    {"jet4/adox_jet4.mdb", DamageKind::kUsageMap, 1},
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogDef, 2},
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogData, 1},
    {"jet3/overflowTestV1997.mdb", DamageKind::kCatalogMap, 2},
    {"jet4/indexTestV2000.mdb", DamageKind::kTruncation, 1},
    {"jet4/bigIndexTestV2000.mdb", DamageKind::kRowOffset, 2},
    {"jet3/overflowTestV1997.mdb", DamageKind::kRowLength, 3},
    {"jet4/test2V2003.mdb", DamageKind::kLongValueBroken, 1},
    {"jet3/test2V1997.mdb", DamageKind::kLongValueLoop, 2},
    {"jet4/delTestV2003.mdb", DamageKind::kHeaderFields, 3},
    {"jet3/delTestV1997.mdb", DamageKind::kHeaderFields, 4},
    // Faults these found in compaction, since put right: a dangling
    // navigation-pane id naming the new MSysCompactError; the catalog's own
    // entry lost with its page; cut MSysObjects.LvProp blocks that mdbtools
    // misreads (blank table names, endless warnings); index entries kept
    // for a row whose bytes moved.
    {"jet4/reader-password-V2003_no-password.mdb", DamageKind::kIndexLeaf, 1},
    {"jet3/indexTestV1997.mdb", DamageKind::kCatalogData, 2},
    {"jet3/indexTestV1997.mdb", DamageKind::kLongValuePage, 1},
    {"jet3/testV1997.mdb", DamageKind::kLongValueBroken, 1},
    {"jet4/queryTestV2003.mdb", DamageKind::kRowLength, 1},
    // Rows with line breaks in their values, and a catalog entry stored as
    // an overflow row whose target page is the one damaged.
    {"jet3/queryTestV1997.mdb", DamageKind::kDataPage, 3},
    {"jet3/testIndexCodesV1997.mdb", DamageKind::kCatalogData, 1},
    // A leaf entry's key byte changed while the tree still reads, and a row
    // whose start moved: the keys no longer match the rows, so the indexes
    // are rebuilt from the rows.
    {"jet3/compIndexTestV1997.mdb", DamageKind::kIndexEntry, 1},
    {"jet4/fixedTextTestV2000.mdb", DamageKind::kIndexEntry, 2},
    {"jet4/DateTestDatabase.mdb", DamageKind::kRowLength, 1},
    // ACE files. What their complex columns need when damage takes part of
    // them: a template whose definition is lost, made anew from a table of
    // its values; a table of values whose definition is lost, made anew
    // empty from its template; a catalog that lost an owner's entry, whose
    // MSysComplexColumns row goes with it; an attachment whose file data is
    // damaged, dropped; a link whose definition was cut off, kept under an
    // id of its own; a calculated value out of form, dropped; a text index
    // in the General order of Access 2010+ rebuilt from its rows.
    {"ace/linkerTestV2007.accdb", DamageKind::kTableDef, 1},
    {"ace/testV2010.accdb", DamageKind::kTableDef, 2},
    {"ace/complexDataTestV2010.accdb", DamageKind::kCatalogData, 1},
    {"ace/extDateTestV2019.accdb", DamageKind::kLongValuePage, 1},
    {"ace/odbcLinkerTestV2007.accdb", DamageKind::kTruncation, 1},
    {"ace/calcFieldTestV2010.accdb", DamageKind::kRowLength, 2},
    {"ace/testIndexPropertiesV2010.accdb", DamageKind::kIndexEntry, 1},
    {"ace/complexDataTestV2007.accdb", DamageKind::kDataPage, 1},
    {"bloated/bloated-v2016-c.accdb", DamageKind::kIndexLeaf, 2},
    // The file cut before MSysResources' table of values and before the row
    // of MSysComplexColumns naming it: the complex column Data keeps its
    // numbers as a Long column.
    {"ace/indexTestV2007.accdb", DamageKind::kTruncation, 1},
    // Faults found by fuzzing compaction, since put right: ids rewritten in
    // the source's layout, where ParentId over Id took each rewrite twice
    // (entries then named pages past the end); an index no key can be
    // formed for, which cost every row of its table; a catalog whose
    // entries cannot be carried over, written as a hollow file or with
    // stale ids.
    {"jet3/testV1997.mdb", DamageKind::kIdColumnsOverlap, 1},
    {"jet4/delTestV2000.mdb", DamageKind::kIdColumnsOverlap, 2},
    {"jet4/delTestV2003.mdb", DamageKind::kUnkeyableIndex, 9},
    {"jet3/queryTestV1997.mdb", DamageKind::kUnkeyableIndex, 2},
    {"jet4/indexTestV2000.mdb", DamageKind::kCatalogColumnType, 1},
    {"jet3/delTestV1997.mdb", DamageKind::kCatalogColumnType, 2},
    // Found fuzzing ACE compaction: the catalog's own entry given a link's
    // Type, or one of no kind, still named page 2 beside the entry written
    // again for the catalog.
    {"ace/delTestV2007.accdb", DamageKind::kCatalogSelfType, 1},
    {"jet4/delTestV2000.mdb", DamageKind::kCatalogSelfType, 2},
    // Found fuzzing ACE compaction: a catalog column marked as calculated
    // (Id, ParentId, DateCreate), after which every value of it was dropped
    // as out of form: the ids, and with them every table; the dates, while
    // the entries compaction adds (MSysCompactError's) kept theirs, out of
    // form in the copy.
    {"ace/delTestV2007.accdb", DamageKind::kCatalogColumnCalculated, 3},
    {"ace/testV2010.accdb", DamageKind::kCatalogColumnCalculated, 1},
    {"ace/testV2010.accdb", DamageKind::kCatalogColumnCalculated, 2},
    // A calculated Memo whose long value is lost is dropped whole (its
    // value begins with the length of its data).
    {"ace/calcFieldTestV2010.accdb", DamageKind::kLongValuePage, 6},
    // Found fuzzing ACE compaction: a calculated value whose length
    // disagrees with its data becomes null wherever it is stored; one in a
    // long value, inline or in an LVAL row, was copied as it was.
    {"ace/calcFieldTestV2010.accdb", DamageKind::kCalculatedLength, 0},
    {"ace/calcFieldTestV2010.accdb", DamageKind::kCalculatedLength, 1},
    {"ace/calcFieldTestV2010.accdb", DamageKind::kCalculatedLength, 2},
    // A lost header is written anew from what the pages say; a lost catalog
    // definition is replaced by the standard one; with every catalog row
    // gone the live definitions come back under recovered names, the stale
    // copies of Table2's definition in testV2000 and the engine's own
    // tables' rows with them, queries and relationships from their tables.
    {"jet4/testV2000.mdb", DamageKind::kHeaderPage, 1},
    {"jet3/testV1997.mdb", DamageKind::kHeaderPage, 2},
    {"jet4/queryTestV2003.mdb", DamageKind::kCatalogDef, 1},
    {"jet4/testV2000.mdb", DamageKind::kCatalogAllData, 2},
    {"jet3/indexTestV1997.mdb", DamageKind::kCatalogAllData, 1},
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogAllData, 2},
    // The page of the system tables' usage maps lost: MSysACEs, read by its
    // pages' owner, still tells the table the writer dropped.
    {"bloated/bloated-v2000-a.mdb", DamageKind::kCatalogMap, 1},
    // ACE: the version byte and sort-order version come from the columns;
    // with the catalog's rows gone, MSysComplexColumns is told by its
    // columns and its rows name the tables of complex values and templates.
    {"ace/testV2007.accdb", DamageKind::kHeaderPage, 2},
    {"ace/queryTestV2010.accdb", DamageKind::kCatalogDef, 2},
    {"ace/complexDataTestV2010.accdb", DamageKind::kCatalogAllData, 2},
    // Found fuzzing compaction: a data page of the catalog claimed by
    // another table, whose rows the scan of the catalog's pages turns away
    // while its index still names them. Those rows were copied with ids
    // the plan never gave (entries naming page 16777215), or beside the
    // entries given back to their tables (two entries for one definition).
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogPageOwner, 2},
    {"ace/queryTestV2010.accdb", DamageKind::kCatalogPageOwner, 2},
    // Found fuzzing ACE compaction: a complex value beyond its table's
    // counter of complex values (the counter lowered, or the value raised)
    // was copied with the counter as it was, which would give the value
    // out again; the counter is raised to cover it.
    {"ace/complexDataTestV2010.accdb", DamageKind::kComplexCounter, 1},
    {"ace/complexDataTestV2010.accdb", DamageKind::kComplexCounter, 2},
    // Found fuzzing ACE compaction: MSysComplexColumns' entry with a link's
    // Type. The table was still copied (its entry keeps a definition), but
    // the reading that settles complex columns took only tables' entries,
    // saw no rows and wrote each row again: two rows with one complex id.
    {"ace/complexDataTestV2010.accdb", DamageKind::kComplexColumnsEntryType, 1},
    // Found sweeping the damage kinds: a row whose start moved gives a Date/
    // Time Extended value out of form, which the copy holds as null, while
    // its indexes were rebuilt (or would be carried over) with the key of
    // the value as the source row held it.
    {"ace/extDateTestV2019.accdb", DamageKind::kRowLength, 58},
    // Found sweeping the damage kinds: a row whose start moved counts 22
    // columns of a table of 7, and its Date/Time values, which the
    // definition stores among the variable columns, read 4 bytes long.
    // Copied as it was, mdb-reader could not read the table; the row is
    // now written again in form and the short value made null.
    {"ace/extDateTestV2019.accdb", DamageKind::kRowLength, 52},
    // Found sweeping the damage kinds: MSysComplexColumns' map of pages
    // lost (page 19 zeroed). Its rows, copied from the pages found by
    // their owner, went unseen by the reading that settles complex
    // columns, which wrote each row again: two rows with one complex id.
    {"ace/delTestV2010.accdb", DamageKind::kUsageMap, 12},
    // Found fuzzing compaction: rows two of which share a key of a unique
    // index (a user table's primary key, the catalog's ParentIdName), the
    // tree damaged or no longer matching them, rebuilt from the rows into a
    // unique index holding the key twice. Every row is kept; the index is
    // written as not unique. In MSysComplexColumns, a row repeating the
    // complex id of one that describes its column is left out, and the
    // column it belonged to settled as one that lost its row.
    {"jet3/testIndexCodesV1997.mdb", DamageKind::kUniqueKeyRepeated, 2},
    {"jet4/indexTestV2003.mdb", DamageKind::kUniqueKeyRepeated, 3},
    {"ace/complexDataTestV2010.accdb", DamageKind::kUniqueKeyRepeated, 1},
    // Found fuzzing compaction: a data page of a table claimed by another
    // (its owner damaged) is turned away by the scan of the table's pages,
    // yet its primary key's walk still copied the rows on it. For
    // MSysComplexColumns the settling of complex columns, which sees the
    // rows the scan takes, wrote them again: two rows with one complex id.
    {"jet4/test2V2003.mdb", DamageKind::kDataPageOwner, 2},
    {"ace/complexDataTestV2010.accdb", DamageKind::kDataPageOwner, 29},
    // Found fuzzing compaction: a later catalog entry of a link naming the
    // lost definition of a table: the table's own entry, planned first,
    // was kept as the link's, under an object id (a table entry naming
    // page 0x80000010).
    {"jet3/queryTestV1997.mdb", DamageKind::kLinkToLostDefinition, 1},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.file << ", " << quelda_test::DamageName(c.kind) << ", seed " << c.seed;
}

// Faults in compaction these cases show today (run them with
// --gtest_also_run_disabled_tests); each is a damage recipe on a corpus file.
const Case kKnownFaults[] = {
    // The row's start moved two bytes down: its column count now reads 4
    // of 7 while its variable-offset table still has entries for later
    // columns. The engine reads columns past the count as null and copies
    // the row as it is; mdb-reader reads Expression from those entries, as
    // a long value on page 128, and cannot read MSysQueries.
    {"jet3/queryTestV1997.mdb", DamageKind::kRowLength, 2},
};

class SalvageTest : public ::testing::TestWithParam<Case> {};

TEST_P(SalvageTest, CompactsKeepingEveryUntouchedRow) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const Case& c = GetParam();
  quelda_test::Original o = quelda_test::LoadOriginal(quelda_test::CorpusDir() + "/" + c.file);
  quelda_test::CaseResult r = quelda_test::RunCase(o, c.kind, c.seed, quelda_test::MakeTempDir());
  ASSERT_TRUE(r.damage.applicable) << c.file << " has nothing to damage of this kind";
  std::cout << r.damage.what << ": " << r.outcome << ", " << r.counts.kept << "/"
            << r.counts.undamaged << " untouched rows kept, " << r.counts.identical << "+"
            << r.counts.changed << " of " << r.counts.damaged << " damaged rows recovered\n";
  for (const std::string& f : r.failures) ADD_FAILURE() << r.damage.what << ": " << f;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.file) + "_" + quelda_test::DamageName(info.param.kind) +
                  "_" + std::to_string(info.param.seed);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SalvageTest, ::testing::ValuesIn(kCases), CaseName);
// Without the corpus: every kind on a database jet create makes (an
// indexed table with long memos, most stored as chains, and deleted rows;
// a second table with a multi-page index is not needed for the kinds it
// lacks, which are skipped). The memos have an index of their own: a damaged
// long value, or a changed entry, in an index over a Memo column was
// carried over stale, since such keys went unverified.
constexpr char kFixture[] = R"({"tables": [
  {"name": "Notes", "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Title", "type": "text", "size": 60},
     {"name": "Body", "type": "memo", "length": [0, 9000]},
     {"name": "Amount", "type": "currency"}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
               {"name": "Title", "columns": ["Title"]}, {"name": "Body", "columns": ["Body"]}],
   "generate": 400, "seed": 3, "delete_fraction": 0.2, "rewrite_long_values": 0.3}]})";

class FixtureSalvageTest : public ::testing::TestWithParam<DamageKind> {};

TEST_P(FixtureSalvageTest, CompactsKeepingEveryUntouchedRow) {
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  static const std::string made =
      quelda_test::MakeFixture(quelda_test::MakeTempDir(), kFixture, "notes.mdb");
  ASSERT_FALSE(made.empty());
  quelda_test::Original o = quelda_test::LoadOriginal(made);
  for (uint32_t seed : {2u, 3u}) {
    quelda_test::CaseResult r =
        quelda_test::RunCase(o, GetParam(), seed, quelda_test::MakeTempDir());
    if (!r.damage.applicable) GTEST_SKIP() << "the fixture has nothing of this kind";
    std::cout << r.damage.what << ": " << r.outcome << ", " << r.counts.kept << "/"
              << r.counts.undamaged << " untouched rows kept\n";
    for (const std::string& f : r.failures) ADD_FAILURE() << r.damage.what << ": " << f;
  }
}

std::vector<DamageKind> FixtureKinds() {
  std::vector<DamageKind> v;
  for (DamageKind k : quelda_test::AllDamageKinds()) v.push_back(k);
  return v;
}

std::string KindName(const ::testing::TestParamInfo<DamageKind>& info) {
  std::string n = quelda_test::DamageName(info.param);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Fixture, FixtureSalvageTest, ::testing::ValuesIn(FixtureKinds()),
                         KindName);

// Found by fuzzing compaction: a row whose value no longer matches its
// index entry, in an index where another row's key cannot be computed
// exactly (then a character the sort-order tables lacked; here an empty
// Binary value, whose key Jet's own files never show). That one key left
// the whole index unverified, so the stale entry was carried over; now only
// that row's entry goes unverified, as in the check, and the index is
// rebuilt; with no row changed, the index is carried over. The rows of
// inexact keys are told apart by a bit set over their new places, or by
// their sorted list when few lie far apart: two such rows around another
// on a page, and two on pages far from each other among many.
TEST(SalvageIndexTest, AnInexactKeyDoesNotHideAStaleEntry) {
  struct Case {
    const char* what;
    int rows;       // rows 1 .. rows, of which row 4 goes stale
    int near, far;  // the inexact ones
    size_t pad;     // characters added to each name, spreading the rows over pages
  };
  for (const Case& c : {Case{"two on a page", 4, 1, 3, 0}, Case{"two far apart", 60, 2, 57, 200}}) {
    SCOPED_TRACE(c.what);
    std::string rows;
    for (int i = 1; i <= c.rows; ++i) {
      std::string name = i == 4 ? "delta" : "name" + std::to_string(i);
      name += std::string(c.pad, 'x');
      const char* tag = i == c.near || i == c.far ? "\"\"" : "null";
      rows += (i > 1 ? ", [" : "[") + std::to_string(i) + ", \"" + name + "\", " + tag + "]";
    }
    const std::string dir = quelda_test::MakeTempDir();
    const std::string db = quelda_test::MakeFixture(dir, R"({"tables": [
      {"name": "Names", "columns": [{"name": "ID", "type": "long"},
         {"name": "Name", "type": "text", "size": 255}, {"name": "Tag", "type": "binary"}],
       "indexes": [{"name": "Name", "columns": ["Name", "Tag"]}],
       "rows": [)" + rows + "]}]}");
    ASSERT_FALSE(db.empty());
    for (bool stale : {false, true}) {
      if (stale) {
        // "delta" becomes "deltb" in its row, as stored (UCS-2 or compressed).
        std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
        int changed = 0;
        for (const std::string& text : {std::string("d\0e\0l\0t\0a", 9), std::string("delta")}) {
          auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
          if (at == bytes.end() || changed) continue;
          *(at + static_cast<ptrdiff_t>(text.size()) - 1) = 'b';
          ++changed;
        }
        ASSERT_EQ(changed, 1);
        quelda_test::WriteFile(db, bytes);
      }
      const std::string out = dir + (stale ? "/stale.mdb" : "/out.mdb");
      jet::CompactStats stats;
      ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), db, out, {}, &stats).ok());
      bool rebuilt = false;
      for (const jet::SalvageNote& n : stats.salvage)
        rebuilt = rebuilt || n.description.find("index Name was damaged") != std::string::npos;
      EXPECT_EQ(rebuilt, stale);
      ExpectChecksClean(out);
    }
  }
}

// A unique index (here also the primary key) over rows two of which share
// a key: the definition says unique while the tree, sound and in order,
// holds the key twice. The check names the repeated key; a compaction,
// plain or converting, keeps every row and writes the index as neither
// unique nor the primary key, saying so.
TEST(SalvageIndexTest, RowsRepeatingAUniqueKeyAreKeptInAnIndexNoLongerUnique) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string db = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "Codes", "columns": [{"name": "ID", "type": "long"},
       {"name": "Code", "type": "text", "size": 10}],
     "indexes": [{"name": "Code", "columns": ["Code"]}],
     "rows": [[1, "alpha"], [2, "bravo"], [3, "alpha"], [4, null], [5, null]]}]})");
  ASSERT_FALSE(db.empty());
  // The index made unique and the primary key, in its definition's bytes.
  auto read_index = [](const std::string& path, jet::TableDef* t, const jet::Format** f) {
    std::unique_ptr<jet::Database> d;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &d).ok()) << path;
    for (const jet::CatalogEntry& e : d->catalog())
      if (e.name == "Codes") {
        ASSERT_TRUE(d->ReadTableDef(static_cast<uint32_t>(e.id), t).ok());
      }
    ASSERT_EQ(t->logical_indexes.size(), 1u);
    *f = &d->format();
  };
  jet::TableDef t;
  const jet::Format* f = nullptr;
  read_index(db, &t, &f);
  ASSERT_FALSE(t.real_indexes[0].unique());
  const size_t flags = t.real_indexes[0].desc_offset + f->ridx_flags_off;
  const size_t kind = t.logical_indexes[0].desc_offset + f->lidx_type_off;
  ASSERT_LT(std::max(flags, kind), size_t{f->page_size});  // on the definition's first page
  std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
  bytes[size_t{t.page} * f->page_size + flags] |= jet::kIndexUnique;
  bytes[size_t{t.page} * f->page_size + kind] = 1;
  quelda_test::WriteFile(db, bytes);

  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), db, {}, &report).ok());
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(jet::FormatCheckItem(report.problems[0]).find("a unique index with 1 repeated key"),
            std::string::npos)
      << jet::FormatCheckItem(report.problems[0]);

  for (jet::TargetFormat to : {jet::TargetFormat::kSource, jet::TargetFormat::kAce12}) {
    SCOPED_TRACE(to == jet::TargetFormat::kSource ? "compacted" : "converted");
    const std::string out = dir + (to == jet::TargetFormat::kSource ? "/out.mdb" : "/out.accdb");
    jet::CompactOptions options;
    options.format = to;
    jet::CompactStats stats;
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), db, out, options, &stats).ok());
    size_t noted = 0;
    for (const jet::SalvageNote& n : stats.salvage)
      noted += n.description.find("index Code is unique, yet 1 row repeats the key of another") !=
               std::string::npos;
    EXPECT_EQ(noted, 1u);
    ExpectChecksClean(out);
    jet::TableDef copy;
    const jet::Format* cf = nullptr;
    read_index(out, &copy, &cf);
    EXPECT_FALSE(copy.real_indexes[0].unique());
    EXPECT_FALSE(copy.logical_indexes[0].primary_key());
    EXPECT_EQ(copy.row_count, 5u);
  }
}

// A Date/Time Extended value out of form becomes null in the copy. Here
// the source's index entries agree with the damaged value, so the trees
// read as sound: the indexes over the column must still be rebuilt, with
// the null's key, rather than carried over with the value's.
// Text in a sort order other than General (here Cyrillic), whose keys the
// engine cannot form: the check walks the index and says how many keys it
// could not judge; a compaction carries a sound tree over with its keys as
// they are, and when the tree is lost and must be rebuilt from the rows, it
// names the index and says what to do, in the notes MSysCompactError gets.
TEST(SalvageIndexTest, KeysOfAnotherSortOrderAreKeptOrNamed) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string db = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "Words", "columns": [{"name": "ID", "type": "long"},
       {"name": "Word", "type": "text", "size": 40}],
     "indexes": [{"name": "Word", "columns": ["Word"]}],
     "rows": [[1, "\u0436\u0443\u043a"], [2, "mir"], [3, "\u043c\u0438\u0440"]]}]})");
  ASSERT_FALSE(db.empty());
  // The column's collation, bytes 11-12 of its descriptor, made Cyrillic's.
  uint32_t root = 0;
  {
    std::unique_ptr<jet::Database> d;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), db, {}, &d).ok());
    jet::TableDef t;
    for (const jet::CatalogEntry& e : d->catalog())
      if (e.name == "Words") t.page = static_cast<uint32_t>(e.id);
    ASSERT_TRUE(d->ReadTableDef(t.page, &t).ok());
    ASSERT_EQ(t.columns.size(), 2u);
    const size_t page = d->format().page_size;
    std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
    const size_t at = t.page * page + t.columns_offset + 1 * d->format().column_desc_size + 11;
    ASSERT_EQ(bytes[at] | bytes[at + 1] << 8, jet::kGeneralCollation);
    bytes[at] = 1049 & 0xFF;
    bytes[at + 1] = 1049 >> 8;
    quelda_test::WriteFile(db, bytes);
    root = t.real_indexes[0].root;
  }
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), db, {}, &report).ok());
  EXPECT_TRUE(report.clean());
  bool counted = false;
  for (const jet::CheckItem& n : report.notes)
    counted |= n.index == "Word" && n.text == "3 keys not judged: column Word sorts text in the "
                                             "Cyrillic (1049) sort order, whose keys are not known";
  EXPECT_TRUE(counted);

  auto compact = [&](const std::string& src, const std::string& out) {
    jet::CompactStats stats;
    EXPECT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, out, {}, &stats).ok());
    std::string named;
    for (const jet::SalvageNote& n : stats.salvage)
      if (n.description.find("had to be formed anew") != std::string::npos) named = n.description;
    return named;
  };
  EXPECT_EQ(compact(db, dir + "/kept.mdb"), "");
  // The index's one page, a leaf, zeroed: its tree is rebuilt from the rows.
  std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
  std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(root) * 4096, 4096, 0);
  quelda_test::WriteFile(dir + "/lost.mdb", bytes);
  EXPECT_EQ(compact(dir + "/lost.mdb", dir + "/rebuilt.mdb"),
            "index Word: 3 keys had to be formed anew, but column Word sorts text in the Cyrillic "
            "(1049) sort order, whose keys are not known, so Access may not find those rows "
            "through the index; open the database in Access and compact it there, which rebuilds "
            "the index");
  ExpectChecksClean(dir + "/rebuilt.mdb");
}

// A key that is not the one Access gives its row's text (as an older
// engine wrote for characters whose codes it did not know: here K of
// "Kafka" in the General order of Access 2010+, 0E 36, stored as 0E 37) is
// damage the check names; a compaction rebuilds the index with the right key.
TEST(SalvageIndexTest, AKeyOtherThanAccesssIsNamedAndMended) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string db = quelda_test::MakeFixture(dir, R"({"format": "ace14", "tables": [
    {"name": "Words", "columns": [{"name": "Word", "type": "text", "size": 40}],
     "indexes": [{"name": "Word", "columns": ["Word"]}], "rows": [["Kafka"]]}]})",
                                                  "words.accdb");
  ASSERT_FALSE(db.empty());
  std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
  const std::vector<unsigned char> key = {0x7F, 0x0E, 0x36, 0x0E, 0x02, 0x0E, 0x23,
                                          0x0E, 0x36, 0x0E, 0x02, 0x01, 0x00};
  auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  ASSERT_NE(at, bytes.end());
  ASSERT_EQ(std::search(at + 1, bytes.end(), key.begin(), key.end()), bytes.end());
  *(at + 2) = 0x37;
  const std::string wrong = dir + "/wrong.accdb", mended = dir + "/mended.accdb";
  quelda_test::WriteFile(wrong, bytes);
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), wrong, {}, &report).ok());
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].index, "Word");
  EXPECT_NE(report.problems[0].text.find("1 entry has a key that its row's values do not give"),
            std::string::npos)
      << report.problems[0].text;
  jet::CompactStats stats;
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), wrong, mended, {}, &stats).ok());
  ExpectChecksClean(mended);
  bytes = quelda_test::ReadFile(mended);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), key.begin(), key.end()), bytes.end());
}

TEST(SalvageIndexTest, AValueMadeNullIsNotKeptInTheIndexes) {
  SKIP_WITHOUT_CORPUS();
  const std::string path = quelda_test::CorpusDir() + "/ace/extDateTestV2019.accdb";
  std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
  {
    std::unique_ptr<jet::Database> d;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &d).ok());
    jet::TableDef t;
    for (const jet::CatalogEntry& e : d->catalog()) {
      if (e.name == "Table1") {
        ASSERT_TRUE(d->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok());
      }
    }
    const jet::Column* c = nullptr;
    for (const jet::Column& col : t.columns)
      if (col.name == "DateExt") c = &col;
    ASSERT_NE(c, nullptr);
    // One value, its last byte (0) made 1, in its row and in both keys.
    auto replace_once = [&](const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
      auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
      ASSERT_NE(at, bytes.end());
      ASSERT_EQ(std::search(at + 1, bytes.end(), from.begin(), from.end()), bytes.end());
      std::copy(to.begin(), to.end(), at);
    };
    const std::string text = std::string("0000000000000461831:0000000459000000000:7") + '\0';
    std::vector<uint8_t> was(text.begin(), text.end()), now = was;
    now.back() = 1;
    replace_once(was, now);
    for (bool ascending : {true, false}) {
      std::vector<uint8_t> from, to;
      ASSERT_TRUE(jet::EncodeKeyValue(d->format(), *c, ascending, true, jet::Bytes(was), &from).ok());
      ASSERT_TRUE(jet::EncodeKeyValue(d->format(), *c, ascending, true, jet::Bytes(now), &to).ok());
      replace_once(from, to);
    }
  }
  const std::string dir = quelda_test::MakeTempDir(), db = dir + "/damaged.accdb";
  quelda_test::WriteFile(db, bytes);
  jet::CompactStats stats;
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), db, dir + "/out.accdb", {}, &stats).ok());
  bool dropped = false;
  for (const jet::SalvageNote& n : stats.salvage)
    dropped = dropped || n.description.find("column DateExt: a Date/Time Extended value") !=
                             std::string::npos;
  EXPECT_TRUE(dropped);
  ExpectChecksClean(dir + "/out.accdb");
}

// A damaged definition that lays the catalog's ParentId over its Id, in a
// copy converted to another format: the rows are first laid out apart in
// the source's format, their ids renumbered once, and only then converted,
// so the converted catalog names the same user tables as a plain
// compaction of the same damaged file, and the copy checks clean.
TEST(SalvageConvertTest, OverlappingIdColumnsAreRenumberedOnceBeforeConverting) {
  SKIP_WITHOUT_CORPUS();
  struct Conversion {
    const char* file;
    uint32_t seed;
    jet::TargetFormat to;
    const char* name;
  };
  for (const Conversion& c :
       {Conversion{"jet3/testV1997.mdb", 1, jet::TargetFormat::kJet4, "converted.mdb"},
        Conversion{"jet4/delTestV2000.mdb", 2, jet::TargetFormat::kAce12, "converted.accdb"}}) {
    SCOPED_TRACE(c.file);
    const std::string path = quelda_test::CorpusDir() + "/" + c.file;
    std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
    quelda_test::Damage damage = quelda_test::ApplyDamage(
        quelda_test::SurveyDatabase(path), DamageKind::kIdColumnsOverlap, c.seed, &bytes);
    ASSERT_TRUE(damage.applicable);
    const std::string dir = quelda_test::MakeTempDir(), db = dir + "/damaged.mdb",
                      out = dir + "/" + c.name;
    quelda_test::WriteFile(db, bytes);
    jet::CompactStats stats;
    ASSERT_TRUE(
        jet::CompactDatabase(jet::Env::Default(), db, dir + "/plain.mdb", {}, &stats).ok());
    jet::CompactOptions options;
    options.format = c.to;
    ASSERT_TRUE(
        jet::CompactDatabase(jet::Env::Default(), db, out, options, &stats).ok());
    ExpectChecksClean(out);
    std::string plain, converted;
    auto tables = [](const std::string& file, std::string* list) {
      return quelda_test::RunCommand("mdb-tables -1 " + quelda_test::ShellQuote(file), list);
    };
    ASSERT_EQ(tables(dir + "/plain.mdb", &plain), 0);
    ASSERT_EQ(tables(out, &converted), 0);
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, converted);
  }
}

// Jet 4 columns marked calculated (damage) are calculated columns of an
// ACE copy, whose check judges their values' form: none of the values has
// it, wherever it is kept (a Long in the fixed area, a Text in the row, a
// Memo inline or in LVAL rows), and each is dropped from the converted
// copy as from an ACE source. They were judged by the source's format, and
// so copied as they were.
TEST(SalvageConvertTest, ValuesOfColumnsMarkedCalculatedAreJudgedInAnAceCopy) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string db = quelda_test::MakeFixture(dir, R"({"tables": [{"name": "People",
    "columns": [{"name": "ID", "type": "long"}, {"name": "Name", "type": "text", "size": 40},
                {"name": "Notes", "type": "memo"}],
    "rows": [[1, "Ann", "short"], [2, "Bob", ")" + std::string(5000, 'x') + R"("]]}]})");
  ASSERT_FALSE(db.empty());
  std::vector<unsigned char> bytes = quelda_test::ReadFile(db);
  {
    std::unique_ptr<jet::Database> d;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), db, {}, &d).ok());
    const jet::Format& f = d->format();
    jet::TableDef t;
    for (const jet::CatalogEntry& e : d->catalog())
      if (e.name == "People") {
        ASSERT_TRUE(d->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok());
      }
    ASSERT_EQ(t.columns.size(), 3u);
    for (size_t i = 0; i < t.columns.size(); ++i) {
      // A Jet 4 column descriptor keeps its extra flags at byte 16.
      const size_t at = t.columns_offset + i * f.column_desc_size + 16;
      ASSERT_LT(at, f.page_size);
      bytes[size_t{t.page} * f.page_size + at] |= jet::kColExtCalculated;
    }
  }
  quelda_test::WriteFile(db, bytes);
  jet::CompactOptions options;
  options.format = jet::TargetFormat::kAce12;
  jet::CompactStats stats;
  ASSERT_TRUE(
      jet::CompactDatabase(jet::Env::Default(), db, dir + "/copy.accdb", options, &stats).ok());
  size_t dropped = 0;
  for (const jet::SalvageNote& n : stats.salvage)
    dropped += n.description.find("that does not hold the length of its data was dropped") !=
               std::string::npos;
  EXPECT_EQ(dropped, 6u);  // 2 rows, 3 columns
  ExpectChecksClean(dir + "/copy.accdb");
}

// Found fuzzing ACE compaction: the entry given back to a table of complex
// values whose own was lost (it is known by the id MSysComplexColumns
// gives it) was written for every table of the plan whose definition's
// page was that id, and a table compaction makes (MSysCompactError, a
// table of deleted rows) has its page in the new file for one: the table
// that landed on the old id had a second entry. Here every catalog page is
// lost, and the data page of the navigation pane's list with them, so that
// nothing names f_..._Data but MSysComplexColumns (after its column), and
// the table of an unnamed table's deleted rows lands on its old id.
TEST(SalvageUndeleteTest, EntriesGivenBackNameOnlyTheirOwnTables) {
  SKIP_WITHOUT_CORPUS();
  const std::string path = quelda_test::CorpusDir() + "/ace/unsupportedFieldsTestV2007.accdb";
  std::vector<unsigned char> bytes = quelda_test::ReadFile(path);
  ASSERT_TRUE(quelda_test::ApplyDamage(quelda_test::SurveyDatabase(path),
                                       DamageKind::kCatalogAllData, 1, &bytes)
                  .applicable);
  std::unique_ptr<jet::Database> original;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &original).ok());
  std::set<int32_t> values;  // the tables of complex values
  const uint32_t ps = original->format().page_size;
  for (const jet::CatalogEntry& e : original->catalog()) {
    if (e.name.rfind("f_", 0) == 0) values.insert(e.id);
    jet::TableDef d;
    std::vector<uint32_t> pages;
    if (e.name != "MSysNavPaneObjectIDs" || !original->ReadTableDef(e.id, &d).ok() ||
        !original->OwnedPages(d, &pages).ok())
      continue;
    for (uint32_t p : pages) std::fill_n(bytes.begin() + size_t{p} * ps, ps, 0);
  }
  ASSERT_FALSE(values.empty());
  const std::string dir = quelda_test::MakeTempDir(), db = dir + "/damaged.accdb";
  quelda_test::WriteFile(db, bytes);
  jet::CompactOptions options;
  options.undelete = true;
  jet::CompactStats stats;
  ASSERT_TRUE(
      jet::CompactDatabase(jet::Env::Default(), db, dir + "/copy.accdb", options, &stats).ok());
  EXPECT_FALSE(stats.undeleted.empty());
  std::unique_ptr<jet::Database> copy;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), dir + "/copy.accdb", {}, &copy).ok());
  bool landed = false;
  for (const jet::CatalogEntry& e : copy->catalog())
    landed = landed || (values.count(e.id) && e.name.find("(deleted rows)") != std::string::npos);
  EXPECT_TRUE(landed) << "no table of deleted rows has the old page of a table of complex values: "
                         "the case no longer shows what it was made for";
  ExpectChecksClean(dir + "/copy.accdb");
}

INSTANTIATE_TEST_SUITE_P(DISABLED_KnownFault, SalvageTest, ::testing::ValuesIn(kKnownFaults),
                         CaseName);

}  // namespace
