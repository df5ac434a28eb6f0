// The column kinds ACE adds, read from the corpus: complex columns and the
// MSysComplexColumns rows their ids name, Large Number and Date/Time
// Extended values, calculated columns' wrapped values (a Memo result as a
// long value although its type code says Text), and types of later
// versions carried as stored.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "jet/db/database.h"
#include "jet/format/long_value.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::AceCorpusFiles;
using quelda_test::CorpusDir;

// Calls fn(file, table, column, value) for every value of every column that
// pick chooses, in every unencrypted ACE file of the corpus; a long value is
// given whole, a null one as nullptr.
void ForAceValues(const std::function<bool(const jet::Column&)>& pick,
                  const std::function<void(const std::string&, const jet::TableDef&,
                                           const jet::Column&, const std::vector<uint8_t>*)>& fn) {
  for (const std::string& rel : AceCorpusFiles()) {
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok());
    for (const jet::CatalogEntry& e : db->catalog()) {
      jet::TableDef t;
      if (!e.is_table()) continue;
      ASSERT_TRUE(db->ReadTableDef(e.id, &t).ok()) << rel << " " << e.name;
      jet::Status s = db->ScanRows(t, [&](const jet::LiveRow& r) {
        jet::DecodedRow d;
        JET_RETURN_IF_ERROR(jet::DecodeRow(db->format(), t, r.bytes, &d));
        for (size_t i = 0; i < t.columns.size(); ++i) {
          if (!pick(t.columns[i])) continue;
          const jet::Field& fl = d.fields[i];
          if (!fl.present) {
            fn(rel, t, t.columns[i], nullptr);
            continue;
          }
          std::vector<uint8_t> v = r.bytes.Sub(fl.offset, fl.size).ToVector();
          if (t.columns[i].long_value()) {
            jet::LvRead lv;
            JET_RETURN_IF_ERROR(jet::ReadLongValue(db->pager(), jet::Bytes(v), &lv));
            v = lv.value;
          }
          fn(rel, t, t.columns[i], &v);
        }
        return jet::Status::OK();
      });
      ASSERT_TRUE(s.ok()) << rel << " " << e.name << ": " << s.ToString();
    }
  }
}

// MSysComplexColumns of a file: ComplexID -> ConceptualTableID.
std::map<uint32_t, uint32_t> ComplexColumnsOf(const std::string& rel) {
  std::map<uint32_t, uint32_t> out;
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok()) return out;
  for (const jet::CatalogEntry& e : db->catalog()) {
    jet::TableDef t;
    if (e.name != "MSysComplexColumns" || !db->ReadTableDef(e.id, &t).ok()) continue;
    const jet::Column* id_col = t.FindColumn("ComplexID");
    const jet::Column* owner_col = t.FindColumn("ConceptualTableID");
    if (!id_col || !owner_col) continue;
    size_t id = id_col - t.columns.data(), owner = owner_col - t.columns.data();
    db->ScanRows(t, [&](const jet::LiveRow& r) {
      jet::DecodedRow d;
      JET_RETURN_IF_ERROR(jet::DecodeRow(db->format(), t, r.bytes, &d));
      out[static_cast<uint32_t>(jet::FieldInt(r.bytes, d.fields[id]))] =
          static_cast<uint32_t>(jet::FieldInt(r.bytes, d.fields[owner]));
      return jet::Status::OK();
    });
  }
  return out;
}

TEST(AceColumnsTest, ComplexColumnsNameTheirRowOfMSysComplexColumns) {
  SKIP_WITHOUT_CORPUS();
  size_t columns = 0;
  for (const std::string& rel : AceCorpusFiles()) {
    std::map<uint32_t, uint32_t> rows = ComplexColumnsOf(rel);
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok());
    for (const jet::CatalogEntry& e : db->catalog()) {
      jet::TableDef t;
      if (!e.is_table() || !db->ReadTableDef(e.id, &t).ok()) continue;
      for (const jet::Column& c : t.columns) {
        if (c.type != jet::kColComplex) continue;
        ++columns;
        EXPECT_EQ(c.length, 4u) << rel << " " << c.name;
        auto it = rows.find(c.complex_id);
        ASSERT_NE(it, rows.end()) << rel << " " << c.name << ": complex id " << c.complex_id;
        EXPECT_EQ(it->second, t.page) << rel << " " << c.name;
      }
    }
  }
  EXPECT_GE(columns, 40u);
  // Every row has its complex value: never null.
  ForAceValues([](const jet::Column& c) { return c.type == jet::kColComplex; },
               [&](const std::string& rel, const jet::TableDef&, const jet::Column& c,
                   const std::vector<uint8_t>* v) {
                 ASSERT_NE(v, nullptr) << rel << " " << c.name;
                 EXPECT_EQ(v->size(), 4u) << rel << " " << c.name;
               });
}

