// The XML descriptor of agile encryption (version 4.4): which cipher and
// hash encrypt the pages, and the password key encryptor's salt, spin
// count and encrypted verifier and key. A stored descriptor looks like
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n
//   <encryption xmlns="http://schemas.microsoft.com/office/2006/encryption"
//       xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password" ...>
//     <keyData saltSize="16" blockSize="16" keyBits="256" hashSize="64"
//         cipherAlgorithm="AES" cipherChaining="ChainingModeCBC"
//         hashAlgorithm="SHA512" saltValue="(base64)"/>
//     <keyEncryptors><keyEncryptor uri="(the p namespace)">
//       <p:encryptedKey spinCount="100000" (the same seven attributes)
//           encryptedVerifierHashInput="..." encryptedVerifierHashValue="..."
//           encryptedKeyValue="..."/>
//     </keyEncryptor></keyEncryptors>
//   </encryption>
//
// (on one line after the declaration). Parsing goes through expat with
// namespaces resolved; a document type declaration, an element nested
// deeper than the schema allows, a missing or malformed attribute, a salt
// whose length is not its saltSize, or any cipher other than AES in CBC
// mode is refused. A dataIntegrity element and certificate key encryptors
// are skipped (Access writes neither for a database).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/crypto/libcrypto.h"
#include "jet/util/status.h"

namespace jet {

// The parameters shared by keyData and the password key encryptor.
struct AgileCipher {
  HashAlg hash = HashAlg::kSha512;
  uint32_t key_bits = 256;   // AES-128, -192 or -256
  uint32_t block_size = 16;  // AES's
  std::vector<uint8_t> salt;
};

struct AgileInfo {
  AgileCipher key_data;  // encrypts the pages
  AgileCipher password;  // encrypts the data key and the verifier
  uint32_t spin_count = 100000;
  std::vector<uint8_t> encrypted_verifier_input;  // saltSize bytes, padded to blocks
  std::vector<uint8_t> encrypted_verifier_hash;   // hashSize bytes, padded to blocks
  std::vector<uint8_t> encrypted_key;             // keyData's keyBits / 8 bytes, padded
};

// The spin count readers accept at most (Office's own limit).
constexpr uint32_t kMaxSpinCount = 10000000;

Status ParseAgileXml(const uint8_t* xml, size_t n, AgileInfo* out);
std::string WriteAgileXml(const AgileInfo& info);

}  // namespace jet
