// The engine's door to OpenSSL's libcrypto: every cipher, hash, random
// number and base64 conversion the engine uses goes through here, and no
// other file includes OpenSSL's headers (secret.cc aside, for
// OPENSSL_cleanse). Failures of the library come back as internal errors.
//
// RC4 lives in OpenSSL 3's "legacy" provider; it is loaded into a library
// context of our own, so the process's default context is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

enum class HashAlg : uint8_t { kSha1, kSha256, kSha384, kSha512 };

constexpr size_t kMaxHashSize = 64;
size_t HashSize(HashAlg h);
// The name Office's encryption descriptor uses ("SHA1", "SHA512" ...).
const char* HashName(HashAlg h);
bool HashFromName(std::string_view name, HashAlg* out);

// out (HashSize bytes) = H(parts[0] || parts[1] || ...).
Status Hash(HashAlg h, std::initializer_list<Bytes> parts, uint8_t* out);
// x (HashSize bytes) becomes H(LE32(count - 1) || ... H(LE32(0) || x)):
// the iterated hash of Office's password key derivation.
Status IterateHash(HashAlg h, uint32_t count, uint8_t* x);

// XORs data with the RC4 key stream of key, in place (encrypts and
// decrypts alike).
Status Rc4(Bytes key, uint8_t* data, size_t n);

enum class AesMode : uint8_t { kCbc, kEcb };
// AES with a 16-, 24- or 32-byte key over n bytes in place, n a multiple
// of 16, no padding. iv (16 bytes) is used in CBC mode only.
Status Aes(bool encrypt, AesMode mode, Bytes key, const uint8_t* iv, uint8_t* data, size_t n);

// Whether a and b (n bytes each) are equal, in time independent of where
// they differ.
bool SameSecretBytes(const uint8_t* a, const uint8_t* b, size_t n);

// n bytes from OpenSSL's cryptographically secure generator.
Status RandomBytes(uint8_t* out, size_t n);

std::string Base64Encode(Bytes b);
// Strict: the standard alphabet, '=' padding, a length that is a multiple
// of 4, no white space. False on anything else.
bool Base64Decode(std::string_view text, std::vector<uint8_t>* out);

}  // namespace jet
