/*
 * Converts property blobs between their stored bytes and a table of names plus maps of values.
 * After 4 magic bytes come chunks, each with its length and kind; a names chunk extends the table,
 * and a chunk of another kind is a map whose values refer to names by index. So a map can use only
 * names from chunks before it, and EncodeFor() writes its single names chunk first. Text is held
 * as 16-bit units and stored as Windows-1252 for Jet 3.
 */
#include "jet/format/property_blob.h"

#include <cstring>

#include "jet/util/text.h"

namespace jet {

namespace {

constexpr uint8_t kJet3Magic[4] = {'K', 'K', 'D', 0};
constexpr uint8_t kJet4Magic[4] = {'M', 'R', '2', 0};
constexpr uint16_t kNamesChunk = 0x80;
// The chunk header is a 4-byte length and a 2-byte kind; the value header is a 2-byte length,
// flag, type, 2-byte name index and 2-byte data size. Both lengths count their own header.
constexpr size_t kChunkHeader = 6, kValueHeader = 8;

std::vector<uint16_t> DecodeText(const Format& f, Bytes b) {
  if (f.jet4()) return Jet4TextUnits(b);
  return Cp1252ToUnits(b);
}

// A 2-byte length and the text after it, at *at within chunk; advances *at.
bool ReadName(const Format& f, Bytes chunk, size_t* at, std::vector<uint16_t>* out) {
  // n counts bytes, not characters. With n = 6 at *at = 0 the text takes offsets 2 to 7 and *at
  // moves to 8; on failure *at stays put.
  uint16_t n;
  if (!chunk.U16(*at, &n) || !chunk.Has(*at + 2, n)) return false;
  *out = DecodeText(f, chunk.Sub(*at + 2, n));
  *at += 2 + size_t{n};
  return true;
}

Status DecodeValues(const Format& f, Bytes chunk, size_t at, PropertyMap* m, size_t names) {
  while (at < chunk.size()) {
    uint16_t len, name, size;
    // A length of at least 8 covers the fixed fields read below and makes the loop advance.
    if (!chunk.U16(at, &len) || len < kValueHeader || !chunk.Has(at, len))
      return Status::Corrupt("property blob: a value leaves its chunk");
    PropertyValue v;
    v.flag = chunk.at(at + 2);
    v.type = chunk.at(at + 3);
    name = chunk.le16(at + 4);
    size = chunk.le16(at + 6);
    if (name >= names) return Status::Corrupt("property blob: a value names no property");
    if (kValueHeader + size_t{size} > len)
      return Status::Corrupt("property blob: a value's data leaves the value");
    v.name = name;
    Bytes data = chunk.Sub(at + kValueHeader, size);
    if (v.is_text())
      v.text = DecodeText(f, data);
    else
      v.data = data.ToVector();
    m->values.push_back(std::move(v));
    // Steps by len rather than by 8 + size, so bytes between the data and the value's end are
    // skipped.
    at += len;
  }
  return Status::OK();
}

bool EncodeText(const Format& f, const std::vector<uint16_t>& units, std::vector<uint8_t>* out) {
  if (!f.jet4()) return UnitsToCp1252(units, out);
  out->resize(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) PutLE16(&(*out)[2 * i], units[i]);
  return true;
}

void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Only Jet 3 gets here, as EncodeText() cannot fail for jet4() formats.
Status Lacking(const std::vector<uint16_t>& text) {
  return Status::Error(kInvalidArgument,
                       "the property text '" + UnitsToUtf8(text) +
                           "' holds characters that Windows-1252, Jet 3's code page, lacks");
}

Status PutName(const Format& f, const std::vector<uint16_t>& name, std::vector<uint8_t>* b) {
  std::vector<uint8_t> t;
  if (!EncodeText(f, name, &t)) return Lacking(name);
  // The limit is in encoded bytes: 32767 units for Jet 4.
  if (t.size() > 0xFFFF) return Status::Error(kInvalidArgument, "property blob: name too long");
  Put16(b, static_cast<uint16_t>(t.size()));
  b->insert(b->end(), t.begin(), t.end());
  return Status::OK();
}

}  // namespace

bool LooksLikePropertyBlob(Bytes b) {
  return b.size() >= 4 &&
         (std::memcmp(b.data(), kJet3Magic, 4) == 0 || std::memcmp(b.data(), kJet4Magic, 4) == 0);
}

Status PropertyBlob::DecodeFrom(const Format& f, Bytes b, PropertyBlob* out) {
  *out = PropertyBlob();
  if (b.size() < 4 || std::memcmp(b.data(), f.jet4() ? kJet4Magic : kJet3Magic, 4) != 0)
    return Status::Corrupt("property blob: not one of this format");
  size_t at = 4;
  while (at < b.size()) {
    uint32_t len;
    if (!b.U32(at, &len) || len < kChunkHeader || !b.Has(at, len))
      return Status::Corrupt("property blob: a chunk leaves the blob");
    uint16_t kind = b.le16(at + 4);
    Bytes chunk = b.Sub(at + kChunkHeader, len - kChunkHeader);
    if (kind == kNamesChunk) {
      size_t p = 0;
      while (p < chunk.size()) {
        std::vector<uint16_t> name;
        if (!ReadName(f, chunk, &p, &name))
          return Status::Corrupt("property blob: a name leaves its chunk");
        out->names.push_back(std::move(name));
      }
    } else {
      PropertyMap m;
      m.kind = kind;
      uint32_t block;
      if (!chunk.U32(0, &block) || block < 4 || !chunk.Has(0, block))
        return Status::Corrupt("property blob: a map name leaves its chunk");
      // block counts its own 4 bytes and the name with its length. A three-unit name stored in 6
      // bytes gives 4 + 2 + 6 = 12, where the values start; 6 or less leaves no room for text, and
      // the map stays unnamed.
      if (block > 6) {
        size_t p = 4;
        if (!ReadName(f, chunk.Sub(0, block), &p, &m.name))
          return Status::Corrupt("property blob: a map name leaves its block");
      }
      JET_RETURN_IF_ERROR(DecodeValues(f, chunk, block, &m, out->names.size()));
      out->maps.push_back(std::move(m));
    }
    at += len;
  }
  return Status::OK();
}

Status PropertyBlob::EncodeFor(const Format& f, std::vector<uint8_t>* out) const {
  std::vector<uint8_t>& b = *out;
  b.assign(f.jet4() ? kJet4Magic : kJet3Magic, (f.jet4() ? kJet4Magic : kJet3Magic) + 4);
  auto chunk = [&](uint16_t kind, const std::vector<uint8_t>& body) {
    Put32(&b, static_cast<uint32_t>(kChunkHeader + body.size()));
    Put16(&b, kind);
    b.insert(b.end(), body.begin(), body.end());
  };
  std::vector<uint8_t> body;
  for (const std::vector<uint16_t>& n : names) JET_RETURN_IF_ERROR(PutName(f, n, &body));
  chunk(kNamesChunk, body);
  for (const PropertyMap& m : maps) {
    body.clear();
    std::vector<uint8_t> name;
    if (!m.name.empty()) JET_RETURN_IF_ERROR(PutName(f, m.name, &name));
    // An unnamed map writes a bare 4, which DecodeFrom() reads back as no name.
    Put32(&body, static_cast<uint32_t>(4 + name.size()));
    body.insert(body.end(), name.begin(), name.end());
    for (const PropertyValue& v : m.values) {
      std::vector<uint8_t> data;
      if (v.is_text()) {
        if (!EncodeText(f, v.text, &data)) return Lacking(v.text);
      } else {
        data = v.data;
      }
      // The 16-bit value length includes the header, so data may take at most 65527 bytes.
      if (kValueHeader + data.size() > 0xFFFF)
        return Status::Error(kInvalidArgument, "property blob: a value too long");
      Put16(&body, static_cast<uint16_t>(kValueHeader + data.size()));
      body.push_back(v.flag);
      body.push_back(v.type);
      Put16(&body, v.name);
      Put16(&body, static_cast<uint16_t>(data.size()));
      body.insert(body.end(), data.begin(), data.end());
    }
    chunk(m.kind, body);
  }
  return Status::OK();
}

// Compares both names exactly, in stored order, and returns the first hit. The pointer leads into
// maps, so changing them may invalidate it.
const PropertyValue* PropertyBlob::Find(const std::string& map, const std::string& property) const {
  for (const PropertyMap& m : maps) {
    if (UnitsToUtf8(m.name) != map) continue;
    for (const PropertyValue& v : m.values)
      if (v.name < names.size() && UnitsToUtf8(names[v.name]) == property) return &v;
  }
  return nullptr;
}

}  // namespace jet
