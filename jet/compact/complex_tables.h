// ACE's complex columns as the plan sees them: the rows of
// MSysComplexColumns name by id the table that owns each complex column,
// the table of its values and the template of their kind. Those ids keep
// the tables reachable when damage took something from them:
//  - a table of values or a template whose catalog entry was lost is found
//    by its id and gets an entry again, under a name of the kind Access
//    gives (readers follow the id, never the name);
//  - a template whose definition does not read is written anew from a table
//    of values that follows it: its columns are those of the values table
//    without its two id columns (extra flags 0x04, 0x08), and it holds no
//    rows;
//  - a table of values whose definition does not read is written anew, empty
//    (its values are lost), from its template: the template's columns, the
//    owner's complex value `_<column>` (extra flags 0x08), its own key
//    `<owner>_<column>` (an autonumber, extra flags 0x04), and the indexes
//    Access gives such a table;
//  - a row of MSysComplexColumns that names a table the new file does not
//    hold goes (written, it would name nothing);
//  - a complex column without its row gets one again when its table of
//    values and its template can be told: the one table of values with the
//    column's foreign key (`_<column>`, extra flags 0x08) that no row
//    names, and the one template with that table's columns of values;
//  - a complex column still without one keeps its numbers as a Long
//    column: its values are lost, the rest of its table reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/plan.h"
#include "jet/db/database.h"

namespace jet::compact {

struct ComplexColumnRow {
  std::string column;
  uint32_t owner = 0, values = 0, kind = 0;  // table ids
  uint32_t complex_id = 0;
  bool copied = true;  // a row the copy writes
  uint32_t where = 0;  // its row pointer
};

// The rows of MSysComplexColumns that read (none for a Jet file, or when
// the table does not read): those of the first table so named, or of t,
// its definition, each marked as copied(row) tells.
std::vector<ComplexColumnRow> ReadComplexColumnRows(Database& src);
std::vector<ComplexColumnRow> ReadComplexColumnRows(
    Database& src, const TableDef& t,
    const std::function<bool(const LiveRow&, const DecodedRow&)>& copied = nullptr);

// The MSysObjects flags and a name for a table found only by its id: a
// table of values (f_<id in 32 hex digits>_<column>) or a template
// (MSysComplexType_<kind>, the kind told by the columns of the table of
// values, given as values_def; MSysComplexTypeVH_<id> for a memo's history).
uint32_t RecoveredFlags(bool values_table);
std::string RecoveredName(const ComplexColumnRow& row, bool values_table, uint32_t id,
                          const TableDef* values_def);

// A template's definition, from the definition of a table of its values.
Status TemplateFromValues(const Format& f, uint8_t sort_version, const TableDef& values,
                          std::vector<uint8_t>* bytes);
// A table of values' definition, from its template, for the complex column
// `column` of table `owner`.
Status ValuesFromTemplate(const Format& f, uint8_t sort_version, const TableDef& kind,
                          const std::string& owner, const std::string& column,
                          std::vector<uint8_t>* bytes);

// Makes every complex column of the planned tables have its row of
// MSysComplexColumns, as the rows the copy takes of the planned table so
// named tell: rows written anew (as extra rows of that table, in
// the new file's ids) where they can be, the other columns made Long
// columns. Called once the new ids are given out.
void SettleComplexColumns(const Files& io, Salvage& salvage, OutputPlan* plan);

}  // namespace jet::compact
