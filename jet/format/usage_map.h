// Usage maps: sets of page numbers, stored as a row on a data page and
// referred to by a row pointer.
//
// Inline map (first byte 0x00):
//   0  1  0x00
//   1  4  start page (page of bit 0, a multiple of 8)
//   5  .. bitmap: bit k (LSB first) = page start + k
// Reference map (first byte 0x01):
//   0  1  0x01
//   1  4k page numbers of bitmap pages (type 0x05); entry i covers pages
//         i*B .. (i+1)*B - 1 with B = (page size - 4) * 8; 0 = none
// Bitmap page (type 0x05): 0 type, 1 0x01, 2 two zero bytes, 4.. bitmap.
//
// A set bit means "in the set" for table, index and long-value maps and
// "free" for the global map in row 0 of page 1.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/pager.h"
#include "jet/util/status.h"

namespace jet {

struct UsageMap {
  bool reference = false;
  std::vector<uint32_t> pages;           // set bits below the page count, ascending
  uint32_t beyond_file = 0;              // set bits naming pages past the end of the file
  std::vector<uint32_t> bitmap_pages;    // reference maps: their type-0x05 pages
  uint32_t covered_end = 0;              // first page past the range the map can describe
  uint32_t covered_begin = 0;            // inline maps: the start page (bit 0)
  std::vector<uint32_t> bitmap_entries;  // reference maps: the entry of each bitmap page
  uint32_t pages_per_entry = 0;          // reference maps: pages one bitmap page describes

  // Decodes the map stored in row (reading bitmap pages through pager).
  static Status DecodeFrom(Pager& pager, Bytes row, UsageMap* out);
  bool Contains(uint32_t page) const;
  // Whether the map has a bit for page at all (inline: inside its range;
  // reference: inside the range of an entry that names a bitmap page).
  bool Covers(uint32_t page) const;
};

// Fetches the row a row pointer names (any data page) and decodes the map.
Status ReadUsageMap(Pager& pager, RowPointer rp, UsageMap* out);

// An inline map row over [start, start + 8 * bitmap_bytes) with the given
// pages set (pages outside that range are an error of the caller).
std::vector<uint8_t> EncodeInlineMap(uint32_t start, uint32_t bitmap_bytes,
                                     const std::vector<uint32_t>& pages, bool invert = false);

}  // namespace jet
