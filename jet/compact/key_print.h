// The key print: an order-independent digest of an index's entries (key
// and new row pointer), the XOR of a 64-bit hash of each. Computed once
// from the rows' values and once from the source tree's entries, it
// catches a key that no longer matches its row.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "jet/db/database.h"
#include "jet/format/format.h"
#include "jet/format/tdef.h"

namespace jet::compact {

struct IndexPrint {
  // False when the index's keys are not computed here at all (a Memo
  // column needs the pager; ids are renumbered).
  bool usable = true;
  uint64_t sum = 0;
  // New places (ToLE) of the rows whose key could not be computed exactly,
  // sorted: their entries are left out of the comparison, the others still
  // count.
  std::vector<uint32_t> unknown;
  bool Unknown(RowPointer to) const {
    return std::binary_search(unknown.begin(), unknown.end(), to.ToLE());
  }
};

inline uint64_t EntryPrint(Bytes key, RowPointer to) {
  uint64_t h = 0xcbf29ce484222325ull ^ to.ToLE();
  for (size_t i = 0; i < key.size(); ++i) h = (h ^ key.at(i)) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// Computes, on a thread of its own while the rows are being written, the
// print of what each index of a table must hold: the keys of the rows'
// values with their new row pointers. Indexes over a Memo column (whose
// key needs the pager) are left unusable.
class KeyPrinter {
 public:
  // threaded false: the keys are digested as they are added, on the
  // caller's thread.
  KeyPrinter(const Format& f, const TableDef& t, std::vector<IndexPrint>* prints,
             bool threaded = true);
  ~KeyPrinter() { Finish(); }

  void Add(const LiveRow& r, RowPointer to) {
    if (!any_) return;
    batch_.push_back({r.page, static_cast<uint32_t>(r.bytes.data() - r.page->data()),
                      static_cast<uint32_t>(r.bytes.size()), to});
    if (batch_.size() >= kBatch) Push();
  }
  // Waits for the prints; afterwards *prints is final.
  void Finish();

 private:
  struct Item {
    PageBuf page;
    uint32_t offset, size;
    RowPointer to;
  };
  static constexpr size_t kBatch = 512, kQueued = 8;

  void Push();
  void Work();
  void Digest(const std::vector<Item>& items);

  const Format& f_;
  const TableDef& t_;
  std::vector<IndexPrint>* prints_;
  std::vector<Item> batch_;
  bool any_ = false, threaded_;
  DecodedRow d_;
  std::vector<uint8_t> key_;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_, room_;
  std::deque<std::vector<Item>> queue_;
  bool done_ = false;
};

}  // namespace jet::compact
