// Builds a dense index tree from entries given in order.
//
// Leaves are filled left to right until the next entry does not fit, with
// the prefix that the page's first and last keys share stored once; leaves
// are linked through prev/next. Above them, node pages hold one entry per
// child (a copy of the child's last entry plus the child's page) except for
// the last child, which is the node's tail. Levels repeat until one page,
// the root, remains. All pages of one tree are allocated consecutively.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/util/coding.h"
#include "jet/format/format.h"
#include "jet/write/page_writer.h"
#include "jet/util/status.h"

namespace jet {

class IndexBuilder {
 public:
  IndexBuilder(const Format& f, PageFile* out, uint32_t owner);
  // Adds the next entry; entries must come in (key, row) order.
  Status Add(Bytes key, RowPointer row);
  // Writes the remaining pages; afterwards root() and pages() are final.
  Status Finish();

  uint32_t root() const { return root_; }
  const std::vector<uint32_t>& pages() const { return pages_; }
  uint64_t entries() const { return entries_; }
  uint64_t distinct_keys() const { return distinct_; }

 private:
  // Entries of one page, back to back; key_len: bytes of each that are key.
  struct PageContent {
    std::vector<uint8_t> data;
    std::vector<uint32_t> ends;
    std::vector<uint16_t> key_lens;
    size_t Size(size_t i) const { return ends[i] - (i ? ends[i - 1] : 0); }
    const uint8_t* At(size_t i) const { return data.data() + (i ? ends[i - 1] : 0); }
    void Append(const uint8_t* e, size_t n, size_t key_len);
    void Clear() {
      data.clear();
      ends.clear();
      key_lens.clear();
    }
    size_t count() const { return ends.size(); }
  };
  size_t Prefix(const PageContent& c, const uint8_t* last, size_t last_key_len) const;
  // Whether c plus entry e (key_len bytes of key) fits a page.
  bool FitsWith(const PageContent& c, const uint8_t* e, size_t n, size_t key_len) const;
  std::vector<uint8_t> Render(const PageContent& c, uint8_t type, uint32_t prev, uint32_t next,
                              uint32_t tail) const;
  // Writes a rendered page as page n, handing its buffer over.
  Status WritePage(uint32_t n, std::vector<uint8_t> page) { return out_->Take(n, &page); }
  Status BuildNodeLevels();

  const Format* f_;
  PageFile* out_;
  uint32_t owner_;
  size_t capacity_;
  size_t prefix_limit_;
  PageContent leaf_;
  uint32_t leaf_page_ = 0, prev_leaf_ = 0;
  struct Child {
    std::vector<uint8_t> entry;  // key + row pointer of the subtree's last entry
    uint16_t key_len;
    uint32_t page;
  };
  std::vector<Child> children_;
  std::vector<uint32_t> pages_;
  std::vector<uint8_t> last_key_;
  std::vector<uint8_t> scratch_;
  uint32_t root_ = 0;
  uint64_t entries_ = 0, distinct_ = 0;
};

}  // namespace jet
