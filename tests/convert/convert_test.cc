// Converting between Jet 4 and Jet 3 on databases made at test time: a
// round trip keeps every value, the copies check clean and are of the
// format asked, text comes back compressed, Access 97 objects are noted,
// and a database holding what Jet 3 lacks is refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/format/long_value.h"
#include "jet/util/text.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace fs = std::filesystem;

namespace {

using jet::TargetFormat;

// The rows of the user's tables (or of the one table named) as the engine
// reads them, whatever the format: one line per row, "table:|value|...",
// values as text (Text and Memo decoded, the rest as hex), lines sorted.
std::vector<std::string> Rows(const std::string& path, const std::string& only = "") {
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &db);
  EXPECT_TRUE(s.ok()) << path << ": " << s.ToString();
  if (!s.ok()) return {};
  const jet::Format& f = db->format();
  std::vector<std::string> lines;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (!e.is_table() || (only.empty() ? e.name.rfind("MSys", 0) == 0 : e.name != only)) continue;
    jet::TableDef t;
    EXPECT_TRUE(db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) << e.name;
    std::vector<size_t> order(t.columns.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return t.columns[a].number < t.columns[b].number; });
    db->ScanRows(t, [&](const jet::LiveRow& r) {
      jet::DecodedRow d;
      EXPECT_TRUE(jet::DecodeRow(f, t, r.bytes, &d).ok());
      std::string line = e.name + ":";
      for (size_t i : order) {
        const jet::Column& c = t.columns[i];
        const jet::Field& fl = d.fields[i];
        jet::Bytes v = r.bytes.Sub(fl.offset, fl.size);
        std::string text;
        jet::LvRead lv;
        if (fl.present && c.long_value()) {
          EXPECT_TRUE(jet::ReadLongValue(db->pager(), v, &lv).ok());
          v = jet::Bytes(lv.value);
        }
        if (c.type == jet::kColBoolean) {
          text = fl.present ? "yes" : "no";
        } else if (!fl.present) {
          text = "null";
        } else if (c.type == jet::kColText || c.type == jet::kColMemo) {
          text = f.jet4() ? jet::Jet4TextToUtf8(v) : jet::Cp1252ToUtf8(v);
        } else {
          static const char* kHex = "0123456789abcdef";
          for (size_t k = 0; k < v.size(); ++k) {
            text += kHex[v.at(k) >> 4];
            text += kHex[v.at(k) & 15];
          }
        }
        line += "|" + text;
      }
      lines.push_back(line);
      return jet::Status::OK();
    });
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

jet::Status Convert(const std::string& src, const std::string& dst, TargetFormat to,
                    jet::CompactStats* stats = nullptr) {
  jet::CompactOptions o;
  o.format = to;
  return jet::CompactDatabase(jet::Env::Default(), src, dst, o, stats);
}

// "" when the two sets of rows are equal, else the first row only one has.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i])
      return "row " + std::to_string(i) + ": " + (i < a.size() ? a[i] : "(none)") + "\n  vs " +
             (i < b.size() ? b[i] : "(none)");
  }
  return "";
}

// The format a file opens as, and whether the check finds it clean.
void ExpectCleanOfFormat(const std::string& path, bool jet4) {
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << path;
  EXPECT_EQ(db->format().jet4(), jet4) << path;
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckDatabase(*db, {}, &report).ok());
  EXPECT_TRUE(report.clean()) << path << ": "
                              << (report.problems.empty()
                                      ? jet::CheckSummary(report)
                                      : jet::FormatCheckItem(report.problems[0]));
}

