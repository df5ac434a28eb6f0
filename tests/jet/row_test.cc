// Rows: what EncodeRow writes, DecodeRow reads back, in both formats,
// across the lengths where Jet 3's one-byte offsets need the jump table.
#include <gtest/gtest.h>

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
