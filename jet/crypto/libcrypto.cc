/*
 * Wraps OpenSSL's ciphers, digests, random generator and base64 block functions behind calls that
 * return a Status or a bool. Algorithm objects are fetched on first use and shared from then on;
 * one that could not be fetched stays null and is reported by the call that needs it. RC4 and AES
 * both run through one in-place cipher routine, which makes a new context for each call, so no
 * cipher state passes from one call to the next.
 */
#include "jet/crypto/libcrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace jet {
namespace {

// This table and the two after it are parallel and indexed by the numeric value of HashAlg. A new
// hash must take the same position in the enum, in all three tables and in Algorithms::md.
constexpr HashAlg kHashes[] = {HashAlg::kSha1, HashAlg::kSha256, HashAlg::kSha384,
                               HashAlg::kSha512};
constexpr const char* kHashNames[] = {"SHA1", "SHA256", "SHA384", "SHA512"};
constexpr size_t kHashSizes[] = {20, 32, 48, 64};

// The algorithms, fetched once and kept for the life of the process.
struct Algorithms {
  EVP_CIPHER* rc4 = nullptr;   // from our own context with the legacy provider
  EVP_CIPHER* aes[2][3] = {};  // [mode][key 128, 192, 256]
  EVP_MD* md[4] = {};          // by HashAlg
};

// The language makes the first call's initialization thread-safe. The object is never deleted, so
// its pointers stay valid even for code that runs during process exit.
const Algorithms& Algs() {
  static const Algorithms* algs = [] {
    auto* a = new Algorithms;
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx && OSSL_PROVIDER_load(ctx, "legacy") && OSSL_PROVIDER_load(ctx, "default"))
      a->rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
    // Rows follow the mode index and columns the key index that Aes computes: a 32-byte key in ECB
    // mode is aes[1][2].
    const char* aes[2][3] = {{"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"},
                             {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"}};
    for (int m = 0; m < 2; ++m)
      for (int k = 0; k < 3; ++k) a->aes[m][k] = EVP_CIPHER_fetch(nullptr, aes[m][k], nullptr);
    for (int h = 0; h < 4; ++h) a->md[h] = EVP_MD_fetch(nullptr, kHashNames[h], nullptr);
    return a;
  }();
  return *algs;
}

Status LibError(const char* what) {
  return Status::Error(kInternal, std::string("the cryptographic library failed: ") + what);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Runs cipher over data in place. key_len is set when the cipher's key
// length is variable (RC4).
Status RunCipher(const EVP_CIPHER* cipher, bool encrypt, Bytes key, bool set_key_len,
                 const uint8_t* iv, uint8_t* data, size_t n) {
  if (!cipher) return LibError("cipher not available");
  // OpenSSL takes the length as an int, so a larger size would be cut by the cast below.
  if (n > INT_MAX) return LibError("buffer too long");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The first init names the cipher without a key, because RC4's key length has to be set before
  // the key is loaded. The second init then passes a null cipher to keep this one.
  if (!ctx || !EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, encrypt, nullptr))
    return LibError("cipher setup");
  if (set_key_len && !EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())))
    return LibError("key length");
  // OpenSSL reads as many key bytes as the context expects, so a mismatch has to stop here, before
  // the key pointer is used.
  if (static_cast<size_t>(EVP_CIPHER_CTX_get_key_length(ctx.get())) != key.size())
    return LibError("key length");
  if (!EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv, encrypt, nullptr) ||
      !EVP_CIPHER_CTX_set_padding(ctx.get(), 0))
    return LibError("cipher key");
  int out = 0;
  if (n && !EVP_CipherUpdate(ctx.get(), data, &out, data, static_cast<int>(n)))
    return LibError("cipher");
  // With padding off, whole blocks come out at once and no final call is needed. Were padding on,
  // decrypting 4096 bytes would hold back the last block and return 4080.
  if (static_cast<size_t>(out) != n) return LibError("cipher output length");
  return Status::OK();
}

}  // namespace

size_t HashSize(HashAlg h) {
  return kHashSizes[static_cast<int>(h)];
}
const char* HashName(HashAlg h) {
  return kHashNames[static_cast<int>(h)];
}

