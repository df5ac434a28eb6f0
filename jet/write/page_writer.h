// Writing pages of a new database file.
//
// PageFile hands out page numbers in order and writes finished pages,
// each encoded by the file's page codec for the number it is written at. DataPageBuilder packs
// rows into one data page: rows from the end of the page downward, slot i
// holding the start of row i, the free-space word exact.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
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
  // synced. With write_behind as well, gathered runs are written on a
  // thread of the PageFile's own, in the order they were gathered, while
  // the caller goes on; an error is returned by a later Write() or by
  // Flush(). codec (nullptr: pages are written as given) must outlive the
  // PageFile, and the file is not to be touched otherwise until Flush().
  PageFile(WritableFile* file, const Format& f, const PageCodec* codec, size_t buffer_pages = 0,
           bool write_behind = false);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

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
  // Writes page n as Write does, taking *page's bytes over rather than
  // copying them: *page is left a buffer of page size, its bytes of no use.
  Status Take(uint32_t n, std::vector<uint8_t>* page);
  uint64_t bytes_written() const { return bytes_written_; }
  // Writes out gathered pages, and waits for every write handed to the
  // writing thread.
  Status Flush();

 private:
  // A run of pages, each in a buffer of its own: the first `count` of
  // `pages` hold pages first .. first + count - 1. Its buffers are used
  // again by later runs.
  struct Run {
    uint32_t first = 0;
    size_t count = 0;
    std::vector<std::vector<uint8_t>> pages;
  };
  // The buffer page n is to be written from: the next of the gathered
  // run's (the run handed on first when n does not follow it or it is full).
  Status Slot(uint32_t n, std::vector<uint8_t>** slot);
  // Encodes and counts the page in *slot, and writes it at once when
  // nothing is gathered.
  Status Put(uint32_t n, std::vector<uint8_t>* slot);
  Status WriteRun(const Run& run);
  // Hands the gathered run on (written at once without write-behind).
  Status Submit();
  void WriteBehind();

  WritableFile* file_;
  const Format* f_;
  const PageCodec* codec_;
  uint32_t next_ = 0;
  uint64_t bytes_written_ = 0;
  std::vector<uint8_t> scratch_;  // without gathering: the page Write writes
  size_t buffer_pages_;
  Run run_;  // gathering

  // Write-behind: runs queued for the writer (at most kQueuedRuns: with
  // the one being written and the one gathering, the pages in flight),
  // spent runs for reuse, the first error the writer met.
  static constexpr size_t kQueuedRuns = 2;
  std::thread writer_;
  std::mutex mu_;
  std::condition_variable work_, room_;
  std::deque<Run> queue_;
  std::vector<Run> spare_;
  bool busy_ = false, stop_ = false;
  Status error_;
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
  // Writes the finished page as page n of out, handing its buffer over:
  // the builder is to be Reset before it takes rows again.
  Status WriteTo(PageFile* out, uint32_t n);

  static constexpr uint16_t kMaxRows = 255;

 private:
  const Format* f_;
  mutable std::vector<uint8_t> page_;
  uint32_t free_ = 0;
  uint32_t low_ = 0;  // lowest row start so far
  uint16_t rows_ = 0;
};

}  // namespace jet
