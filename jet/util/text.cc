#include "jet/util/text.h"

namespace jet {

namespace {
// Windows-1252 0x80-0x9F; 0 marks the five undefined positions (kept as C1).
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

uint32_t Cp1252ToUnicode(uint8_t c) {
  if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0) return kCp1252High[c - 0x80];
  return c;
}

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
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

static std::string UnitsToUtf8(const std::vector<uint16_t>& u) {
  std::string s;
  s.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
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
  for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(b.le16(i));
  return UnitsToUtf8(u);
}

std::vector<uint16_t> Jet4TextUnits(Bytes b) {
  std::vector<uint16_t> u;
  Jet4TextUnits(b, &u);
  return u;
}

void Jet4TextUnits(Bytes b, std::vector<uint16_t>* out) {
  std::vector<uint16_t>& u = *out;
  u.clear();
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

std::vector<uint8_t> Utf8ToCp1252(const std::string& s) {
  std::vector<uint8_t> out;
  for (uint32_t cp : Utf8Decode(s)) {
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out.push_back(static_cast<uint8_t>(cp));
      continue;
    }
    uint8_t b = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == cp && cp != 0) b = static_cast<uint8_t>(0x80 + i);
    out.push_back(b);
  }
  return out;
}

}  // namespace jet
