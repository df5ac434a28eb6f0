/*
 * Serves whole pages by number through a direct-mapped cache of decoded pages. Read checks the
 * number against the page count fixed at construction, then copies out the slot or reads and
 * decodes the page; ReadRaw0 bypasses both cache and decoding.
 */
#include "jet/pager.h"

#include "jet/header.h"

namespace jet {

Pager::Pager(std::unique_ptr<RandomAccessFile> file, const Format& format, uint32_t db_key)
    : file_(std::move(file)),
      format_(&format),
      db_key_(db_key),
      cached_no_(kCacheSlots, UINT32_MAX),
      cached_(kCacheSlots) {
  uint64_t pages = file_->Size() / format.page_size;
  // A trailing partial page is not counted. Valid numbers stay below UINT32_MAX, which therefore
  // can mark an empty slot.
  page_count_ = pages > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pages);
}

Status Pager::Read(uint32_t n, PageBuf* out) {
  if (n >= page_count_)
    return Status::Corrupt("page " + std::to_string(n) + " lies beyond the end of the file (" +
                           std::to_string(page_count_) + " pages)");
  size_t slot = n % kCacheSlots;
  if (cached_no_[slot] == n) {
    *out = cached_[slot];
    return Status::OK();
  }
  auto buf = std::make_shared<std::vector<uint8_t>>(format_->page_size);
  JET_RETURN_IF_ERROR(
      file_->Read(static_cast<uint64_t>(n) * format_->page_size, format_->page_size, buf->data()));
  TogglePageEncoding(db_key_, n, buf->data(), buf->size());
  // Filled only after a successful read, so a failed one leaves the slot's earlier page usable.
  cached_no_[slot] = n;
  cached_[slot] = buf;
  *out = std::move(buf);
  return Status::OK();
}

Status Pager::ReadRaw0(std::vector<uint8_t>* out) {
  out->resize(format_->page_size);
  return file_->Read(0, format_->page_size, out->data());
}

}  // namespace jet
