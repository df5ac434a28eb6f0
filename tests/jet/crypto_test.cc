// The page codecs and the encryption description of ACE files: the
// corpus's encrypted files decrypt page by page with their password and
// refuse any other; their descriptions are written back byte for byte;
// fresh keys of every scheme open with their password only; a damaged or
// unknown description is refused without reading past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jet/crypto/encryption_info.h"
#include "jet/crypto/libcrypto.h"
#include "jet/crypto/office_codec.h"
#include "jet/crypto/page_codec.h"
#include "jet/format/format.h"
#include "jet/format/header.h"
#include "jet/format/protection.h"
#include "tests/common/test_util.h"

namespace {

using jet::Bytes;
using jet::EncryptionInfo;
using jet::EncryptionScheme;
using jet::SecretBytes;

SecretBytes Pw(const char* s) {
  return SecretBytes::FromText(s);
}

// The path is relative to the corpus folder, so a test skips itself without a corpus before it
// calls this.
std::vector<uint8_t> Read(const std::string& rel) {
  std::vector<unsigned char> b = quelda_test::ReadFile(quelda_test::CorpusDir() + "/" + rel);
  return std::vector<uint8_t>(b.begin(), b.end());
}

// The mask is lifted from a copy of page 0, because ToggleHeaderMask changes the bytes in place
// and the caller still needs the file as stored. The key at 0x3E can be read only after that. The
// file must hold at least 4096 bytes, which the caller asserts first.
uint32_t DbKey(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> p0(file.begin(), file.begin() + 4096);
  EXPECT_TRUE(jet::ToggleHeaderMask(jet::Format::Jet4(), p0.data()).ok());
  return jet::GetLE32(&p0[0x3E]);
}

// The description's length is the 16-bit word at 0x299 and its bytes follow at once, at 0x29B.
// Neither is checked against the file's size here, and the callers keep the file's vector for as
// long as they use the result.
Bytes StoredInfo(const std::vector<uint8_t>& file) {
  return Bytes(file.data() + 0x29B, jet::GetLE16(&file[0x299]));
}

// A decoded page looks like one: a known page type and 01 after it.
bool LooksLikePage(const uint8_t* p) {
  // Two bytes prove little about a single page, as a wrong key can hit them by chance. The caller
  // therefore counts the matches over the whole file and wants every page to pass.
  return ((p[0] >= jet::kPageData && p[0] <= jet::kPageUsageBitmap) || p[0] == 0x08) && p[1] == 1;
}

TEST(CryptoTest, Rc4IsTheStreamThatMasksTheHeader) {
  // The first bytes of the header mask's key stream (key C7 DA 39 6B).
  const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  const uint8_t want[16] = {0xB5, 0x6F, 0x03, 0x62, 0x61, 0x08, 0xC2, 0x55,
                            0xEB, 0xA9, 0x67, 0x72, 0x43, 0x3F, 0x00, 0x9C};
  // RC4 XORs its key stream into the buffer, so encrypting zeros leaves the stream itself to
  // compare.
  uint8_t b[16] = {};
  ASSERT_TRUE(jet::Rc4(Bytes(key, 4), b, 16).ok());
  EXPECT_EQ(0, std::memcmp(b, want, 16));
  // Jet's page encoding: page n with key LE32(db_key ^ n); page 0 untouched.
  auto codec = jet::MakeJetRc4Codec(0x6B39DAC7 ^ 5);
  // The codec's database key is 0x6B39DAC7 ^ 5, so for page 5 the two fives cancel and the page
  // key is 0x6B39DAC7. Written low byte first that is C7 DA 39 6B, the key above, and a page of
  // zeros must come out as the same 16 bytes.
  uint8_t page[16] = {};
  ASSERT_TRUE(codec->Encode(5, page, 16).ok());
  EXPECT_EQ(0, std::memcmp(page, want, 16));
  uint8_t zero[16] = {};
  ASSERT_TRUE(codec->Encode(0, zero, 16).ok());
  EXPECT_EQ(zero[0], 0);
}

TEST(CryptoTest, Base64IsStrict) {
  std::vector<uint8_t> out;
  // 24 characters are six groups of three bytes, less two for the padding: 16 bytes. Encoding them
  // again has to give the same text, padding included.
  EXPECT_TRUE(jet::Base64Decode("DAyc3C2Oxxe+SnWgRTYBQQ==", &out));
  EXPECT_EQ(out.size(), 16u);
  EXPECT_EQ(jet::Base64Encode(Bytes(out)), "DAyc3C2Oxxe+SnWgRTYBQQ==");
  // In order: one padding sign short (23 characters), a blank inside a text of the right length,
  // padding in the middle of a group, the URL alphabet's minus sign, and a group whose one
  // character carries 6 bits, less than a byte.
  for (const char* bad : {"DAyc3C2Oxxe+SnWgRTYBQQ=", "DAyc 3C2Oxxe+SnWgRTYBQQ=", "DA=c",
                          "DAyc3C2Oxxe-SnWgRTYBQQ==", "A==="})
    EXPECT_FALSE(jet::Base64Decode(bad, &out)) << bad;
}

TEST(CryptoTest, PasswordsBecomeUtf16OnlyWhenValidUtf8) {
  struct Case {
    const char* utf8;
    std::vector<uint8_t> utf16;  // empty with ok false: refused
    bool ok;
  };
  // The pair is worked out so: 0x1F511 - 0x10000 = 0xF511, whose upper ten bits 0x3D give D83D and
  // whose lower ten bits 0x111 give DD11, each stored low byte first. Among the refused, C0 AF
  // would be a slash spelled in two bytes, and ED A0 80 would be U+D800.
  const Case cases[] = {
      {"pw", {'p', 0, 'w', 0}, true},
      {"\xC3\xA9", {0xE9, 0}, true},                         // é
      {"\xF0\x9F\x94\x91", {0x3D, 0xD8, 0x11, 0xDD}, true},  // U+1F511, a surrogate pair
      {"\xC3", {}, false},                                   // cut short
      {"\xC0\xAF", {}, false},                               // overlong
      {"\xED\xA0\x80", {}, false},                           // a surrogate itself
      {"a\x80", {}, false},                                  // a stray continuation
  };
  for (const Case& c : cases) {
    SecretBytes out;
    EXPECT_EQ(jet::SecretUtf16(Pw(c.utf8), &out), c.ok) << c.utf8;
    // The output is compared only after a success; what a refused conversion leaves in it is not
    // laid down here.
    if (c.ok) {
      EXPECT_EQ(out.bytes().ToVector(), c.utf16) << c.utf8;
    }
  }
}

// One corpus file, relative to the corpus folder, with the scheme and the text that its
// description must yield.
struct Sample {
  const char* file;
  EncryptionScheme scheme;
  const char* describe;
};

// The fixture holds no state. It only hands each TEST_P below one Sample at a time.
class EncryptedSampleTest : public ::testing::TestWithParam<Sample> {};

TEST_P(EncryptedSampleTest, DecryptsEveryPageWithItsPasswordOnly) {
  SKIP_WITHOUT_CORPUS();
  std::vector<uint8_t> file = Read(GetParam().file);
  // More than two pages' worth of bytes makes the slices of page 0 valid and gives the loop below
  // at least one page, so that the final count cannot hold by being zero on both sides.
  ASSERT_GT(file.size(), 8192u);
  EncryptionInfo info;
  // ReadEncryptionInfo is given page 0 as it stands in the file, still masked; only DbKey works on
  // an unmasked copy.
  ASSERT_TRUE(jet::ReadEncryptionInfo(Bytes(file.data(), 4096), &info).ok());
  EXPECT_EQ(info.scheme, GetParam().scheme);
  EXPECT_EQ(info.Describe(), GetParam().describe);
  // The description is written back exactly as Access wrote it.
  EXPECT_EQ(Bytes(jet::EncodeEncryptionInfo(info)), StoredInfo(file));

  std::unique_ptr<jet::PageCodec> codec;
  // Near misses on purpose: the password is neither folded to one case nor trimmed, and an empty
  // one gets the same code as a wrong one.
  for (const char* wrong : {"", "Password", "password "})
    EXPECT_EQ(jet::OpenOfficeCodec(info, DbKey(file), Pw(wrong), &codec).code(),
              jet::kInvalidPassword)
        << wrong;
  ASSERT_TRUE(jet::OpenOfficeCodec(info, DbKey(file), Pw("password"), &codec).ok());
  // The division drops a partial page at the end of the file.
  size_t pages = file.size() / 4096, good = 0;
  for (uint32_t n = 1; n < pages; ++n) {
    // Each page is decoded in a copy, so the stored bytes stay at hand to compare with after
    // encoding it again. The same page number must go to both calls, since it takes part in the
    // encryption.
    std::vector<uint8_t> page(file.begin() + n * 4096, file.begin() + (n + 1) * 4096);
    ASSERT_TRUE(codec->Decode(n, page.data(), page.size()).ok());
    good += LooksLikePage(page.data());
    ASSERT_TRUE(codec->Encode(n, page.data(), page.size()).ok());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), file.begin() + n * 4096)) << "page " << n;
  }
  // The loop leaves out page 0, which holds the description and is not run through the codec,
  // hence one less than the page count.
  EXPECT_EQ(good, pages - 1);
}

