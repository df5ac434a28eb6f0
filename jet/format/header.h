// The database header page (page 0).
//
//   0x00  1   page type 0
//   0x01  3   01 00 00
//   0x04  15  engine name "Standard Jet DB" (ACE: "Standard ACE DB"), then 0
//   0x14  1   format version: 0 Jet 3, 1 Jet 4, 2..6 ACE (refused)
//   0x18  126 (Jet 3) / 128 (Jet 4) bytes masked with RC4 key C7 DA 39 6B:
//     0x3A  2   Jet 3 sort order (collation id, 0x0409 = General)
//     0x3C  2   code page (1252)
//     0x3E  4   database key: non-zero = every page but page 0 RC4-encoded
//     0x42  20  Jet 3 password (code-page bytes)
//     0x42  40  Jet 4 password: UCS-2, XORed with the truncated creation date
//     0x6E  2   Jet 4 sort order; 0x71 its version
//     0x72  8   Jet 4 creation date (OLE date)
//   page size - 0x200: commit bytes, one pair per user slot
//
// Nothing on page 0 stores a page number, so a compacted copy keeps it byte
// for byte. The password is only ever compared, never printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/util/status.h"

namespace jet {

struct Header {
  const Format* format = nullptr;
  uint16_t code_page = 0;
  uint16_t sort_order = 0;
  uint32_t db_key = 0;        // 0: pages are not encoded
  bool has_password = false;  // the password itself is not kept here
  double creation_date = 0;   // Jet 4 only

  // Decodes page 0 (raw, as stored). file_size is the length of the file.
  static Status DecodeFrom(Bytes raw_page0, uint64_t file_size, Header* out);
  // Whether password (UTF-8) is the database password (Jet 4: UCS-2 compare).
  static bool PasswordMatches(Bytes raw_page0, const std::string& password);
};

// XORs the masked region of a header page in place (masks and unmasks).
void ToggleHeaderMask(const Format& f, uint8_t* page0);
// Encodes or decodes page n of a page-encoded database in place.
void TogglePageEncoding(uint32_t db_key, uint32_t page_no, uint8_t* page, size_t page_size);

}  // namespace jet
