// Table definitions (pages of type 0x02).
//
// Page header:  0x00 type 0x02, 0x01 0x01, 0x02 J3 "VC" / J4 free space - 8,
//               0x04 next page of the definition (0 = last).
// A definition is the first page whole followed by each continuation page
// without its 8-byte header; every offset below is into that concatenation.
//
//   J3    J4    size
//   0x08  0x08  4    definition length (concatenated, FF FF included)
//   -     0x0C  4    1625
//   0x0C  0x10  4    row count
//   0x10  0x14  4    last auto-number value
//   0x14  0x28  1    table type: 0x4E user, 0x53 core system table
//   0x15  0x29  2    max columns (column numbers ever used)
//   0x17  0x2B  2    variable-column slots (deleted ones included)
//   0x19  0x2D  2    columns
//   0x1B  0x2F  4    logical indexes
//   0x1F  0x33  4    real indexes
//   0x23  0x37  4    row pointer: usage map of the table's data pages
//   0x27  0x3B  4    row pointer: usage map of data pages with free space
//   ACE:  0x1C  4    last complex value given out to a row of the table
// then: real-index statistics (8 / 12 bytes each), column descriptors
// (18 / 25 bytes), column names, real-index descriptors (39 / 52 bytes),
// logical-index descriptors (20 / 28 bytes), logical-index names, and the
// long-value column maps (10 bytes each: column number, owned-pages map,
// free-pages map), closed by the column number FF FF.
//
// Column descriptor (J3 / J4 offsets): type 0/0, column number 1/5,
// variable index 3/7, flags 13/15, fixed offset 14/21, length 16/23; J3
// collation id 9-10 (0x0409 General) and code page 11-12; J4
// extra flags 16 (0x01: compressible; ACE: 0x04 and 0x08 the id columns of
// a complex column's value table, 0x10 attachment fields, 0x20 a version
// history, 0xC0 a calculated column). J4 bytes 11-14 by kind of column:
// Text and Memo collation id (11-12, 0x0409 General), 0, sort-order version
// (14; ACE: 0 General legacy, 1 the General of Access 2010+); Decimal
// precision 11, scale 12; ACE complex columns the complex id (11-14, LE).
// An ACE calculated column keeps its value wrapped (16 zero bytes, 4-byte
// length, the value in its result type's encoding, 3 zero bytes) in the
// variable area whatever its type code says; when the result is a Memo the
// wrapped value is a long value, and only the long-value map list (below)
// tells so: its type code reads Text.
// Real-index descriptor: J4 1923 at 0; 10 slots {column number (FFFF =
// unused), 0x01 ascending} at 0/4; usage map 30/34; root page 34/38; flags
// 38/46 (0x01 unique, 0x02 ignore nulls, 0x08 required).
// Logical-index descriptor: index number 0/4, real index 4/8, relationship
// role 8/12, related index 9/13, related table's tdef page 13/17, cascade
// bytes 17,18/21,22, kind 19/23 (1 primary key, 2 foreign key).
//
// The decoder keeps the concatenated bytes and the offset of every field a
// compactor rewrites, so a new definition is the old one with those fields
// patched: fields nobody understands are carried over as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/format/pager.h"
#include "jet/util/status.h"