// The match is exact and case-sensitive; out is left alone when nothing matches.
bool HashFromName(std::string_view name, HashAlg* out) {
  for (int i = 0; i < 4; ++i)
    if (name == kHashNames[i]) {
      *out = kHashes[i];
      return true;
    }
  return false;
}

// Parts are fed in order with no separator or length between them, so callers rely on fixed-size
// parts where the boundary matters. out must have room for HashSize(h) bytes.
Status Hash(HashAlg h, std::initializer_list<Bytes> parts, uint8_t* out) {
  const EVP_MD* md = Algs().md[static_cast<int>(h)];
  if (!md) return LibError("hash not available");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || !EVP_DigestInit_ex2(ctx.get(), md, nullptr)) return LibError("hash setup");
  for (Bytes p : parts)
    if (!p.empty() && !EVP_DigestUpdate(ctx.get(), p.data(), p.size())) return LibError("hash");
  unsigned int len = 0;
  if (!EVP_DigestFinal_ex(ctx.get(), out, &len) || len != HashSize(h)) return LibError("hash");
  return Status::OK();
}

// With count 0, x is left unchanged. One context is reused for all rounds to spare an allocation
// in each.
Status IterateHash(HashAlg h, uint32_t count, uint8_t* x) {
  const EVP_MD* md = Algs().md[static_cast<int>(h)];
  if (!md) return LibError("hash not available");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) return LibError("hash setup");
  const size_t size = HashSize(h);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t le[4];
    PutLE32(le, i);
    unsigned int len = 0;
    // The 4-byte counter goes in before x. x can be both input and output because it has been
    // absorbed before the final call writes to it.
    if (!EVP_DigestInit_ex2(ctx.get(), md, nullptr) || !EVP_DigestUpdate(ctx.get(), le, 4) ||
        !EVP_DigestUpdate(ctx.get(), x, size) || !EVP_DigestFinal_ex(ctx.get(), x, &len) ||
        len != size)
      return LibError("hash");
  }
  return Status::OK();
}

// Each call starts the key stream from its beginning, so data that belongs to one stream must be
// passed in a single call.
Status Rc4(Bytes key, uint8_t* data, size_t n) {
  if (key.empty()) return LibError("empty RC4 key");
  return RunCipher(Algs().rc4, true, key, true, nullptr, data, n);
}

Status Aes(bool encrypt, AesMode mode, Bytes key, const uint8_t* iv, uint8_t* data, size_t n) {
  int k = key.size() == 16 ? 0 : key.size() == 24 ? 1 : key.size() == 32 ? 2 : -1;
  if (k < 0) return LibError("AES key length");
  // There is no padding to complete a partial block, so it is refused instead of being left
  // unprocessed.
  if (n % 16 != 0) return LibError("AES over a partial block");
  const EVP_CIPHER* c = Algs().aes[mode == AesMode::kCbc ? 0 : 1][k];
  return RunCipher(c, encrypt, key, false, mode == AesMode::kCbc ? iv : nullptr, data, n);
}

bool SameSecretBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  return CRYPTO_memcmp(a, b, n) == 0;
}

Status RandomBytes(uint8_t* out, size_t n) {
  if (n > INT_MAX || RAND_bytes(out, static_cast<int>(n)) != 1) return LibError("random bytes");
  return Status::OK();
}

std::string Base64Encode(Bytes b) {
  // Three bytes become four characters, rounded up, plus one for the terminating zero
  // EVP_EncodeBlock writes. 16 bytes need 4 * 6 + 1 = 25, and the resize below then drops the zero
  // to leave 24.
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = b.empty() ? 0
                    : EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(),
                                      static_cast<int>(b.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return false;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // EVP_DecodeBlock tolerates some surrounding white space, so the alphabet is checked here first.
  // An '=' anywhere but in the last two places fails as well.
  for (size_t i = 0; i < text.size() - pad; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/';
    if (!ok) return false;
  }
  if (text.empty()) return true;
  out->resize(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out->size()) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes. 24 characters ending in "==" give 18
  // bytes, of which the last 2 are dropped to leave 16.
  out->resize(out->size() - pad);
  return true;
}

}  // namespace jet
