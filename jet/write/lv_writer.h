// Writes the values of one long-value (Memo or OLE) column onto LVAL pages
// of its own: a value that fits one row becomes a single LVAL row, a longer
// one a chain of rows that fills the rest of the current page first.
// Pages are allocated from the PageFile as they are started and written
// when full, so a writer holds one page at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/write/page_writer.h"
#include "jet/util/status.h"

namespace jet {

class LvWriter {
 public:
  LvWriter(const Format& f, PageFile* out);

  // Stores value; returns the kind (single row or chain) and first row.
  Status Write(const std::vector<uint8_t>& value, uint8_t* kind, RowPointer* first);
  Status Finish() { return Flush(); }
  // Every page written, and those left with room (500 bytes or more).
  const std::vector<uint32_t>& pages() const { return pages_; }
  const std::vector<uint32_t>& free_pages() const { return free_pages_; }

 private:
  Status NewPage() { return StartPage(out_->Allocate()); }
  Status StartPage(uint32_t n);
  Status Flush();

  const Format* f_;
  PageFile* out_;
  DataPageBuilder page_;
  uint32_t page_no_ = 0;
  bool open_ = false;
  std::vector<uint32_t> pages_, free_pages_;
};

}  // namespace jet