// A Jet 4 database with every type Jet 3 has, Windows-1252 text beyond
// Latin-1 (’ – € …), long values of each storage kind and indexes of each
// kind over them.
std::string Sample(const std::string& dir) {
  return quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "Kunden", "columns": [
       {"name": "ID", "type": "autonumber"},
       {"name": "Name", "type": "text", "size": 40},
       {"name": "Kürzel", "type": "text", "size": 10, "compress": false},
       {"name": "Notiz", "type": "memo"},
       {"name": "Aktiv", "type": "boolean"},
       {"name": "Betrag", "type": "currency"},
       {"name": "Seit", "type": "datetime"},
       {"name": "Wert", "type": "double"},
       {"name": "Code", "type": "guid"},
       {"name": "Bild", "type": "ole"},
       {"name": "Roh", "type": "binary", "size": 8}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                 {"name": "Name", "columns": [{"name": "Name", "descending": true}, "Seit"]},
                 {"name": "Kürzel", "columns": ["Kürzel"]}],
     "rows": [
       [null, "Müller’s Café – “Zürich”", "MÜ1", "kurz", true, "12.5", "2001-02-03", 1.5,
        "{01234567-89AB-CDEF-0123-456789ABCDEF}", "00ff10", "0102"],
       [null, "Œuvre … € 5", "OE", null, false, "-3", "1999-12-31 23:59:59", -2.25, null, null, null],
       [null, null, null, null, true, null, null, null, null, null, null],
       [null, "ab", "x", "€", false, "0", "2020-06-17", 0, null, "", ""]],
     "generate": 120, "seed": 3},
    {"name": "Lang", "columns": [{"name": "K", "type": "long"}, {"name": "Text", "type": "memo", "length": [0, 9000], "charset": "latin1"}],
     "indexes": [{"name": "K", "columns": ["K"], "primary": true}],
     "generate": 40, "seed": 9}]})",
                                  "sample.mdb");
}

TEST(ConvertTest, RoundTripThroughJet3KeepsEveryValue) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = Sample(dir);
  ASSERT_FALSE(src.empty());
  const std::string j3 = dir + "/j3.mdb", back = dir + "/back.mdb";
  jet::CompactStats down, up;
  ASSERT_TRUE(Convert(src, j3, TargetFormat::kJet3, &down).ok());
  EXPECT_EQ(down.format_before, "Jet 4 (Access 2000-2003)");
  EXPECT_EQ(down.format_after, "Jet 3 (Access 97)");
  ASSERT_TRUE(Convert(j3, back, TargetFormat::kJet4, &up).ok());
  EXPECT_TRUE(up.converted());
  ExpectCleanOfFormat(j3, false);
  ExpectCleanOfFormat(back, true);
  const std::vector<std::string> want = Rows(src);
  ASSERT_EQ(want.size(), 124u + 40u);
  EXPECT_EQ(FirstDifference(Rows(j3), want), "");
  EXPECT_EQ(FirstDifference(Rows(back), want), "");

  // The source's own format is a plain compaction, and a converted file
  // recompacts to a fixed point.
  const std::string same = dir + "/same.mdb", again = dir + "/again.mdb",
                    twice = dir + "/twice.mdb";
  jet::CompactStats plain;
  ASSERT_TRUE(Convert(back, same, TargetFormat::kJet4, &plain).ok());
  EXPECT_FALSE(plain.converted());
  ASSERT_TRUE(Convert(same, again, TargetFormat::kSource).ok());
  ASSERT_TRUE(Convert(again, twice, TargetFormat::kSource).ok());
  EXPECT_EQ(quelda_test::ReadFile(again), quelda_test::ReadFile(twice));
}

