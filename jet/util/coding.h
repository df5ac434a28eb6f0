// Fixed-width integer coding, and Bytes: a bounded view of decoded bytes.
//
// Jet stores integers little-endian everywhere except inside index entries,
// whose row pointers and child pages are big-endian. All of that coding is
// here; structure decoders read through Bytes, whose accessors refuse any
// access that leaves the view, so a hostile length or offset becomes a
// "corrupt" status instead of a stray read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jet {

inline uint16_t GetLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLE24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
inline uint32_t GetBE24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}
inline uint32_t GetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBE24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A row pointer: (page << 8) | row, stored little-endian in rows and
// definitions, and as page (3 bytes BE) + row in index entries.
struct RowPointer {
  uint32_t page = 0;
  uint8_t row = 0;
  static RowPointer FromLE(uint32_t v) { return {v >> 8, static_cast<uint8_t>(v & 0xFF)}; }
  uint32_t ToLE() const { return (page << 8) | row; }
  bool null() const { return page == 0 && row == 0; }
  bool operator==(const RowPointer& o) const { return page == o.page && row == o.row; }
  bool operator<(const RowPointer& o) const { return page != o.page ? page < o.page : row < o.row; }
};

// A read-only, bounds-checked window on bytes owned elsewhere.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit Bytes(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Whether [off, off + n) lies inside the view (overflow-safe).
  bool Has(size_t off, size_t n) const { return off <= size_ && n <= size_ - off; }
  // The sub-view [off, off + n); empty when out of bounds (callers check Has).
  Bytes Sub(size_t off, size_t n) const { return Has(off, n) ? Bytes(data_ + off, n) : Bytes(); }
  // Checked reads: false when the field does not fit.
  bool U8(size_t off, uint8_t* v) const {
    if (!Has(off, 1)) return false;
    *v = data_[off];
    return true;
  }
  bool U16(size_t off, uint16_t* v) const {
    if (!Has(off, 2)) return false;
    *v = GetLE16(data_ + off);
    return true;
  }
  bool U32(size_t off, uint32_t* v) const {
    if (!Has(off, 4)) return false;
    *v = GetLE32(data_ + off);
    return true;
  }
  // Unchecked reads for callers that checked Has first.
  uint8_t at(size_t off) const { return data_[off]; }
  uint16_t le16(size_t off) const { return GetLE16(data_ + off); }
  uint32_t le32(size_t off) const { return GetLE32(data_ + off); }

  std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(data_, data_ + size_); }
  bool operator==(const Bytes& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data_, o.data_, size_) == 0);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Lexicographic unsigned comparison; a prefix sorts first.
inline int CompareBytes(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  size_t n = an < bn ? an : bn;
  int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c;
  return an < bn ? -1 : (an > bn ? 1 : 0);
}

}  // namespace jet
