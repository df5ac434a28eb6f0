// The key print: an order-independent digest of an index's entries (key
// and new row pointer), the XOR of a 64-bit hash of each. Computed once
// from the rows' values and once from the source tree's entries, it
// catches a key that no longer matches its row.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "jet/db/database.h"
#include "jet/format/format.h"
#include "jet/format/tdef.h"

namespace jet::compact {

struct IndexPrint {
  // False when the index's keys are not computed here at all (ids are
  // renumbered: the keys are computed anew).
  bool usable = true;
  uint64_t sum = 0;
  // New places (ToLE) of the rows whose key could not be computed exactly,
  // in the order they were met: their entries are left out of the
  // comparison, the others still count. Seal() makes them the set that
  // Unknown() asks.
  std::vector<uint32_t> unknown;
  void Seal();
  bool Unknown(RowPointer to) const {
    if (!bits_.empty()) {
      const uint32_t v = to.ToLE() - from_;  // wraps around below from_
      return v < span_ && (bits_[v >> 6] >> (v & 63) & 1) != 0;
    }
    return std::binary_search(unknown.begin(), unknown.end(), to.ToLE());
  }

 private:
  // Many rows (a bit for each place they span taking at most twice the
  // room of their list): a bit set, answering at once, as the walk of a
  // source tree asks for every entry. Few: the sorted list.
  uint32_t from_ = 0, span_ = 0;
  std::vector<uint64_t> bits_;
};

// An entry's hash: the key taken eight bytes at a time (the last word
// padded with zeros, the length mixed in), each word mixed in whole; the
// source tree's walk hashes every entry of every index.
inline uint64_t EntryPrint(Bytes key, RowPointer to) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
  uint64_t h = (0xcbf29ce484222325ull ^ to.ToLE() ^ (uint64_t{key.size()} << 32)) * kMul;
  const uint8_t* p = key.data();
  size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    h ^= GetLE64(p);
    h = (h ^ (h >> 29)) * kMul;
  }
  if (n > 0) {
    uint8_t last[8] = {};
    std::memcpy(last, p, n);
    h ^= GetLE64(last);
    h = (h ^ (h >> 29)) * kMul;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// Computes the print of what each index of a table must hold: the keys of
// the rows' values with their new row pointers. Most keys are computed on
// threads of their own while the rows are being written, each digesting
// batches of rows into prints of its own, joined when done (a print does
// not depend on the order its entries are added in); those of indexes
// over a Memo column, which read long values through the source's pager,
// on the caller's thread as each row is added.
class KeyPrinter {
 public:
  // threaded false: the keys of the other indexes are digested in batches
  // on the caller's thread too.
  KeyPrinter(const Format& f, const TableDef& t, Pager& pager, std::vector<IndexPrint>* prints,
             bool threaded = true);
  ~KeyPrinter() { Finish(); }

  // A row written at `to` (d: the row decoded against the table).
  void Add(const LiveRow& r, const DecodedRow& d, RowPointer to) {
    for (size_t x : memo_indexes_) Print(x, r.bytes, d, to, &pager_, &key_, prints_);
    if (thread_indexes_.empty()) return;
    // Rows come page after page: each page is held once a batch (its
    // count changed once, not once a row, while the digesting threads
    // let go of pages of earlier batches).
    if (batch_.pages.empty() || batch_.pages.back() != r.page) batch_.pages.push_back(r.page);
    batch_.items.push_back({r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), to});
    if (batch_.items.size() >= kBatch) Push();
  }
  // Waits for the prints; afterwards *prints is final.
  void Finish();

 private:
  struct Item {
    const uint8_t* row;  // on one of its batch's pages
    uint32_t size;
    RowPointer to;
  };
  struct Batch {
    std::vector<PageBuf> pages;  // keep the items' rows alive
    std::vector<Item> items;
    bool empty() const { return items.empty(); }
    void clear() {
      pages.clear();
      items.clear();
    }
  };
  // What one digesting thread works with, and the prints it makes.
  struct Digester {
    DecodedRow d;
    std::vector<uint8_t> key;
    std::vector<IndexPrint> prints;
  };
  // Digesting is the slow side of writing a table's rows: several threads
  // keep up with it.
  static constexpr size_t kBatch = 512, kQueued = 8, kDigesters = 3;

  void Push();
  void Work(Digester* dg);
  void Digest(const std::vector<Item>& items, Digester* dg);
  // Adds the row's entry in index x to out[x] (key: the caller's scratch
  // or the digesting thread's).
  void Print(size_t x, Bytes row, const DecodedRow& d, RowPointer to, Pager* pager,
             std::vector<uint8_t>* key, std::vector<IndexPrint>* out);

  const Format& f_;
  const TableDef& t_;
  Pager& pager_;
  std::vector<size_t> memo_indexes_, thread_indexes_;  // usable ones, by who computes them
  std::vector<uint8_t> key_;                           // Add's
  std::vector<IndexPrint>* prints_;
  Batch batch_;
  bool finished_ = false;
  Digester local_;  // the caller's, when not threaded
  std::vector<Digester> digesters_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable cv_, room_;
  std::deque<Batch> queue_;
  bool done_ = false;
};

}  // namespace jet::compact
