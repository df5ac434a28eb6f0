/*
 * Writes pages at their numbered offsets, optionally encoding them and gathering consecutive ones
 * into one write, and builds data pages row by row. The builder keeps its header words current
 * after each Add, so page() has only the unused gap left to clear.
 */
#include "jet/write/page_writer.h"

#include <cstring>


namespace jet {

Status PageFile::Write(uint32_t n, const std::vector<uint8_t>& page) {
  const uint8_t* data = page.data();
  if (codec_ && n != 0) {
    // The codec works in place, so it gets a copy and the caller's page stays unencoded.
    scratch_ = page;
    JET_RETURN_IF_ERROR(codec_->Encode(n, scratch_.data(), scratch_.size()));
    data = scratch_.data();
  }
  bytes_written_ += f_->page_size;
  if (buffer_pages_ == 0) return file_->WriteAt(uint64_t{n} * f_->page_size, data, f_->page_size);
  size_t held = buffer_.size() / f_->page_size;
  // The buffer can only hold one unbroken run: with pages 5 and 6 held, page 7 joins them, while
  // page 9 forces a flush first.
  if (held > 0 && (n != buffer_first_ + held || held >= buffer_pages_)) {
    JET_RETURN_IF_ERROR(Flush());
    held = 0;
  }
  if (held == 0) buffer_first_ = n;
  buffer_.insert(buffer_.end(), data, data + f_->page_size);
  return Status::OK();
}

Status PageFile::Flush() {
  if (buffer_.empty()) return Status::OK();
  Status s =
      file_->WriteAt(uint64_t{buffer_first_} * f_->page_size, buffer_.data(), buffer_.size());
  // Cleared even when the write failed, so a later Flush does not try these pages again.
  buffer_.clear();
  return s;
}

void DataPageBuilder::Reset(uint32_t owner) {
  // Only the header is cleared here: rows overwrite their bytes, and page()
  // clears the gap between slots and rows.
  page_.resize(f_->page_size);
  std::fill_n(page_.begin(), f_->data_rows_off, 0);
  page_[0] = kPageData;
  page_[1] = 0x01;
  PutLE32(&page_[4], owner);
  rows_ = 0;
  low_ = f_->page_size;
  free_ = f_->page_size - f_->data_rows_off;
  PutLE16(&page_[2], static_cast<uint16_t>(free_));
}

const std::vector<uint8_t>& DataPageBuilder::page() const {
  uint32_t slots_end = f_->data_rows_off + 2u * rows_;
  std::fill(page_.begin() + slots_end, page_.begin() + low_, 0);
  return page_;
}

uint8_t DataPageBuilder::Add(const uint8_t* data, size_t n) {
  uint32_t start = low_ - static_cast<uint32_t>(n);
  if (n) std::memcpy(&page_[start], data, n);
  PutLE16(&page_[f_->data_rows_off + 2u * rows_], static_cast<uint16_t>(start));
  low_ = start;
  ++rows_;
  PutLE16(&page_[f_->data_row_count_off], rows_);
  free_ = low_ - (f_->data_rows_off + 2u * rows_);
  PutLE16(&page_[2], static_cast<uint16_t>(free_));
  return static_cast<uint8_t>(rows_ - 1);
}

}  // namespace jet
