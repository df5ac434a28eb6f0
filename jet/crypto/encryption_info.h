// The encryption description of a password-encrypted ACE file, stored in
// clear on page 0 from 0x29B (its length in the two bytes before).
//
//   0   2   major version   \  4.4 agile; 2.2, 3.2, 4.2 CryptoAPI; others
//   2   2   minor version   /  are refused
//
// Agile (4.4):
//   4   4   reserved, 0x40
//   8   ... the XML descriptor (UTF-8) to the end (agile_xml.h)
//
// CryptoAPI (x.2): RC4 when flag 0x04 is set without 0x20, "standard" AES
// when both are:
//   4   4   flags (a copy of the header's)
//   8   4   header size h
//   12  h   header: 0 flags, 4 size of extra data (0), 8 algorithm id
//           (0x6801 RC4, 0x660E/0x660F/0x6610 AES-128/192/256, 0 = implied
//           by the flags), 12 hash id (0x8004 SHA-1, or 0), 16 key bits
//           (0 = the provider's default: 40 for a name containing " base ",
//           else 128), 20 provider type, 24 and 28 reserved, 32 provider
//           name (UTF-16LE, 0-terminated)
//   12+h   4   salt size (16)
//   16+h  16   salt
//   32+h  16   encrypted verifier
//   48+h   4   verifier hash size (20, SHA-1's)
//   52+h   n   encrypted verifier hash: 20 bytes for RC4, 32 for AES
//
// A CryptoAPI header naming AES while the flags lack 0x20 is the
// "non-standard" AES variant, whose key derivation skips the 50 000 hash
// rounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/crypto/agile_xml.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

enum class EncryptionScheme : uint8_t { kAgile, kRc4CryptoApi, kStandardAes };

struct CryptoApiInfo {
  uint32_t flags = 0;                       // the copy before the header
  std::vector<uint8_t> header;              // as stored, kept whole when rewritten
  uint32_t key_bits = 0;                    // resolved: 40..128 for RC4, 128/192/256 for AES
  uint32_t spin_count = 0;                  // AES: 50 000, or 0 for the non-standard variant
  std::vector<uint8_t> salt;                // 16 bytes
  std::vector<uint8_t> encrypted_verifier;  // 16 bytes
  uint32_t verifier_hash_size = 20;
  std::vector<uint8_t> encrypted_verifier_hash;  // 20 (RC4) or 32 (AES) bytes
};

struct EncryptionInfo {
  uint16_t major = 4, minor = 4;
  EncryptionScheme scheme = EncryptionScheme::kAgile;
  AgileInfo agile;     // kAgile
  CryptoApiInfo capi;  // the others

  // "agile encryption (AES-256, SHA512)", "RC4 CryptoAPI encryption
  // (128-bit key)" ...
  std::string Describe() const;
};

// Decodes the n bytes that follow 0x29B. Unknown versions and schemes are
// refused with 3343; a structure that does not hold together is corrupt.
Status DecodeEncryptionInfo(Bytes info, EncryptionInfo* out);
std::vector<uint8_t> EncodeEncryptionInfo(const EncryptionInfo& info);

// The description a new encrypted file gets: agile, AES-256, SHA-512,
// 100 000 spins, as Access 2010 and later write it (salts and keys empty:
// see RekeyEncryptionInfo).
EncryptionInfo DefaultAgileInfo();

}  // namespace jet
