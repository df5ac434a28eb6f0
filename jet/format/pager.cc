#include "jet/format/pager.h"

#include <algorithm>
#include <atomic>


namespace jet {

Pager::Pager(std::unique_ptr<RandomAccessFile> file, const Format& format,
             std::unique_ptr<const PageCodec> codec)
    : Pager(std::shared_ptr<RandomAccessFile>(std::move(file)), format,
            std::shared_ptr<const PageCodec>(std::move(codec)), kCachePages) {}

Pager::Pager(std::shared_ptr<RandomAccessFile> file, const Format& format,
             std::shared_ptr<const PageCodec> codec, size_t cache_pages)
    : file_(std::move(file)), format_(&format), codec_(std::move(codec)) {
  size_t slots = kMinCachePages;
  while (slots * 2 <= cache_pages) slots *= 2;
  slot_mask_ = slots - 1;
  cached_no_.assign(slots, UINT32_MAX);
  cached_.resize(slots);
  uint64_t pages = file_->Size() / format.page_size;
  page_count_ = pages > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pages);
}

Status Pager::Read(uint32_t n, PageBuf* out) {
  if (n >= page_count_)
    return Status::Corrupt("page " + std::to_string(n) + " lies beyond the end of the file (" +
                           std::to_string(page_count_) + " pages)");
  size_t slot = Slot(n);
  if (cached_no_[slot] == n) {
    *out = cached_[slot];
    return Status::OK();
  }
  // Sequential misses read the pages that follow in one go.
  uint32_t count = 1;
  const std::vector<uint8_t>* worth = read_ahead_worth_.get();
  if (worth) {
    if (n > 0 && cached_no_[Slot(n - 1)] == n - 1) {
      uint32_t most = std::min(kReadAhead, page_count_ - n);
      while (count < most && n + count < worth->size() && (*worth)[n + count]) ++count;
    }
  } else if (last_miss_ != UINT32_MAX && n == last_miss_ + 1) {
    count = std::min(kReadAhead, page_count_ - n);
  }
  last_miss_ = n + count - 1;
  return Load(n, count, out);
}

void Pager::Prefetch(const uint32_t* pages, size_t count) {
  count = std::min(count, cached_.size() / 2);
  auto cached = [&](uint32_t n) { return cached_no_[Slot(n)] == n; };
  for (size_t i = 0; i < count;) {
    uint32_t first = pages[i];
    if (first >= page_count_ || cached(first)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < count && j - i < kReadAhead && pages[j] == first + (j - i) && !cached(pages[j])) ++j;
    PageBuf buf;
    (void)Load(first, static_cast<uint32_t>(j - i), &buf);
    i = j;
  }
}

// ThreadSanitizer does not model a fence standing alone, which the reuse
// of buffers below relies on: under it every buffer is new, so that its
// reports are of real races only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kReuseBuffers = false;
#else
constexpr bool kReuseBuffers = true;
#endif

Status Pager::Load(uint32_t n, uint32_t count, PageBuf* first) {
  const uint32_t ps = format_->page_size;
  std::shared_ptr<std::vector<uint8_t>> bufs[kReadAhead];
  uint8_t* dsts[kReadAhead];
  for (uint32_t i = 0; i < count; ++i) {
    // The buffer of the page this one evicts is reused when nobody else
    // holds it: no allocation, no clearing.
    PageBuf& old = cached_[Slot(n + i)];
    if (kReuseBuffers && old && old.use_count() == 1) {
      // The last other holder (perhaps on another thread) read the page
      // before letting it go: the fence orders that release of it before
      // the read into it here (use_count() alone is a relaxed load).
      std::atomic_thread_fence(std::memory_order_acquire);
      bufs[i] = std::const_pointer_cast<std::vector<uint8_t>>(std::move(old));
    } else
      bufs[i] = std::make_shared<std::vector<uint8_t>>(ps);
    cached_no_[Slot(n + i)] = UINT32_MAX;
    dsts[i] = bufs[i]->data();
  }
  JET_RETURN_IF_ERROR(file_->ReadBlocks(static_cast<uint64_t>(n) * ps, ps, dsts, count));
  for (uint32_t i = count; i-- > 0;) {
    uint32_t no = n + i;
    if (codec_) JET_RETURN_IF_ERROR(codec_->Decode(no, bufs[i]->data(), ps));
    cached_no_[Slot(no)] = no;
    cached_[Slot(no)] = bufs[i];
  }
  *first = std::move(bufs[0]);
  return Status::OK();
}

std::unique_ptr<Pager> Pager::Fork(size_t cache_pages) const {
  return std::unique_ptr<Pager>(new Pager(file_, *format_, codec_, cache_pages));
}

Status Pager::ReadRaw0(std::vector<uint8_t>* out) {
  out->resize(format_->page_size);
  return file_->Read(0, format_->page_size, out->data());
}

}  // namespace jet
