// Pager: reads whole pages of a database file, decoding each with the file's
// page codec (Jet's page encoding, ACE's encryption) for its own number,
// with a small direct-mapped cache. Every page number is checked against
// the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "jet/crypto/page_codec.h"
#include "jet/util/coding.h"
#include "jet/env/env.h"
#include "jet/format/format.h"

namespace jet {

using PageBuf = std::shared_ptr<const std::vector<uint8_t>>;

class Pager {
 public:
  // codec nullptr: the pages are stored as they are.
  Pager(std::unique_ptr<RandomAccessFile> file, const Format& format,
        std::unique_ptr<const PageCodec> codec = nullptr);

  const Format& format() const { return *format_; }
  uint32_t page_size() const { return format_->page_size; }
  // Whole pages in the file (a partial last page does not count).
  uint32_t page_count() const { return page_count_; }
  uint64_t file_size() const { return file_->Size(); }

  // Reads page n; fails (corrupt) when n is outside the file.
  Status Read(uint32_t n, PageBuf* out);
  // Brings the pages listed (at most half the cache's slots) into the
  // cache, reading each run of consecutive numbers at once; what does not
  // read is left for Read to tell.
  void Prefetch(const uint32_t* pages, size_t count);
  // For a caller that knows which pages it will want (worth[page] set;
  // null: back to the default): from now on a miss on a page whose
  // predecessor is in the cache (reading runs on, whatever was read in
  // between) reads ahead the pages that follow it as long as they are
  // wanted; by default only a miss right after the last one reads ahead,
  // whatever the pages. Not passed on by Fork.
  void LimitReadAhead(std::shared_ptr<const std::vector<uint8_t>> worth) {
    read_ahead_worth_ = std::move(worth);
  }
  // The codec pages are read with (nullptr when stored plain).
  const PageCodec* codec() const { return codec_.get(); }
  // Page 0 exactly as stored.
  Status ReadRaw0(std::vector<uint8_t>* out);
  // A pager of the same file and codec with a cache of its own, for
  // another thread: a Pager is used by one thread at a time, while the
  // file's positional reads and the codec may be shared. cache_pages: the
  // pages its cache holds (rounded down to a power of two, at least
  // kMinCachePages).
  std::unique_ptr<Pager> Fork(size_t cache_pages = kCachePages) const;

  // Pages read at once when reading runs on.
  static constexpr uint32_t kReadAhead = 32;
  // Pages a cache holds: by default, and at the least (a run read ahead).
  static constexpr size_t kCachePages = 512, kMinCachePages = kReadAhead;
  // The cache of each of `pagers` pagers of pages of page_size bytes that
  // share a budget of `bytes`: an equal share, at least kMinCachePages.
  static size_t CacheShare(size_t bytes, uint32_t page_size, size_t pagers) {
    return std::max(kMinCachePages, bytes / page_size / std::max<size_t>(pagers, 1));
  }

 private:
  Pager(std::shared_ptr<RandomAccessFile> file, const Format& format,
        std::shared_ptr<const PageCodec> codec, size_t cache_pages);
  // Reads pages [n, n + count) into the cache; the first is *first.
  Status Load(uint32_t n, uint32_t count, PageBuf* first);
  size_t Slot(uint32_t n) const { return n & slot_mask_; }

  std::shared_ptr<RandomAccessFile> file_;
  const Format* format_;
  std::shared_ptr<const PageCodec> codec_;
  uint32_t page_count_;
  size_t slot_mask_;  // the cache's slots less one: a power of two less one
  uint32_t last_miss_ = UINT32_MAX;
  std::vector<uint32_t> cached_no_;
  std::vector<PageBuf> cached_;
  std::shared_ptr<const std::vector<uint8_t>> read_ahead_worth_;
};

}  // namespace jet
