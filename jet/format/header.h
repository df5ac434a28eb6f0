// The database header page (page 0).
//
//   0x00  1   page type 0
//   0x01  3   01 00 00
//   0x04  15  engine name "Standard Jet DB" (ACE: "Standard ACE DB"), then 0
//   0x14  1   format version: 0 Jet 3, 1 Jet 4; ACE: 2 ACE 12 (Access 2007),
//             3 and 4 ACE 14 (Access 2010/2013), 5 ACE 16 (Access 2016,
//             Large Number), 6 ACE 17 (Access 2019/365, Date/Time Extended).
//             Access raises it when a newer feature is enabled; it is the
//             oldest engine that may open the file
//   0x15  1   ACE: 0 or 1, meaning unknown (kept with the page)
//   0x18  126 (Jet 3) / 128 (Jet 4, ACE) bytes masked with RC4 key C7 DA 39 6B:
//     0x3A  2   Jet 3 sort order (collation id, 0x0409 = General)
//     0x3C  2   code page (1252)
//     0x3E  4   database key. Jet: non-zero = every page but page 0
//               RC4-encoded. ACE: non-zero = encrypted with a password by one
//               of the Office schemes described at 0x299
//     0x42  20  Jet 3 password (code-page bytes)
//     0x42  40  Jet 4 password: UCS-2, XORed with the truncated creation date.
//               ACE keeps no password here (zero under the date mask, or
//               filler in encrypted files)
//     0x6E  2   Jet 4 / ACE sort order (collation id); 0x71 its version:
//               0 "General legacy", 1 the "General" of Access 2010 and later
//     0x72  8   Jet 4 / ACE creation date (OLE date)
//   0x299 2   ACE: length of the encryption description that follows (0 = none)
//   page size - 0x200: commit bytes, one pair per user slot
//
// Nothing on page 0 stores a page number, so a compacted copy keeps it byte
// for byte but for what protection.h changes there. The password is only
// ever compared, never printed.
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
  uint8_t version_byte = 0;  // 0x14 as stored
  uint16_t code_page = 0;
  uint16_t sort_order = 0;
  uint8_t sort_version = 0;   // Jet 4 / ACE: 0x71
  uint32_t db_key = 0;        // 0: pages are not encoded (Jet) or encrypted (ACE)
  bool has_password = false;  // Jet only; the password itself is not kept here
  double creation_date = 0;   // Jet 4 / ACE

  // ACE files are encrypted exactly when their database key is set.
  bool encrypted() const { return format && format->ace() && db_key != 0; }
  // "Jet 4 (Access 2000-2003)", "ACE 14 (Access 2010/2013)" ...
  std::string FormatName() const;
  // The engine version: 3, 4, or for ACE 12, 14, 16, 17.
  int EngineVersion() const;

  // The mask of the Jet 4 / ACE password field at 0x42: the creation date
  // truncated to an integer, little-endian (Jet 3: none, zeros).
  void PasswordMask(uint8_t mask[4]) const;

  // Decodes page 0 (raw, as stored). file_size is the length of the file.
  static Status DecodeFrom(Bytes raw_page0, uint64_t file_size, Header* out);
};

// XORs the masked region of a header page in place (masks and unmasks).
Status ToggleHeaderMask(const Format& f, uint8_t* page0);

}  // namespace jet
