// Conversion: a compaction whose new file is of another format than its
// source (Jet 3, Jet 4, ACE 12, 14, 16). What changes, in pieces of their
// own:
//   convert.cc       the plan: what the new format can take, page 0, the
//                    tables it leaves out, the account ids' new keys
//   convert_def.cc   each definition in the new format's layout
//   convert_row.cc   rows, long values and index keys in the new format
//
// Upward (Jet 3 to Jet 4 or ACE, Jet 4 to ACE) everything fits: Jet 3's
// text becomes Unicode, stored compressed where the column allows it, as
// Access does; an ACE copy gets the engine tables a new ACE file holds
// (MSysComplexColumns and the complex-type templates), and in ACE 14 and
// 16 the General order of Access 2010+ on every column, its index keys in
// that order. Downward (Jet 4 to Jet 3, ACE to Jet 4) the conversion stops,
// naming the first object in the way, when the database holds what the
// target lacks: for Jet 3 Decimal columns, sort orders or text outside its
// code page, rows too large for 2 KB pages, or forms, reports, macros and
// modules in Access 2000's storage, which only Access can turn into Access
// 97's; for Jet 4 complex (attachment, multi-value) and calculated columns,
// Large Number and Date/Time Extended. Tables the target has no use for
// are left out when they hold nothing of the user's: Access's own tables of
// later versions going to Jet 3, ACE's complex tables (and an empty
// MSysResources) going to Jet 4. Forms, reports, macros and modules of
// Access 97 go up as the stored data they are; only Access can convert
// them, so the conversion says so. Between ACE versions the conversion is
// refused (complex columns would need their value tables re-keyed).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/format/format.h"

namespace jet::compact {

struct Conversion {
  const Format* from = nullptr;
  const Format* to = nullptr;
  uint8_t version_byte = 0;    // page 0's: Jet 3 0, Jet 4 1, ACE 12 2, ACE 14 3, ACE 16 5
  uint8_t sort_version = 0;    // every column's: 1 the General order of Access 2010+, 0 legacy
  std::vector<uint8_t> page0;  // the new file's page 0
  // Two-byte account ids (the built-in accounts in MSysObjects.Owner and
  // MSysACEs.SID) are stored XORed with a mask that goes with the file's
  // page 0; XORed with this they become the new file's.
  uint16_t account_xor = 0;
  // The new file's ids are Jet 3's XORed with this.
  uint16_t account_mask = 0;
  std::set<uint32_t> left_out;  // ids of the tables the new format leaves out
  // Per table id, the UnicodeCompression property of its columns (Jet 3
  // files saved by later versions of Access keep it), by column name.
  std::map<uint32_t, std::map<std::string, bool>> compression;
  // What the summary and MSysCompactError say of the conversion.
  std::vector<SalvageNote> notes;

  bool widening() const { return !from->jet4() && to->jet4(); }   // code page to Unicode
  bool narrowing() const { return from->jet4() && !to->jet4(); }  // Unicode to code page
  bool adds_ace_tables() const { return to->ace() && !from->ace(); }
};

// Settles a conversion of src to format `to`, stamped with version_byte
// and sort_version (as Conversion's), before anything is written:
// every definition and the catalog are checked against what the new format
// can hold, page 0 is made, the tables left out and the Access 97 objects
// carried over are listed. A database that holds what the new format lacks
// fails with 3001 naming the first object in the way.
Status PlanConversion(Database& src, const Format& to, uint8_t version_byte, uint8_t sort_version,
                      Conversion* out);

}  // namespace jet::compact
