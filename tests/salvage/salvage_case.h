// One fault-injection case: a corpus file, a damage kind and a seed. The
// damaged copy is compacted with `jet compact`; the case then holds the
// promises compaction makes about a damaged source (a result or 3049 when
// the catalog is gone, never a crash, hang or partial output, the source
// untouched, an output `jet check` passes and both oracles read) and
// counts, through the oracles, which rows came through.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/salvage/damage.h"
#include "tests/salvage/survey.h"

namespace quelda_test {

// A corpus file as it was before any damage: the engine's survey and what
// both oracles read (computed once, shared by every case of the file).
struct Original {
  std::string path;
  Survey survey;
  std::string reader_dump, tools_dump;
};

Original LoadOriginal(const std::string& path);

// The rows of each table in an oracle's dump (tests/oracle/oracle.h), by
// the table's quoted name ("\"Orders\""), sorted.
std::map<std::string, std::vector<std::string>> RowsByTable(const std::string& dump);

struct SalvageCounts {
  uint64_t undamaged = 0;  // rows the damage did not touch
  uint64_t kept = 0;       // of those, rows in the output, identical
  uint64_t damaged = 0;    // rows on damaged pages (or of lost tables)
  uint64_t identical = 0;  // of those, rows in the output unchanged
  uint64_t changed = 0;    // of those, rows in the output in another form
  // The user's tables alone (not MSys*): their rows, and those in the
  // output identical, under the table's name or a recovered one.
  uint64_t user_rows = 0, user_same = 0;
};

struct CaseResult {
  std::string kind;
  uint32_t seed = 0;
  Damage damage;
  std::string outcome;                // "compacted", "3049", "failed"
  std::vector<std::string> failures;  // promises broken, one line each
  SalvageCounts counts;               // through mdb-reader
  size_t repaired = 0;                // "jet: repaired:" lines
  size_t renamed = 0;                 // tables that came back under a recovered name
  double seconds = 0;                 // compaction, check and both oracles
};

// Runs one case in dir (a fresh folder for the case's files, emptied after
// unless keep: then the damaged copy and the output stay there).
CaseResult RunCase(const Original& original, DamageKind kind, uint32_t seed, const std::string& dir,
                   bool keep = false);

}  // namespace quelda_test
