// The check on a database built here, byte by byte, so that it runs
// without the corpus: the smallest Jet 4 file that opens (the catalog
// alone, listing itself) checks clean, and each damage is named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jet/check/check.h"
#include "jet/db/database.h"
#include "jet/format/header.h"
#include "jet/format/row.h"
#include "jet/util/text.h"
#include "tests/common/test_util.h"

namespace {

using Page = std::vector<uint8_t>;
const jet::Format& F() {
  return jet::Format::Jet4();
}

// A data page holding rows (row 0 at the end of the page), free space exact.
Page DataPage(uint32_t owner, const std::vector<std::vector<uint8_t>>& rows) {
  Page p(F().page_size, 0);
  p[0] = jet::kPageData;
  p[1] = 1;
  jet::PutLE32(&p[4], owner);
  jet::PutLE16(&p[F().data_row_count_off], static_cast<uint16_t>(rows.size()));
  // end is the start of the row placed last. Rows grow down from the end of the page while their
  // two-byte slots grow up from data_rows_off: on a 4096-byte page two rows of 69 bytes start at
  // 4027 and 3958. The rows passed in must fit, as nothing here checks that the two areas stay
  // apart.
  uint32_t end = F().page_size;
  for (size_t i = 0; i < rows.size(); ++i) {
    uint32_t start = end - static_cast<uint32_t>(rows[i].size());
    std::copy(rows[i].begin(), rows[i].end(), p.begin() + start);
    jet::PutLE16(&p[F().data_rows_off + 2 * i], static_cast<uint16_t>(start));
    end = start;
  }
  // The gap between the last slot and the lowest row. It can be worked out only now, when end has
  // reached its final value.
  jet::PutLE16(&p[2], static_cast<uint16_t>(end - F().data_rows_off - 2 * rows.size()));
  return p;
}

// A column of the hand-made catalog definition. fixed_offset counts only for fixed columns; the
// one variable column leaves it 0.
struct Col {
  const char* name;
  uint8_t type;
  bool fixed;
  uint16_t fixed_offset, length;
};

// The catalog's definition: the five columns the engine looks for.
std::vector<uint8_t> CatalogDefinition() {
  // The fixed columns lie side by side: bytes 0-3, 4-7, 8-9 and 10-13. The position in this list
  // becomes the column number, and MinimalDatabase fills its values in the same order.
  const Col cols[] = {{"Id", jet::kColLong, true, 0, 4},
                      {"ParentId", jet::kColLong, true, 4, 4},
                      {"Name", jet::kColText, false, 0, 128},
                      {"Type", jet::kColInteger, true, 8, 2},
                      {"Flags", jet::kColLong, true, 10, 4}};
  std::vector<uint8_t> d(F().tdef_header_size, 0);
  d[0] = jet::kPageTableDef;
  d[1] = 1;
  jet::PutLE32(&d[0x0C], 1625);
  // Must agree with the single row MinimalDatabase stores, or the undamaged file would not check
  // clean.
  jet::PutLE32(&d[F().tdef_row_count_off], 1);
  d[F().tdef_type_off] = 0x53;
  jet::PutLE16(&d[F().tdef_max_cols_off], 5);
  jet::PutLE16(&d[F().tdef_var_cols_off], 1);
  jet::PutLE16(&d[F().tdef_num_cols_off], 5);
  // Page 3, rows 0 and 1: the order in which MinimalDatabase passes the owned-pages map and the
  // free-space map to DataPage.
  jet::PutLE32(&d[F().tdef_owned_map_off], jet::RowPointer{3, 0}.ToLE());
  jet::PutLE32(&d[F().tdef_free_map_off], jet::RowPointer{3, 1}.ToLE());
  // All descriptors come first, then all names in the same order, so a name is matched to its
  // column by position alone.
  for (uint16_t i = 0; i < 5; ++i) {
    std::vector<uint8_t> c(F().column_desc_size, 0);
    c[0] = cols[i].type;
    jet::PutLE16(&c[F().col_number_off], i);
    c[F().col_flags_off] = cols[i].fixed ? 0x03 : 0x02;
    jet::PutLE16(&c[F().col_fixed_off_off], cols[i].fixed_offset);
    jet::PutLE16(&c[F().col_length_off], cols[i].length);
    d.insert(d.end(), c.begin(), c.end());
  }
  for (const Col& c : cols) {
    std::vector<uint8_t> name = jet::Utf8ToUcs2(c.name);
    uint8_t len[2];
    // The length counts bytes, not characters: "Id" is stored as 4, followed by 49 00 64 00.
    jet::PutLE16(len, static_cast<uint16_t>(name.size()));
    d.insert(d.end(), len, len + 2);
    d.insert(d.end(), name.begin(), name.end());
  }
  d.push_back(0xFF);
  d.push_back(0xFF);
  // This length and the free space below depend on the final size, so they are filled in after the
  // last byte has been appended.
  jet::PutLE32(&d[8], static_cast<uint32_t>(d.size()));
  jet::PutLE16(&d[2], static_cast<uint16_t>(F().page_size - d.size() - 8));
  return d;
}

// The low n bytes of v, least significant first: Le(0x0F000001, 4) gives 01 00 00 0F. n may be at
// most 8, the width of v.
std::vector<uint8_t> Le(uint64_t v, int n) {
  std::vector<uint8_t> b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Pages: 0 header, 1 free-page map, 2 catalog definition, 3 its two maps,
// 4 its one row.
std::vector<uint8_t> MinimalDatabase() {
  const uint32_t ps = F().page_size, pages = 5;
  Page header(ps, 0);
  const char name[] = "Standard Jet DB";
  // sizeof takes in the closing zero, so 16 bytes go to offsets 4 to 19 and end just before the
  // version byte at 0x14.
  std::copy(name, name + sizeof name, header.begin() + 4);
  header[1] = 1;
  header[0x14] = 1;  // Jet 4
  jet::PutLE16(&header[0x3C], 1252);
  jet::PutLE16(&header[0x6E], 1033);
  // Works on the bytes already in the buffer, so it has to follow the last header field.
  jet::ToggleHeaderMask(F(), header.data());

  // Inverted, so the listed pages have clear bits and the others set ones: with pages 0 to 4 in
  // use the first bitmap byte is 0xE0.
  std::vector<uint8_t> global = jet::EncodeInlineMap(0, 64, {0, 1, 2, 3, 4}, /*invert=*/true);
  Page map_page1 = DataPage(1, {global, jet::EncodeInlineMap(0, 64, {})});

  Page tdef(ps, 0);
  std::vector<uint8_t> def = CatalogDefinition();
  std::copy(def.begin(), def.end(), tdef.begin());

  // Row 0 lists page 4 as the catalog's own; row 1 is empty, so no page is offered for new rows.
  Page maps = DataPage(0, {jet::EncodeInlineMap(0, 64, {4}), jet::EncodeInlineMap(0, 64, {})});

  jet::TableDef t;
  // The row is encoded from the same definition bytes that go to page 2, so the two cannot
  // disagree about the layout.
  EXPECT_TRUE(jet::TableDef::DecodeFrom(F(), def, jet::kCatalogPage, &t).ok());
  std::vector<jet::FieldValue> values(5);
  // The one row describes the catalog itself, which is how the file needs no second table.
  values[0] = {true, Le(jet::kCatalogPage, 4)};
  values[1] = {true, Le(0x0F000001, 4)};
  values[2] = {true, jet::Utf8ToUcs2("MSysObjects")};
  values[3] = {true, Le(jet::kObjectTable, 2)};
  values[4] = {true, Le(0x80000000u, 4)};
  std::vector<uint8_t> row;
  EXPECT_TRUE(jet::EncodeRow(F(), t, values, &row).ok());
  Page rows = DataPage(jet::kCatalogPage, {row});

  std::vector<uint8_t> file;
  // The order here sets the page numbers used above: page n starts at n * ps.
  for (const Page* p : {&header, &map_page1, &tdef, &maps, &rows})
    file.insert(file.end(), p->begin(), p->end());
  EXPECT_EQ(file.size(), size_t{pages} * ps);
  return file;
}

jet::CheckReport Check(const std::vector<uint8_t>& bytes) {
  std::string path = quelda_test::MakeTempDir() + "/fixture.mdb";
  quelda_test::WriteFile(path, bytes);
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &db);
  EXPECT_TRUE(s.ok()) << s.ToString();
  jet::CheckReport report;
  // A failed open has already been recorded as a test failure; the empty report then goes back
  // without a null db being used.
  if (db) {
    EXPECT_TRUE(jet::CheckDatabase(*db, {}, &report).ok());
  }
  return report;
}

TEST(CheckFixtureTest, MinimalDatabaseChecksClean) {
  jet::CheckReport r = Check(MinimalDatabase());
  // Notes count as failures too, so this test is stricter than clean(), which the damage cases
  // below expect to hold when there are only notes.
  for (const jet::CheckItem& i : r.problems) ADD_FAILURE() << jet::FormatCheckItem(i);
  for (const jet::CheckItem& i : r.notes) ADD_FAILURE() << "note: " << jet::FormatCheckItem(i);
  EXPECT_EQ(r.tables, 1u);
  EXPECT_EQ(r.rows, 1u);
}

TEST(CheckFixtureTest, DamageIsNamed) {
  const uint32_t ps = F().page_size;
  // Row 0 ends where page 1 ends, at 2 * ps. It is 69 bytes long, with 5 bytes before the bitmap:
  // with 4096-byte pages that is 8192 - 69 + 5 = 8128. In this byte page 4 is bit 0x10 and page 5
  // bit 0x20, and a set bit means free.
  const size_t global_bits = 2 * ps - 69 + 5;  // page 1, row 0 (the last row): its bitmap
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>*)> damage;
    bool problem;  // else a note
    jet::CheckKind kind;
    const char* table;
    uint32_t page;
  } cases[] = {
      {"free space overstated", [&](std::vector<uint8_t>* f) { (*f)[4 * ps + 2] += 16; }, true,
       jet::CheckKind::kDataPage, "MSysObjects", 4},
      {"free space understated", [&](std::vector<uint8_t>* f) { (*f)[4 * ps + 2] -= 16; }, false,
       jet::CheckKind::kDataPage, "MSysObjects", 4},
      {"row count above the rows",
       [&](std::vector<uint8_t>* f) { (*f)[2 * ps + F().tdef_row_count_off] = 2; }, true,
       jet::CheckKind::kRowCount, "MSysObjects", 2},
      {"row count below the rows",
       [&](std::vector<uint8_t>* f) { (*f)[2 * ps + F().tdef_row_count_off] = 0; }, false,
       jet::CheckKind::kRowCount, "MSysObjects", 2},
      {"data page marked free", [&](std::vector<uint8_t>* f) { (*f)[global_bits] |= 0x10; }, true,
       jet::CheckKind::kPage, "MSysObjects", 4},
      {"row slot outside its page",
       [&](std::vector<uint8_t>* f) { jet::PutLE16(&(*f)[4 * ps + F().data_rows_off], 0x1FF0); },
       true, jet::CheckKind::kRow, "MSysObjects", 4},
      {"used page owned by nothing",
       [&](std::vector<uint8_t>* f) {
         // Adds page 5 as zeros, then clears its bit so that it counts as used while no map lists
         // it.
         f->resize(6 * ps);
         (*f)[global_bits] &= static_cast<uint8_t>(~0x20);
       },
       false, jet::CheckKind::kPage, "", 5},
  };
  for (const Case& c : cases) {
    // A new image for each case, so damages do not add up.
    std::vector<uint8_t> f = MinimalDatabase();
    c.damage(&f);
    jet::CheckReport r = Check(f);
    const std::vector<jet::CheckItem>& items = c.problem ? r.problems : r.notes;
    bool named = false;
    std::string all;
    for (const jet::CheckItem& i : items) {
      named |= i.kind == c.kind && i.page == c.page && i.table == c.table;
      all += jet::FormatCheckItem(i) + "\n";
    }
    EXPECT_TRUE(named) << c.name << ":\n" << all;
    // Damage expected as a note must leave the report without problems, not merely add the note.
    EXPECT_EQ(r.clean(), !c.problem) << c.name;
  }
}

}  // namespace
