// Rows: what EncodeRow writes, DecodeRow reads back, in both formats,
// across the lengths where Jet 3's one-byte offsets need the jump table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jet/format/row.h"
#include "jet/format/tdef.h"

namespace {

// A table of a fixed Long, a Boolean and three Text columns.
jet::TableDef MakeTable() {
  jet::TableDef t;
  auto col = [](uint8_t type, uint16_t number, uint8_t flags, uint16_t var_index,
                uint16_t fixed_offset, uint16_t length) {
    jet::Column c;
    c.type = type;
    c.number = number;
    c.flags = flags;
    c.var_index = var_index;
    c.fixed_offset = fixed_offset;
    c.length = length;
    return c;
  };
  t.columns = {col(jet::kColLong, 0, 0x03, 0, 0, 4), col(jet::kColBoolean, 1, 0x03, 0, 0, 1),
               col(jet::kColText, 2, 0x02, 0, 0, 255), col(jet::kColText, 3, 0x02, 1, 0, 255),
               col(jet::kColText, 4, 0x02, 2, 0, 255)};
  t.max_columns = 5;
  t.var_columns = 3;
  return t;
}

TEST(RowTest, EncodedRowsDecodeToTheirValuesAtEveryLength) {
  const jet::TableDef t = MakeTable();
  for (const jet::Format* f : {&jet::Format::Jet3(), &jet::Format::Jet4()}) {
    // Text lengths chosen so that offsets and the row end fall before, on
    // and after each multiple of 256 (Jet 3's jump entries, real and dummy).
    for (size_t a : {0, 1, 100, 240, 250, 253, 254, 255, 256, 300, 500, 511, 512, 700}) {
      for (size_t b : {0, 5, 250, 260}) {
        SCOPED_TRACE("format " + std::to_string(f->jet4() ? 4 : 3) + ", lengths " +
                     std::to_string(a) + "/" + std::to_string(b));
        std::vector<jet::FieldValue> v(5);
        v[0] = {true, {1, 2, 3, 4}};
        v[1] = {(a % 2) == 1, {}};
        v[2] = {true, std::vector<uint8_t>(a, 'x')};
        v[3] = {b != 5, std::vector<uint8_t>(b != 5 ? b : 0, 'y')};
        v[4] = {true, std::vector<uint8_t>(b, 'z')};
        std::vector<uint8_t> row;
        ASSERT_TRUE(jet::EncodeRow(*f, t, v, &row).ok());
        jet::DecodedRow d;
        ASSERT_TRUE(jet::DecodeRow(*f, t, jet::Bytes(row), &d).ok());
        for (size_t c = 0; c < 5; ++c) {
          EXPECT_EQ(d.fields[c].present, v[c].present) << "column " << c;
          if (c == 1 || !v[c].present) continue;
          std::vector<uint8_t> got(row.begin() + d.fields[c].offset,
                                   row.begin() + d.fields[c].offset + d.fields[c].size);
          EXPECT_EQ(got, v[c].bytes) << "column " << c;
        }
      }
    }
  }
}

}  // namespace

// Rows that decode yet disagree with the definition, which other readers
// read otherwise: each one named, and a row as EncodeRow writes it not.
TEST(RowTest, RowsOutOfFormAreNamed) {
  const jet::TableDef t = MakeTable();
  const jet::Format& f = jet::Format::Jet4();
  std::vector<jet::FieldValue> v(5);
  v[0] = {true, {1, 2, 3, 4}};
  v[2] = {true, {'a', 'b'}};
  std::vector<uint8_t> sound;
  ASSERT_TRUE(jet::EncodeRow(f, t, v, &sound).ok());
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>*)> edit;
    const char* says;  // "" for none
  };
  const Case cases[] = {
      {"as written", [](std::vector<uint8_t>*) {}, ""},
      // Eight columns counted (the null mask still one byte).
      {"column count above the table's", [](std::vector<uint8_t>* r) { (*r)[0] = 8; },
       "its column count 8 is more than the table's 5"},
      // The first variable offset moved to the fixed area's start: the Long
      // it counts and marks present has no room.
      {"fixed column beyond the fixed data",
       [](std::vector<uint8_t>* r) { (*r)[r->size() - 1 - 2 - 2] = 2; },
       "column c0 is marked present but lies beyond the row's fixed data"},
  };
  jet::TableDef named = t;
  for (size_t c = 0; c < named.columns.size(); ++c) named.columns[c].name = "c" + std::to_string(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> row = sound;
    c.edit(&row);
    jet::DecodedRow d;
    ASSERT_TRUE(jet::DecodeRow(f, named, jet::Bytes(row), &d).ok());
    EXPECT_EQ(jet::RowFormProblem(f, named, jet::Bytes(row), d), c.says);
  }
}

// A fixed-size type stored among the variable columns: only a value of
// another size than its type's is named.
TEST(RowTest, ValuesOfAFixedSizeTypeStoredAsVariableMustHaveItsSize) {
  jet::Column c;
  c.type = jet::kColDateTime;
  c.flags = 0x02;  // not fixed
  EXPECT_EQ(jet::ValueSizeProblem(c, 8), "");
  EXPECT_EQ(jet::ValueSizeProblem(c, 4), "a value of 4 bytes, where its type takes 8");
  c.flags = 0x03;  // fixed: its size is the row layout's to tell
  EXPECT_EQ(jet::ValueSizeProblem(c, 4), "");
  c.flags = 0x02;
  c.type = jet::kColText;
  EXPECT_EQ(jet::ValueSizeProblem(c, 4), "");
}
