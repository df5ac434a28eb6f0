// Property blobs: the design properties of an object (MSysObjects.LvProp),
// of the object itself and of each of its columns and indexes.
//
//   0  4  "KKD\0" (Jet 3) / "MR2\0" (Jet 4, ACE)
//   then chunks, each:
//   0  4  length of the chunk, these 6 bytes included
//   4  2  kind: 0x80 the property names; 0x00 the object's own properties;
//         0x01 those of one of its columns or indexes
//   names chunk: names back to back, each a 2-byte length in bytes and the
//     name (Jet 3: code-page bytes; Jet 4: UCS-2)
//   property chunk:
//     0  4  length of the map-name block, these 4 bytes included; longer
//           than 6, it holds a 2-byte length and the name (column or index)
//     then values back to back:
//     0  2  length of the value, these 2 bytes included
//     2  1  flag (0 or 1)
//     3  1  type: a column type code (Text 0x0A and Memo 0x0C hold text,
//           stored as the format stores names, never compressed)
//     4  2  index of the property's name in the names chunk
//     6  2  length of the data
//     8  .. data
//
// Names and texts are held here as UCS-2 code units, so that a blob read
// in one format can be written in the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

struct PropertyValue {
  uint8_t flag = 0;
  uint8_t type = 0;
  uint16_t name = 0;           // index into PropertyBlob::names
  std::vector<uint8_t> data;   // as stored, for types that are not text
  std::vector<uint16_t> text;  // Text and Memo values
  bool is_text() const { return type == 0x0A || type == 0x0C; }
};

struct PropertyMap {
  uint16_t kind = 0;           // 0x00 the object's own, 0x01 a column's or index's
  std::vector<uint16_t> name;  // empty for the object's own
  std::vector<PropertyValue> values;
};

struct PropertyBlob {
  std::vector<std::vector<uint16_t>> names;
  std::vector<PropertyMap> maps;

  // Decodes a blob of format f; a corrupt status when it is not one, or any
  // length leaves its chunk.
  static Status DecodeFrom(const Format& f, Bytes b, PropertyBlob* out);
  // Encodes the blob for format f. Jet 3 stores code-page text: a name or
  // text the code page lacks fails with 3001, naming what holds it.
  Status EncodeFor(const Format& f, std::vector<uint8_t>* out) const;

  // The value of property `property` of the map named `map` (case as
  // stored), or nullptr.
  const PropertyValue* Find(const std::string& map, const std::string& property) const;
};

// Whether b starts as a property blob of either format does.
bool LooksLikePropertyBlob(Bytes b);

}  // namespace jet