namespace jet {

enum ColumnType : uint8_t {
  kColBoolean = 0x01,
  kColByte = 0x02,
  kColInteger = 0x03,
  kColLong = 0x04,
  kColCurrency = 0x05,
  kColSingle = 0x06,
  kColDouble = 0x07,
  kColDateTime = 0x08,
  kColBinary = 0x09,
  kColText = 0x0A,
  kColOle = 0x0B,
  kColMemo = 0x0C,
  kColGuid = 0x0F,
  kColNumeric = 0x10,
  kColFixedBinary = 0x11,
  kColComplex = 0x12,      // ACE: attachments, multiple values, memo history
  kColBigInt = 0x13,       // ACE 16: Large Number, signed 64-bit
  kColDateTimeExt = 0x14,  // ACE 17: Date/Time Extended, 42 bytes of text
};

// The bytes a value of a fixed-size type takes in a row; 0 for Booleans
// (held in the null mask) and for the variable types.
inline uint16_t TypeSize(uint8_t type) {
  switch (type) {
    case kColByte:
      return 1;
    case kColInteger:
      return 2;
    case kColLong:
    case kColSingle:
    case kColComplex:
      return 4;
    case kColCurrency:
    case kColDouble:
    case kColDateTime:
    case kColBigInt:
      return 8;
    case kColGuid:
      return 16;
    case kColNumeric:
      return 17;
    case kColDateTimeExt:
      return 42;
    default:
      return 0;
  }
}

constexpr uint8_t kColFlagFixed = 0x01;
constexpr uint8_t kColFlagAutoNumber = 0x04;
constexpr uint8_t kColExtCalculated = 0xC0;  // extra flags: both bits set
constexpr uint16_t kGeneralCollation = 0x0409;
constexpr uint8_t kIndexUnique = 0x01;
constexpr uint8_t kIndexIgnoreNulls = 0x02;
constexpr uint8_t kIndexRequired = 0x08;
constexpr size_t kAceComplexCounterOff = 0x1C;  // the last complex value given out

struct Column {
  uint8_t type = 0;
  uint16_t number = 0;
  uint16_t var_index = 0;
  uint8_t flags = 0;
  uint8_t extra_flags = 0;  // J4
  uint16_t fixed_offset = 0;
  uint16_t length = 0;
  uint8_t precision = 0, scale = 0;  // J4 Decimal
  uint16_t collation = kGeneralCollation;  // Text and Memo (J3 bytes 9-10, J4 11-12)
  uint8_t sort_version = 0;                // J4 byte 14
  uint32_t complex_id = 0;                 // ACE complex columns
  bool lv_result = false;                  // ACE calculated column whose value is a long value
  std::string name;                  // UTF-8
  bool fixed() const { return flags & kColFlagFixed; }
  bool calculated() const { return (extra_flags & kColExtCalculated) == kColExtCalculated; }
  bool long_value() const { return type == kColMemo || type == kColOle || lv_result; }
  bool autonumber() const { return type == kColLong && (flags & kColFlagAutoNumber); }
  bool compressible() const { return extra_flags & 0x01; }
};

struct IndexColumn {
  uint16_t number = 0;
  bool ascending = true;
};

struct RealIndex {
  std::vector<IndexColumn> columns;
  RowPointer usage_map;
  uint32_t root = 0;
  uint8_t flags = 0;
  uint32_t stat_rows = 0, stat_distinct = 0;
  size_t desc_offset = 0, stats_offset = 0;  // in TableDef::bytes
  bool unique() const { return flags & kIndexUnique; }
  bool ignore_nulls() const { return flags & kIndexIgnoreNulls; }
};

struct LogicalIndex {
  uint32_t number = 0;
  uint32_t real = 0;
  uint8_t rel_role = 0;
  uint32_t rel_index = 0;
  uint32_t rel_table = 0;  // tdef page of the related table, 0 = none
  uint8_t kind = 0;        // 1 primary key
  std::string name;
  size_t desc_offset = 0;
  bool primary_key() const { return kind == 1; }
};

struct LongValueMap {
  uint16_t column = 0;
  RowPointer owned, free;
  size_t offset = 0;
};

struct TableDef {
  uint32_t page = 0;            // first page = the table's id
  std::vector<uint32_t> pages;  // the definition's pages in chain order
  std::vector<uint8_t> bytes;   // the concatenated definition
  uint32_t length = 0;          // definition length field
  uint32_t row_count = 0;
  uint32_t autonumber = 0;
  uint32_t complex_counter = 0;  // ACE
  uint8_t table_type = 0;
  uint16_t max_columns = 0, var_columns = 0;
  RowPointer owned_map, free_map;
  std::vector<Column> columns;  // in descriptor order
  std::vector<RealIndex> real_indexes;
  std::vector<LogicalIndex> logical_indexes;
  std::vector<LongValueMap> lv_maps;
  size_t columns_offset = 0;  // first column descriptor
  size_t lv_maps_offset = 0;  // the long-value column maps (or their FF FF end)

  // Reads the definition starting at page (following continuation pages,
  // bounded and cycle-checked) and decodes it.
  static Status Read(Pager& pager, uint32_t page, TableDef* out);
  static Status DecodeFrom(const Format& f, std::vector<uint8_t> bytes, uint32_t page,
                           TableDef* out);

  const Column* FindColumn(const std::string& name) const;
  const Column* ColumnByNumber(uint16_t number) const;
  const LongValueMap* LvMapFor(uint16_t column) const;
  // The real index behind the primary key, or -1.
  int PrimaryKeyRealIndex() const;
  // Pages needed to store a definition of n bytes.
  static uint32_t PagesFor(const Format& f, size_t n);
};

}  // namespace jet
