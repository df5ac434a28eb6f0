// Text as Jet stores it: Jet 3 in the database code page (Windows-1252 in
// practice), Jet 4 and ACE as UCS-2 little-endian, optionally in the
// compressed form that starts with FF FE and toggles between one- and
// two-byte characters on each 0x00 byte. Conversions here produce UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"

namespace jet {

std::string Cp1252ToUtf8(Bytes b);
std::string Ucs2ToUtf8(Bytes b);
// Jet 4 text value (plain UCS-2 or compressed) to UCS-2 code units.
std::vector<uint16_t> Jet4TextUnits(Bytes b);
// The same into *out, reusing its storage.
void Jet4TextUnits(Bytes b, std::vector<uint16_t>* out);
std::string Jet4TextToUtf8(Bytes b);
void AppendUtf8(std::string* out, uint32_t cp);
// UTF-8 to UCS-2 little-endian bytes (Jet 4 names and text).
std::vector<uint8_t> Utf8ToUcs2(const std::string& s);
// UTF-8 to Windows-1252 bytes ('?' for characters it lacks).
std::vector<uint8_t> Utf8ToCp1252(const std::string& s);
// Unicode code points of a UTF-8 string (invalid bytes become U+FFFD).
std::vector<uint32_t> Utf8Decode(const std::string& s);
// The first `chars` characters of UTF-8 text (all of it when it has fewer),
// never cutting a character's bytes apart.
std::string Utf8Head(const std::string& s, size_t chars);
// Windows-1252 byte to Unicode.
uint32_t Cp1252ToUnicode(uint8_t c);
// Unicode to its Windows-1252 byte, the inverse of Cp1252ToUnicode (the
// five undefined bytes map to the C1 characters of the same value); false
// for a character the code page lacks.
bool UnicodeToCp1252(uint32_t cp, uint8_t* out);
// Jet 3 text (Windows-1252 bytes) as UCS-2 code units, and back: false when
// a unit has no Windows-1252 byte (out then holds the bytes before it).
std::vector<uint16_t> Cp1252ToUnits(Bytes b);
bool UnitsToCp1252(const std::vector<uint16_t>& units, std::vector<uint8_t>* out);
// UCS-2 code units (surrogate pairs joined) as UTF-8.
std::string UnitsToUtf8(const std::vector<uint16_t>& units);

// A Jet 4 text value as stored: the compressed form (FF FE, then one byte a
// character) when compress allows it and it is shorter, as Access writes it:
// from 3 to 1024 characters, all from U+0001 to U+00FF; else plain UCS-2.
std::vector<uint8_t> Jet4StoredText(const std::vector<uint16_t>& units, bool compress);
// The same for Jet 3 text (Windows-1252 bytes), without going through code
// units: Jet4StoredText(Cp1252ToUnits(b), compress) into *out.
void Cp1252ToJet4Text(Bytes b, bool compress, std::vector<uint8_t>* out);
// Jet 4 text (plain or compressed) as Windows-1252 bytes: UnitsToCp1252 of
// its code units.
bool Jet4TextToCp1252(Bytes b, std::vector<uint8_t>* out);

}  // namespace jet
