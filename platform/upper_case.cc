/*
 * Upper-cases UTF-8 by decoding one code point at a time, mapping it and encoding the result.
 * Decode is strict and reports a bad byte as length 0, which lets UpperCaseUtf8 copy that byte and
 * go on. Encode does no checking and relies on being given a valid code point.
 */
#include "platform/upper_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace platform {
namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are not one.
size_t Decode(const std::string& s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  size_t len;
  char32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
  // the string.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return len;
}

void Encode(char32_t v, std::string* out) {
  if (v < 0x80) {
    out->push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (v >> 6)));
    out->push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (v >> 12)));
    out->push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (v >> 18)));
    out->push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

}  // namespace

std::string UpperCaseUtf8(const std::string& text) {
  // The process's own locale may be "C", whose tables know only ASCII.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::string out;
  // Only an estimate, since upper case may take a different number of bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = Decode(text, i, &cp);
    if (len == 0) {
      // Only one byte is skipped, so a valid character right after a stray byte is still found.
      out.push_back(text[i++]);
      continue;
    }
    char32_t up = cp;
    // Without the UTF-8 locale only a to z are mapped, and other characters pass through
    // unchanged.
    if (utf8 != locale_t(0))
      up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    else if (cp >= 'a' && cp <= 'z')
      up = cp - 'a' + 'A';
    Encode(up, &out);
    i += len;
  }
  return out;
}

}  // namespace platform
