#include "jet/keys/index_key.h"

#include <algorithm>
#include <array>

#include "jet/format/long_value.h"
#include "jet/keys/index_codes.h"
#include "jet/util/text.h"

namespace jet {

namespace {

constexpr uint8_t kFlagAscending = 0x7F;
constexpr uint8_t kFlagDescending = 0x80;
constexpr uint8_t kFlagNullAscending = 0x00;
constexpr uint8_t kFlagNullDescending = 0xFF;
// Text keys use the first 255 characters, without the spaces that end them.
constexpr size_t kMaxKeyChars = 255;

void InvertFrom(std::vector<uint8_t>* out, size_t from) {
  for (size_t i = from; i < out->size(); ++i) (*out)[i] ^= 0xFF;
}

// Big-endian copy of a little-endian integer with its top bit flipped.
void AppendSignedInt(Bytes v, std::vector<uint8_t>* out) {
  size_t start = out->size();
  for (size_t i = v.size(); i-- > 0;) out->push_back(v.at(i));
  (*out)[start] ^= 0x80;
}

// IEEE value, little-endian in the row.
void AppendFloat(Bytes v, std::vector<uint8_t>* out) {
  size_t start = out->size();
  for (size_t i = v.size(); i-- > 0;) out->push_back(v.at(i));
  if ((*out)[start] & 0x80) {
    InvertFrom(out, start);
  } else {
    (*out)[start] ^= 0x80;
  }
}

// 8-byte segments, each followed by 09 (more follows) or the count of bytes
// used in the last, zero-padded segment.
void AppendBinary(const uint8_t* data, size_t n, bool ascending, std::vector<uint8_t>* out) {
  size_t pos = 0;
  while (n - pos > 8) {
    size_t start = out->size();
    out->insert(out->end(), data + pos, data + pos + 8);
    if (!ascending) InvertFrom(out, start);
    out->push_back(0x09);
    pos += 8;
  }
  size_t start = out->size();
  size_t left = n - pos;
  out->insert(out->end(), data + pos, data + n);
  out->insert(out->end(), 8 - left, 0);
  out->push_back(static_cast<uint8_t>(left));
  if (!ascending) InvertFrom(out, start);
}

// Numeric: sign byte (80 = negative), then four 32-bit words, most
// significant first, each little-endian.
void AppendNumeric(Bytes v, bool ascending, std::vector<uint8_t>* out) {
  bool negative = v.at(0) & 0x80;
  out->push_back(negative ? 0x00 : 0xFF);
  size_t start = out->size();
  for (size_t w = 0; w < 4; ++w)
    for (size_t i = 4; i-- > 0;) out->push_back(v.at(1 + 4 * w + i));
  // The sign byte is the same in both directions (Jet 4's legacy order);
  // descending inverts the magnitude of positive values instead.
  if (ascending == negative) InvertFrom(out, start);
}

void AppendGuid(Bytes v, bool ascending, std::vector<uint8_t>* out) {
  uint8_t g[16];
  for (int i = 0; i < 4; ++i) g[i] = v.at(3 - i);
  g[4] = v.at(5);
  g[5] = v.at(4);
  g[6] = v.at(7);
  g[7] = v.at(6);
  for (int i = 8; i < 16; ++i) g[i] = v.at(i);
  AppendBinary(g, 16, ascending, out);
}

// What one character contributes to a Jet 4 / ACE text key.
struct CharCode {
  Jet4Kind kind = kJ4Ignored;
  uint8_t primary[4] = {0, 0, 0, 0};  // zero-padded
  uint8_t accent = 0;
  uint8_t unprintable = 0;
  bool kana = false;
  bool known = true;  // false: a code of our own (see UnknownCode)
};

// Characters the order's table does not hold. Each gets a four-byte code
// starting FD, ordered by code unit, so keys stay deterministic and ordered
// among themselves; the key is marked inexact.
CharCode UnknownCode(uint16_t u) {
  CharCode c;
  c.kind = kJ4Simple;
  c.primary[0] = 0xFD;
  c.primary[1] = static_cast<uint8_t>(0x40 + (u >> 12));
  c.primary[2] = static_cast<uint8_t>(0x40 + ((u >> 6) & 0x3F));
  c.primary[3] = static_cast<uint8_t>(0x40 + (u & 0x3F));
  c.known = false;
  return c;
}

// General legacy: the whole table below U+0100, the corpus's characters above.
CharCode LegacyCode(uint16_t u) {
  CharCode c;
  if (u <= 0xFF) {
    const Jet4Code& j = kJet4Codes[u];
    c.kind = j.kind;
    c.primary[0] = j.primary0;
    c.primary[1] = j.primary1;
    c.accent = j.accent;
    c.unprintable = j.unprintable;
    return c;
  }
  const Jet4ExtCode* end = kJet4ExtCodes + kJet4ExtCodeCount;
  const Jet4ExtCode* x = std::lower_bound(
      kJet4ExtCodes, end, u, [](const Jet4ExtCode& e, uint16_t v) { return e.unit < v; });
  if (x == end || x->unit != u) return UnknownCode(u);
  if (x->unprintable) {
    c.kind = kJ4Unprintable;
    c.unprintable = x->unprintable;
    return c;
  }
  if (x->primary0 == 0) return c;  // ignored
  c.kind = x->accent ? kJ4Accent : kJ4Simple;
  c.primary[0] = x->primary0;
  c.primary[1] = x->primary1;
  c.accent = x->accent;
  c.kana = x->kana != 0;
  return c;
}

// General (Access 2010+): only the characters the corpus shows.
CharCode SearchGeneralCode(uint16_t u) {
  const GeneralCode* end = kGeneralCodes + kGeneralCodeCount;
  const GeneralCode* g = std::lower_bound(
      kGeneralCodes, end, u, [](const GeneralCode& e, uint16_t v) { return e.unit < v; });
  if (g == end || g->unit != u) return UnknownCode(u);
  CharCode c;
  c.kind = g->kind;
  std::copy_n(g->primary, 4, c.primary);
  c.accent = g->accent;
  c.unprintable = g->unprintable;
  c.kana = g->kana != 0;
  return c;
}

CharCode GeneralCodeOf(uint16_t u) {
  // Most text is of the first 256 units: their codes are searched once.
  static const std::array<CharCode, 256> kFirst = [] {
    std::array<CharCode, 256> codes;
    for (uint16_t v = 0; v < codes.size(); ++v) codes[v] = SearchGeneralCode(v);
    return codes;
  }();
  return u < kFirst.size() ? kFirst[u] : SearchGeneralCode(u);
}

// Jet 4 / ACE text key in the order whose codes `code` gives: primary
// codes, 01, the accent string (one entry per character with a primary
// code, 02 for none, up to the last accented one), then when there are
// kana or unprintable characters 01 01, for kana FF 02 80 FF 80, for
// unprintable characters 01 and per such character (8000 | 7 + 4 *
// position) big-endian, 06 and its code, where position counts the
// characters with primary codes before it; then 00. Descending: 00
// appended, everything inverted, then 00.
void AppendTextKey(const std::vector<uint16_t>& units, CharCode (*code)(uint16_t), bool ascending,
                   std::vector<uint8_t>* out, bool* exact) {
  size_t start = out->size();
  size_t n = std::min(units.size(), kMaxKeyChars);
  while (n > 0 && units[n - 1] == ' ') --n;
  thread_local std::vector<uint8_t> accents, unprintable;
  accents.clear();
  unprintable.clear();
  size_t primaries = 0;
  bool kana = false;
  for (size_t i = 0; i < n; ++i) {
    const CharCode c = code(units[i]);
    if (!c.known && exact) *exact = false;
    switch (c.kind) {
      case kJ4Ignored:
        break;
      case kJ4Accent:
        accents.resize(primaries, 0x02);
        accents.push_back(c.accent);
        [[fallthrough]];
      case kJ4Simple:
        for (uint8_t b : c.primary)
          if (b) out->push_back(b);
        kana = kana || c.kana;
        ++primaries;
        break;
      case kJ4Unprintable: {
        uint16_t p = static_cast<uint16_t>(0x8000 | (7 + 4 * primaries));
        unprintable.push_back(static_cast<uint8_t>(p >> 8));
        unprintable.push_back(static_cast<uint8_t>(p));
        unprintable.push_back(0x06);
        unprintable.push_back(c.unprintable);
        break;
      }
    }
  }
  out->push_back(0x01);
  out->insert(out->end(), accents.begin(), accents.end());
  if (kana || !unprintable.empty()) {
    out->insert(out->end(), {0x01, 0x01});
    if (kana) {
      out->insert(out->end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
      // Kana and unprintable characters together: the corpus has no such key.
      if (!unprintable.empty() && exact) *exact = false;
    }
    if (!unprintable.empty()) {
      out->push_back(0x01);
      out->insert(out->end(), unprintable.begin(), unprintable.end());
    }
  }
  out->push_back(0x00);
  if (!ascending) {
    InvertFrom(out, start);
    out->push_back(0x00);
  }
}

}  // namespace

// Jet 3: primary codes of every byte, then either 00 (no accented letter)
// or a nibble string: 0, then per accented letter one 2 for each
// significant letter since the previous accented letter followed by its
// accent nibble, then 0, padded with a 0 to whole bytes. Descending inverts
// all of it.
void AppendJet3TextKey(Bytes text, bool ascending, std::vector<uint8_t>* out) {
  size_t start = out->size();
  size_t n = std::min(text.size(), kMaxKeyChars);
  while (n > 0 && text.at(n - 1) == ' ') --n;
  // Scratch kept per thread: keys are built once per row and index.
  thread_local std::vector<uint8_t> nibbles;
  nibbles.clear();
  size_t pending = 0;
  for (size_t i = 0; i < n; ++i) {
    const Jet3Code& c = kJet3Codes[text.at(i)];
    out->push_back(c.primary0);
    if (c.primary1) out->push_back(c.primary1);
    if (c.accent) {
      nibbles.insert(nibbles.end(), pending, 2);
      nibbles.push_back(c.accent);
      pending = 0;
    } else {
      pending += c.significant;
    }
  }
  if (nibbles.empty()) {
    out->push_back(0x00);
  } else {
    nibbles.insert(nibbles.begin(), 0);
    nibbles.push_back(0);
    if (nibbles.size() % 2) nibbles.push_back(0);
    for (size_t i = 0; i < nibbles.size(); i += 2)
      out->push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  }
  if (!ascending) InvertFrom(out, start);
}

void AppendJet4TextKey(const std::vector<uint16_t>& units, bool ascending,
                       std::vector<uint8_t>* out, bool* exact) {
  AppendTextKey(units, LegacyCode, ascending, out, exact);
}

void AppendGeneralTextKey(const std::vector<uint16_t>& units, bool ascending,
                          std::vector<uint8_t>* out, bool* exact) {
  AppendTextKey(units, GeneralCodeOf, ascending, out, exact);
}

namespace {

// Types whose key form is known: Jet 4's indexable types, and ACE's.
bool KnownKeyType(const Format& f, uint8_t type) {
  if (type == 0 || type == kColOle || (type > kColMemo && type < kColGuid)) return false;
  return type <= kColFixedBinary || (f.ace() && type <= kColDateTimeExt);
}

// The text order of a Jet 4 / ACE column: General when an ACE column says
// sort-order version 1, else General legacy. Other collations and versions
// are orders the encoder does not know.
bool GeneralOrder(const Format& f, const Column& c, bool* known) {
  *known = c.collation == kGeneralCollation && c.sort_version <= (f.ace() ? 1 : 0);
  return f.ace() && c.sort_version == 1;
}

}  // namespace

Status EncodeKeyValue(const Format& f, const Column& c, bool ascending, bool present, Bytes value,
                      std::vector<uint8_t>* out, bool* exact) {
  auto inexact = [&] {
    if (exact) *exact = false;
  };
  // ACE columns whose values the encoder cannot order (calculated columns,
  // whose key would come from the unwrapped value of their result type, and
  // types of later versions): their stored bytes as a binary value.
  if (f.ace() && (c.calculated() || !KnownKeyType(f, c.type)) && c.type != kColOle) {
    inexact();
    if (!present) {
      out->push_back(ascending ? kFlagNullAscending : kFlagNullDescending);
      return Status::OK();
    }
    out->push_back(ascending ? kFlagAscending : kFlagDescending);
    AppendBinary(value.data(), value.size(), ascending, out);
    return Status::OK();
  }
  if (c.type == kColBoolean) {
    out->push_back(ascending ? kFlagAscending : kFlagDescending);
    out->push_back((present ? 0x00 : 0xFF) ^ (ascending ? 0x00 : 0xFF));
    return Status::OK();
  }
  if (!KnownKeyType(f, c.type)) {
    return Status::Error(kInvalidArgument, "column '" + c.name + "' of type " +
                                               std::to_string(c.type) +
                                               " cannot be part of an index key");
  }
  if (!present) {
    out->push_back(ascending ? kFlagNullAscending : kFlagNullDescending);
    return Status::OK();
  }
  size_t want = TypeSize(c.type);
  if (want && value.size() != want) {
    return Status::Corrupt("value of column '" + c.name + "' has " + std::to_string(value.size()) +
                           " bytes, not " + std::to_string(want));
  }
  out->push_back(ascending ? kFlagAscending : kFlagDescending);
  size_t start = out->size();
  switch (c.type) {
    case kColByte:
      out->push_back(value.at(0));
      break;
    case kColInteger:
    case kColLong:
    case kColCurrency:
    case kColComplex:
    case kColBigInt:
      AppendSignedInt(value, out);
      break;
    case kColSingle:
    case kColDouble:
    case kColDateTime:
      AppendFloat(value, out);
      break;
    case kColNumeric:
      if (f.ace()) {
        // ACE orders both directions right: the ascending key, inverted
        // whole (sign byte included) when descending.
        AppendNumeric(value, true, out);
        break;
      }
      AppendNumeric(value, ascending, out);
      return Status::OK();  // direction applied by AppendNumeric
    case kColGuid:
      AppendGuid(value, ascending, out);
      return Status::OK();  // direction applied per segment
    case kColBinary:
    case kColFixedBinary:
    case kColDateTimeExt:
      // An empty value is the flag alone in ACE files; Jet's own files show
      // no such key.
      if (value.empty() && !f.ace()) inexact();
      if (!value.empty()) AppendBinary(value.data(), value.size(), ascending, out);
      return Status::OK();
    case kColText:
    case kColMemo:
      if (f.jet4()) {
        thread_local std::vector<uint16_t> units;
        Jet4TextUnits(value, &units);
        bool known = true;
        if (GeneralOrder(f, c, &known))
          AppendGeneralTextKey(units, ascending, out, exact);
        else
          AppendJet4TextKey(units, ascending, out, exact);
        if (!known) inexact();
      } else {
        AppendJet3TextKey(value, ascending, out);
      }
      return Status::OK();  // direction applied by the text encoder
  }
  if (!ascending) InvertFrom(out, start);
  return Status::OK();
}

Status EncodeIndexKey(const Format& f, const TableDef& t, const RealIndex& ix, Bytes row,
                      const DecodedRow& d, Pager* pager, std::vector<uint8_t>* key, bool* exact) {
  return EncodeIndexKey(
      f, t, ix, row, d,
      [pager](const Column&, Bytes field, std::vector<uint8_t>* value) {
        if (!pager) return Status::Error(kInternal, "memo key without a pager");
        LvRead lv;
        JET_RETURN_IF_ERROR(ReadLongValue(*pager, field, &lv));
        *value = std::move(lv.value);
        return Status::OK();
      },
      key, exact);
}

Status EncodeIndexKey(const Format& f, const TableDef& t, const RealIndex& ix, Bytes row,
                      const DecodedRow& d, const MemoValue& memo, std::vector<uint8_t>* key,
                      bool* exact) {
  key->clear();
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c) {
      return Status::Corrupt("index refers to column number " + std::to_string(ic.number) +
                             " that the table does not have");
    }
    size_t k = static_cast<size_t>(c - t.columns.data());
    if (k >= d.fields.size()) return Status::Error(kInternal, "decoded row does not fit table");
    const Field& fld = d.fields[k];
    Bytes value = row.Sub(fld.offset, fld.size);
    if (fld.present && !row.Has(fld.offset, fld.size)) {
      return Status::Corrupt("value of column '" + c->name + "' lies outside its row");
    }
    std::vector<uint8_t> memo_value;
    if (c->long_value() && c->type != kColOle && fld.present) {
      JET_RETURN_IF_ERROR(memo(*c, value, &memo_value));
      value = Bytes(memo_value);
    }
    JET_RETURN_IF_ERROR(EncodeKeyValue(f, *c, ic.ascending, fld.present, value, key, exact));
  }
  return Status::OK();
}

bool IndexEntryHasKey(const TableDef& t, const RealIndex& ix, const DecodedRow& d) {
  if (!ix.ignore_nulls()) return true;
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c) return true;
    size_t k = static_cast<size_t>(c - t.columns.data());
    if (c->type == kColBoolean) return true;  // never null in a key
    if (k < d.fields.size() && d.fields[k].present) return true;
  }
  return false;
}

bool IndexKeyHasNull(const TableDef& t, const RealIndex& ix, const DecodedRow& d) {
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c || c->type == kColBoolean) continue;
    size_t k = static_cast<size_t>(c - t.columns.data());
    if (k >= d.fields.size() || !d.fields[k].present) return true;
  }
  return false;
}

}  // namespace jet
