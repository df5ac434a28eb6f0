/*
 * Encodes a page by XOR with an RC4 stream started afresh from that page's own key, so pages can
 * be decoded in any order.
 */
#include "jet/crypto/page_codec.h"

#include "jet/crypto/libcrypto.h"
#include "jet/util/coding.h"

namespace jet {
namespace {

class JetRc4Codec : public PageCodec {
 public:
  explicit JetRc4Codec(uint32_t db_key) : db_key_(db_key) {}
  std::string Describe() const override { return "RC4 page encoding"; }

 protected:
  Status Apply(bool, uint32_t page_no, uint8_t* page, size_t n) const override {
    uint8_t key[4];
    // Database key 0x12345678 and page 3 give block 0x1234567B, hence key bytes 7B 56 34 12.
    PutLE32(key, PageBlock(db_key_, page_no));
    return Rc4(Bytes(key, 4), page, n);
  }

 private:
  uint32_t db_key_;
};

}  // namespace

std::unique_ptr<PageCodec> MakeJetRc4Codec(uint32_t db_key) {
  return std::make_unique<JetRc4Codec>(db_key);
}

}  // namespace jet
