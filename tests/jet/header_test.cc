// Opening files that are not Jet 3 / Jet 4 databases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jet/db/database.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::MakeTempDir;
using quelda_test::WriteFile;

std::vector<unsigned char> FakeHeader(const char* engine, uint8_t version, size_t size) {
  std::vector<unsigned char> b(size, 0);
  if (size >= 0x20) {
    b[1] = 1;
    std::memcpy(&b[4], engine, std::strlen(engine));
    b[0x14] = version;
  }
  return b;
}

struct BadFile {
  const char* name;
  std::vector<unsigned char> bytes;
  int code;
};

TEST(OpenTest, RefusesWhatIsNotAJetDatabase) {
  std::string dir = MakeTempDir();
  std::vector<BadFile> cases = {
      {"empty", {}, jet::kUnrecognized},
      {"text", std::vector<unsigned char>(5000, 'x'), jet::kUnrecognized},
      {"accdb", FakeHeader("Standard ACE DB", 2, 8192), jet::kUnrecognized},
      {"ace-version-on-jet-name", FakeHeader("Standard Jet DB", 3, 8192), jet::kUnrecognized},
      {"msisam", FakeHeader("MSISAM Database", 1, 8192), jet::kUnrecognized},
      {"one-page-jet4", FakeHeader("Standard Jet DB", 1, 4096), jet::kUnrecognized},
      {"one-page-jet3", FakeHeader("Standard Jet DB", 0, 3000), jet::kUnrecognized},
      {"header-only-jet4", FakeHeader("Standard Jet DB", 1, 8192), jet::kCorrupt},
  };
  for (const BadFile& c : cases) {
    std::string path = dir + "/" + c.name + ".mdb";
    WriteFile(path, c.bytes);
    std::unique_ptr<jet::Database> db;
    jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &db);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.ToString();
    EXPECT_FALSE(s.message().empty()) << c.name;
  }
}

TEST(OpenTest, MissingFileIs3024AndFolderIsNotAFile) {
  std::string dir = MakeTempDir();
  std::unique_ptr<jet::Database> db;
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), dir + "/none.mdb", {}, &db).code(),
            jet::kFileNotFound);
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), dir, {}, &db).code(), jet::kInvalidPath);
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), "", {}, &db).code(), jet::kInvalidPath);
}

}  // namespace
