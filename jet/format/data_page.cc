/*
 * Turns a data page's slot table into byte ranges. DecodeFrom must succeed first: it keeps the
 * page and a pointer to the format, and checks that the slot table fits, which the reads in the
 * other methods rely on. Row bounds each row by the slot before it; Overlaps builds on Row, while
 * ComputedFreeSpace works from the raw offsets.
 */
#include "jet/format/data_page.h"

#include <string>

namespace jet {

Status DataPage::DecodeFrom(const Format& f, Bytes page, uint32_t page_no, DataPage* out) {
  auto where = [&] { return "data page " + std::to_string(page_no); };
  if (page.size() != f.page_size || page.at(0) != kPageData)
    return Status::Corrupt(where() + ": not a data page");
  out->f_ = &f;
  out->page_ = page;
  out->page_no_ = page_no;
  out->free_space_ = page.le16(2);
  out->owner_ = page.le32(4);
  out->row_count_ = page.le16(f.data_row_count_off);
  if (f.data_rows_off + 2u * out->row_count_ > f.page_size)
    return Status::Corrupt(where() + ": " + std::to_string(out->row_count_) +
                           " row slots do not fit the page");
  return Status::OK();
}

Status DataPage::Row(uint16_t i, RowSlot* out) const {
  uint32_t table_end = f_->data_rows_off + 2u * row_count_;
  uint16_t slot = page_.le16(f_->data_rows_off + 2u * i);
  uint32_t start = slot & kSlotOffsetMask;
  uint32_t end = f_->page_size;
  // The previous slot's flags are masked off too. With slots 0x0F00 and 0x0E80 on a 4096-byte
  // page, row 1 is the 128 bytes from 0x0E80 to 0x0F00.
  if (i > 0) end = page_.le16(f_->data_rows_off + 2u * (i - 1)) & kSlotOffsetMask;
  out->flags = slot & (kSlotDeleted | kSlotLookup);
  if (out->deleted() && !out->lookup() && start >= end) {  // squeezed-out deleted row
    out->bytes = Bytes();
    return Status::OK();
  }
  if (start < table_end || start > end || end > f_->page_size) {
    if (out->deleted()) {  // a deleted row's range does not matter
      out->bytes = Bytes();
      return Status::OK();
    }
    return Status::Corrupt("data page " + std::to_string(page_no_) + ", row " + std::to_string(i) +
                           ": offsets " + std::to_string(start) + "-" + std::to_string(end) +
                           " lie outside the row area");
  }
  out->bytes = page_.Sub(start, end - start);
  return Status::OK();
}

bool DataPage::Overlaps(uint16_t i, const std::vector<bool>& live) const {
  RowSlot a;
  if (!Row(i, &a).ok() || a.bytes.empty()) return false;
  const uint8_t* a0 = a.bytes.data();
  const uint8_t* a1 = a0 + a.bytes.size();
  for (uint16_t j = 0; j < row_count_ && j < live.size(); ++j) {
    RowSlot b;
    if (j == i || !live[j] || !Row(j, &b).ok() || b.bytes.empty()) continue;
    // Both ranges are half-open, so rows that only touch do not overlap.
    if (b.bytes.data() < a1 && a0 < b.bytes.data() + b.bytes.size()) return true;
  }
  return false;
}

uint32_t DataPage::ComputedFreeSpace() const {
  uint32_t lowest = f_->page_size;
  for (uint16_t i = 0; i < row_count_; ++i) {
    // Deleted slots count too. On a Jet 4 page with two rows and lowest start 0x0E80, the table
    // ends at 18, which leaves 3712 - 18 = 3694 bytes.
    uint32_t start = page_.le16(f_->data_rows_off + 2u * i) & kSlotOffsetMask;
    if (start < lowest) lowest = start;
  }
  uint32_t table_end = f_->data_rows_off + 2u * row_count_;
  return lowest > table_end ? lowest - table_end : 0;
}

}  // namespace jet
