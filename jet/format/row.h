// Rows of a table, decoded against the table's definition.
//
//   J3                          J4
//   1  column count c           2  column count c
//   fixed area (column fixed offsets from here)
//   variable data
//   J3: end-of-data offset, var offsets (1 byte each, reverse order),
//       jump table, var count v (1 byte)
//   J4: end-of-data offset, var offsets (2 bytes each, reverse order),
//       var count v (2 bytes)
//   null mask: ceil(c / 8) bytes, bit = column number; 1 = present.
//
// A table with no variable columns has no var section at all. Booleans
// have no storage: their value is their null-mask bit. Columns whose
// number is not below c, or whose variable index is not below v, were
// added after the row was written and are null.
//
// Jet 3 offsets are one byte; the jump table says, for each multiple of
// 256, the first offset entry lying at or past it. Its length is
// (row length - 1) / 256 entries, the last possibly a dummy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/tdef.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

struct Field {
  bool present = false;  // not null (for Booleans: the value)
  uint32_t offset = 0;   // of the value's bytes within the row
  uint32_t size = 0;
};

struct DecodedRow {
  uint16_t column_count = 0;
  uint16_t var_count = 0;     // entries of the variable-offset table
  uint32_t fixed_end = 0;     // end of the fixed area (start of the variable data)
  std::vector<Field> fields;  // parallel to TableDef::columns
};

// Decodes row (its bytes on the page) into fields; every offset is checked
// against the row.
Status DecodeRow(const Format& f, const TableDef& t, Bytes row, DecodedRow* out);

// What is wrong with a row that decodes but whose header disagrees with
// the definition (its column count more than the table's columns, or a
// fixed column it counts and marks present lying beyond its fixed data),
// which other readers read otherwise; "" for a row in form.
std::string RowFormProblem(const Format& f, const TableDef& t, Bytes row, const DecodedRow& d);

// What is wrong with a value of a fixed-size type that the definition
// stores among the variable columns, when its bytes are not that size
// (each reader would read its own part of them); "" when they are, and for
// every other column. An ACE calculated or Date/Time Extended value is
// judged by its own form.
std::string ValueSizeProblem(const Column& c, uint32_t size);

// The size a fixed column takes in the fixed area.
uint32_t FixedSize(const Column& c);

// Values of a row to be encoded, parallel to TableDef::columns: null, or
// the stored bytes (for Booleans: present = true).
struct FieldValue {
  bool present = false;
  std::vector<uint8_t> bytes;
};
// Encodes a row in the table's current layout (fixed offsets, variable
// indexes, max columns); fails when it exceeds the format's row size.
Status EncodeRow(const Format& f, const TableDef& t, const std::vector<FieldValue>& values,
                 std::vector<uint8_t>* out);

}  // namespace jet
