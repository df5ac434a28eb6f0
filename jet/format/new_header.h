// A new header page (page 0), made from constants and a few fields: for
// databases the engine creates, and for files whose own header page is lost.
//
// The constant bytes are those every corpus file of the format holds, as
// header.h lays them out:
//   0x00  00 01 00 00, the engine name and its 0, the version byte
//   0x18  (masked) the six dwords 0x0100 0x0101 2 3 4 5
//   Jet 4 and ACE, outside the masked region: 0x98 54 06 00 00, 0x9C "4.0"
//   commit bytes: pair 0 "01 01", every further pair "00 01" (a closed file)
// ACE's 0x15 is 1 in ACE 14 files of the General order of Access 2010+ (as
// Access writes them, meaning unknown). Bytes that differ between the
// corpus's files of one format and that no reference explains (Jet 3's
// 0x38 and 0x56) are left zero.
// Jet 3 keeps its sort order at 0x3A; Jet 4 and ACE at 0x6E-0x71 with the
// creation date at 0x72, and the unused password field holds the date's
// mask alone (no password).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/format.h"
#include "jet/util/status.h"

namespace jet {

// Unmasked bytes 0x6A-0x6D of a new Jet 4 or ACE header: every ACE file of
// the corpus holds these, and the account ids the engine's own catalog rows
// store go with them (write/system_tables.h).
extern const uint8_t kAccountKey[4];

struct NewHeader {
  const Format* format = nullptr;
  uint8_t version_byte = 0;  // 0 Jet 3, 1 Jet 4, 2-6 ACE (header.h)
  uint16_t code_page = 1252;
  uint16_t sort_order = 0x0409;  // General
  uint8_t sort_version = 0;      // Jet 4 / ACE: 0 General legacy, 1 General (2010+)
  uint32_t db_key = 0;           // Jet page encoding; 0 = none
  double created = 0;            // Jet 4 / ACE: OLE date
};

// The masked page 0 of the format's page size.
Status EncodeNewHeader(const NewHeader& h, std::vector<uint8_t>* page0);

}  // namespace jet
