// Independent readers for tests: what mdb-reader and mdbtools read from a
// database, as canonical text (tests/oracle/dump.mjs describes the layout and
// what is normalised), and a readable account of how two such dumps differ.
//
// Typical use, after the engine wrote `out` from `in`:
//   EXPECT_TRUE(quelda_test::OraclesReadAlike(in, out));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelda_test {

// "" when node with mdb-reader and the mdbtools programs are installed,
// otherwise what is missing (tests skip, saying so).
std::string OraclesMissing();

// What mdb-reader reads: header settings, every table (system tables too)
// with its columns and rows. A reader failure gives text starting "error:".
// raw_ids keeps object ids as stored instead of naming the objects;
// password_file names a file whose first line is an encrypted file's
// password.
std::string MdbReaderDump(const std::string& path, bool raw_ids = false,
                          const std::string& password_file = "");
// What mdb-tables -S, mdb-schema and mdb-export of every table read.
std::string MdbtoolsDump(const std::string& path, bool raw_ids = false);
// Tables whose recorded row count is not the number of rows they hold, one
// line each ("" when every count is right).
std::string StaleRowCounts(const std::string& path);
// The tables, system ones too, in the order mdbtools (mdb-tables -S -1) and
// mdb-reader (getTableNames) list them, one line each: "mdbtools NAME"
// lines, then "mdb-reader NAME" lines.
std::string TableLists(const std::string& path);

// "" when the dumps are equal; otherwise, block by block (a table, the
// schema, the header), the lines only one side has, up to max_lines of them.
std::string DiffDumps(const std::string& a, const std::string& b, const std::string& a_label,
                      const std::string& b_label, size_t max_lines = 12);

// A column both oracles misread in a way that compaction changes: its
// values are left out of the comparison.
struct ReaderFault {
  std::string table, column;
};
// The faults known in a corpus file (by its file name; oracle.cc says why).
std::vector<ReaderFault> KnownReaderFaults(const std::string& path);
// The dump with the values of the faulty columns blanked.
std::string MaskReaderFaults(const std::string& dump, const std::vector<ReaderFault>& faults);

// Both oracles read `after` exactly as they read `before`; on failure the
// message names the oracle and shows the first differences.
::testing::AssertionResult OraclesReadAlike(const std::string& before, const std::string& after,
                                            const std::vector<ReaderFault>& faults = {});

}  // namespace quelda_test
