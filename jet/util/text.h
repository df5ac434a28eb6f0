// Text as Jet stores it: Jet 3 in the database code page (Windows-1252 in
// practice), Jet 4 as UCS-2 little-endian, optionally in the compressed
// form that starts with FF FE and toggles between one- and two-byte
// characters on each 0x00 byte. Conversions here produce UTF-8.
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
// Windows-1252 byte to Unicode.
uint32_t Cp1252ToUnicode(uint8_t c);

}  // namespace jet
