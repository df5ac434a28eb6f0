#include "jet/write/entry_buffer.h"

#include <algorithm>

namespace jet {

namespace {
constexpr uint16_t kMayRepeat = 0x8000;
// The top bit is the flag, which limits a key to 0x7FFF bytes.
size_t KeyLength(const uint8_t* p) {
  return GetLE16(p) & ~kMayRepeat;
}
}  // namespace

void EntryBuffer::Add(const std::vector<uint8_t>& key, RowPointer rp, bool may_repeat) {
  size_t at = data_.size();
  uint8_t n[2];
  PutLE16(n, static_cast<uint16_t>(key.size() | (may_repeat ? kMayRepeat : 0)));
  data_.insert(data_.end(), n, n + 2);
  data_.insert(data_.end(), key.begin(), key.end());
  uint8_t r[4];
  PutLE32(r, rp.ToLE());
  data_.insert(data_.end(), r, r + 4);
  // Compare takes offsets into data_, so the new entry must already be appended; pointers would
  // not survive the inserts.
  if (count_ > 0 && sorted_ && Compare(last_, at) > 0) sorted_ = false;
  last_ = at;
  ++count_;
}

void EntryBuffer::Sort() {
  if (ordered_) return;
  ordered_ = true;
  if (sorted_) return;
  // Sorted on the first 8 key bytes (big-endian, zero-padded: a shorter
  // key sorts first, as it does bytewise), the whole entries compared only
  // where those are equal.
  std::vector<std::pair<uint64_t, uint64_t>> keyed;
  keyed.reserve(count_);
  for (size_t at = 0; at < data_.size(); at += 6 + KeyLength(&data_[at])) {
    size_t n = KeyLength(&data_[at]);
    uint64_t head = 0;
    // Keys 01 and 01 00 get the same head, so Compare has to settle them.
    for (size_t i = 0; i < 8; ++i) head = (head << 8) | (i < n ? data_[at + 2 + i] : 0);
    keyed.push_back({head, at});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& c) {
    if (a.first != c.first) return a.first < c.first;
    return Compare(a.second, c.second) < 0;
  });
  order_.reserve(count_);
  for (const auto& k : keyed) order_.push_back(k.second);
}

Status EntryBuffer::Drain(bool unique, const std::string& index, IndexBuilder* b,
                          uint64_t* repeats) {
  Sort();
  size_t at = 0, prev = SIZE_MAX;
  for (uint64_t k = 0; k < count_; ++k) {
    size_t e = sorted_ ? at : order_[k];
    size_t n = KeyLength(&data_[e]);
    bool repeatable = (GetLE16(&data_[e]) & kMayRepeat) ||
                      (prev != SIZE_MAX && (GetLE16(&data_[prev]) & kMayRepeat));
    if (unique && prev != SIZE_MAX && !repeatable &&
        CompareBytes(&data_[prev + 2], KeyLength(&data_[prev]), &data_[e + 2], n) == 0) {
      if (!repeats)
        return Status::Error(kDuplicateKey,
                             "index '" + index + "' is unique but two rows share a key");
      ++*repeats;
    }
    JET_RETURN_IF_ERROR(
        b->Add(Bytes(&data_[e + 2], n), RowPointer::FromLE(GetLE32(&data_[e + 2 + n]))));
    prev = e;
    at += 6 + n;
  }
  std::vector<uint8_t>().swap(data_);
  std::vector<uint64_t>().swap(order_);
  count_ = 0;
  ordered_ = false;
  sorted_ = true;
  return Status::OK();
}

int EntryBuffer::Compare(size_t a, size_t b) const {
  size_t an = KeyLength(&data_[a]), bn = KeyLength(&data_[b]);
  int c = CompareBytes(&data_[a + 2], an, &data_[b + 2], bn);
  if (c != 0) return c;
  RowPointer ra = RowPointer::FromLE(GetLE32(&data_[a + 2 + an]));
  RowPointer rb = RowPointer::FromLE(GetLE32(&data_[b + 2 + bn]));
  return ra < rb ? -1 : (rb < ra ? 1 : 0);
}

}  // namespace jet
