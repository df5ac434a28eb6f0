// Page-encoded databases read as their plain twins, and stay encoded when
// compacted.
#include <gtest/gtest.h>

#include "jet/compact/compact.h"
#include "jet/crypto/page_codec.h"
#include "jet/db/database.h"
#include "jet/format/header.h"
#include "jet/info/info.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::CorpusDir;
using quelda_test::MakeTempDir;
using quelda_test::ReadFile;
using quelda_test::WriteFile;

// Encodes a plain database the way Jet does: the key in the masked header,
// every other page RC4-encoded with key ^ page number.
void EncodeFile(const std::string& path, uint32_t key) {
  std::vector<unsigned char> b = ReadFile(path);
  const jet::Format& f = b[0x14] == 0 ? jet::Format::Jet3() : jet::Format::Jet4();
  jet::ToggleHeaderMask(f, b.data());
  jet::PutLE32(&b[0x3E], key);
  jet::ToggleHeaderMask(f, b.data());
  auto codec = jet::MakeJetRc4Codec(key);
  for (size_t n = 1; n * f.page_size < b.size(); ++n)
    ASSERT_TRUE(codec->Encode(static_cast<uint32_t>(n), &b[n * f.page_size], f.page_size).ok());
  WriteFile(path, b);
}

std::string Summary(const std::string& path) {
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &db);
  if (!s.ok()) return s.ToString();
  jet::DbInfo info;
  s = jet::GetInfo(*db, &info);
  if (!s.ok()) return s.ToString();
  info.encoded = false;  // compared apart
  return jet::InfoJson(info);
}

TEST(EncodingTest, EncodedFilesReadAndCompactLikeTheirPlainTwins) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = MakeTempDir();
  for (const char* rel : {"jet3/testV1997.mdb", "jet4/testV2000.mdb"}) {
    SCOPED_TRACE(rel);
    std::string plain = dir + "/plain.mdb", enc = dir + "/enc.mdb";
    quelda_test::CopyFile(CorpusDir() + "/" + rel, plain);
    quelda_test::CopyFile(CorpusDir() + "/" + rel, enc);
    EncodeFile(enc, 0x1234ABCD);
    ASSERT_NE(ReadFile(plain), ReadFile(enc));
    EXPECT_EQ(Summary(enc), Summary(plain));
    std::string out_plain = dir + "/out-plain.mdb", out_enc = dir + "/out-enc.mdb";
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), plain, out_plain).ok());
    ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), enc, out_enc).ok());
    EXPECT_EQ(Summary(out_enc), Summary(out_plain));
    // Still encoded: encoding the plain output gives the encoded output.
    EncodeFile(out_plain, 0x1234ABCD);
    EXPECT_EQ(ReadFile(out_plain), ReadFile(out_enc));
    for (const std::string& p : {plain, enc, out_plain, out_enc}) std::remove(p.c_str());
  }
}

}  // namespace
