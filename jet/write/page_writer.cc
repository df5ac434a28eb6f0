/*
 * Moves finished pages to the file, one at a time or in runs, and packs rows into data pages.
 * Write and Take both pass through Slot, which picks a buffer, and Put, which encodes it and
 * writes it or counts it into run_. Submit gives a run to WriteRun directly or, with write-behind,
 * through queue_ to the thread in WriteBehind, which hands spent buffers back through spare_. mu_
 * guards the queue, spares, flags and error_; run_ belongs to the calling thread, so gathering
 * takes no lock.
 */
#include "jet/write/page_writer.h"

#include <cstring>


namespace jet {

PageFile::PageFile(WritableFile* file, const Format& f, const PageCodec* codec,
                   size_t buffer_pages, bool write_behind)
    : file_(file), f_(&f), codec_(codec), buffer_pages_(buffer_pages) {
  // Started in the body because the thread at once uses mu_ and the queue, which are declared
  // after writer_.
  if (write_behind && buffer_pages > 0) writer_ = std::thread([this] { WriteBehind(); });
}

PageFile::~PageFile() {
  if (!writer_.joinable()) return;
  {
    // What was handed on is still written: a caller that failed removes
    // the file anyway, and one that forgot Flush() loses nothing.
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  work_.notify_all();
  writer_.join();
}

Status PageFile::Write(uint32_t n, const std::vector<uint8_t>& page) {
  std::vector<uint8_t>* slot;
  JET_RETURN_IF_ERROR(Slot(n, &slot));
  slot->assign(page.data(), page.data() + f_->page_size);
  return Put(n, slot);
}

Status PageFile::Take(uint32_t n, std::vector<uint8_t>* page) {
  std::vector<uint8_t>* slot;
  JET_RETURN_IF_ERROR(Slot(n, &slot));
  // Sized before the swap, since this buffer is what the caller gets back.
  if (slot->size() != f_->page_size) slot->resize(f_->page_size);
  slot->swap(*page);
  return Put(n, slot);
}

Status PageFile::Slot(uint32_t n, std::vector<uint8_t>** slot) {
  if (buffer_pages_ == 0) {
    *slot = &scratch_;
    return Status::OK();
  }
  // With buffer_pages_ 4 and pages 10 to 12 gathered, page 13 joins them, but page 20 first
  // submits 10 to 12 and then starts a run of its own.
  if (run_.count > 0 && (n != run_.first + run_.count || run_.count >= buffer_pages_))
    JET_RETURN_IF_ERROR(Submit());
  if (run_.count == 0) run_.first = n;
  if (run_.pages.size() <= run_.count) run_.pages.resize(run_.count + 1);
  *slot = &run_.pages[run_.count];
  return Status::OK();
}

Status PageFile::Put(uint32_t n, std::vector<uint8_t>* slot) {
  if (codec_ && n != 0) JET_RETURN_IF_ERROR(codec_->Encode(n, slot->data(), slot->size()));
  bytes_written_ += f_->page_size;
  if (buffer_pages_ == 0)
    return file_->WriteAt(uint64_t{n} * f_->page_size, slot->data(), f_->page_size);
  // Counted only after encoding, so a page that failed to encode is not part of the run.
  ++run_.count;
  return Status::OK();
}

Status PageFile::WriteRun(const Run& run) {
  std::vector<const uint8_t*> srcs(run.count);
  for (size_t i = 0; i < run.count; ++i) srcs[i] = run.pages[i].data();
  return file_->WriteBlocks(uint64_t{run.first} * f_->page_size, f_->page_size, srcs.data(),
                            run.count);
}

Status PageFile::Submit() {
  if (run_.count == 0) return Status::OK();
  if (!writer_.joinable()) {
    Status s = WriteRun(run_);
    run_.count = 0;
    return s;
  }
  std::unique_lock<std::mutex> l(mu_);
  room_.wait(l, [&] { return queue_.size() < kQueuedRuns || !error_.ok(); });
  if (!error_.ok()) return error_;
  queue_.push_back(std::move(run_));
  // Moving a Run leaves its count as it was, so a fresh one is needed before gathering goes on.
  run_ = Run();
  if (!spare_.empty()) {
    run_ = std::move(spare_.back());
    spare_.pop_back();
    run_.count = 0;
  }
  l.unlock();
  work_.notify_one();
  return Status::OK();
}

void PageFile::WriteBehind() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    work_.wait(l, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    Run run = std::move(queue_.front());
    queue_.pop_front();
    // Marks a run that has left the queue but is not yet written; without it Flush would see an
    // empty queue and return early.
    busy_ = true;
    const bool failed = !error_.ok();
    l.unlock();
    // After an error the rest is dropped: the file is not going to be used.
    Status s = failed ? Status::OK() : WriteRun(run);
    l.lock();
    busy_ = false;
    if (!s.ok() && error_.ok()) error_ = s;
    if (spare_.size() < kQueuedRuns) spare_.push_back(std::move(run));
    room_.notify_all();
  }
}

Status PageFile::Flush() {
  JET_RETURN_IF_ERROR(Submit());
  if (!writer_.joinable()) return Status::OK();
  std::unique_lock<std::mutex> l(mu_);
  room_.wait(l, [&] { return (queue_.empty() && !busy_) || !error_.ok(); });
  return error_;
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

Status DataPageBuilder::WriteTo(PageFile* out, uint32_t n) {
  page();
  return out->Take(n, &page_);
}

uint8_t DataPageBuilder::Add(const uint8_t* data, size_t n) {
  // If page_size is 4096 and data_rows_off 14, free_ begins at 4082; a first row of 100 bytes
  // starts at 3996 and leaves 3996 - 16 = 3980, the row and its 2-byte slot both paid for.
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
