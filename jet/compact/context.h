// What the phases of compaction share, each passed to the phases that need
// it: the two files, the notes of what could not be saved, the progress.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/format/format.h"
#include "jet/format/pager.h"
#include "jet/write/page_writer.h"

namespace jet::compact {

struct Conversion;

// The source, only read, and the new file, written page by page. The new
// file's format `to` is the source's f, unless conv says how it converts.
struct Files {
  Database& src;
  const Format& f;
  PageFile& out;
  const Format& to;
  const Conversion* conv = nullptr;
  // Threads compaction may use (at least 1); what it writes is the same
  // whatever their number.
  unsigned threads = 1;
};

// The page caches of the pagers that read the source ahead on other
// threads in one phase of a table (its long values', its rows'), together,
// in bytes: each phase's readers share it, however many there are.
constexpr size_t kReaderCacheBytes = 1u << 20;
// The pages of each of `readers` such pagers' caches.
inline size_t ReaderCachePages(const Files& io, size_t readers) {
  return Pager::CacheShare(kReaderCacheBytes, io.f.page_size, readers);
}

// The record of what could not be carried over intact, in the order it was
// found (the order of MSysCompactError's rows).
class Salvage {
 public:
  explicit Salvage(std::vector<SalvageNote>* notes) : notes_(notes) {}
  void Note(int code, const std::string& table, const std::string& what, int64_t record = -1) {
    notes_->push_back({code, what, table, record});
  }
  const std::vector<SalvageNote>& notes() const { return *notes_; }
  bool empty() const { return notes_->empty(); }

 private:
  std::vector<SalvageNote>* notes_;
};

// Work done, in source pages, against the source's page count.
class Progress {
 public:
  Progress(const CompactOptions& options, uint64_t total) : options_(options), total_(total) {}
  void Add(uint64_t pages) {
    done_ += pages;
    if (options_.progress) options_.progress(std::min(done_, total_), total_);
  }

 private:
  const CompactOptions& options_;
  uint64_t done_ = 0, total_;
};

}  // namespace jet::compact
