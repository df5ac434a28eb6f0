// Index pages (type 0x03 node, 0x04 leaf).
//
//   J3    J4    size
//   0x00  0x00  1    0x03 node / 0x04 leaf
//   0x01  0x01  1    0x01
//   0x02  0x02  2    free space: page size - end of the last entry
//   0x04  0x04  4    tdef page of the owning table
//   0x08  0x0C  4    previous page on the same level (0 = none)
//   0x0C  0x10  4    next page on the same level (0 = none)
//   0x10  0x14  4    tail: on node pages the last child (not listed as an entry)
//   0x14  0x18  1/2  length of the prefix shared by every entry of the page
//   0x15  0x1A  1    1 on node pages, 0 on leaves
//   0x16  0x1B  226/453  entry-end bitmap: bit k set = an entry ends at
//                    entry-area offset k
//   0xF8  0x1E0      entries, packed; all but the first are stored without
//                    the shared prefix
//
// Leaf entry: key, then the row as 3-byte page (BE) and 1-byte row.
// Node entry: key and row pointer of the child's last entry, then the
// child page (4 bytes BE). Entries sort by key bytes, then row pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/format/pager.h"
#include "jet/util/status.h"

namespace jet {

struct IndexPage {
  uint8_t type = 0;
  uint32_t owner = 0, prev = 0, next = 0, tail = 0;
  uint16_t prefix = 0;
  uint16_t free_space = 0;
  // Entries with their prefix restored, back to back; entry i spans
  // [ends[i-1], ends[i]) of data.
  std::vector<uint8_t> data;
  std::vector<uint32_t> ends;
  uint32_t used_bytes = 0;  // bytes the stored entries take on the page

  bool leaf() const { return type == kPageIndexLeaf; }
  size_t size() const { return ends.size(); }
  Bytes Entry(size_t i) const {
    uint32_t s = i ? ends[i - 1] : 0;
    return Bytes(data.data() + s, ends[i] - s);
  }
  // Key bytes (the entry without its row pointer and child page).
  Bytes Key(size_t i) const {
    Bytes e = Entry(i);
    return Bytes(e.data(), e.size() - (leaf() ? 4 : 8));
  }
  RowPointer Row(size_t i) const {
    Bytes e = Entry(i);
    const uint8_t* p = e.data() + e.size() - (leaf() ? 4 : 8);
    return {GetBE24(p), p[3]};
  }
  uint32_t Child(size_t i) const {
    Bytes e = Entry(i);
    return GetBE32(e.data() + e.size() - 4);
  }

  static Status DecodeFrom(const Format& f, Bytes page, uint32_t page_no, IndexPage* out);
};

// Full-key order of index entries: key bytes, then row pointer.
int CompareEntries(Bytes key_a, RowPointer a, Bytes key_b, RowPointer b);

// Walks an index tree in key order, yielding leaf entries. Detects cycles,
// depth beyond a bound and pages that are not index pages of this tree.
class IndexWalker {
 public:
  IndexWalker(Pager& pager, uint32_t root) : pager_(pager), root_(root) {}
  // Advances to the next entry; false at the end or on error (see status()).
  bool Next();
  Bytes key() const { return leaf_.Key(pos_); }
  RowPointer row() const { return leaf_.Row(pos_); }
  uint32_t page() const { return leaf_page_; }
  const Status& status() const { return status_; }
  // Every page the walk visited (nodes and leaves).
  const std::vector<uint32_t>& pages() const { return visited_; }
  const IndexPage& leaf() const { return leaf_; }
  // Leaves in walk order, with their prev/next as stored.
  struct LeafLink {
    uint32_t page, prev, next;
  };
  const std::vector<LeafLink>& leaves() const { return leaves_; }

 private:
  bool Descend(uint32_t page);
  struct Frame {
    IndexPage node;
    uint32_t page;
    size_t next_child;  // index into entries; size() = the tail
  };
  Pager& pager_;
  uint32_t root_;
  bool started_ = false;
  bool done_ = false;
  std::vector<Frame> stack_;
  IndexPage leaf_;
  uint32_t leaf_page_ = 0;
  size_t pos_ = 0;
  Status status_;
  std::vector<uint32_t> visited_;
  std::vector<uint8_t> seen_;  // bit per page
  std::vector<LeafLink> leaves_;
};

}  // namespace jet
