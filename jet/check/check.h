// A read-only consistency check of an open database.
//
// Every page of the file is accounted for: owned by exactly one object (a
// table's definition, data pages, long-value pages or index pages, the
// pages that hold usage maps, pages 0 and 1) or free in the free-page map.
// Every structure is decoded and checked against the others: usage maps
// against the pages they list, rows against their table's definition,
// long values against their chains and their column's map, every index
// against the rows it points at (each entry's key against the key its row's
// values give, where the sort order's codes are known; a note counts the
// keys that could not be judged), row counts against the rows. Each
// inconsistency is reported with the table, index and page it concerns;
// the file is never written.
//
// Two classes of finding: problems (the file is damaged: a reader may miss
// or misread data, or a writer may overwrite it) and notes (stale
// bookkeeping that Access itself writes and lives with, and that a
// compaction puts right: a row count that lags the rows, pages marked used
// that nothing refers to).
//
// The check is bounded on any input: each page is decoded a bounded number
// of times, every chain and tree walk is cycle-checked, and memory grows
// with the file's size, never with a count read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/crypto/secret.h"
#include "jet/db/database.h"
#include "jet/env/env.h"
#include "jet/util/status.h"

namespace jet {

enum class CheckKind : uint8_t {
  kFile,       // the file as a whole (its length)
  kPage,       // page accounting: owned twice, owned but free, used by nothing
  kUsageMap,   // a usage map that does not read, or lists pages of another kind
  kTableDef,   // a table definition that does not read
  kCatalog,    // catalog entries that contradict each other
  kDataPage,   // a data page's header or slot table
  kRow,        // a row that does not decode
  kLongValue,  // a long value whose chain is broken, misplaced or shared
  kIndex,      // an index tree: its pages, order, links, entries versus rows
  kRowCount,   // the row count a table definition records
  kComplex,    // ACE complex columns, MSysComplexColumns and the tables of their values
  kHeader,     // the header page (page 0)
};

constexpr uint32_t kNoPage = UINT32_MAX;

struct CheckItem {
  CheckKind kind = CheckKind::kFile;
  std::string table;  // "" when no table is concerned
  std::string index;  // the index's name(s), "" when no index is concerned
  uint32_t page = kNoPage;
  std::string text;
};

struct CheckOptions {
  // Items kept in the report; further ones are only counted.
  size_t max_problems = 100;
  size_t max_notes = 100;
  // For CheckFile: the password an encrypted file is opened with (empty:
  // none given).
  SecretBytes password;
  // Threads the check may use: 0 for one per core this process may run on,
  // 1 for the caller's thread alone; eight at most are used. The report is
  // the same whatever the count.
  unsigned threads = 0;
};

struct CheckReport {
  std::vector<CheckItem> problems, notes;
  uint64_t problem_count = 0, note_count = 0;  // including items beyond the limits
  // What the check walked.
  uint32_t pages = 0, tables = 0, indexes = 0;
  uint64_t rows = 0, long_values = 0, index_entries = 0;
  bool clean() const { return problem_count == 0; }
};

// Checks db. The status is not ok only when the check could not run at all;
// whatever it finds in the file goes into the report.
Status CheckDatabase(Database& db, const CheckOptions& options, CheckReport* report);

// Opens the database at path read-only and checks it. A Jet file whose
// catalog does not read is a damaged database, not an unreadable file: it
// comes back as one problem of MSysObjects (nothing further can be
// checked). A file whose header page is destroyed or garbled but whose
// other pages are plainly those of a database is read through a new header
// worked out from them, and the header is one problem. The status is not ok
// only when the file is missing, cannot be read, or is not a Jet 3 / Jet 4
// / ACE database.
Status CheckFile(Env* env, const std::string& path, const CheckOptions& options,
                 CheckReport* report);

// "table Orders, index PrimaryKey, page 12: ..." (one line, no newline).
std::string FormatCheckItem(const CheckItem& item);
// The closing line: what was checked and how many problems and notes.
std::string CheckSummary(const CheckReport& report);

}  // namespace jet
