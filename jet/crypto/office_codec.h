// The page codecs of password-encrypted ACE files, made from the file's
// EncryptionInfo and the password, and new encryption material for
// writing a file encrypted with a password.
//
// The password is taken as UTF-8 and used as UTF-16LE, at most 255 units.
// With b = b(n) the block of page n (page_codec.h):
//
// Agile (H and the cipher as each element names them):
//   X = H(password salt || password), then X = H(LE32(i) || X) for
//   i = 0 .. spinCount - 1. The verifier input, verifier hash and data key
//   are AES-CBC with key H(X || constant) (cut to keyBits / 8, or padded
//   with 0x36) and IV = the password salt. The password is right when
//   H(verifier input) is the verifier hash. Page n is AES-CBC with the data
//   key and IV = H(data salt || LE32(b)) cut to the block size.
// RC4 CryptoAPI:
//   X = SHA-1(salt || password); the key of block b is the first
//   keyBits / 8 bytes of SHA-1(X || LE32(b)), a 40-bit key padded with
//   zeros to 16 bytes. One RC4 stream with the key of block 0 decrypts the
//   verifier and then the verifier hash; page n is RC4 with the key of b.
// Standard AES:
//   X = SHA-1(salt || password) iterated as agile's (50 000 times, or not
//   at all in the non-standard variant); for block b, F = SHA-1(X ||
//   LE32(b)) and the key is the first keyBits / 8 bytes of
//   SHA-1(F XOR 64 x 0x36) || SHA-1(F XOR 64 x 0x5C). The verifier and its
//   hash are AES-ECB with the key of block 0; page n is AES-ECB with b's.
#pragma once

#include <cstdint>
#include <memory>

#include "jet/crypto/encryption_info.h"
#include "jet/crypto/page_codec.h"
#include "jet/crypto/secret.h"
#include "jet/util/status.h"

namespace jet {

// The codec for the pages of a file encrypted as info says, db_key being
// the database key of its header. A password that does not open it (or
// none) is 3031.
Status OpenOfficeCodec(const EncryptionInfo& info, uint32_t db_key, const SecretBytes& password,
                       std::unique_ptr<PageCodec>* out);

// New encryption material for password with the scheme and parameters of
// like (its hash, cipher, key size, spin count, CryptoAPI header): fresh
// random salts, a fresh data key where the scheme has one, and the
// verifier encrypted for the new keys.
Status RekeyEncryptionInfo(const EncryptionInfo& like, const SecretBytes& password,
                           EncryptionInfo* out);

}  // namespace jet
