/*
 * Translates between the bytes of an encryption description and an EncryptionInfo. Decoding reads
 * the version pair first, and that pair picks the path: 4.4 hands the rest to the XML parser, a
 * minor version of 2 goes to the CryptoAPI decoder, and other pairs are refused with a message
 * naming them where possible. The CryptoAPI path resolves implied algorithms and key sizes, so
 * callers see final values. Encoding writes the same layouts back, and a new file starts from the
 * default description, which must be rekeyed before use.
 */
#include "jet/crypto/encryption_info.h"

#include <cctype>
#include <cstdio>

namespace jet {
namespace {

constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgRc4 = 0x6801;
constexpr uint32_t kAlgAes128 = 0x660E, kAlgAes192 = 0x660F, kAlgAes256 = 0x6610;
constexpr uint32_t kHashSha1 = 0x8004;
constexpr uint32_t kAgileReserved = 0x40;
// Also the smallest header size accepted, so the fixed fields can be read without further length
// checks.
constexpr size_t kHeaderFixed = 32;  // header bytes before the provider name
constexpr uint32_t kStandardSpins = 50000;

Status Corrupt(const std::string& what) {
  return Status::Corrupt("the encryption description on page 0 is damaged: " + what);
}

Status Unsupported(const std::string& what) {
  return Status::Error(kUnrecognized, "unrecognized database format: encrypted with " + what +
                                          ", which is not supported");
}

// Whether the provider name (UTF-16LE, 0-terminated) contains " base ",
// ignoring case: such providers default to 40-bit RC4 keys.
bool BaseProvider(Bytes name) {
  std::string ascii;
  for (size_t i = 0; i + 1 < name.size(); i += 2) {
    uint16_t u = name.le16(i);
    if (u == 0) break;
    // Only values below 0x80 reach tolower, and a unit above that becomes '?', which cannot take
    // part in a match.
    ascii += u < 0x80 ? static_cast<char>(std::tolower(u)) : '?';
  }
  // An empty name counts as a base provider too, so a header with neither a name nor a key size
  // resolves to 40 bits.
  return ascii.empty() || ascii.find(" base ") != std::string::npos;
}

// Works from front to back, because the verifier's position depends on the header size and the
// length of its hash on the scheme. The three verifier fields are copied only after the bounds
// checks on them have passed.
Status DecodeCryptoApi(Bytes b, EncryptionInfo* out) {
  CryptoApiInfo& c = out->capi;
  uint32_t h = 0;
  if (!b.U32(4, &c.flags) || !b.U32(8, &h)) return Corrupt("it is cut short");
  if (!(c.flags & kFlagCryptoApi)) return Unsupported("a non-CryptoAPI scheme of version x.2");
  if (h < kHeaderFixed || !b.Has(12, h)) return Corrupt("its header size is wrong");
  Bytes header = b.Sub(12, h);
  // The raw header is kept because EncodeEncryptionInfo writes it back unchanged, fields not
  // interpreted here included.
  c.header = header.ToVector();
  uint32_t alg = header.le32(8), hash = header.le32(12), bits = header.le32(16);
  if (hash != 0 && hash != kHashSha1) return Unsupported("a hash other than SHA-1");
  bool aes_flag = (c.flags & kFlagAes) != 0;
  // An algorithm id of 0 leaves the choice to the flags. A missing AES flag then means RC4, so the
  // non-standard AES variant is reached only through an explicit AES id.
  if (alg == 0) alg = aes_flag ? kAlgAes128 : kAlgRc4;
  if (alg == kAlgRc4) {
    if (aes_flag) return Corrupt("its flags say AES and its header RC4");
    out->scheme = EncryptionScheme::kRc4CryptoApi;
    if (bits == 0) bits = BaseProvider(header.Sub(kHeaderFixed, h - kHeaderFixed)) ? 40 : 128;
    // Whole bytes only, since key derivation divides by 8: 56 bits passes as a 7-byte key, 60 is
    // refused.
    if (bits < 40 || bits > 128 || bits % 8 != 0)
      return Corrupt("an RC4 key of " + std::to_string(bits) + " bits");
  } else if (alg == kAlgAes128 || alg == kAlgAes192 || alg == kAlgAes256) {
    out->scheme = EncryptionScheme::kStandardAes;
    uint32_t want = alg == kAlgAes128 ? 128 : alg == kAlgAes192 ? 192 : 256;
    if (bits == 0) bits = want;
    if (bits != want) return Corrupt("an AES key of " + std::to_string(bits) + " bits");
    // 0 here makes the password hash a single salted SHA-1 with no further rounds.
    c.spin_count = aes_flag ? kStandardSpins : 0;
  } else {
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", alg);
    return Unsupported(std::string("CryptoAPI algorithm ") + id);
  }
  c.key_bits = bits;
  size_t v = 12 + h;  // the verifier
  uint32_t salt_size = 0;
  // After the salt size come 16 bytes of salt and 16 of verifier, hence the 32 bytes at v + 4 and
  // the hash size at v + 36. With h = 140, v is 152, the salt starts at 156, the verifier at 172,
  // the hash size at 188 and the hash at 192.
  if (!b.U32(v, &salt_size) || salt_size != 16 || !b.Has(v + 4, 32) ||
      !b.U32(v + 36, &c.verifier_hash_size))
    return Corrupt("its verifier is cut short or has a salt that is not 16 bytes");
  // SHA-1 gives 20 bytes. RC4 stores them as they are, while AES needs whole 16-byte blocks and so
  // stores 32.
  size_t hash_len = out->scheme == EncryptionScheme::kRc4CryptoApi ? 20 : 32;
  if (c.verifier_hash_size == 0 || c.verifier_hash_size > 20 || !b.Has(v + 40, hash_len))
    return Corrupt("its verifier hash is cut short");
  c.salt = b.Sub(v + 4, 16).ToVector();
  c.encrypted_verifier = b.Sub(v + 20, 16).ToVector();
  c.encrypted_verifier_hash = b.Sub(v + 40, hash_len).ToVector();
  return Status::OK();
}

}  // namespace

Status DecodeEncryptionInfo(Bytes b, EncryptionInfo* out) {
  *out = EncryptionInfo();
  if (!b.U16(0, &out->major) || !b.U16(2, &out->minor)) return Corrupt("it is cut short");
  const std::string version = std::to_string(out->major) + "." + std::to_string(out->minor);
  if (out->major == 4 && out->minor == 4) {
    uint32_t reserved = 0;
    if (!b.U32(4, &reserved) || reserved != kAgileReserved)
      return Corrupt("agile encryption without its reserved value 0x40");
    out->scheme = EncryptionScheme::kAgile;
    // The successful read at offset 4 proves there are at least 8 bytes, so the subtraction cannot
    // wrap.
    return ParseAgileXml(b.data() + 8, b.size() - 8, &out->agile);
  }
  if (out->minor == 2 && out->major >= 2 && out->major <= 4) return DecodeCryptoApi(b, out);
  if (out->major == 1 && out->minor == 1) return Unsupported("Office binary RC4 (version 1.1)");
  if (out->minor == 3 && (out->major == 3 || out->major == 4))
    return Unsupported("a third-party provider (extensible encryption, version " + version + ")");
  return Unsupported("an unknown scheme (encryption version " + version + ")");
}

// The resolved key_bits and spin_count of a CryptoAPI scheme are not written: decoding derives
// them again from the flags and header, so a change to them alone is lost. A 32-byte header with
// RC4 gives 12 + 32 + 40 + 20 = 104 bytes.
std::vector<uint8_t> EncodeEncryptionInfo(const EncryptionInfo& info) {
  std::vector<uint8_t> out(4);
  PutLE16(&out[0], info.major);
  PutLE16(&out[2], info.minor);
  auto put32 = [&](uint32_t v) {
    out.resize(out.size() + 4);
    PutLE32(&out[out.size() - 4], v);
  };
  auto put = [&](const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
  if (info.scheme == EncryptionScheme::kAgile) {
    put32(kAgileReserved);
    std::string xml = WriteAgileXml(info.agile);
    out.insert(out.end(), xml.begin(), xml.end());
    return out;
  }
  const CryptoApiInfo& c = info.capi;
  put32(c.flags);
  put32(static_cast<uint32_t>(c.header.size()));
  put(c.header);
  put32(static_cast<uint32_t>(c.salt.size()));
  put(c.salt);
  put(c.encrypted_verifier);
  put32(c.verifier_hash_size);
  put(c.encrypted_verifier_hash);
  return out;
}

EncryptionInfo DefaultAgileInfo() {
  EncryptionInfo info;
  info.major = info.minor = 4;
  info.scheme = EncryptionScheme::kAgile;
  // The length matters here, not the content: RekeyAgile overwrites each salt with as many random
  // bytes as it already holds.
  info.agile.key_data.salt.assign(16, 0);
  info.agile.password.salt.assign(16, 0);
  return info;
}

std::string EncryptionInfo::Describe() const {
  switch (scheme) {
    case EncryptionScheme::kAgile:
      return "agile encryption (AES-" + std::to_string(agile.key_data.key_bits) + ", " +
             HashName(agile.key_data.hash) + ")";
    case EncryptionScheme::kRc4CryptoApi:
      return "RC4 CryptoAPI encryption (" + std::to_string(capi.key_bits) + "-bit key)";
    case EncryptionScheme::kStandardAes:
      return std::string(capi.spin_count ? "standard" : "non-standard") + " AES encryption (AES-" +
             std::to_string(capi.key_bits) + ")";
  }
  return "encryption";
}

}  // namespace jet
