#include "jet/write/index_builder.h"

#include <algorithm>
#include <cstring>

namespace jet {

IndexBuilder::IndexBuilder(const Format& f, PageFile* out, uint32_t owner)
    : f_(&f), out_(out), owner_(owner) {
  capacity_ = f.page_size - f.idx_first_entry_off;
  // The prefix length must fit its field on the page, which is one or two bytes wide.
  prefix_limit_ = f.idx_prefix_size == 1 ? 255 : 0xFFFF;
}

void IndexBuilder::PageContent::Append(const uint8_t* e, size_t n, size_t key_len) {
  const size_t at = data.size();
  data.resize(at + n);
  std::memcpy(data.data() + at, e, n);
  ends.push_back(static_cast<uint32_t>(data.size()));
  key_lens.push_back(static_cast<uint16_t>(key_len));
}

// Because keys are in order, what the first and last share is shared by those between. The limit
// to key bytes keeps row pointers out of the prefix: keys 01 02 03 and 01 02 09 give 2.
size_t IndexBuilder::Prefix(const PageContent& c, const uint8_t* last, size_t last_key_len) const {
  if (c.count() == 0) return 0;
  size_t n = std::min<size_t>({c.key_lens[0], last_key_len, prefix_limit_});
  const uint8_t* first = c.At(0);
  size_t p = 0;
  while (p < n && first[p] == last[p]) ++p;
  return p;
}

bool IndexBuilder::FitsWith(const PageContent& c, const uint8_t* e, size_t n,
                            size_t key_len) const {
  if (c.count() == 0) return n <= capacity_;
  size_t p = Prefix(c, e, key_len);
  // The first entry whole, every later one without the prefix.
  size_t stored = c.data.size() + n - p * c.count();
  return stored <= capacity_;
}

std::vector<uint8_t> IndexBuilder::Render(const PageContent& c, uint8_t type, uint32_t prev,
                                          uint32_t next, uint32_t tail) const {
  const Format& f = *f_;
  std::vector<uint8_t> page(f.page_size, 0);
  page[0] = type;
  page[1] = 0x01;
  PutLE32(&page[4], owner_);
  PutLE32(&page[f.idx_prev_off], prev);
  PutLE32(&page[f.idx_next_off], next);
  PutLE32(&page[f.idx_tail_off], tail);
  // A lone entry would share its whole key with itself, yet it is stored in full, so its prefix is
  // 0.
  size_t p = c.count() > 1 ? Prefix(c, c.At(c.count() - 1), c.key_lens[c.count() - 1]) : 0;
  if (f.idx_prefix_size == 1)
    page[f.idx_prefix_off] = static_cast<uint8_t>(p);
  else
    PutLE16(&page[f.idx_prefix_off], static_cast<uint16_t>(p));
  page[f.idx_node_flag_off] = type == kPageIndexNode ? 1 : 0;
  size_t at = 0;
  uint8_t* area = &page[f.idx_first_entry_off];
  uint8_t* bitmap = &page[f.idx_bitmap_off];
  for (size_t i = 0; i < c.count(); ++i) {
    size_t skip = i == 0 ? 0 : p;
    size_t n = c.Size(i) - skip;
    std::memcpy(area + at, c.At(i) + skip, n);
    at += n;
    // The bit marks where an entry ends: stored sizes 10 and 7 set bits 10 and 17.
    bitmap[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
  }
  PutLE16(&page[2], static_cast<uint16_t>(f.page_size - f.idx_first_entry_off - at));
  return page;
}

Status IndexBuilder::Add(Bytes key, RowPointer row) {
  if (key.size() + 4 > capacity_) return Status::Error(kInvalidArgument, "index key too long");
  scratch_.resize(key.size() + 4);
  if (!key.empty()) std::memcpy(scratch_.data(), key.data(), key.size());
  PutBE24(scratch_.data() + key.size(), row.page);
  scratch_[key.size() + 3] = row.row;
  if (entries_ == 0 || !(Bytes(last_key_) == key)) {
    ++distinct_;
    last_key_.assign(key.data(), key.data() + key.size());
  }
  ++entries_;
  if (leaf_.count() == 0) {
    leaf_page_ = out_->Allocate();
    pages_.push_back(leaf_page_);
  } else if (!FitsWith(leaf_, scratch_.data(), scratch_.size(), key.size())) {
    uint32_t next = out_->Allocate();
    pages_.push_back(next);
    JET_RETURN_IF_ERROR(WritePage(leaf_page_, Render(leaf_, kPageIndexLeaf, prev_leaf_, next, 0)));
    size_t last = leaf_.count() - 1;
    children_.push_back({std::vector<uint8_t>(leaf_.At(last), leaf_.At(last) + leaf_.Size(last)),
                         leaf_.key_lens[last], leaf_page_});
    prev_leaf_ = leaf_page_;
    leaf_page_ = next;
    leaf_.Clear();
  }
  leaf_.Append(scratch_.data(), scratch_.size(), key.size());
  return Status::OK();
}

Status IndexBuilder::Finish() {
  if (leaf_.count() == 0 && children_.empty()) {  // an empty index: one empty leaf
    leaf_page_ = out_->Allocate();
    pages_.push_back(leaf_page_);
  }
  JET_RETURN_IF_ERROR(WritePage(leaf_page_, Render(leaf_, kPageIndexLeaf, prev_leaf_, 0, 0)));
  if (leaf_.count() > 0) {
    size_t last = leaf_.count() - 1;
    children_.push_back({std::vector<uint8_t>(leaf_.At(last), leaf_.At(last) + leaf_.Size(last)),
                         leaf_.key_lens[last], leaf_page_});
  } else {
    children_.push_back({{}, 0, leaf_page_});
  }
  leaf_.Clear();
  return BuildNodeLevels();
}

Status IndexBuilder::BuildNodeLevels() {
  std::vector<Child> level = std::move(children_);
  while (level.size() > 1) {
    // Group children: every child of a group but its last is an entry, the
    // last is the node's tail.
    std::vector<std::pair<size_t, size_t>> groups;  // [begin, end)
    PageContent trial;
    size_t begin = 0;
    std::vector<uint8_t> e;
    auto node_entry = [&](const Child& c) {
      e = c.entry;
      uint8_t pg[4];
      PutBE32(pg, c.page);
      e.insert(e.end(), pg, pg + 4);
    };
    for (size_t i = 1; i < level.size(); ++i) {
      // Child i joins the group, turning child i-1 into an entry.
      node_entry(level[i - 1]);
      if (!FitsWith(trial, e.data(), e.size(), level[i - 1].key_len)) {
        groups.push_back({begin, i});
        begin = i;
        trial.Clear();
        continue;
      }
      trial.Append(e.data(), e.size(), level[i - 1].key_len);
    }
    groups.push_back({begin, level.size()});
    // A last group of one child would be a node without entries: take the
    // tail of the group before it.
    if (groups.size() > 1 && groups.back().second - groups.back().first == 1) {
      groups[groups.size() - 2].second -= 1;
      groups.back().first -= 1;
    }
    uint32_t first = out_->Allocate(static_cast<uint32_t>(groups.size()));
    std::vector<Child> up;
    for (size_t g = 0; g < groups.size(); ++g) {
      PageContent content;
      auto [b, end] = groups[g];
      for (size_t i = b; i + 1 < end; ++i) {
        node_entry(level[i]);
        content.Append(e.data(), e.size(), level[i].key_len);
      }
      uint32_t page = first + static_cast<uint32_t>(g);
      pages_.push_back(page);
      uint32_t prev = g ? page - 1 : 0;
      uint32_t next = g + 1 < groups.size() ? page + 1 : 0;
      JET_RETURN_IF_ERROR(
          WritePage(page, Render(content, kPageIndexNode, prev, next, level[end - 1].page)));
      up.push_back({level[end - 1].entry, level[end - 1].key_len, page});
    }
    level = std::move(up);
  }
  root_ = level[0].page;
  return Status::OK();
}

}  // namespace jet
