// Data pages (type 0x01): table rows, usage-map rows and long-value rows.
//
//   J3    J4    size
//   0x00  0x00  1    page type 0x01
//   0x01  0x01  1    0x01
//   0x02  0x02  2    free space: lowest row start - end of the slot table
//   0x04  0x04  4    owner: tdef page of the table, "LVAL" on long-value
//                    pages, 0 on pages of usage-map rows
//   -     0x08  4    0
//   0x08  0x0C  2    number of row slots n
//   0x0A  0x0E  2n   slots: bits 0-12 row start, 0x8000 deleted (or the
//                    target of an overflow pointer), 0x4000 overflow pointer
//
// Rows grow from the end of the page downward: row 0 ends at the page end,
// row i ends where row i-1 starts.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/format/format.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

constexpr uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read little-endian
constexpr uint16_t kSlotDeleted = 0x8000;
constexpr uint16_t kSlotLookup = 0x4000;
constexpr uint16_t kSlotOffsetMask = 0x1FFF;

struct RowSlot {
  uint16_t flags = 0;  // kSlotDeleted | kSlotLookup bits
  Bytes bytes;         // the row's bytes on the page
  bool deleted() const { return flags & kSlotDeleted; }
  bool lookup() const { return flags & kSlotLookup; }
};

class DataPage {
 public:
  // Validates the header and the slot table of page (page_no for messages).
  static Status DecodeFrom(const Format& f, Bytes page, uint32_t page_no, DataPage* out);

  uint32_t owner() const { return owner_; }
  uint16_t free_space() const { return free_space_; }
  uint16_t row_count() const { return row_count_; }
  // Row i, bounds already checked; a slot whose range is inverted or outside
  // the page is reported corrupt.
  Status Row(uint16_t i, RowSlot* out) const;
  // The free space the slot table and rows imply.
  uint32_t ComputedFreeSpace() const;
  // Whether the bytes of slot i share a byte with those of any slot j for
  // which live[j] holds (live has one entry per slot).
  bool Overlaps(uint16_t i, const std::vector<bool>& live) const;

 private:
  const Format* f_ = nullptr;
  Bytes page_;
  uint32_t page_no_ = 0;
  uint32_t owner_ = 0;
  uint16_t free_space_ = 0;
  uint16_t row_count_ = 0;
};

}  // namespace jet
