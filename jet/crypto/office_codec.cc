/*
 * Turns a password and an encryption description into a codec for database pages, and makes fresh
 * descriptions for a new password. Opening hashes the password with the stored salt, decrypts the
 * stored verifier and its hash, and builds a codec only if they agree. Agile encryption then
 * decrypts a separate data key and varies the IV from page to page, whereas the CryptoAPI schemes
 * derive a key for each page from the password hash itself. Rekeying runs the same steps in the
 * encrypting direction, so the two sides must change together.
 */
#include "jet/crypto/office_codec.h"

#include <algorithm>
#include <cstring>

#include "jet/crypto/libcrypto.h"

namespace jet {
namespace {

// Counted in UTF-16 units, so the limit is 510 bytes, and a character outside the basic plane uses
// two units.
constexpr size_t kMaxPasswordUnits = 255;
// These three constants are hashed after the password hash to give each field its own key. They
// are part of the file format, and changing a byte makes existing files unreadable.
constexpr uint8_t kVerifierInputBlock[8] = {0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr uint8_t kVerifierHashBlock[8] = {0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr uint8_t kKeyValueBlock[8] = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};

Status WrongPassword() {
  return Status::Error(kInvalidPassword, "Not a valid password.");
}

Status Utf16Password(const SecretBytes& utf8, SecretBytes* out) {
  if (!SecretUtf16(utf8, out))
    return Status::Error(kInvalidPassword, "Not a valid password: it is not UTF-8 text.");
  // A longer password is cut, not refused. Opening and rekeying both come through here, so they
  // cut it alike.
  out->Shrink(std::min(out->size(), 2 * kMaxPasswordUnits));
  return Status::OK();
}

// bytes cut or padded with pad to n.
SecretBytes FitTo(const uint8_t* p, size_t have, size_t n, uint8_t pad) {
  SecretBytes out(n);
  std::memcpy(out.data(), p, std::min(have, n));
  if (have < n) std::memset(out.data() + have, pad, n - have);
  return out;
}

SecretBytes Le32(uint32_t v) {
  SecretBytes b(4);
  PutLE32(b.data(), v);
  return b;
}

// --- agile -----------------------------------------------------------------

// The iterated password hash X of agile and standard encryption.
Status PasswordHash(HashAlg h, Bytes salt, const SecretBytes& pwd16, uint32_t spins,
                    SecretBytes* x) {
  *x = SecretBytes(HashSize(h));
  // The salt goes before the password, and this first hash is not counted in spins: with spins 0
  // it is the whole result.
  JET_RETURN_IF_ERROR(Hash(h, {salt, pwd16.bytes()}, x->data()));
  return IterateHash(h, spins, x->data());
}

// One of the three keys that encrypt agile's password fields.
Status AgileFieldKey(const AgileCipher& c, const SecretBytes& x, const uint8_t* block,
                     SecretBytes* key) {
  SecretBytes full(HashSize(c.hash));
  // The hash is then fitted to the key size. SHA-512 gives 64 bytes, of which AES-256 takes the
  // first 32; SHA-1 gives only 20, so 12 bytes of 0x36 are appended.
  JET_RETURN_IF_ERROR(Hash(c.hash, {x.bytes(), Bytes(block, 8)}, full.data()));
  *key = FitTo(full.data(), full.size(), c.key_bits / 8, 0x36);
  return Status::OK();
}

// Encrypts or decrypts one of agile's password fields in place.
Status AgileField(bool encrypt, const AgileCipher& c, const SecretBytes& x, const uint8_t* block,
                  uint8_t* data, size_t n) {
  SecretBytes key;
  JET_RETURN_IF_ERROR(AgileFieldKey(c, x, block, &key));
  // The three fields share this IV, made from the password salt; what separates them is the key
  // derived from block.
  SecretBytes iv = FitTo(c.salt.data(), c.salt.size(), c.block_size, 0x36);
  return Aes(encrypt, AesMode::kCbc, key.bytes(), iv.data(), data, n);
}

// Page codec for agile encryption. One data key serves the whole database, and the page number
// enters only through the IV.
class AgileCodec : public PageCodec {
 public:
  AgileCodec(const AgileCipher& c, SecretBytes key, uint32_t db_key)
      : c_(c), key_(std::move(key)), db_key_(db_key) {}
  std::string Describe() const override {
    return "agile encryption (AES-" + std::to_string(c_.key_bits) + ", " + HashName(c_.hash) + ")";
  }

 protected:
  Status Apply(bool encode, uint32_t page_no, uint8_t* page, size_t n) const override {
    // iv is sized for the largest hash because Hash writes its full output there; AES then uses
    // only the first 16 bytes.
    uint8_t block[4], iv[kMaxHashSize];
    PutLE32(block, PageBlock(db_key_, page_no));
    JET_RETURN_IF_ERROR(Hash(c_.hash, {Bytes(c_.salt), Bytes(block, 4)}, iv));
    return Aes(encode, AesMode::kCbc, key_.bytes(), iv, page, n);
  }

 private:
  AgileCipher c_;
  SecretBytes key_;
  uint32_t db_key_;
};

// The verifier is checked before the data key is decrypted, since a wrong password would otherwise
// yield a plausible but useless key. *out is set only on success.
Status OpenAgile(const AgileInfo& a, uint32_t db_key, const SecretBytes& pwd16,
                 std::unique_ptr<PageCodec>* out) {
  SecretBytes x;
  JET_RETURN_IF_ERROR(
      PasswordHash(a.password.hash, Bytes(a.password.salt), pwd16, a.spin_count, &x));
  // Decryption works in place, so the stored fields are copied first and the description stays as
  // it was.
  SecretBytes input(a.encrypted_verifier_input.data(), a.encrypted_verifier_input.size());
  SecretBytes hash(a.encrypted_verifier_hash.data(), a.encrypted_verifier_hash.size());
  JET_RETURN_IF_ERROR(
      AgileField(false, a.password, x, kVerifierInputBlock, input.data(), input.size()));
  JET_RETURN_IF_ERROR(
      AgileField(false, a.password, x, kVerifierHashBlock, hash.data(), hash.size()));
  uint8_t want[kMaxHashSize];
  // Only the first saltSize bytes are the verifier; anything after them is block padding and was
  // not part of the stored hash. In the same way just HashSize bytes are compared, for instance 20
  // of the 32 stored for SHA-1.
  JET_RETURN_IF_ERROR(Hash(a.password.hash, {Bytes(input.data(), a.password.salt.size())}, want));
  bool right = SameSecretBytes(want, hash.data(), HashSize(a.password.hash));
  // want is a plain array, so it is wiped by hand, before the branch, to cover both outcomes.
  WipeBytes(want, sizeof want);
  if (!right) return WrongPassword();
  SecretBytes key(a.encrypted_key.data(), a.encrypted_key.size());
  JET_RETURN_IF_ERROR(AgileField(false, a.password, x, kKeyValueBlock, key.data(), key.size()));
  // Removes the block padding: an AES-192 key is 24 bytes but is stored in 32, and Aes picks the
  // cipher by key length.
  key.Shrink(a.key_data.key_bits / 8);
  *out = std::make_unique<AgileCodec>(a.key_data, std::move(key), db_key);
  return Status::OK();
}

// Encrypts plain (padded with zeros to whole blocks) into *field.
Status SealAgileField(const AgileCipher& c, const SecretBytes& x, const uint8_t* block,
                      const uint8_t* plain, size_t n, std::vector<uint8_t>* field) {
  // Rounds up to whole AES blocks: 20 bytes become 32, while 32 stay 32.
  SecretBytes buf = FitTo(plain, n, (n + 15) / 16 * 16, 0);
  JET_RETURN_IF_ERROR(AgileField(true, c, x, block, buf.data(), buf.size()));
  field->assign(buf.data(), buf.data() + buf.size());
  return Status::OK();
}

// Keeps the algorithms, sizes and spin count of like, and replaces both salts, the data key and
// the verifier. Because the data key is new, pages encrypted under the old description have to be
// encrypted again with a codec opened from the new one.
Status RekeyAgile(const AgileInfo& like, const SecretBytes& pwd16, AgileInfo* a) {
  *a = like;
  JET_RETURN_IF_ERROR(RandomBytes(a->key_data.salt.data(), a->key_data.salt.size()));
  // The password salt must be final before PasswordHash below reads it, or the stored salt would
  // not reproduce the key that sealed the fields.
  JET_RETURN_IF_ERROR(RandomBytes(a->password.salt.data(), a->password.salt.size()));
  // The verifier input is as long as the password salt because OpenAgile takes its length from
  // there.
  SecretBytes key(a->key_data.key_bits / 8), input(a->password.salt.size());
  JET_RETURN_IF_ERROR(RandomBytes(key.data(), key.size()));
  JET_RETURN_IF_ERROR(RandomBytes(input.data(), input.size()));
  SecretBytes x;
  JET_RETURN_IF_ERROR(
      PasswordHash(a->password.hash, Bytes(a->password.salt), pwd16, a->spin_count, &x));
  SecretBytes hash(HashSize(a->password.hash));
  JET_RETURN_IF_ERROR(Hash(a->password.hash, {input.bytes()}, hash.data()));
  JET_RETURN_IF_ERROR(SealAgileField(a->password, x, kVerifierInputBlock, input.data(),
                                     input.size(), &a->encrypted_verifier_input));
  JET_RETURN_IF_ERROR(SealAgileField(a->password, x, kVerifierHashBlock, hash.data(), hash.size(),
                                     &a->encrypted_verifier_hash));
  return SealAgileField(a->password, x, kKeyValueBlock, key.data(), key.size(), &a->encrypted_key);
}

// --- CryptoAPI: RC4 and standard AES ----------------------------------------

// The key of block b for the CryptoAPI schemes, from the password hash x.
Status CryptoApiKey(const CryptoApiInfo& c, bool aes, const SecretBytes& x, uint32_t block,
                    SecretBytes* key) {
  // The block number is hashed in after x, so each block gets a key of its own. The verifier uses
  // block 0.
  SecretBytes b = Le32(block), f(20);
  JET_RETURN_IF_ERROR(Hash(HashAlg::kSha1, {x.bytes(), b.bytes()}, f.data()));
  if (!aes) {  // RC4: a 40-bit key still takes 16 bytes, zero-padded
    *key = FitTo(f.data(), c.key_bits / 8, c.key_bits == 40 ? 16 : c.key_bits / 8, 0);
    return Status::OK();
  }
  // For AES the 20-byte hash is XORed into the start of 64 bytes of 0x36 and again of 0x5C, and
  // the SHA-1 of each is joined into 40 bytes. The key is cut from the front: AES-128 uses 16
  // bytes of the first hash, AES-256 all 20 of it and 12 of the second.
  SecretBytes pad(64), both(40);
  for (int k = 0; k < 2; ++k) {
    std::memset(pad.data(), k == 0 ? 0x36 : 0x5C, 64);
    for (size_t i = 0; i < 20; ++i) pad.data()[i] ^= f.data()[i];
    JET_RETURN_IF_ERROR(Hash(HashAlg::kSha1, {pad.bytes()}, both.data() + 20 * k));
  }
  *key = FitTo(both.data(), 40, c.key_bits / 8, 0);
  return Status::OK();
}

// Runs the verifier and its hash (one buffer, verifier first) through the
// cipher of block 0.
Status CryptoApiVerifier(const CryptoApiInfo& c, bool aes, bool encrypt, const SecretBytes& x,
                         SecretBytes* buf) {
  // Verifier and hash have to go through in one call: RC4's key stream runs on from byte 16 into
  // the hash, and two calls would restart it. The buffer is 36 bytes for RC4 and 48, three whole
  // blocks, for AES.
  SecretBytes key;
  JET_RETURN_IF_ERROR(CryptoApiKey(c, aes, x, 0, &key));
  if (aes) return Aes(encrypt, AesMode::kEcb, key.bytes(), nullptr, buf->data(), buf->size());
  return Rc4(key.bytes(), buf->data(), buf->size());
}

// Page codec for both CryptoAPI schemes. It holds the password hash x instead of a finished key,
// because the key differs from page to page.
class CryptoApiCodec : public PageCodec {
 public:
  CryptoApiCodec(const CryptoApiInfo& c, bool aes, SecretBytes x, uint32_t db_key)
      : c_(c), aes_(aes), x_(std::move(x)), db_key_(db_key) {}
  std::string Describe() const override {
    // Wraps the parameters in an EncryptionInfo so that the wording comes from a single place.
    EncryptionInfo info;
    info.scheme = aes_ ? EncryptionScheme::kStandardAes : EncryptionScheme::kRc4CryptoApi;
    info.capi = c_;
    return info.Describe();
  }

 protected:
  Status Apply(bool encode, uint32_t page_no, uint8_t* page, size_t n) const override {
    SecretBytes key;
    // Derived again on each call and not cached, so the object is not modified and pages can be
    // processed in any order.
    JET_RETURN_IF_ERROR(CryptoApiKey(c_, aes_, x_, PageBlock(db_key_, page_no), &key));
    if (aes_) return Aes(encode, AesMode::kEcb, key.bytes(), nullptr, page, n);
    return Rc4(key.bytes(), page, n);
  }

 private:
  CryptoApiInfo c_;
  bool aes_;
  SecretBytes x_;
  uint32_t db_key_;
};

// The hash is SHA-1 whatever the scheme. DecodeCryptoApi leaves spin_count at 0 for RC4 and for
// non-standard AES, so for them this is one salted hash.
Status CryptoApiHash(const CryptoApiInfo& c, const SecretBytes& pwd16, SecretBytes* x) {
  return PasswordHash(HashAlg::kSha1, Bytes(c.salt), pwd16, c.spin_count, x);
}

Status OpenCryptoApi(const CryptoApiInfo& c, bool aes, uint32_t db_key, const SecretBytes& pwd16,
                     std::unique_ptr<PageCodec>* out) {
  SecretBytes x;
  JET_RETURN_IF_ERROR(CryptoApiHash(c, pwd16, &x));
  // The two stored fields are joined in the order in which they were encrypted, verifier first.
  SecretBytes buf(16 + c.encrypted_verifier_hash.size());
  std::memcpy(buf.data(), c.encrypted_verifier.data(), 16);
  std::memcpy(buf.data() + 16, c.encrypted_verifier_hash.data(), c.encrypted_verifier_hash.size());
  JET_RETURN_IF_ERROR(CryptoApiVerifier(c, aes, false, x, &buf));
  uint8_t want[20];
  JET_RETURN_IF_ERROR(Hash(HashAlg::kSha1, {Bytes(buf.data(), 16)}, want));
  // AES stores 32 bytes for a 20-byte hash, so the comparison stops at verifier_hash_size and
  // ignores the padding. Decoding refuses sizes above 20, which keeps it within want.
  bool right = SameSecretBytes(want, buf.data() + 16, c.verifier_hash_size);
  WipeBytes(want, sizeof want);
  if (!right) return WrongPassword();
  *out = std::make_unique<CryptoApiCodec>(c, aes, std::move(x), db_key);
  return Status::OK();
}

// Flags, header, key size and spin count carry over from like. There is no separate data key here:
// a new salt changes the password hash and with it the key of every page, so the pages must be
// encrypted again.
Status RekeyCryptoApi(const CryptoApiInfo& like, bool aes, const SecretBytes& pwd16,
                      CryptoApiInfo* c) {
  *c = like;
  c->salt.assign(16, 0);
  JET_RETURN_IF_ERROR(RandomBytes(c->salt.data(), 16));
  c->verifier_hash_size = 20;
  SecretBytes buf(16 + (aes ? 32 : 20));
  JET_RETURN_IF_ERROR(RandomBytes(buf.data(), 16));
  // The hash is written straight after the verifier in the same buffer, the layout
  // CryptoApiVerifier expects.
  JET_RETURN_IF_ERROR(Hash(HashAlg::kSha1, {Bytes(buf.data(), 16)}, buf.data() + 16));
  SecretBytes x;
  JET_RETURN_IF_ERROR(CryptoApiHash(*c, pwd16, &x));
  JET_RETURN_IF_ERROR(CryptoApiVerifier(*c, aes, true, x, &buf));
  // Splits the encrypted buffer back into its two stored fields. The second is 20 bytes for RC4
  // and 32 for AES, the lengths DecodeCryptoApi reads.
  c->encrypted_verifier.assign(buf.data(), buf.data() + 16);
  c->encrypted_verifier_hash.assign(buf.data() + 16, buf.data() + buf.size());
  return Status::OK();
}

}  // namespace

// *out is cleared first, so on failure the caller holds no codec, not even an earlier one. An
// empty password is turned away before any hashing is done.
Status OpenOfficeCodec(const EncryptionInfo& info, uint32_t db_key, const SecretBytes& password,
                       std::unique_ptr<PageCodec>* out) {
  out->reset();
  if (password.empty()) return WrongPassword();
  SecretBytes pwd16;
  JET_RETURN_IF_ERROR(Utf16Password(password, &pwd16));
  switch (info.scheme) {
    case EncryptionScheme::kAgile:
      return OpenAgile(info.agile, db_key, pwd16, out);
    case EncryptionScheme::kRc4CryptoApi:
      return OpenCryptoApi(info.capi, false, db_key, pwd16, out);
    case EncryptionScheme::kStandardAes:
      return OpenCryptoApi(info.capi, true, db_key, pwd16, out);
  }
  // Reached only if scheme holds a value outside the enumeration.
  return Status::Error(kInternal, "unknown encryption scheme");
}

// The scheme and version of like are kept and only the part for that scheme is renewed. To encrypt
// pages, open a codec from the result with the same password.
Status RekeyEncryptionInfo(const EncryptionInfo& like, const SecretBytes& password,
                           EncryptionInfo* out) {
  if (password.empty())
    return Status::Error(kInvalidPassword, "Not a valid password: it is empty.");
  SecretBytes pwd16;
  JET_RETURN_IF_ERROR(Utf16Password(password, &pwd16));
  *out = like;
  if (like.scheme == EncryptionScheme::kAgile) return RekeyAgile(like.agile, pwd16, &out->agile);
  return RekeyCryptoApi(like.capi, like.scheme == EncryptionScheme::kStandardAes, pwd16,
                        &out->capi);
}

}  // namespace jet
