// Index entries of one real index, gathered compactly before the tree is
// built: [key length (2; top bit: the key may repeat)] [key] [row pointer
// (4)] back to back, sorted at the end unless they came in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "jet/util/status.h"
#include "jet/write/index_builder.h"

namespace jet {

class EntryBuffer {
 public:
  // may_repeat: a key with a null in it, which a unique index may hold
  // more than once.
  void Add(const std::vector<uint8_t>& key, RowPointer rp, bool may_repeat = false);
  uint64_t count() const { return count_; }
  // Puts the entries in (key, row) order; Drain does it when not done. The
  // buffers of different indexes may sort on threads of their own.
  void Sort();
  // Feeds the entries in (key, row) order to b and lets go of them. When
  // unique, a repeated key (keys that may repeat aside) fails with 3022,
  // naming index, or with repeats given is counted there (the entries
  // after the first of each key) and fed like any other.
  Status Drain(bool unique, const std::string& index, IndexBuilder* b, uint64_t* repeats = nullptr);

 private:
  int Compare(size_t a, size_t b) const;
  std::vector<uint8_t> data_;
  std::vector<uint64_t>
      order_;  // entry offsets in order, once sorted (when they came out of order)
  bool ordered_ = false;
  uint64_t count_ = 0;
  size_t last_ = 0;
  bool sorted_ = true;
};

}  // namespace jet
