// What mdbtools reads from a database: for each table (mdb-tables -1), its
// name and its rows from mdb-export, sorted. Starts with "error:" when
// mdbtools cannot read the file.
#pragma once

#include <string>

namespace repair_test {

std::string SortedRows(const std::string& path);

}  // namespace repair_test