// 19 digits of days, ':', 19 digits of 100 ns units, ":7", 0.
bool ExtendedDate(const std::vector<uint8_t>& v) {
  if (v.size() != 42 || v[19] != ':' || v[39] != ':' || v[40] != '7' || v[41] != 0) return false;
  for (size_t i = 0; i < 39; ++i)
    if (i != 19 && (v[i] < '0' || v[i] > '9')) return false;
  return true;
}

TEST(AceColumnsTest, LargeNumbersAndExtendedDatesHaveTheirFixedForms) {
  SKIP_WITHOUT_CORPUS();
  std::map<uint8_t, size_t> seen;
  ForAceValues(
      [](const jet::Column& c) {
        return c.type == jet::kColBigInt || c.type == jet::kColDateTimeExt;
      },
      [&](const std::string& rel, const jet::TableDef&, const jet::Column& c,
          const std::vector<uint8_t>* v) {
        EXPECT_TRUE(c.fixed()) << rel << " " << c.name;
        if (!v) return;
        ++seen[c.type];
        if (c.type == jet::kColBigInt)
          EXPECT_EQ(v->size(), 8u) << rel << " " << c.name;
        else
          EXPECT_TRUE(ExtendedDate(*v)) << rel << " " << c.name;
      });
  EXPECT_GE(seen[jet::kColBigInt], 1u);
  EXPECT_GE(seen[jet::kColDateTimeExt], 8u);
}

// 16 zero bytes, the 4-byte length of the data, the data, 3 zero bytes.
TEST(AceColumnsTest, CalculatedColumnsHoldWrappedValues) {
  SKIP_WITHOUT_CORPUS();
  std::set<std::string> columns, long_values;
  ForAceValues(
      [](const jet::Column& c) { return c.calculated(); },
      [&](const std::string& rel, const jet::TableDef&, const jet::Column& c,
          const std::vector<uint8_t>* v) {
        columns.insert(rel + "/" + c.name);
        if (c.long_value()) long_values.insert(c.name);
        EXPECT_FALSE(c.fixed()) << rel << " " << c.name;
        if (!v) return;
        ASSERT_GE(v->size(), 23u) << rel << " " << c.name;
        EXPECT_EQ(std::vector<uint8_t>(v->begin(), v->begin() + 16), std::vector<uint8_t>(16, 0))
            << rel << " " << c.name;
        EXPECT_EQ(jet::GetLE32(v->data() + 16), v->size() - 23) << rel << " " << c.name;
        EXPECT_EQ(std::vector<uint8_t>(v->end() - 3, v->end()), std::vector<uint8_t>(3, 0))
            << rel << " " << c.name;
      });
  EXPECT_GE(columns.size(), 11u);
  // The Memo result of calcFieldTestV2010: type code Text, a long value.
  EXPECT_EQ(long_values, std::set<std::string>{"AllNames"});
}

// unsupportedFieldsTestV2007 holds columns of types no Access writes (0x46
// to 0x48, made by editing the file): read as stored, fixed or variable as
// their descriptors say.
TEST(AceColumnsTest, UnknownTypesAreReadAsStored) {
  SKIP_WITHOUT_CORPUS();
  std::map<uint8_t, size_t> values;
  ForAceValues([](const jet::Column& c) { return c.type > jet::kColDateTimeExt; },
               [&](const std::string& rel, const jet::TableDef&, const jet::Column& c,
                   const std::vector<uint8_t>* v) {
                 if (!v) return;
                 ++values[c.type];
                 if (c.fixed()) {
                   EXPECT_EQ(v->size(), c.length) << rel << " " << c.name;
                 }
               });
  EXPECT_EQ(values.size(), 3u);
}

}  // namespace
