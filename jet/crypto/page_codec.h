// PageCodec: how the pages of a file are stored on disk, page by page.
//
// Every scheme leaves page 0 alone (its masked region is the header's
// business), and encodes every other page as one unit keyed by its page
// number: page n's key or IV comes from the block number
// b(n) = database key XOR n, both little-endian 32-bit integers. So a
// page that moves to another number must be decoded with its old number
// and encoded again with its new one.
//
// Codecs are immutable once made and may be used from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "jet/util/status.h"

namespace jet {

class PageCodec {
 public:
  virtual ~PageCodec() = default;
  // Turn page n (n bytes) from its stored form into plain bytes, in place,
  // and back. Page 0 passes through unchanged.
  Status Decode(uint32_t page_no, uint8_t* page, size_t n) const {
    return page_no == 0 ? Status::OK() : Apply(false, page_no, page, n);
  }
  Status Encode(uint32_t page_no, uint8_t* page, size_t n) const {
    return page_no == 0 ? Status::OK() : Apply(true, page_no, page, n);
  }
  // What `jet info` calls the scheme: "RC4 page encoding", "agile
  // encryption (AES-256, SHA512)". Never anything secret.
  virtual std::string Describe() const = 0;

 protected:
  virtual Status Apply(bool encode, uint32_t page_no, uint8_t* page, size_t n) const = 0;
};

inline uint32_t PageBlock(uint32_t db_key, uint32_t page_no) {
  return db_key ^ page_no;
}

// Jet 3 / Jet 4 page encoding: page n is XORed with the RC4 key stream of
// the 4-byte key LE32(b(n)). db_key must not be 0 (0 means "not encoded").
std::unique_ptr<PageCodec> MakeJetRc4Codec(uint32_t db_key);

}  // namespace jet
