// The rows a database holds, as text to compare: per user table, its name
// and its rows sorted. Starts with "error:" when the file cannot be read.
#pragma once

#include <string>

#include "jet/env/env.h"

namespace repair_test {

// As mdbtools reads it: each table of mdb-tables -1 (in name order), its
// rows from mdb-export.
std::string SortedRows(const std::string& path);

// As the engine's own reader reads it, through env: each table that is not
// a system one, each row's values by column name (text and memos as text,
// other values as their bytes in hex). Any page, row or long value of
// those tables that does not read is an error.
std::string EngineRows(jet::Env* env, const std::string& path);

}  // namespace repair_test
