// Creating a new database from a description (docs/create-format.md).
//
// The file, Jet 4 or ACE, is written from nothing: page 0 from the
// format's constants, the engine's own tables (write/system_tables.h) with
// the catalog rows and permissions a new database has, then the described
// tables with their rows, long values and indexes. Rows are listed in the description or generated from a
// count and a seed; either way they are written as they are produced, so
// memory grows with the index entries of a table, never with its rows or
// long values. Ageing options leave what real use leaves: deleted rows on
// the data pages, superseded long values and dropped tables on free pages.
//
// The output appears only complete, as a compaction's does: a temporary
// file in the destination's folder, flushed, then published under the
// destination's name without replacing anything (3204 if it exists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/env/env.h"
#include "jet/format/format.h"
#include "jet/util/json.h"
#include "jet/util/status.h"

namespace jet {

constexpr int kNullInKey = 3058;     // a primary key or required index given a null

struct ColumnDesc {
  std::string name;
  uint8_t type = 0;         // ColumnType
  bool autonumber = false;  // Long, numbered 1, 2, ... when no value is given
  uint16_t size = 0;        // Text: characters (1-255); Binary: bytes (1-255)
  bool compress = true;     // Text: Unicode compression allowed (Jet 4)
  // Generated values.
  double null_fraction = 0;
  bool sequence = false;  // start, start + step, ... (text: prefix + the number)
  int64_t start = 1, step = 1;
  bool has_range = false;
  double min = 0, max = 0;
  uint32_t min_length = 0, max_length = 0;  // Text (characters), Memo, OLE, Binary (bytes)
  bool has_length = false;
  bool latin1 = false;  // Text/Memo: accented letters too, not only ASCII
  std::string prefix;
};

struct IndexColumnDesc {
  std::string column;
  bool ascending = true;
};

struct IndexDesc {
  std::string name;
  std::vector<IndexColumnDesc> columns;
  bool primary = false, unique = false, ignore_nulls = false, required = false;
};

struct TableDesc {
  std::string name;
  std::vector<ColumnDesc> columns;
  std::vector<IndexDesc> indexes;
  std::vector<Json> rows;  // listed rows: arrays in column order, or objects by name
  uint64_t generate = 0;   // rows to generate after the listed ones
  uint64_t seed = 1;
  // Ageing.
  double delete_fraction = 0;   // rows written, then deleted
  double rewrite_fraction = 0;  // rows whose long values were written before at another length
  bool dropped = false;         // written whole, then dropped
};

// Objects of Access (their catalog rows, as Access keeps them once it has
// opened the file).
struct QueryDesc {  // SELECT [table].[c1], [table].[c2], ... FROM [table]
  std::string name, table;
  std::vector<std::string> columns;
};

struct RelationshipDesc {  // a relationship its tables do not enforce
  std::string name, table, referenced;
  std::vector<std::pair<std::string, std::string>> columns;  // (column, referenced column)
};

struct ObjectDesc {  // a form, report, macro or module: its catalog row alone
  std::string name;
  int16_t type = 0;  // MSysObjects.Type
};

struct Description {
  JetVersion version = JetVersion::kJet4;  // kJet4 or kAce
  uint8_t version_byte = 1;  // page 0's: 1 Jet 4; ACE 2 (ACE 12), 3 (ACE 14), 5 (ACE 16)
  uint8_t sort_version = 0;  // ACE 14 and later: 1 the General order of Access 2010+, 0 legacy
  double created = 45292.0;  // OLE date of creation (2024-01-01 00:00:00)
  std::vector<TableDesc> tables;
  std::vector<QueryDesc> queries;
  std::vector<RelationshipDesc> relationships;
  std::vector<ObjectDesc> objects;
  // MSysNavPaneObjectIDs, listing every table, query, form, report, macro
  // and module, as Access 2007 and later keep it (with Access's containers).
  bool navigation_pane = false;
};

// Reads a description from JSON text; errors (3001) say where and what.
Status ParseDescription(const std::string& json, Description* out);

// What was written; rows and long values count the described tables' only.
struct CreateStats {
  uint32_t pages = 0, free_pages = 0;
  uint64_t rows = 0, deleted_rows = 0, long_values = 0;
  // Index entries whose key Access may write otherwise: a key the encoder
  // cannot form exactly (index_key.h); none in the sort orders and column
  // types a description can give.
  uint64_t inexact_keys = 0;
  // Temporary files of interrupted runs writing the same path, removed
  // (RemoveStaleTemps in new_file.h).
  std::vector<std::string> removed_temps;
};

// Writes the database d describes at path (which must not exist).
Status CreateDatabase(Env* env, const Description& d, const std::string& path,
                      CreateStats* stats = nullptr);

}  // namespace jet
