/*
 * Produces the stored bytes of column values by two routes that share the Put helpers and the text
 * encoders. ConvertValue checks one JSON value against its column and either encodes it or returns
 * an error naming the column. RowGenerator invents values instead: Row calls Value for each
 * column, which branches on the same types but reports no errors. Each column owns a random stream
 * that moves on with every draw, so rows come out the same again only if they are requested in the
 * same order from a fresh generator.
 */
#include "jet/create/create_values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "jet/format/tdef.h"
#include "jet/util/ole_date.h"
#include "jet/util/text.h"

namespace jet {

namespace {

Status Bad(const ColumnDesc& c, const std::string& what) {
  return Status::Error(kInvalidArgument, "column '" + c.name + "': " + what);
}

// Stores the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12. A negative number
// cast to uint64_t keeps its two's complement form, so -2 becomes FE FF. Higher bytes are dropped
// without notice, so range checks belong to the caller.
void PutInt(FieldValue* out, uint64_t v, size_t n) {
  out->present = true;
  out->bytes.resize(n);
  for (size_t i = 0; i < n; ++i) out->bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the double in the machine's own byte order, unlike PutInt, which fixes the order by
// shifting.
void PutDouble(FieldValue* out, double d) {
  out->present = true;
  out->bytes.resize(8);
  std::memcpy(out->bytes.data(), &d, 8);
}
void PutSingle(FieldValue* out, float d) {
  out->present = true;
  out->bytes.resize(4);
  std::memcpy(out->bytes.data(), &d, 4);
}

// Two digits make a byte, high digit first, in either case: "1aF0" gives 1A F0. An empty string is
// valid and gives no bytes. A bad digit returns false with the earlier bytes still in *out.
bool Hex(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char h = s[i + k];
      int d = h >= '0' && h <= '9'   ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// "{01234567-89AB-CDEF-0123-456789ABCDEF}" (braces optional) to the row's
// layout: the first three fields little-endian.
bool ParseGuid(const std::string& s, std::vector<uint8_t>* out) {
  std::string h;
  std::string t = s;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  // The length test comes first so that the indexes up to 23 exist.
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  for (char c : t)
    if (c != '-') h.push_back(c);
  std::vector<uint8_t> b;
  // A dash in any other place leaves fewer than 32 digits, so this fails it. The swap that follows
  // turns 01234567-89AB-CDEF into 67 45 23 01 AB 89 EF CD; the last eight bytes keep their written
  // order.
  if (!Hex(h, &b) || b.size() != 16) return false;
  *out = {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6]};
  out->insert(out->end(), b.begin() + 8, b.end());
  return true;
}

// A value as an error message quotes it: a string's own text, anything
// else as JSON.
std::string Quoted(const Json& v) {
  return v.is_string() ? v.get<std::string>() : JsonLine(v);
}

// A Currency value's decimal text: a string as written; a number in fixed
// notation, the shortest that reads back as the same double (so 12.3456
// stays "12.3456"; a JSON number carries a double's 15 to 17 digits, a
// string any number of them).
bool CurrencyText(const Json& v, std::string* out) {
  if (v.is_string()) {
    *out = v.get<std::string>();
  } else if (v.is_number_float()) {
    char buf[400];  // the longest fixed form of a double (1e308) has 309 digits
    // Fixed notation matters because ParseCurrency rejects an exponent: 1e-5 has to arrive as
    // "0.00001". Tiny values need the buffer as well, since 5e-324 takes 326 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    out->assign(buf, r.ptr);
  } else if (v.is_number()) {
    *out = JsonLine(v);
  } else {
    // Reached by booleans, arrays and objects; ConvertValue has already dealt with null.
    return false;
  }
  return true;
}

// A decimal number as written ("-12.3456") to units of 1/10000.
bool ParseCurrency(const std::string& s, int64_t* out) {
  // Gathers all digits into one integer and then scales it to four decimals. "12.3" collects 123
  // with one decimal and is multiplied by ten three times, giving 123000.
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  __int128 v = 0;
  // -1 until the point is seen, then the number of decimals kept so far.
  int frac = -1;
  bool digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // A second point does not match here and fails the digit test below.
    if (c == '.' && frac < 0) {
      frac = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    // Extra decimals are still checked to be digits, then cut rather than rounded: "1.23456" gives
    // 12345 and "-1.23456" gives -12345.
    if (frac >= 4) continue;  // beyond the fourth decimal: dropped
    v = v * 10 + (c - '0');
    if (frac >= 0) ++frac;
    // Stops long input before the 128-bit value can overflow. 2^70 is above any int64_t result and
    // still leaves room for the scaling by 10000.
    if (v > (static_cast<__int128>(1) << 70)) return false;
  }
  // Refuses "", "-" and "."; both "5." and ".5" are accepted.
  if (!digits) return false;
  for (int k = frac < 0 ? 0 : frac; k < 4; ++k) v *= 10;
  if (neg) v = -v;
  // Tested after the sign is applied, because the negative side reaches one unit further than the
  // positive.
  if (v > INT64_MAX || v < INT64_MIN) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

// UTF-16 code units, with a surrogate pair above U+FFFF: U+1F600 leaves 0xF600 after the
// subtraction and becomes D83D DE00.
std::vector<uint16_t> Units(const std::string& utf8) {
  std::vector<uint16_t> u;
  for (uint32_t cp : Utf8Decode(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      u.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      u.push_back(static_cast<uint16_t>(cp));
    }
  }
  return u;
}

std::vector<uint8_t> Ucs2(const std::vector<uint16_t>& u) {
  std::vector<uint8_t> b(u.size() * 2);
  for (size_t i = 0; i < u.size(); ++i) PutLE16(&b[2 * i], u[i]);
  return b;
}

}  // namespace

Status ConvertValue(const ColumnDesc& c, const Json& v, FieldValue* out) {
  *out = FieldValue();
  // Null succeeds for any column type and leaves the value absent.
  if (v.is_null()) return Status::OK();
  int64_t i;
  // Shared by the integer types; n is the stored width, and the bounds passed in have to fit it
  // because PutInt cuts off the rest.
  auto integer = [&](int64_t lo, int64_t hi, size_t n) -> Status {
    if (!JsonInt(v, &i) || i < lo || i > hi)
      return Bad(c, "'" + Quoted(v) + "' is not an integer from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
    PutInt(out, static_cast<uint64_t>(i), n);
    return Status::OK();
  };
  switch (c.type) {
    // A Boolean has no bytes: `present` is the value itself, so false and null come out the same.
    // Besides true and false, 0, 1 and -1 are accepted, with -1 meaning true.
    case kColBoolean:
      if (v.is_boolean())
        out->present = v.get<bool>();
      else if (JsonInt(v, &i) && (i == 0 || i == 1 || i == -1))
        out->present = i != 0;
      else
        return Bad(c, "a Boolean is true or false");
      return Status::OK();
    case kColByte:
      return integer(0, 255, 1);
    case kColInteger:
      return integer(INT16_MIN, INT16_MAX, 2);
    case kColLong:
      return integer(INT32_MIN, INT32_MAX, 4);
    case kColBigInt:
      return integer(INT64_MIN, INT64_MAX, 8);
    case kColCurrency: {
      int64_t units;
      std::string text;
      if (!CurrencyText(v, &text) || !ParseCurrency(text, &units))
        return Bad(c, "a Currency value is a decimal number");
      PutInt(out, static_cast<uint64_t>(units), 8);
      return Status::OK();
    }
    case kColSingle:
      if (!v.is_number()) return Bad(c, "a Single value is a number");
      PutSingle(out, static_cast<float>(v.get<double>()));
      return Status::OK();
    case kColDouble:
      if (!v.is_number()) return Bad(c, "a Double value is a number");
      PutDouble(out, v.get<double>());
      return Status::OK();
    case kColDateTime: {
      double d;
      if (v.is_number())
        d = v.get<double>();
      else if (!v.is_string() || !ParseOleDate(v.get<std::string>(), &d))
        return Bad(c, "a date is \"YYYY-MM-DD[ HH:MM:SS]\" or an OLE date number");
      PutDouble(out, d);
      return Status::OK();
    }
    case kColGuid:
      if (!v.is_string() || !ParseGuid(v.get<std::string>(), &out->bytes))
        return Bad(c, "a GUID is written {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
      out->present = true;
      return Status::OK();
    case kColText:
    case kColMemo: {
      if (!v.is_string()) return Bad(c, "a text value is a string");
      const std::string& text = v.get_ref<const std::string&>();
      std::vector<uint16_t> u = Units(text);
      // The limit counts UTF-16 units, so a character above U+FFFF uses two. Memo has no such
      // limit.
      if (c.type == kColText && u.size() > c.size)
        return Bad(c, "'" + text + "' is longer than the column's " + std::to_string(c.size) +
                          " characters");
      out->present = true;
      // The compress setting reaches only Text; a Memo is stored as plain two-byte units.
      out->bytes = c.type == kColText ? Jet4StoredText(u, c.compress) : Ucs2(u);
      return Status::OK();
    }
    case kColBinary:
    case kColOle:
      if (!v.is_string() || !Hex(v.get<std::string>(), &out->bytes))
        return Bad(c, "a binary value is a string of hex digits");
      // Checked after decoding, since the limit is in bytes and the string has two digits for
      // each.
      if (c.type == kColBinary && out->bytes.size() > c.size)
        return Bad(c, "a value is longer than the column's " + std::to_string(c.size) + " bytes");
      out->present = true;
      return Status::OK();
    default:
      return Bad(c, "no values of this type");
  }
}

// Keeps a pointer to the table, which therefore has to outlive the generator.
RowGenerator::RowGenerator(const TableDesc& t, uint64_t seed) : t_(&t) {
  for (size_t c = 0; c < t.columns.size(); ++c) {
    // Neighbouring columns give seeds that differ by 1, so each is run through a generator once
    // and the scrambled output becomes the column's real seed. The multiplication may wrap, which
    // is defined for unsigned numbers.
    Rng mix(seed * 0x100000001B3ull + c);
    rngs_.emplace_back(mix.Next());
  }
}

void RowGenerator::Row(uint64_t i, std::vector<FieldValue>* out) {
  out->resize(t_->columns.size());
  for (size_t c = 0; c < t_->columns.size(); ++c) Value(c, i, &(*out)[c]);
}

void RowGenerator::Value(size_t ci, uint64_t i, FieldValue* out) {
  const ColumnDesc& c = t_->columns[ci];
  Rng& r = rngs_[ci];
  // The caller may pass the same vector for each row, so what the last row left has to go first.
  out->present = false;
  out->bytes.clear();
  if (c.autonumber) return;
  // Unit() is below 1, so a fraction of 1 makes every value null, while 0 skips the draw
  // altogether.
  if (c.null_fraction > 0 && r.Unit() < c.null_fraction) {
    // Takes the draw that a random Boolean would have used for its value, so the stream moves
    // equally far whether or not the row is null.
    if (c.type == kColBoolean) r.Next();
    return;
  }
  // With start 10 and step 5, row 3 gives 25.
  const int64_t seq = c.start + static_cast<int64_t>(i) * c.step;
  auto ranged = [&](int64_t lo, int64_t hi) {
    if (c.sequence) return seq;
    // A bound beyond the type's range (or beyond int64_t, where a cast
    // would be undefined) leaves that end of it.
    if (c.has_range && std::ceil(c.min) > static_cast<double>(lo))
      lo = static_cast<int64_t>(std::ceil(c.min));
    // Fractional bounds round inward: min 1.2 and max 4.8 draw from 2 to 4. For a bigint, hi
    // becomes 2^63 as a double, and the strict comparison keeps that value away from the cast.
    if (c.has_range && std::floor(c.max) < static_cast<double>(hi))
      hi = static_cast<int64_t>(std::floor(c.max));
    return r.Range(lo, hi);
  };
  auto real = [&](double lo, double hi) {
    if (c.sequence) return static_cast<double>(seq);
    if (c.has_range) lo = c.min, hi = c.max;
    // With min 10, max 20 and a draw of 0.25 this gives 12.5.
    return lo + (hi - lo) * r.Unit();
  };
  auto length = [&](uint32_t lo, uint32_t hi) {
    if (c.has_length) lo = c.min_length, hi = c.max_length;
    return static_cast<uint32_t>(r.Range(lo, hi));
  };
  switch (c.type) {
    case kColBoolean:
      // A sequence uses the lowest bit, so an odd step alternates true and false while an even
      // step repeats one value.
      out->present = c.sequence ? (seq & 1) != 0 : (r.Next() & 1) != 0;
      return;
    case kColByte:
      PutInt(out, static_cast<uint64_t>(ranged(0, 255)), 1);
      return;
    case kColInteger:
      PutInt(out, static_cast<uint64_t>(ranged(INT16_MIN, INT16_MAX)), 2);
      return;
    case kColLong:
      PutInt(out, static_cast<uint64_t>(ranged(INT32_MIN, INT32_MAX)), 4);
      return;
    case kColBigInt:
      PutInt(out, static_cast<uint64_t>(ranged(INT64_MIN, INT64_MAX)), 8);
      return;
    case kColCurrency:
      // Scales to units of 1/10000 and rounds: 12.34567 is stored as 123457.
      PutInt(out, static_cast<uint64_t>(std::llround(real(-1e6, 1e6) * 10000)), 8);
      return;
    case kColSingle:
      PutSingle(out, static_cast<float>(real(-1e6, 1e6)));
      return;
    case kColDouble:
      PutDouble(out, real(-1e9, 1e9));
      return;
    case kColDateTime: {
      // Whole seconds between 1990 and 2030, so that every reader prints the same.
      double d = c.sequence ? static_cast<double>(seq) : real(32874.0, 47484.0);
      // Rounds to the nearest second of the day: 0.50001 is 43200.864 seconds and becomes 43201 /
      // 86400.
      PutDouble(out, std::round(d * 86400.0) / 86400.0);
      return;
    }
    case kColGuid:
      out->present = true;
      out->bytes.resize(16);
      for (int k = 0; k < 16; k += 8)
        PutLE32(&out->bytes[k], static_cast<uint32_t>(r.Next())),
            PutLE32(&out->bytes[k + 4], static_cast<uint32_t>(r.Next()));
      return;
    case kColText:
    case kColMemo: {
      static const char kAscii[] =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
      static const uint16_t kLatin[] = {0xE0, 0xE1, 0xE2, 0xE4, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB,
                                        0xED, 0xEE, 0xF1, 0xF3, 0xF6, 0xF8, 0xFA, 0xFC, 0xFD,
                                        0xC0, 0xC9, 0xD6, 0xDC, 0xDF, 0xE6, 0xC5, 0xD1};
      // A member rather than a local, so its memory is reused from value to value.
      units_.clear();
      if (c.sequence) {
        std::string s = c.prefix + std::to_string(seq);
        for (uint32_t cp : Utf8Decode(s)) units_.push_back(static_cast<uint16_t>(cp));
        if (c.type == kColText && units_.size() > c.size) units_.resize(c.size);
      } else {
        // The length drawn below does not include the prefix: a prefix of 2 and a draw of 5 make 7
        // units, before the cut to the column's size.
        for (uint32_t cp : Utf8Decode(c.prefix)) units_.push_back(static_cast<uint16_t>(cp));
        uint32_t n =
            c.type == kColText ? length(1, std::min<uint32_t>(c.size, 20)) : length(0, 1000);
        for (uint32_t k = 0; k < n; ++k) {
          // One draw decides both things from separate bits: the lowest three pick the accented
          // table one time in eight, and the bits from 8 upward pick the character.
          uint64_t x = r.Next();
          if (c.latin1 && x % 8 == 0)
            units_.push_back(kLatin[(x >> 8) % (sizeof(kLatin) / sizeof(kLatin[0]))]);
          else
            units_.push_back(static_cast<uint8_t>(kAscii[(x >> 8) % (sizeof(kAscii) - 1)]));
        }
        if (c.type == kColText && units_.size() > c.size) units_.resize(c.size);
        // Access drops trailing spaces of text keys; keep values free of them
        // at both ends so every reader shows them alike.
        while (!units_.empty() && units_.back() == ' ') units_.back() = 'x';
        // Spaces are replaced instead of trimmed so that the length stays as drawn. A value of one
        // space has already become 'x' above.
        if (!units_.empty() && units_.front() == ' ') units_.front() = 'x';
      }
      out->present = true;
      out->bytes = c.type == kColText ? Jet4StoredText(units_, c.compress) : Ucs2(units_);
      return;
    }
    case kColBinary:
    case kColOle: {
      uint32_t n =
          c.type == kColBinary ? length(1, std::min<uint32_t>(c.size, 16)) : length(0, 1000);
      out->present = true;
      out->bytes.resize(n);
      // Each byte costs one draw, so the length also decides how far the stream moves.
      for (uint32_t k = 0; k < n; ++k) out->bytes[k] = static_cast<uint8_t>(r.Next() >> 24);
      return;
    }
    // An unlisted type stays absent here, where ConvertValue would return an error.
    default:
      return;
  }
}

}  // namespace jet