// Up to each ACE version and back to Jet 4, from Jet 4 and from Jet 3:
// every value kept, each copy of the version asked and clean, text in
// the General order of Access 2010+ in ACE 14 and 16 whatever its
// characters (the sample's ü, € ...), and ACE 12's legacy order.
TEST(ConvertTest, UpToAceAndBackKeepsEveryValue) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string sample = Sample(dir);
  const std::string plain = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "ID", "type": "long"}, {"name": "S", "type": "text", "size": 20}],
     "indexes": [{"name": "S", "columns": ["S"]}, {"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
     "rows": [[1, "ABC 12"], [2, "abc.def"], [3, "HIJ_9"], [4, null]]}]})",
                                                     "plain.mdb");
  ASSERT_FALSE(sample.empty());
  ASSERT_FALSE(plain.empty());
  const std::string sample3 = dir + "/sample3.mdb";
  ASSERT_TRUE(Convert(sample, sample3, TargetFormat::kJet3).ok());
  struct Case {
    std::string src;
    TargetFormat to;
    const char* name;
    int sort_version;
  } cases[] = {
      {sample, TargetFormat::kAce12, "ACE 12 (Access 2007)", 0},
      {sample3, TargetFormat::kAce14, "ACE 14 (Access 2010/2013)", 1},
      {sample, TargetFormat::kAce16, "ACE 16 (Access 2016)", 1},
      {plain, TargetFormat::kAce14, "ACE 14 (Access 2010/2013)", 1},
      {plain, TargetFormat::kAce16, "ACE 16 (Access 2016)", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.src);
    const std::string ace = dir + "/up" + std::to_string(n) + ".accdb",
                      back = dir + "/back" + std::to_string(n) + ".mdb";
    ++n;
    jet::CompactStats up;
    ASSERT_TRUE(Convert(c.src, ace, c.to, &up).ok());
    EXPECT_EQ(up.format_after, c.name);
    ExpectCleanOfFormat(ace, true);
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), ace, {}, &db).ok());
    EXPECT_EQ(db->header().FormatName(), c.name);
    EXPECT_EQ(db->header().sort_version, c.sort_version);
    for (const jet::SalvageNote& note : up.notes)
      EXPECT_EQ(note.description.find("General legacy"), std::string::npos) << note.description;
    // The tables every ACE file holds, empty.
    jet::TableDef complex;
    bool found = false;
    for (const jet::CatalogEntry& e : db->catalog())
      if (e.name == "MSysComplexColumns" || e.name == "MSysComplexType_Attachment") {
        found = true;
        EXPECT_TRUE(db->ReadTableDef(static_cast<uint32_t>(e.id), &complex).ok());
        EXPECT_EQ(complex.row_count, 0u) << e.name;
      }
    EXPECT_TRUE(found);
    db.reset();
    ASSERT_TRUE(Convert(ace, back, TargetFormat::kJet4).ok());
    ExpectCleanOfFormat(back, true);
    EXPECT_EQ(FirstDifference(Rows(ace), Rows(c.src)), "");
    EXPECT_EQ(FirstDifference(Rows(back), Rows(c.src)), "");
    std::unique_ptr<jet::Database> j4;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), back, {}, &j4).ok());
    for (const jet::CatalogEntry& e : j4->catalog())
      EXPECT_EQ(e.name.rfind("MSysComplex", 0), std::string::npos) << e.name;
  }
}

// Between ACE versions the copy is refused (its complex columns' tables
// would need re-keying), with nothing written.
TEST(ConvertTest, BetweenAceVersionsIsRefused) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = Sample(dir), ace = dir + "/a.accdb", other = dir + "/b.accdb";
  ASSERT_TRUE(Convert(src, ace, TargetFormat::kAce12).ok());
  jet::Status s = Convert(ace, other, TargetFormat::kAce16);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("between ACE versions"), std::string::npos) << s.ToString();
  EXPECT_FALSE(fs::exists(other));
}

// Text that comes up from Jet 3 is stored compressed (FF FE, one byte a
// character) where it is Latin-1 and at least 3 characters long, as Access
// stores it; other text as UCS-2.
TEST(ConvertTest, TextComesUpCompressedWhereAccessCompressesIt) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "S", "type": "text", "size": 30}],
     "rows": [["Zürich"], ["ab"], ["€uro"]]}]})");
  const std::string j3 = dir + "/j3.mdb", up = dir + "/up.mdb";
  ASSERT_TRUE(Convert(src, j3, TargetFormat::kJet3).ok());
  ASSERT_TRUE(Convert(j3, up, TargetFormat::kJet4).ok());
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), up, {}, &db).ok());
  jet::TableDef t;
  for (const jet::CatalogEntry& e : db->catalog())
    if (e.name == "T") {
      ASSERT_TRUE(db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok());
    }
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_TRUE(t.columns[0].compressible());
  std::map<std::string, bool> compressed;
  db->ScanRows(t, [&](const jet::LiveRow& r) {
    jet::DecodedRow d;
    EXPECT_TRUE(jet::DecodeRow(db->format(), t, r.bytes, &d).ok());
    jet::Bytes v = r.bytes.Sub(d.fields[0].offset, d.fields[0].size);
    compressed[jet::Jet4TextToUtf8(v)] = v.size() >= 2 && v.at(0) == 0xFF && v.at(1) == 0xFE;
    return jet::Status::OK();
  });
  EXPECT_EQ(compressed,
            (std::map<std::string, bool>{{"Zürich", true}, {"ab", false}, {"€uro", false}}));
}

