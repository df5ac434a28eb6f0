// One undelete case: a database compacted, then rows deleted from the
// compacted copy by another writer, then the copy compacted with and
// without --undelete; rows compared as mdb-reader reads them.
#pragma once

#include <cstdint>
#include <string>

namespace quelda_test {

enum class Deleter {
  kSlots,     // every third live row of each user table marked deleted in its slot (the
              // bytes stay, as Jackcess leaves them), any format
  kJackcess,  // ../shared/oracle/oracle.sh mutate: Jackcess deletes a third of the rows
              // (cascades included), grows Memo values and adds rows; Jet 4 and ACE
};

struct UndeleteResult {
  std::string error;       // "" when the case ran
  uint64_t deleted = 0;    // rows the deleter deleted outright (their fixed-length values gone)
  uint64_t back = 0;       // of those, rows in the "(deleted rows)" tables, identical
  uint64_t undeleted = 0;  // rows in the "(deleted rows)" tables
  uint64_t without = 0;    // rows in such tables without --undelete (must be 0)
  bool clean = false;      // the --undelete output passes jet check
  double seconds = 0;
};

// Marks every third live row of each user table of the database at path
// deleted, in place; returns how many.
uint64_t DeleteEveryThirdRow(const std::string& path);

// Runs the case for the database at path in dir (emptied after).
UndeleteResult RunUndeleteCase(const std::string& path, Deleter how, uint32_t seed,
                               const std::string& dir);

}  // namespace quelda_test
