// What ACE files add, checked across tables: complex columns.
//
// A complex column (type 0x12) stores in each row a complex value, a number
// given out from its table's counter (tdef 0x1C); the values themselves
// are rows of a table of values (a "flat" table) whose foreign-key column
// (extra flags 0x08) holds that number. The column's descriptor holds its
// complex id, the key of its row in MSysComplexColumns, which names three
// tables by id: the owner (ConceptualTableID), the table of values
// (FlatTableID) and the template of their kind (ComplexTypeObjectID).
// Rows of values whose number no row of the owner holds belong to rows
// deleted since (other programs leave them): noted, not problems.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jet/check/findings.h"
#include "jet/db/database.h"

namespace jet::check {

// The complex columns of every table listed (name, definition page) against
// MSysComplexColumns, their tables' counters and their tables of values.
void CheckComplexColumns(Database& db, const std::vector<std::pair<std::string, uint32_t>>& tables,
                         Findings& findings);

}  // namespace jet::check