TEST_P(EncryptedSampleTest, RefusesEveryCutOfItsDescription) {
  SKIP_WITHOUT_CORPUS();
  std::vector<uint8_t> file = Read(GetParam().file);
  Bytes stored = StoredInfo(file);
  // Starts at 0 to cover an empty description and stops one byte short of the whole, since only a
  // shortened one has to fail.
  for (size_t n = 0; n < stored.size(); ++n) {
    std::vector<uint8_t> cut(stored.data(), stored.data() + n);  // exactly n bytes: ASan sees past
    EncryptionInfo info;
    EXPECT_FALSE(jet::DecodeEncryptionInfo(Bytes(cut), &info).ok()) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EncryptedSampleTest,
    ::testing::Values(Sample{"ace/reader-office-agile-4.4.accdb", EncryptionScheme::kAgile,
                             "agile encryption (AES-256, SHA512)"},
                      Sample{"ace/reader-office-agile-4.2.accdb", EncryptionScheme::kRc4CryptoApi,
                             "RC4 CryptoAPI encryption (128-bit key)"}),
    [](const ::testing::TestParamInfo<Sample>& i) {
      // The suffix depends on the scheme alone, and googletest wants the names within a suite to
      // be unique. A second sample of either scheme would need a suffix of its own.
      return i.param.scheme == EncryptionScheme::kAgile ? std::string("agile")
                                                        : std::string("rc4_cryptoapi");
    });

// A CryptoAPI description like Access 2007's: the header names the
// algorithm, the key size (0 = the provider's default) and the provider.
EncryptionInfo CryptoApi(uint32_t flags, uint32_t alg, uint32_t bits, const char* provider) {
  // The description is put together as bytes and then run through DecodeEncryptionInfo, so the
  // info that comes back has passed the same reading as one from a file.
  EncryptionInfo info;
  info.major = 4;
  info.minor = 2;
  // The fixed part of the header is eight 32-bit words. Those not set below stay zero, and the
  // provider's name is appended right behind, so the size must be exactly 32 here.
  std::vector<uint8_t> h(32, 0);
  jet::PutLE32(&h[0], flags);
  jet::PutLE32(&h[8], alg);
  jet::PutLE32(&h[12], 0x8004);
  jet::PutLE32(&h[16], bits);
  jet::PutLE32(&h[20], alg == 0x6801 ? 1 : 0x18);
  // The name is stored as UTF-16 with the low byte first and ends with a 16-bit zero. Putting a
  // zero after each character does that only for ASCII names.
  for (const char* c = provider; *c; ++c) h.insert(h.end(), {static_cast<uint8_t>(*c), 0});
  h.insert(h.end(), {0, 0});
  // The order in the blob is fixed: version, flags, header length, header, salt length, salt,
  // verifier, hash length, encrypted hash. Each part is appended, so the calls below cannot change
  // places.
  std::vector<uint8_t> blob(4, 0);
  jet::PutLE16(&blob[0], 4);
  jet::PutLE16(&blob[2], 2);
  auto put32 = [&](uint32_t v) {
    // Grows the blob first and then writes into its last four bytes; the address is taken after
    // the resize, which may move the data.
    blob.resize(blob.size() + 4);
    jet::PutLE32(&blob[blob.size() - 4], v);
  };
  put32(flags);
  // The length counts the name and its ending zero, so the header must be complete by now. The 30
  // characters of "Microsoft Enhanced RSA and AES" give 32 + 60 + 2 = 94.
  put32(static_cast<uint32_t>(h.size()));
  blob.insert(blob.end(), h.begin(), h.end());
  put32(16);
  // Zeros are enough here: decoding is given no password, so it has nothing to check the verifier
  // against.
  blob.resize(blob.size() + 32);  // salt, verifier
  put32(20);
  // The hash length above says 20 in both cases, but a block cipher stores whole blocks of 16
  // bytes, so 20 becomes 32. RC4 is a stream cipher and keeps the 20.
  blob.resize(blob.size() + (alg == 0x6801 ? 20 : 32));
  EXPECT_TRUE(jet::DecodeEncryptionInfo(Bytes(blob), &info).ok());
  return info;
}

// The hash and the key size are set for both the page data and the password's key encryptor, so
// the two stay in step. Everything else is as in the default description.
EncryptionInfo AgileWith(jet::HashAlg hash, uint32_t bits, uint32_t spins) {
  EncryptionInfo info = jet::DefaultAgileInfo();
  info.agile.key_data.hash = info.agile.password.hash = hash;
  info.agile.key_data.key_bits = info.agile.password.key_bits = bits;
  info.agile.spin_count = spins;
  return info;
}

TEST(CryptoTest, FreshKeysOfEverySchemeOpenWithTheirPasswordOnly) {
  struct Case {
    const char* name;
    // A template only: RekeyEncryptionInfo takes the scheme and its parameters from it and makes
    // the salts and keys anew.
    EncryptionInfo like;
    const char* describe;
  };
  // Rows with a key size of 0 show the default being filled in: 40 bits for the base provider, 256
  // for algorithm 0x6610. The two rows for 0x660E differ only in flag bit 0x20 (0x24 against
  // 0x04), and that alone moves the description from standard to non-standard.
  const Case cases[] = {
      {"agile default", jet::DefaultAgileInfo(), "agile encryption (AES-256, SHA512)"},
      {"agile SHA-1 AES-128", AgileWith(jet::HashAlg::kSha1, 128, 10),
       "agile encryption (AES-128, SHA1)"},
      {"rc4 40-bit base provider",
       CryptoApi(0x04, 0, 0, "Microsoft Base Cryptographic Provider v1.0"),
       "RC4 CryptoAPI encryption (40-bit key)"},
      {"rc4 128-bit",
       CryptoApi(0x0C, 0x6801, 128, "Microsoft Enhanced Cryptographic Provider v1.0"),
       "RC4 CryptoAPI encryption (128-bit key)"},
      {"standard aes-128", CryptoApi(0x24, 0x660E, 128, "Microsoft Enhanced RSA and AES"),
       "standard AES encryption (AES-128)"},
      {"standard aes-256", CryptoApi(0x24, 0x6610, 0, "Microsoft Enhanced RSA and AES"),
       "standard AES encryption (AES-256)"},
      {"non-standard aes", CryptoApi(0x04, 0x660E, 128, "Microsoft Enhanced RSA and AES"),
       "non-standard AES encryption (AES-128)"},
  };
  // Mixes characters of one, two and four UTF-8 bytes, so the key also depends on the surrogate
  // pair being converted properly.
  const SecretBytes password = Pw("p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91");
  std::vector<uint8_t> plain(4096);
  // Since 7 is odd, the bytes run through all 256 values before they repeat; byte 37, for one, is
  // 259 - 256 = 3. A page of equal bytes would hide blocks that were swapped or encrypted alike.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncryptionInfo a, b, decoded;
    ASSERT_TRUE(jet::RekeyEncryptionInfo(c.like, password, &a).ok());
    ASSERT_TRUE(jet::RekeyEncryptionInfo(c.like, password, &b).ok());
    std::vector<uint8_t> blob = jet::EncodeEncryptionInfo(a);
    EXPECT_NE(blob, jet::EncodeEncryptionInfo(b));  // fresh salts every time
    // From here on the codec is opened from the decoded bytes and not from the info in memory, so
    // a field lost in writing would show up as a password that no longer fits.
    ASSERT_TRUE(jet::DecodeEncryptionInfo(Bytes(blob), &decoded).ok());
    EXPECT_EQ(jet::EncodeEncryptionInfo(decoded), blob);
    EXPECT_EQ(decoded.Describe(), c.describe);
    std::unique_ptr<jet::PageCodec> codec, other;
    EXPECT_EQ(jet::OpenOfficeCodec(decoded, 0x1234, Pw("password"), &codec).code(),
              jet::kInvalidPassword);
    // Both codecs get the same database key and password, so a difference between their pages can
    // come only from the keys inside the two descriptions.
    ASSERT_TRUE(jet::OpenOfficeCodec(decoded, 0x1234, password, &codec).ok());
    ASSERT_TRUE(jet::OpenOfficeCodec(b, 0x1234, password, &other).ok());
    EXPECT_EQ(codec->Describe(), c.describe);
    // Each page is encrypted for its number and with its file's own keys.
    std::vector<uint8_t> p1 = plain, p2 = plain, q1 = plain;
    ASSERT_TRUE(codec->Encode(1, p1.data(), p1.size()).ok());
    ASSERT_TRUE(codec->Encode(2, p2.data(), p2.size()).ok());
    ASSERT_TRUE(other->Encode(1, q1.data(), q1.size()).ok());
    EXPECT_NE(p1, plain);
    EXPECT_NE(p1, p2);
    EXPECT_NE(p1, q1);
    ASSERT_TRUE(codec->Decode(1, p1.data(), p1.size()).ok());
    EXPECT_EQ(p1, plain);
  }
}

