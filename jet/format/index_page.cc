/*
 * Unpacks one index page into entries with their shared prefix restored, and walks a whole tree of
 * such pages from the root. Next() drives the walk: its first call descends to the leftmost leaf,
 * later ones step through that leaf and then climb stack_ to the nearest node with a child left.
 * Descend() decodes the pages on the way down, and leaf_ holds the page whose entries key() and
 * row() read, so these are valid only after Next() returned true.
 */
#include "jet/format/index_page.h"

#include <string>

namespace jet {

Status IndexPage::DecodeFrom(const Format& f, Bytes page, uint32_t page_no, IndexPage* out) {
  *out = IndexPage();
  auto where = [&] { return "index page " + std::to_string(page_no); };
  if (page.size() != f.page_size) return Status::Corrupt(where() + ": wrong size");
  out->type = page.at(0);
  if (out->type != kPageIndexNode && out->type != kPageIndexLeaf)
    return Status::Corrupt(where() + ": not an index page");
  out->free_space = page.le16(2);
  out->owner = page.le32(4);
  out->prev = page.le32(f.idx_prev_off);
  out->next = page.le32(f.idx_next_off);
  out->tail = page.le32(f.idx_tail_off);
  out->prefix = f.idx_prefix_size == 1 ? page.at(f.idx_prefix_off) : page.le16(f.idx_prefix_off);
  const uint32_t area = f.page_size - f.idx_first_entry_off;
  // Key() and Row() subtract these 4 or 8 bytes from an entry's size unchecked, so the test on
  // total below keeps that subtraction from wrapping.
  const uint32_t min_entry = out->leaf() ? 4 : 8;
  const uint8_t* bitmap = page.data() + f.idx_bitmap_off;
  const uint8_t* entries = page.data() + f.idx_first_entry_off;
  uint32_t start = 0;
  out->data.reserve(area);
  const uint32_t bitmap_len = f.idx_first_entry_off - f.idx_bitmap_off;
  for (uint32_t k = 1; k <= area && k / 8 < bitmap_len; ++k) {
    if (bitmap[k / 8] == 0) {  // no entry ends in these eight bytes
      // Sets k to the last bit of its byte, so the loop's ++k lands on the next byte: from k = 8
      // to 15, then 16.
      k |= 7;
      continue;
    }
    if (!(bitmap[k / 8] & (1u << (k % 8)))) continue;
    uint32_t stored = k - start;
    bool first = out->ends.empty();
    if (first) {
      if (out->prefix > stored)
        return Status::Corrupt(where() + ": prefix longer than the first entry");
    } else {
      // The prefix is the start of the first entry, stored whole at offset 0
      // (copied from the page: a vector must not insert from itself).
      out->data.insert(out->data.end(), entries, entries + out->prefix);
    }
    out->data.insert(out->data.end(), entries + start, entries + k);
    // With prefix 3 and stored ends at 9 and 15, the second entry adds 3 + 6 bytes: data grows
    // from 9 to 18, total is 9 and ends becomes {9, 18}, though start moves to 15.
    uint32_t total = static_cast<uint32_t>(out->data.size()) - (first ? 0 : out->ends.back());
    if (total < min_entry) return Status::Corrupt(where() + ": an entry shorter than its pointer");
    out->ends.push_back(static_cast<uint32_t>(out->data.size()));
    start = k;
  }
  out->used_bytes = start;
  if (out->prefix > 0 && out->ends.empty())
    return Status::Corrupt(where() + ": a prefix without entries");
  return Status::OK();
}

int CompareEntries(Bytes ka, RowPointer a, Bytes kb, RowPointer b) {
  int c = CompareBytes(ka.data(), ka.size(), kb.data(), kb.size());
  if (c != 0) return c;
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

bool IndexWalker::Descend(uint32_t page) {
  for (int depth = 0;; ++depth) {
    if (depth > 32 || stack_.size() > 32) {
      status_ = Status::Corrupt("index tree deeper than any real index");
      return false;
    }
    if (page == 0 || page >= pager_.page_count()) {
      status_ =
          Status::Corrupt("index tree names page " + std::to_string(page) + ", outside the file");
      return false;
    }
    if (seen_.empty()) seen_.assign(pager_.page_count() / 8 + 1, 0);
    // A second visit is an error whether it comes from a cycle or from two parents naming one
    // child; the range check above keeps the bit inside seen_.
    if (seen_[page / 8] & (1u << (page % 8))) {
      status_ = Status::Corrupt("index tree visits page " + std::to_string(page) + " twice");
      return false;
    }
    seen_[page / 8] |= static_cast<uint8_t>(1u << (page % 8));
    visited_.push_back(page);
    PageBuf buf;
    Status s = pager_.Read(page, &buf);
    IndexPage ip;
    if (s.ok()) s = IndexPage::DecodeFrom(pager_.format(), Bytes(*buf), page, &ip);
    if (!s.ok()) {
      status_ = s;
      return false;
    }
    if (ip.leaf()) {
      leaf_ = std::move(ip);
      leaf_page_ = page;
      pos_ = 0;
      leaves_.push_back({page, leaf_.prev, leaf_.next});
      return true;
    }
    // A node: children are its entries' child pages, then the tail.
    Frame fr{std::move(ip), page, 0};
    uint32_t child = fr.node.size() > 0 ? fr.node.Child(0) : fr.node.tail;
    // Child 0, or the tail of a node without entries, is taken already. In the latter case 1 is
    // past size() 0, so Next() does not visit the tail again.
    fr.next_child = 1;
    stack_.push_back(std::move(fr));
    page = child;
    if (page == 0) {  // a node without entries or tail: nothing below it
      stack_.pop_back();
      status_ = Status::Corrupt("index node page without children");
      return false;
    }
  }
}

bool IndexWalker::Next() {
  if (done_) return false;
  if (!started_) {
    started_ = true;
    if (!Descend(root_)) {
      done_ = true;
      return false;
    }
  } else {
    ++pos_;
  }
  // A loop, since the leaf reached may itself be empty.
  while (pos_ >= leaf_.size()) {
    // Climb to the nearest node with a child left, and descend into it.
    bool descended = false;
    while (!stack_.empty()) {
      Frame& fr = stack_.back();
      size_t n = fr.node.size();
      if (fr.next_child < n || (fr.next_child == n && fr.node.tail != 0)) {
        uint32_t child = fr.next_child < n ? fr.node.Child(fr.next_child) : fr.node.tail;
        // Must precede Descend(), which may push onto stack_ and leave fr dangling.
        ++fr.next_child;
        if (!Descend(child)) {
          done_ = true;
          return false;
        }
        descended = true;
        break;
      }
      stack_.pop_back();
    }
    if (!descended) {
      done_ = true;
      return false;
    }
  }
  return true;
}

}  // namespace jet
