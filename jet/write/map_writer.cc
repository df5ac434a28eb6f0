/*
 * Encodes sets of page numbers as usage-map rows, either a bitmap held in the row or a list of
 * pointers to bitmap pages, and packs the rows into data pages. WriteMapPages passes each slot to
 * EncodeUsageMap, which may allocate and write bitmap pages on the way, and puts the rows on pages
 * already chosen by the caller. WriteGlobalMap depends on the file's final page count: a page
 * allocated after it would be marked free.
 */
#include "jet/write/map_writer.h"

#include <algorithm>

#include "jet/format/usage_map.h"

namespace jet {

Status EncodeUsageMap(const Format& f, PageFile* out, const std::vector<uint32_t>& pages,
                      std::vector<uint8_t>* row) {
  const uint32_t bytes = f.inline_map_bytes;
  // Rounded down to a multiple of 8, so a set that begins at page 21 gets a span that begins at
  // 16.
  uint32_t start = pages.empty() ? 0 : pages.front() & ~7u;
  // The pages ascend, so the last one alone decides whether the set fits.
  if (pages.empty() || pages.back() < uint64_t{start} + 8 * bytes) {
    *row = EncodeInlineMap(start, bytes, pages);
    return Status::OK();
  }
  const uint32_t per = f.pages_per_bitmap_page();
  row->assign(5 + bytes, 0);
  (*row)[0] = 0x01;
  // Each entry is a four-byte page number after the type byte: with 64 inline bytes the row has 69
  // bytes and 17 entries.
  size_t entries = (row->size() - 1) / 4;
  size_t i = 0;
  while (i < pages.size()) {
    uint32_t slot = pages[i] / per;
    if (slot >= entries) return Status::Error(kInternal, "a table too large for its usage map");
    std::vector<uint8_t> bm(f.page_size, 0);
    bm[0] = kPageUsageBitmap;
    bm[1] = 0x01;
    // One bitmap page takes the whole run of pages that share a slot. Slots without pages are
    // skipped and keep entry 0.
    for (; i < pages.size() && pages[i] / per == slot; ++i) {
      uint32_t k = pages[i] - slot * per;
      bm[4 + k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    }
    uint32_t pg = out->Allocate();
    JET_RETURN_IF_ERROR(out->Write(pg, bm));
    PutLE32(&(*row)[1 + 4 * slot], pg);
  }
  return Status::OK();
}

Status WriteMapPages(const Format& f, PageFile* out, const std::vector<MapSlot>& slots) {
  DataPageBuilder page(f, 0);
  uint32_t current = slots.empty() ? 0 : slots[0].where.page;
  std::vector<uint8_t> row;
  for (const MapSlot& m : slots) {
    if (m.where.page != current) {
      JET_RETURN_IF_ERROR(out->Write(current, page.page()));
      page.Reset(0);
      current = m.where.page;
    }
    JET_RETURN_IF_ERROR(EncodeUsageMap(f, out, m.pages, &row));
    page.Add(row.data(), row.size());
  }
  // The loop writes a page only when the next slot names another, so the last one is still pending
  // here.
  if (!slots.empty()) JET_RETURN_IF_ERROR(out->Write(current, page.page()));
  return Status::OK();
}

Status WriteGlobalMap(const Format& f, PageFile* out, const std::vector<uint32_t>& free) {
  const uint32_t empty_len = 5 + f.inline_map_bytes;
  const uint32_t room = f.page_size - f.data_rows_off - 4 - empty_len;
  std::vector<uint8_t> row;
  uint32_t pc = out->page_count();
  uint32_t bytes = std::max<uint32_t>(f.inline_map_bytes, (pc + 7) / 8);
  bytes = (bytes + 3) & ~3u;
  auto is_free = [&](uint64_t p) { return std::binary_search(free.begin(), free.end(), p); };
  if (5 + bytes <= room) {
    row.assign(5 + bytes, 0xFF);
    row[0] = 0;
    PutLE32(&row[1], 0);
    // Bits start as free and are cleared for used pages. An empty free list means every existing
    // page is used.
    for (uint32_t p = 0; p < pc; ++p)
      if (free.empty() || !is_free(p)) row[5 + p / 8] &= static_cast<uint8_t>(~(1u << (p % 8)));
  } else {
    // A reference map; its bitmap pages are themselves pages of the file.
    const uint32_t per = f.pages_per_bitmap_page();
    uint32_t k = 0;
    while (uint64_t{k} * per < uint64_t{pc} + k) ++k;
    uint32_t first = out->Allocate(k);
    // Read again so that the bitmap pages just allocated are marked used.
    pc = out->page_count();
    row.assign(1 + 4 * std::max<uint32_t>(k, (empty_len - 1) / 4), 0);
    row[0] = 0x01;
    for (uint32_t i = 0; i < k; ++i) {
      std::vector<uint8_t> bm(f.page_size, 0xFF);
      bm[0] = kPageUsageBitmap;
      bm[1] = 0x01;
      bm[2] = bm[3] = 0;
      for (uint32_t j = 0; j < per; ++j) {
        uint64_t p = uint64_t{i} * per + j;
        if (p < pc && (free.empty() || !is_free(p)))
          bm[4 + j / 8] &= static_cast<uint8_t>(~(1u << (j % 8)));
      }
      JET_RETURN_IF_ERROR(out->Write(first + i, bm));
      PutLE32(&row[1 + 4 * i], first + i);
    }
  }
  DataPageBuilder page(f, 1);
  page.Add(row.data(), row.size());
  std::vector<uint8_t> empty = EncodeInlineMap(0, f.inline_map_bytes, {});
  page.Add(empty.data(), empty.size());
  return out->Write(1, page.page());
}

}  // namespace jet