// Variations of the agile sample's descriptor, one fault each.
TEST(CryptoTest, RefusesDamagedAndUnknownDescriptions) {
  SKIP_WITHOUT_CORPUS();
  std::vector<uint8_t> file = Read("ace/reader-office-agile-4.4.accdb");
  Bytes stored = StoredInfo(file);
  // The first 8 bytes are binary and the XML text starts behind them. They are cut off so that the
  // searches below see text only, and are put back after each change.
  const std::string xml(reinterpret_cast<const char*>(stored.data()) + 8, stored.size() - 8);
  // Replaces the first match only. A text that is not found fails the test, as the blob would
  // otherwise go on undamaged and the row would test nothing.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string x = xml;
    size_t at = x.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) x.replace(at, from.size(), to);
    x.insert(0, reinterpret_cast<const char*>(stored.data()), 8);  // the version and 0x40
    return std::vector<uint8_t>(x.begin(), x.end());
  };
  // Changes the four version bytes and leaves the rest intact, so the version alone has to bring
  // about the refusal.
  auto version = [&](uint16_t major, uint16_t minor) {
    std::vector<uint8_t> b = stored.ToVector();
    jet::PutLE16(&b[0], major);
    jet::PutLE16(&b[2], minor);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    int code;
  };
  const std::string key_data = "<keyData ";
  // An algorithm or version that is not supported gives kUnrecognized; a descriptor that breaks
  // its own rules gives kCorrupt. A saltSize of 17 contradicts a salt that decodes to 16 bytes,
  // and a hashSize of 20 does not fit SHA512's 64. The spin count 4294967295 still fits in 32
  // bits, so it has to be refused by a limit and not by a failed conversion.
  const Case cases[] = {
      {"office binary rc4", version(1, 1), jet::kUnrecognized},
      {"extensible", version(4, 3), jet::kUnrecognized},
      {"unknown version", version(5, 5), jet::kUnrecognized},
      {"cipher", with("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"DES\""), jet::kUnrecognized},
      {"hash", with("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\""), jet::kUnrecognized},
      {"doctype", with("<encryption ", "<!DOCTYPE encryption [<!ENTITY a \"b\">]><encryption "),
       jet::kCorrupt},
      {"salt size", with("saltSize=\"16\"", "saltSize=\"17\""), jet::kCorrupt},
      {"hash size", with("hashSize=\"64\"", "hashSize=\"20\""), jet::kCorrupt},
      {"spin count", with("spinCount=\"100000\"", "spinCount=\"4294967295\""), jet::kCorrupt},
      {"base64", with("saltValue=\"DAyc", "saltValue=\"D*yc"), jet::kCorrupt},
      {"no key data", with(key_data, "<keyDatum "), jet::kCorrupt},
      {"not xml", with("</encryption>", "</encryptio>"), jet::kCorrupt},
      {"nested", with("</keyEncryptors>", "<keyEncryptor/></keyEncryptors>"), jet::kCorrupt},
  };
  for (const Case& c : cases) {
    EncryptionInfo info;
    jet::Status s = jet::DecodeEncryptionInfo(Bytes(c.blob), &info);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.ToString();
    // A refusal must also say something to the user, whatever its code.
    EXPECT_FALSE(s.message().empty());
  }
}

}  // namespace
