/*
 * Converts text among Windows-1252 bytes, the Jet 4 stored form, UTF-16 code units and UTF-8.
 * Paths out of Jet 4 storage expand it to code units first, apart from a shortcut for plain
 * compressed text, while UTF-8 input is first decoded to code points. Malformed UTF-8 and unpaired
 * surrogates become U+FFFD rather than errors. Conversions to Windows-1252 either return false for
 * a character it lacks or, from UTF-8, put a question mark in its place.
 */
#include "jet/util/text.h"

#include <cstring>

namespace jet {

namespace {
// Windows-1252 0x80-0x9F; 0 marks the five undefined positions (kept as C1).
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

// Bytes outside 0x80-0x9F, and the undefined positions, map to the code point of the same number:
// 0x80 gives U+20AC, but 0x81 gives U+0081.
uint32_t Cp1252ToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0) return kCp1252High[c - 0x80];
  return c;
}

// Does not check cp: a surrogate would be encoded as three bytes, so UnitsToUtf8 replaces unpaired
// ones before calling.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp1252ToUtf8(Bytes b) {
  std::string s;
  s.reserve(b.size());
  for (size_t i = 0; i < b.size(); ++i) AppendUtf8(&s, Cp1252ToUnicode(b.at(i)));
  return s;
}

std::string UnitsToUtf8(const std::vector<uint16_t>& u) {
  std::string s;
  s.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // extra increment consumes the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(&s, c);
  }
  return s;
}

std::string Ucs2ToUtf8(Bytes b) {
  std::vector<uint16_t> u;
  u.reserve(b.size() / 2);
  // An odd last byte is dropped, since the loop needs a whole pair.
  for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(b.le16(i));
  return UnitsToUtf8(u);
}

std::vector<uint16_t> Jet4TextUnits(Bytes b) {
  std::vector<uint16_t> u;
  Jet4TextUnits(b, &u);
  return u;
}

// Replaces the contents of out, whose storage must not be what b views, because it is cleared
// before b is read.
void Jet4TextUnits(Bytes b, std::vector<uint16_t>* out) {
  std::vector<uint16_t>& u = *out;
  u.clear();
  // FF FE marks compressed text, which starts in one-byte mode. A zero byte where a character
  // would begin switches modes and yields no character: FF FE 41 00 AC 20 00 42 gives 0041, 20AC,
  // 0042.
  if (b.size() >= 2 && b.at(0) == 0xFF && b.at(1) == 0xFE) {
    bool one_byte = true;
    size_t i = 2;
    while (i < b.size()) {
      if (b.at(i) == 0) {
        one_byte = !one_byte;
        ++i;
      } else if (one_byte) {
        u.push_back(b.at(i));
        ++i;
      } else {
        // Half a character at the end is ignored.
        if (i + 1 >= b.size()) break;
        u.push_back(b.le16(i));
        i += 2;
      }
    }
    return;
  }
  u.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(b.le16(i));
}

std::string Jet4TextToUtf8(Bytes b) {
  return UnitsToUtf8(Jet4TextUnits(b));
}

// Counts a character as one byte plus the continuation bytes after it, so the cut never falls
// inside a sequence. A string with fewer characters comes back whole.
std::string Utf8Head(const std::string& s, size_t chars) {
  size_t end = 0;
  for (size_t n = 0; end < s.size() && n < chars; ++n) {
    ++end;
    while (end < s.size() && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) ++end;
  }
  return s.substr(0, end);
}

