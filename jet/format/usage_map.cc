/*
 * Turns stored usage-map rows into ascending lists of page numbers, and builds inline rows from
 * such lists. ReadUsageMap follows a row pointer to a data page and hands the row's bytes to
 * UsageMap::DecodeFrom, which expands the bitmap held in the row itself or in the bitmap pages the
 * row names. Contains and Covers work on the decoded result alone and read no pages.
 */
#include "jet/format/usage_map.h"

#include <algorithm>
#include <string>

#include "jet/format/data_page.h"

namespace jet {

namespace {
// base is the page of bit 0: with base 16, a second byte of 0x05 gives pages 24 and 26. The sum is
// 64-bit, so a start page near the 32-bit limit counts as beyond the file instead of wrapping to a
// low page.
void AddBits(Bytes bits, uint64_t base, uint32_t page_count, UsageMap* out) {
  for (size_t i = 0; i < bits.size(); ++i) {
    uint8_t byte = bits.at(i);
    if (!byte) continue;
    for (int b = 0; b < 8; ++b) {
      if (!(byte & (1u << b))) continue;
      uint64_t page = base + 8 * i + b;
      if (page < page_count)
        out->pages.push_back(static_cast<uint32_t>(page));
      else
        ++out->beyond_file;
    }
  }
}
}  // namespace

Status UsageMap::DecodeFrom(Pager& pager, Bytes row, UsageMap* out) {
  *out = UsageMap();
  if (row.empty()) return Status::Corrupt("usage map: empty row");
  uint8_t type = row.at(0);
  if (type == 0x00) {
    if (!row.Has(1, 4)) return Status::Corrupt("usage map: inline map shorter than its header");
    uint32_t start = row.le32(1);
    Bytes bits = row.Sub(5, row.size() - 5);
    AddBits(bits, start, pager.page_count(), out);
    out->covered_begin = start;
    out->covered_end =
        static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, uint64_t{start} + 8 * bits.size()));
    return Status::OK();
  }
  if (type == 0x01) {
    out->reference = true;
    const uint32_t per = pager.format().pages_per_bitmap_page();
    out->pages_per_entry = per;
    size_t entries = (row.size() - 1) / 4;
    out->covered_end =
        static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, uint64_t{per} * entries));
    for (size_t i = 0; i < entries; ++i) {
      int32_t pg = static_cast<int32_t>(row.le32(1 + 4 * i));
      // Zero marks an entry without a bitmap page. A number with its top bit set turns negative in
      // the cast and is skipped too.
      if (pg <= 0) continue;
      PageBuf buf;
      Status s = pager.Read(static_cast<uint32_t>(pg), &buf);
      if (!s.ok())
        return Status::Corrupt("usage map: bitmap page " + std::to_string(pg) + ": " + s.message());
      if ((*buf)[0] != kPageUsageBitmap)
        return Status::Corrupt("usage map: page " + std::to_string(pg) + " is not a bitmap page");
      out->bitmap_pages.push_back(static_cast<uint32_t>(pg));
      // Skipped entries leave gaps here, but the numbers stay ascending, as the binary search in
      // Covers needs.
      out->bitmap_entries.push_back(static_cast<uint32_t>(i));
      Bytes page(*buf);
      // With 4096-byte pages one entry spans 4092 * 8 = 32736 pages, so entry 2 starts at page
      // 65472.
      AddBits(page.Sub(4, page.size() - 4), uint64_t{per} * i, pager.page_count(), out);
    }
    std::sort(out->pages.begin(), out->pages.end());
    out->pages.erase(std::unique(out->pages.begin(), out->pages.end()), out->pages.end());
    return Status::OK();
  }
  return Status::Corrupt("usage map: unknown map type " + std::to_string(type));
}

bool UsageMap::Contains(uint32_t page) const {
  return std::binary_search(pages.begin(), pages.end(), page);
}

bool UsageMap::Covers(uint32_t page) const {
  if (!reference) return page >= covered_begin && page < covered_end;
  return std::binary_search(bitmap_entries.begin(), bitmap_entries.end(), page / pages_per_entry);
}

Status ReadUsageMap(Pager& pager, RowPointer rp, UsageMap* out) {
  std::string where =
      "usage map at page " + std::to_string(rp.page) + " row " + std::to_string(rp.row);
  PageBuf buf;
  Status s = pager.Read(rp.page, &buf);
  if (!s.ok()) return Status::Corrupt(where + ": " + s.message());
  DataPage dp;
  s = DataPage::DecodeFrom(pager.format(), Bytes(*buf), rp.page, &dp);
  if (!s.ok()) return Status::Corrupt(where + ": " + s.message());
  if (rp.row >= dp.row_count()) return Status::Corrupt(where + ": no such row");
  RowSlot slot;
  s = dp.Row(rp.row, &slot);
  if (!s.ok()) return Status::Corrupt(where + ": " + s.message());
  if (slot.deleted()) return Status::Corrupt(where + ": the row is deleted");
  s = UsageMap::DecodeFrom(pager, slot.bytes, out);
  if (!s.ok()) return Status::Corrupt(where + ": " + s.message());
  return Status::OK();
}

std::vector<uint8_t> EncodeInlineMap(uint32_t start, uint32_t bitmap_bytes,
                                     const std::vector<uint32_t>& pages, bool invert) {
  std::vector<uint8_t> row(5 + bitmap_bytes, invert ? 0xFF : 0x00);
  // An inverted row was filled with FF, its type byte included, so the inline type must be written
  // back.
  row[0] = 0x00;
  PutLE32(&row[1], start);
  for (uint32_t p : pages) {
    // For start 8, page 17 gives k = 9: bit 1 of the second bitmap byte.
    uint32_t k = p - start;
    if (invert)
      row[5 + k / 8] &= static_cast<uint8_t>(~(1u << (k % 8)));
    else
      row[5 + k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  }
  return row;
}

}  // namespace jet
