#include "jet/keys/index_key.h"

#include <algorithm>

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

// Jet 4 / ACE text key, in the order whose codes `order` gives, one code
// unit at a time (a surrogate pair is two units, each with a code of its
// own):
//   1. the inline code of every unit that has one;
//   2. 01;
//   3. the extra section: one entry per unit with an inline code, up to the
//      last unit with an extra code: its extra code (one to three bytes),
//      or 02 where it has none. A kTextUnprintableExt unit adds its amount
//      to the last byte of the section, or, when the section is still
//      empty, opens it with that byte (a prefix, which is no unit's entry).
//      Bytes 00 to 02 at the section's end are dropped;
//   4. when some unit is flagged (kTextInternationalExt) or unprintable:
//      01 01; for flags, the flags without the 3s that end them, packed
//      three to a byte high bits first (80 | f1 << 4 | f2 << 2 | f3), then
//      FF 02 80 FF 80, and FF when unprintable units follow; for
//      unprintable units, 01 and per unit (8000 | 7 + 4 * p) big-endian, 06
//      and its code, where p is the length of the extra section when the
//      unit comes, plus the units with inline codes since its last entry,
//      less its prefix;
//   5. 00. Descending: all of it inverted, then 00.
// Text is keyed by its first 255 units, without the spaces that end them.
void AppendTextKey(const std::vector<uint16_t>& units, const TextOrder& order, bool ascending,
                   std::vector<uint8_t>* out) {
  const size_t start = out->size();
  size_t n = std::min(units.size(), kMaxKeyChars);
  while (n > 0 && units[n - 1] == ' ') --n;
  // Scratch kept per thread: keys are built once per row and index.
  thread_local std::vector<uint8_t> extra, unprintable, flags;
  extra.clear();
  unprintable.clear();
  flags.clear();
  bool any_extra = false;        // the extra section has begun
  size_t extra_units = 0;        // units the extra section has entries for
  size_t extra_prefix = 0;       // its opening byte that is no unit's entry
  size_t inline_units = 0;       // units with an inline code so far
  for (size_t i = 0; i < n; ++i) {
    const TextCode& c = order[units[i]];
    const size_t at = inline_units;  // this unit's place among those with inline codes
    if (c.inline_len) {
      // Byte by byte: codes are short, and a range insert costs more.
      for (uint8_t b = 0; b < c.inline_len; ++b) out->push_back(c.bytes[b]);
      ++inline_units;
    }
    switch (c.kind) {
      case kTextIgnored:
      case kTextSimple:
        break;
      case kTextInternational:
      case kTextInternationalExt:
        if (c.extra_len) {
          any_extra = true;
          if (extra_units < at) {
            extra.insert(extra.end(), at - extra_units, 0x02);
            extra_units = at;
          }
          extra.insert(extra.end(), c.bytes + c.inline_len, c.bytes + c.inline_len + c.extra_len);
          ++extra_units;
        }
        if (c.kind == kTextInternationalExt) flags.push_back(c.aux);
        break;
      case kTextUnprintableExt:
        any_extra = true;
        if (extra_units < at) {
          extra.insert(extra.end(), at - extra_units, 0x02);
          extra_units = at;
        }
        if (!extra.empty()) {
          extra.back() = static_cast<uint8_t>(extra.back() + c.aux);
        } else {
          extra.push_back(c.aux);
          extra_prefix = 1;
        }
        break;
      case kTextUnprintable: {
        size_t p = any_extra ? extra.size() + (at - extra_units) - extra_prefix : at;
        uint16_t pos = static_cast<uint16_t>(0x8000 | (7 + 4 * p));
        unprintable.insert(unprintable.end(), {static_cast<uint8_t>(pos >> 8),
                                               static_cast<uint8_t>(pos), 0x06, c.aux});
        break;
      }
    }
  }
  out->push_back(0x01);
  while (!extra.empty() && extra.back() <= 0x02) extra.pop_back();
  out->insert(out->end(), extra.begin(), extra.end());
  if (!flags.empty() || !unprintable.empty()) {
    out->insert(out->end(), {0x01, 0x01});
    if (!flags.empty()) {
      while (!flags.empty() && flags.back() == 3) flags.pop_back();
      for (size_t i = 0; i < flags.size(); i += 3) {
        uint8_t b = 0x80;
        for (size_t j = 0; j < 3 && i + j < flags.size(); ++j)
          b = static_cast<uint8_t>(b | flags[i + j] << (4 - 2 * j));
        out->push_back(b);
      }
      out->insert(out->end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
      if (!unprintable.empty()) out->push_back(0xFF);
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
    if (!c.primary0) continue;  // ignored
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
                       std::vector<uint8_t>* out) {
  AppendTextKey(units, TextOrder::GeneralLegacy(), ascending, out);
}

void AppendGeneralTextKey(const std::vector<uint16_t>& units, bool ascending,
                          std::vector<uint8_t>* out) {
  AppendTextKey(units, TextOrder::General(), ascending, out);
}

void TextOrder::Unpack(unsigned block) const {
  std::lock_guard<std::mutex> l(mu_);
  if (ready_[block].load(std::memory_order_relaxed)) return;
  const uint32_t first = block << 8, end = first + 256;
  // The run holding the block's first unit: the last to start at or before it.
  const TextCodeRun* run = std::upper_bound(runs_, runs_ + count_, first,
                                            [](uint32_t u, const TextCodeRun& r) {
                                              return u < r.first;
                                            }) -
                           1;
  for (uint32_t u = first; u < end; ++u) {
    while (u >= uint32_t{run->first} + run->count) ++run;
    const uint32_t i = u - run->first;
    TextCode& c = codes_[u];
    c = TextCode{run->kind, run->inline_len, run->extra_len, run->aux, {}};
    const uint64_t code = run->inline_code + uint64_t{run->step} * i;
    for (uint8_t b = 0; b < run->inline_len; ++b)
      c.bytes[b] = static_cast<uint8_t>(code >> (8 * (run->inline_len - 1 - b)));
    for (uint8_t b = 0; b < run->extra_len; ++b)
      c.bytes[run->inline_len + b] = static_cast<uint8_t>(run->extra >> (8 * (run->extra_len - 1 - b)));
  }
  ready_[block].store(true, std::memory_order_release);
}

const TextOrder& TextOrder::GeneralLegacy() {
  static const TextOrder* order = new TextOrder(kGeneralLegacyRuns, kGeneralLegacyRunsCount);
  return *order;
}

const TextOrder& TextOrder::General() {
  static const TextOrder* order = new TextOrder(kGeneralRuns, kGeneralRunsCount);
  return *order;
}

namespace {

// Types whose key form is known: Jet 4's indexable types, and ACE's.
bool KnownKeyType(const Format& f, uint8_t type) {
  if (type == 0 || type == kColOle || (type > kColMemo && type < kColGuid)) return false;
  return type <= kColFixedBinary || (f.ace() && type <= kColDateTimeExt);
}

// Whether the encoder knows the order of a text column: the General order
// (Jet 3's, General legacy, or ACE's General of Access 2010+, version 1).
bool KnownTextOrder(const Format& f, const Column& c) {
  return c.collation == kGeneralCollation && (!f.jet4() || c.sort_version <= (f.ace() ? 1 : 0));
}

// The text order of a Jet 4 / ACE column: General when an ACE column says
// sort-order version 1, else General legacy.
bool GeneralOrder(const Format& f, const Column& c) {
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
        if (GeneralOrder(f, c))
          AppendGeneralTextKey(units, ascending, out);
        else
          AppendJet4TextKey(units, ascending, out);
      } else {
        AppendJet3TextKey(value, ascending, out);
      }
      if (!KnownTextOrder(f, c)) inexact();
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

std::string SortOrderName(uint16_t collation) {
  // DAO's names of the sort orders Access offers, by collation id.
  static const struct {
    uint16_t id;
    const char* name;
  } kNames[] = {
      {1024, "Neutral"},
      {1025, "Arabic"},
      {1028, "Traditional Chinese"},
      {1029, "Czech"},
      {1030, "Norwegian or Danish"},
      {1032, "Greek"},
      {1033, "General"},
      {1034, "Spanish"},
      {1037, "Hebrew"},
      {1038, "Hungarian"},
      {1039, "Icelandic"},
      {1041, "Japanese"},
      {1042, "Korean"},
      {1043, "Dutch"},
      {1045, "Polish"},
      {1049, "Cyrillic"},
      {1053, "Swedish or Finnish"},
      {1054, "Thai"},
      {1055, "Turkish"},
      {1060, "Slovenian"},
      {2052, "Simplified Chinese"},
  };
  for (const auto& n : kNames)
    if (n.id == collation) return n.name;
  return "";
}

std::string UnknownKeyForm(const Format& f, const TableDef& t, const RealIndex& ix) {
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c) continue;
    const std::string col = "column " + c->name;
    if (f.ace() && c->calculated() && c->type != kColOle)
      return col + " is calculated, whose keys are not known";
    if (f.ace() && !KnownKeyType(f, c->type) && c->type != kColOle)
      return col + " is of type " + std::to_string(c->type) + ", whose keys are not known";
    if ((c->type == kColText || c->type == kColMemo) && !KnownTextOrder(f, *c)) {
      const std::string name = SortOrderName(c->collation);
      std::string order = "the " + (name.empty() ? "" : name + " ") + "(" +
                          std::to_string(c->collation) + ") sort order";
      if (c->collation == kGeneralCollation)
        order += " of version " + std::to_string(c->sort_version);
      return col + " sorts text in " + order + ", whose keys are not known";
    }
  }
  return "";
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
