// Writing usage maps: a table's, index's or column's map row, and page 1
// with the global free-page map.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/write/page_writer.h"
#include "jet/util/status.h"

namespace jet {

// The row of a usage map over pages (ascending): inline when the set fits
// the format's inline span, else a reference map whose bitmap pages are
// allocated from out and written at once.
Status EncodeUsageMap(const Format& f, PageFile* out, const std::vector<uint32_t>& pages,
                      std::vector<uint8_t>* row);

// A usage-map row to be written: its place, and the set it describes.
struct MapSlot {
  RowPointer where;
  std::vector<uint32_t> pages;
};

// Writes the pages holding map rows: slots on one page come together, in
// row order, each page's rows numbered from 0.
Status WriteMapPages(const Format& f, PageFile* out, const std::vector<MapSlot>& slots);

// Writes page 1: row 0 the global map (set bit = free: the pages in free,
// ascending, and every bit past the end of the file), row 1 an empty map.
// Call it last: a large file's map needs bitmap pages of its own, which
// are allocated here and count as used.
Status WriteGlobalMap(const Format& f, PageFile* out, const std::vector<uint32_t>& free);

}  // namespace jet