std::vector<uint32_t> Utf8Decode(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The shift leaves the lead byte's payload bits: mask 1F, 0F or 07 for one, two or three
    // continuation bytes.
    uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    bool bad = false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    if (bad) {
      out.push_back(0xFFFD);
      // Skips only the lead byte, so a valid character right after a broken sequence survives: E2
      // 41 gives U+FFFD, then 41.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

std::vector<uint8_t> Utf8ToUcs2(const std::string& s) {
  std::vector<uint8_t> out;
  for (uint32_t cp : Utf8Decode(s)) {
    auto put = [&](uint32_t u) {
      out.push_back(static_cast<uint8_t>(u));
      out.push_back(static_cast<uint8_t>(u >> 8));
    };
    // Code points beyond 16 bits become a surrogate pair, low byte first: U+1F600 is stored as 3D
    // D8 00 DE.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

bool UnicodeToCp1252(uint32_t cp, uint8_t* out) {
  if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
    *out = static_cast<uint8_t>(cp);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    // Undefined positions stand for themselves, mirroring Cp1252ToUnicode: U+0081 gives 0x81,
    // while U+0080 matches no entry and fails.
    uint32_t mapped = kCp1252High[i] ? kCp1252High[i] : 0x80u + i;
    if (mapped == cp) {
      *out = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

std::vector<uint16_t> Cp1252ToUnits(Bytes b) {
  std::vector<uint16_t> u(b.size());
  for (size_t i = 0; i < b.size(); ++i) u[i] = static_cast<uint16_t>(Cp1252ToUnicode(b.at(i)));
  return u;
}

bool UnitsToCp1252(const std::vector<uint16_t>& units, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(units.size());
  for (uint16_t u : units) {
    uint8_t b;
    // On failure out keeps the bytes converted so far, so callers must heed the result.
    if (!UnicodeToCp1252(u, &b)) return false;
    out->push_back(b);
  }
  return true;
}

std::vector<uint8_t> Jet4StoredText(const std::vector<uint16_t>& u, bool compress) {
  // Below three characters the two marker bytes cancel the saving: two characters take 4 bytes
  // either way, three take 5 instead of 6.
  constexpr size_t kMinCompressed = 3, kMaxCompressed = 1024;
  bool one_byte = compress && u.size() >= kMinCompressed && u.size() <= kMaxCompressed;
  // Zero cannot be stored compressed, because Jet4TextUnits reads a zero byte as a mode switch.
  for (size_t i = 0; one_byte && i < u.size(); ++i) one_byte = u[i] != 0 && u[i] <= 0xFF;
  std::vector<uint8_t> b;
  if (one_byte) {
    b.reserve(2 + u.size());
    b = {0xFF, 0xFE};
    for (uint16_t c : u) b.push_back(static_cast<uint8_t>(c));
    return b;
  }
  b.resize(u.size() * 2);
  for (size_t i = 0; i < u.size(); ++i) PutLE16(&b[2 * i], u[i]);
  return b;
}

// Gives the same bytes as Cp1252ToUnits followed by Jet4StoredText, without the intermediate
// vector, so the length limits and the test for one-byte characters must stay in step with that
// function. The table is built once, on the first call. out must not own the bytes b views, as it
// is resized before they are copied.
void Cp1252ToJet4Text(Bytes b, bool compress, std::vector<uint8_t>* out) {
  constexpr size_t kMinCompressed = 3, kMaxCompressed = 1024;
  // Each byte's character, and whether it is one of U+0001..U+00FF (every
  // byte's but 0's and those 0x80-0x9F maps above U+00FF).
  static const struct Table {
    uint16_t unit[256];
    bool one_byte[256];
    Table() {
      for (int c = 0; c < 256; ++c) {
        unit[c] = static_cast<uint16_t>(Cp1252ToUnicode(static_cast<uint8_t>(c)));
        one_byte[c] = c != 0 && unit[c] <= 0xFF;
      }
    }
  } table;
  const size_t n = b.size();
  const uint8_t* p = b.data();
  bool one_byte = compress && n >= kMinCompressed && n <= kMaxCompressed;
  for (size_t i = 0; one_byte && i < n; ++i) one_byte = table.one_byte[p[i]];
  if (one_byte) {
    out->resize(2 + n);
    (*out)[0] = 0xFF;
    (*out)[1] = 0xFE;
    std::memcpy(out->data() + 2, p, n);
    return;
  }
  out->resize(2 * n);
  uint8_t* o = out->data();
  for (size_t i = 0; i < n; ++i) PutLE16(o + 2 * i, table.unit[p[i]]);
}

bool Jet4TextToCp1252(Bytes b, std::vector<uint8_t>* out) {
  // Compressed text without a switch to two-byte characters is its own
  // code page text, unless it holds the C1 characters Windows-1252 puts
  // elsewhere.
  if (b.size() >= 2 && b.at(0) == 0xFF && b.at(1) == 0xFE) {
    bool plain = true;
    for (size_t i = 2; plain && i < b.size(); ++i) {
      uint8_t c = b.at(i);
      uint8_t back;
      // A zero byte is a mode switch, and 0x80 here means U+0080, not the euro sign; either one
      // sends the text through the full decoding below.
      plain = c != 0 && UnicodeToCp1252(c, &back) && back == c;
    }
    if (plain) {
      out->assign(b.data() + 2, b.data() + b.size());
      return true;
    }
  }
  return UnitsToCp1252(Jet4TextUnits(b), out);
}

std::vector<uint8_t> Utf8ToCp1252(const std::string& s) {
  std::vector<uint8_t> out;
  for (uint32_t cp : Utf8Decode(s)) {
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out.push_back(static_cast<uint8_t>(cp));
      continue;
    }
    // Characters without a Windows-1252 byte become one question mark each, including the U+FFFD
    // of malformed input. Unlike UnicodeToCp1252, this also applies to U+0081 and the other
    // undefined positions.
    uint8_t b = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == cp && cp != 0) b = static_cast<uint8_t>(0x80 + i);
    out.push_back(b);
  }
  return out;
}

}  // namespace jet
