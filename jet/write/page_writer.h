// Writing pages of a new database file.
//
// PageFile hands out page numbers in order and writes finished pages,
// each encoded by the file's page codec for the number it is written at. DataPageBuilder packs
// rows into one data page: rows from the end of the page downward, slot i
// holding the start of row i, the free-space word exact.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/crypto/page_codec.h"
#include "jet/util/coding.h"
#include "jet/env/env.h"
#include "jet/format/format.h"
#include "jet/util/status.h"

namespace jet {

class PageFile {
 public:
  // With buffer_pages > 0, runs of consecutive pages are gathered and
  // written together; Flush() must then be called before the file is
  // synced. codec (nullptr: pages are written as given) must outlive the
  // PageFile.
  PageFile(WritableFile* file, const Format& f, const PageCodec* codec, size_t buffer_pages = 0)
      : file_(file), f_(&f), codec_(codec), buffer_pages_(buffer_pages) {}

  // Reserves n consecutive pages; returns the first.
  uint32_t Allocate(uint32_t n = 1) {
    uint32_t first = next_;
    next_ += n;
    return first;
  }
  uint32_t page_count() const { return next_; }
  // Writes page n (page size bytes); page 0 is written as given, whatever
  // the codec.
  Status Write(uint32_t n, const std::vector<uint8_t>& page);
  uint64_t bytes_written() const { return bytes_written_; }
  // Writes out gathered pages.
  Status Flush();

 private:
  WritableFile* file_;
  const Format* f_;
  const PageCodec* codec_;
  uint32_t next_ = 0;
  uint64_t bytes_written_ = 0;
  std::vector<uint8_t> scratch_;
  size_t buffer_pages_;
  std::vector<uint8_t> buffer_;  // pages buffer_first_ .. + buffer_.size() / page size
  uint32_t buffer_first_ = 0;
};

class DataPageBuilder {
 public:
  DataPageBuilder(const Format& f, uint32_t owner) : f_(&f) { Reset(owner); }
  void Reset(uint32_t owner);
  // Whether a row of n bytes (and its slot) still fits, within the slot limit.
  bool Fits(size_t n) const { return rows_ < kMaxRows && n + 2 <= free_; }
  // Bytes a new row may take on an empty page.
  static size_t MaxRow(const Format& f) { return f.page_size - f.data_rows_off - 2; }
  uint32_t free_space() const { return free_; }
  uint16_t rows() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  // Appends a row (the caller checked Fits); returns its row number.
  uint8_t Add(const uint8_t* data, size_t n);
  // The finished page (the space between slots and rows zeroed).
  const std::vector<uint8_t>& page() const;

  static constexpr uint16_t kMaxRows = 255;

 private:
  const Format* f_;
  mutable std::vector<uint8_t> page_;
  uint32_t free_ = 0;
  uint32_t low_ = 0;  // lowest row start so far
  uint16_t rows_ = 0;
};

}  // namespace jet
