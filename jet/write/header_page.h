// Page 0 of a copy of a database in another format (header.h has the
// layout of both): what the source's page 0 says of the database (code
// page, sort order, database key, password) in the target's layout, and
// the rest as Access writes a new file of that format:
//   Jet 3: 0x38 01 00, 0x3A sort order, 0x56 1E 25 after the 20-byte
//          password, as Access 97 files hold them;
//   Jet 4: 0x6A A6 11 00 00, 0x6E sort order with version 0, 0x72 the
//          creation date given, 0x98 54 06 00 00 and "4.0" at 0x9C;
//   ACE:   as Jet 4, "Standard ACE DB", the version byte and sort-order
//          version asked (0x15 1 on an ACE 14 file of the General order, as
//          Access writes it); no password (ACE's is its encryption, which
//          page 0's protection settles), no database key, no encryption
//          description;
//   both:  the six constant dwords at 0x18 and the commit bytes of a
//          closed file (01 01, then 00 01 for every other slot).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/header.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

// What the new page 0 says of its file: format, version byte (Jet 3 0,
// Jet 4 1, ACE 2, 3, 5), sort-order version (ACE 14 and later: 1 for the
// General order of Access 2010+) and creation date (Jet 4 and ACE).
struct PageZeroTarget {
  const Format* format = nullptr;
  uint8_t version_byte = 0;
  uint8_t sort_version = 0;
  double created = 0;
};

// The converted page 0 (masked, ready to write). A Jet password the target
// cannot hold (Jet 3: characters outside Windows-1252) fails with 3001.
Status ConvertHeaderPage(const Header& h, Bytes src_page0, const PageZeroTarget& target,
                         std::vector<uint8_t>* out);

}  // namespace jet
