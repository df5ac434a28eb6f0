// Per-character code tables of the General sort orders, used by the text
// part of index keys (jet/keys/index_key.cc). The data lives in
// index_codes_j3.cc (Jet 3), index_codes_j4.cc (Jet 4 and ACE's "General
// legacy") and index_codes_general.cc (ACE's "General" of Access 2010 and
// later), each with how it was derived.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// Jet 3: indexed by the Windows-1252 byte.
struct Jet3Code {
  uint8_t primary0, primary1;  // primary1 = 0: one-byte code
  uint8_t accent;              // accent nibble, 0 = unaccented
  uint8_t significant;         // placeholder nibbles it takes (0, 1, 2)
};
extern const Jet3Code kJet3Codes[256];

// Jet 4: indexed by the UCS-2 code unit, U+0000..U+00FF.
enum Jet4Kind : uint8_t {
  kJ4Ignored,      // contributes nothing
  kJ4Simple,       // primary code only
  kJ4Accent,       // primary code and accent code
  kJ4Unprintable,  // no primary code; listed in the unprintable section
};
struct Jet4Code {
  Jet4Kind kind;
  uint8_t primary0, primary1;  // primary1 = 0: one-byte code
  uint8_t accent;              // kJ4Accent only
  uint8_t unprintable;         // kJ4Unprintable only
};
extern const Jet4Code kJet4Codes[256];

// Jet 4, the few characters above U+00FF whose codes are known.
struct Jet4ExtCode {
  uint16_t unit;
  uint8_t primary0, primary1;  // 00 00: the character is ignored, or unprintable
  uint8_t accent;              // 0 = none
  uint8_t kana;                // 1: adds the kana section to the key
  uint8_t unprintable = 0;     // non-zero: unprintable, with this code
};
extern const Jet4ExtCode kJet4ExtCodes[];
extern const size_t kJet4ExtCodeCount;

// ACE, General sort order of Access 2010 and later (sort-order version 1):
// the characters whose codes the corpus shows, sorted by code unit. Its
// keys are laid out as Jet 4's; only the codes differ.
struct GeneralCode {
  uint16_t unit;
  Jet4Kind kind;
  uint8_t primary[4];   // 2 or 4 bytes, zero-padded (no primary byte is 0)
  uint8_t accent;       // kJ4Accent only
  uint8_t unprintable;  // kJ4Unprintable only
  uint8_t kana;         // 1: adds the kana section to the key
};
extern const GeneralCode kGeneralCodes[];
extern const size_t kGeneralCodeCount;

}  // namespace jet
