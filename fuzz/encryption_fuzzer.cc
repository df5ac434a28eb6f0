// Fuzz target: any bytes as the encryption description of page 0. Whatever
// the bytes, decoding returns a status without reading past them; what
// decodes is written back to bytes that decode alike, and a codec opened
// from it (password "password") refuses or decrypts without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "jet/crypto/encryption_info.h"
#include "jet/crypto/office_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer sees a read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  jet::EncryptionInfo info;
  if (!jet::DecodeEncryptionInfo(jet::Bytes(bytes.data(), bytes.size()), &info).ok()) return 0;
  std::vector<uint8_t> again = jet::EncodeEncryptionInfo(info);
  jet::EncryptionInfo info2;
  if (!jet::DecodeEncryptionInfo(jet::Bytes(again), &info2).ok() ||
      jet::EncodeEncryptionInfo(info2) != again)
    std::abort();
  // Spin counts up to Office's limit are valid but make an input slow.
  if (info.scheme == jet::EncryptionScheme::kAgile && info.agile.spin_count > 1000) return 0;
  std::unique_ptr<jet::PageCodec> codec;
  if (jet::OpenOfficeCodec(info, 0x1234, jet::SecretBytes::FromText("password"), &codec).ok()) {
    std::vector<uint8_t> page(4096, 0);
    if (!codec->Decode(7, page.data(), page.size()).ok()) std::abort();
  }
  return 0;
}
