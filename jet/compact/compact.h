// Compaction: writes a new, compacted copy of a Jet 3, Jet 4 or ACE (12 to
// 17, encrypted ones included) database, as Access's own "Compact and
// Repair" does, repairing what it can on the way; optionally converted to
// another format (CompactOptions::format), with rows marked deleted brought
// back (undelete), or with its password or encryption changed.
//
// Contract (what callers such as the repair routine rely on):
//  - the destination is never overwritten: a file there gives 3204 and is
//    left untouched;
//  - a missing source gives 3024, a file that is not a Jet 3, Jet 4 or ACE
//    database 3343, an encrypted source without its right password 3031, a
//    source held by another process 3356, a full disk 3026, a catalog of
//    which nothing can be read or rebuilt 3049, a conversion that would
//    lose something 3001; other system errors carry errno;
//  - beyond what Access repairs: a source whose header page is destroyed
//    or garbled is read through a new header when its other pages are
//    plainly those of a database, and a catalog whose definition or rows
//    are lost is rebuilt (header_recovery.h, recover_catalog.h); each such
//    decision is a salvage note;
//  - the destination appears only complete: the copy is written to a
//    temporary file in the destination's folder, flushed, published under
//    the destination's name without replacing anything, and the folder is
//    flushed. After a failure nothing is left at the destination and no
//    temporary file remains;
//  - the source is only read (and locked for the duration);
//  - a copy in the source's own format is what a plain compaction writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/crypto/secret.h"
#include "jet/env/env.h"
#include "jet/format/protection.h"
#include "jet/util/status.h"

namespace jet {

// Something compaction could not carry over intact.
struct SalvageNote {
  int code = 0;             // Jet error number of the problem
  std::string description;  // what was lost or repaired
  std::string table;        // the table concerned ("" for the file)
  int64_t record = -1;      // row ordinal in the source scan, where known
};

// A table of rows that had been deleted, brought back (undelete).
struct UndeletedTable {
  std::string table;   // "Orders (deleted rows)"
  std::string source;  // "Orders"
  uint64_t rows = 0;
};

struct CompactStats {
  uint32_t pages_before = 0, pages_after = 0;
  uint64_t bytes_before = 0, bytes_after = 0;
  uint64_t rows = 0;
  std::vector<SalvageNote> salvage;       // empty for a sound database
  // The source's format and the copy's ("Jet 3 (Access 97)" ...): the same
  // unless the copy is converted; and what the copy's MSysCompactError also
  // records of a conversion (code 0: nothing was lost).
  std::string format_before, format_after;
  std::vector<SalvageNote> notes;
  bool converted() const { return format_before != format_after; }
  std::vector<UndeletedTable> undeleted;  // with CompactOptions::undelete
  // Temporary files of earlier runs writing the same destination, which
  // were killed or cut off by a power failure, removed before this one
  // began (RemoveStaleTemps in new_file.h).
  std::vector<std::string> removed_temps;
};

// The format of the copy: the source's own, or one to convert to.
enum class TargetFormat { kSource, kJet3, kJet4, kAce12, kAce14, kAce16 };
// "jet3", "jet4", "ace12", "ace14", "ace16"; false for any other name.
bool ParseTargetFormat(const std::string& name, TargetFormat* out);

struct CompactOptions {
  // Called now and then with the work done so far, both in pages.
  std::function<void(uint64_t done, uint64_t total)> progress;
  // The source's current password, UTF-8 (empty: none given). An encrypted
  // ACE source needs it (3031), and so does changing or removing a Jet
  // password the source has; the copy of an encrypted file is encrypted
  // with it again, with fresh salts and keys.
  SecretBytes password;
  // Page encoding on or off, a new password or none (protection.h). The
  // default keeps the source's.
  ProtectionChange protection;
  // Threads to work on: 1 keeps all work on the caller's thread; more read
  // the source ahead of the writing, check its indexes and write the new
  // file on others; 0 (the default) is one per core the process may use,
  // for a source of 32 MB or more, else 1. The new file is the same, byte
  // for byte, whatever the number.
  unsigned threads = 0;
  // Rows of the user's tables marked deleted that are still whole on their
  // pages (and their long values, where still whole) come back, each
  // table's in a new table "NAME (deleted rows)" with the same columns and
  // no index. Without it nothing deleted ever comes back.
  bool undelete = false;
  // Converting: upward always; downward only when nothing is lost, else
  // 3001 naming the first object in the way, before anything is written.
  TargetFormat format = TargetFormat::kSource;
};

Status CompactDatabase(Env* env, const std::string& source, const std::string& destination,
                       const CompactOptions& options = {}, CompactStats* stats = nullptr);

}  // namespace jet
