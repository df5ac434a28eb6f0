// Writing a new table definition (the layout tdef.h decodes).
//
// The caller names the columns in column-number order; the encoder places
// them: fixed columns at increasing offsets in column-number order
// (Booleans, stored in the null mask, at offset 0), variable columns at
// increasing variable indexes, descriptors (Jet 4) sorted by name without
// regard to case, as Access stores them. Logical indexes are stored
// sorted by name as well; real indexes keep the given order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/write/page_writer.h"
#include "jet/util/status.h"
#include "jet/format/tdef.h"

namespace jet {

struct NewColumn {
  std::string name;
  uint8_t type = 0;
  uint8_t flags = 0;        // kColFlagFixed is set by the encoder for fixed types
  uint8_t extra_flags = 0;  // Jet 4: 0x01 compressible text; ACE: 0x10 attachment field
  uint16_t length = 0;      // bytes: the type's size, or the most a Text/Binary value takes
  // What a copy of an existing column keeps: a fixed-size type stored among
  // the variable columns with the given length (as some system tables and
  // ACE's Decimal template, length 9, have it), the sort order
  // of Text and Memo (Jet 4: id and version; Jet 3: id), and a Decimal's
  // precision and scale.
  bool variable = false;
  uint16_t collation = kGeneralCollation;
  uint8_t sort_version = 0;
  uint8_t precision = 18, scale = 0;
};

struct NewRealIndex {
  std::vector<IndexColumn> columns;  // column numbers (positions in NewTableDef::columns)
  uint8_t flags = 0;                 // kIndexUnique ... (Jet 4's 0x80 is added)
  // Known once the tree is written.
  RowPointer map{};
  uint32_t root = 0;
  uint32_t rows = 0, distinct = 0;
};

struct NewLogicalIndex {
  std::string name;
  uint32_t number = 0;  // the index number other definitions refer to
  uint32_t real = 0;
  uint8_t kind = 0;  // 1 primary key, 2 foreign key
  // A relationship's side of it: role (1 referenced, 2 referencing), the
  // other table's index number and definition page, the cascade bytes
  // (04 04 on an index that is no relationship's).
  uint8_t rel_role = 0;
  uint32_t rel_index = 0xFFFFFFFF;
  uint32_t rel_table = 0;
  uint8_t cascade_update = 0x04, cascade_delete = 0x04;
};

struct NewTableDef {
  uint8_t table_type = 0x4E;  // 0x53 for the engine's own tables
  uint8_t sort_version = 0;   // text columns: 0 General legacy, 1 ACE's General of Access 2010+
  std::vector<NewColumn> columns;
  std::vector<NewRealIndex> real_indexes;
  std::vector<NewLogicalIndex> logical_indexes;
  // Known once the rows are written.
  uint32_t row_count = 0;
  uint32_t autonumber = 0;
  RowPointer owned_map, free_map;
  // One pair (owned pages, pages with room) per Memo/OLE column, in
  // column-number order.
  std::vector<std::pair<RowPointer, RowPointer>> lv_maps;
};

// Encodes the definition as one concatenated buffer (the first page's
// 8-byte header included, FF FF at the end): the bytes TableDef::DecodeFrom
// reads. Its length depends only on names, columns and indexes, never on
// the values known later, so a first encoding sizes the pages.
Status EncodeTableDef(const Format& f, const NewTableDef& t, std::vector<uint8_t>* out);

// Writes a definition of bytes over TableDef::PagesFor pages from first on:
// the first page whole, each further one behind an 8-byte header, linked
// through offset 4. type is the page type byte (kPageTableDef; 0x08 marks
// the definition of a table that was dropped).
Status WriteTableDefPages(const Format& f, PageFile* out, uint32_t first,
                          const std::vector<uint8_t>& bytes, uint8_t type = kPageTableDef);

}  // namespace jet