// What Jet 3 lacks stops a downward conversion before DST appears, and the
// error names the object in the way.
TEST(ConvertTest, DownwardRefusesWhatJet3LacksAndWritesNothing) {
  std::string wide_row = "[";
  for (int i = 0; i < 9; ++i)
    wide_row += std::string(i ? "," : "") + "\"" + std::string(250, 'x') + "\"";
  wide_row += "]";
  std::string wide_cols;
  for (int i = 0; i < 9; ++i)
    wide_cols += std::string(i ? "," : "") + R"({"name": "C)" + std::to_string(i) +
                 R"(", "type": "text", "size": 255})";
  struct Case {
    const char* what;
    std::string tables;
    std::vector<std::string> named;  // what the message must name
  } cases[] = {
      {"text outside Windows-1252",
       R"({"name": "T", "columns": [{"name": "S", "type": "text"}], "rows": [["Мир"]]})",
       {"table T", "column S", "Мир"}},
      {"a memo outside Windows-1252",
       R"({"name": "T", "columns": [{"name": "M", "type": "memo"}], "rows": [[")" +
           std::string(100, 'a') + R"(日本"]]})",
       {"table T", "column M", "memo"}},
      {"a table name outside Windows-1252",
       R"({"name": "Таблица", "columns": [{"name": "S", "type": "text"}]})",
       {"table Таблица", "its name"}},
      {"an index name outside Windows-1252",
       R"({"name": "T", "columns": [{"name": "S", "type": "text"}],
           "indexes": [{"name": "Ключ", "columns": ["S"]}]})",
       {"table T", "index Ключ"}},
      {"a row too large for 2 KB pages",
       R"({"name": "Wide", "columns": [)" + wide_cols + R"(], "rows": [)" + wide_row + "]}",
       {"table Wide", "row"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = quelda_test::MakeTempDir();
    const std::string src = quelda_test::MakeFixture(dir, R"({"tables": [)" + c.tables + "]}");
    ASSERT_FALSE(src.empty());
    const std::string dst = dir + "/out.mdb";
    jet::Status s = Convert(src, dst, TargetFormat::kJet3);
    EXPECT_EQ(s.code(), jet::kInvalidArgument) << s.ToString();
    for (const std::string& n : c.named)
      EXPECT_NE(s.message().find(n), std::string::npos) << s.message();
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "a temporary file was left";
  }
}

// Forms, reports, macros and modules of Access 97 go up as they are stored,
// and the conversion says so in its notes and in MSysCompactError.
TEST(ConvertTest, Access97ObjectsAreNotedInTheSummaryAndMSysCompactError) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "S", "type": "text"}], "rows": [["a"]]}]})");
  const std::string j3 = dir + "/j3.mdb", up = dir + "/up.mdb";
  ASSERT_TRUE(Convert(src, j3, TargetFormat::kJet3).ok());
  // The Relationships container becomes a form: its catalog row's Type (an
  // Integer, not part of any index key) is set to that of a form.
  {
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), j3, {}, &db).ok());
    const jet::TableDef& cat = db->catalog_def();
    const jet::Column* type = cat.FindColumn("Type");
    ASSERT_NE(type, nullptr);
    for (const jet::CatalogEntry& e : db->catalog()) {
      if (e.name != "Relationships") continue;
      jet::LiveRow r;
      jet::DecodedRow d;
      ASSERT_TRUE(db->FetchRow(e.row, &r).ok());
      ASSERT_TRUE(jet::DecodeRow(db->format(), cat, r.bytes, &d).ok());
      const jet::Field& fl = d.fields[type - cat.columns.data()];
      size_t at = size_t{r.where.page} * db->format().page_size +
                  static_cast<size_t>(r.bytes.data() + fl.offset - r.page->data());
      db.reset();
      std::vector<unsigned char> bytes = quelda_test::ReadFile(j3);
      bytes[at] = 0x00;
      bytes[at + 1] = 0x80;  // -32768: a form
      quelda_test::WriteFile(j3, bytes);
      break;
    }
  }
  jet::CompactStats stats;
  ASSERT_TRUE(Convert(j3, up, TargetFormat::kJet4, &stats).ok());
  ASSERT_EQ(stats.notes.size(), 1u);
  EXPECT_NE(stats.notes[0].description.find("1 form of Access 97 was carried over as stored"),
            std::string::npos)
      << stats.notes[0].description;
  EXPECT_TRUE(stats.salvage.empty());
  // ErrorCode 0, the description, no record, no table named.
  EXPECT_EQ(Rows(up, "MSysCompactError"),
            std::vector<std::string>{"MSysCompactError:|00000000|" + stats.notes[0].description +
                                     "|null|"});
  ExpectCleanOfFormat(up, true);
}

}  // namespace
