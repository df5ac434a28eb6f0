// Telling the formats apart by page 0, and opening files that are not Jet 3,
// Jet 4 or ACE databases.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "jet/db/database.h"
#include "jet/format/header.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::MakeTempDir;
using quelda_test::ReadFile;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;
using quelda_test::WriteFile;

// Page 0 of the given engine and version, its masked fields all zero.
std::vector<unsigned char> FakeHeader(const char* engine, uint8_t version, size_t size) {
  std::vector<unsigned char> b(size, 0);
  // A file too short for these fields stays all zero. The second size check below keeps the mask,
  // which starts at 0x18, from running past the end.
  if (size >= 0x20) {
    b[1] = 1;
    // The engine names used here have 15 characters, so they fill bytes 4 to 0x12. The terminator
    // is not copied: byte 0x13 is already zero from the fill, and the version follows at 0x14.
    std::memcpy(&b[4], engine, std::strlen(engine));
    b[0x14] = version;
  }
  const jet::Format& f = version == 0 ? jet::Format::Jet3() : jet::Format::Jet4();
  // Masking zeros leaves the bare mask in the file, which a reader turns back into zeros. ACE
  // versions take the Jet 4 format here as well, so the tests count on the two being masked alike.
  if (size >= 0x18 + f.header_mask_len) jet::ToggleHeaderMask(f, b.data());
  return b;
}

struct BadFile {
  const char* name;
  std::vector<unsigned char> bytes;
  int code;
};

TEST(OpenTest, RefusesWhatIsNotAJetDatabase) {
  std::string dir = MakeTempDir();
  // The size decides between some of the codes. 8192 bytes are two Jet 4 pages: the header is
  // accepted, and the empty second page then gives kCorrupt. With 4096 bytes there is no second
  // page, and 3000 is short of two Jet 3 pages of 2048, so those are not recognized at all.
  std::vector<BadFile> cases = {
      {"empty", {}, jet::kUnrecognized},
      {"text", std::vector<unsigned char>(5000, 'x'), jet::kUnrecognized},
      {"accdb-newer-than-known", FakeHeader("Standard ACE DB", 7, 8192), jet::kUnrecognized},
      {"accdb-jet-version", FakeHeader("Standard ACE DB", 1, 8192), jet::kUnrecognized},
      {"header-only-accdb", FakeHeader("Standard ACE DB", 2, 8192), jet::kCorrupt},
      {"ace-version-on-jet-name", FakeHeader("Standard Jet DB", 3, 8192), jet::kUnrecognized},
      {"msisam", FakeHeader("MSISAM Database", 1, 8192), jet::kUnrecognized},
      {"one-page-jet4", FakeHeader("Standard Jet DB", 1, 4096), jet::kUnrecognized},
      {"one-page-jet3", FakeHeader("Standard Jet DB", 0, 3000), jet::kUnrecognized},
      {"header-only-jet4", FakeHeader("Standard Jet DB", 1, 8192), jet::kCorrupt},
  };
  for (const BadFile& c : cases) {
    // The row's name becomes the file's name, so it must be unique and fit for a path. The ending
    // is .mdb for ACE rows too, which leaves only the contents to tell the formats apart.
    std::string path = dir + "/" + c.name + ".mdb";
    WriteFile(path, c.bytes);
    std::unique_ptr<jet::Database> db;
    jet::Status s = jet::Database::Open(jet::Env::Default(), path, {}, &db);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.ToString();
    EXPECT_FALSE(s.message().empty()) << c.name;
  }
}

TEST(HeaderTest, NamesEachVersion) {
  const struct {
    const char* engine;
    uint8_t version;
    const char* name;
    int engine_version;
  } cases[] = {
      {"Standard Jet DB", 0, "Jet 3 (Access 97)", 3},
      {"Standard Jet DB", 1, "Jet 4 (Access 2000-2003)", 4},
      {"Standard ACE DB", 2, "ACE 12 (Access 2007)", 12},
      {"Standard ACE DB", 3, "ACE 14 (Access 2010/2013)", 14},
      {"Standard ACE DB", 4, "ACE 14 (Access 2010/2013)", 14},  // Access 2013's byte, read as 3
      {"Standard ACE DB", 5, "ACE 16 (Access 2016)", 16},
      {"Standard ACE DB", 6, "ACE 17 (Access 2019/365)", 17},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> page = FakeHeader(c.engine, c.version, 8192);
    jet::Header h;
    // The second argument is the size of the file. 8192 bytes make four pages for Jet 3 and two
    // for the others, so no row is refused as too short.
    ASSERT_TRUE(jet::Header::DecodeFrom(jet::Bytes(page), page.size(), &h).ok()) << c.name;
    EXPECT_EQ(h.FormatName(), c.name);
    EXPECT_EQ(h.EngineVersion(), c.engine_version) << c.name;
    EXPECT_EQ(h.format->ace(), c.version >= 2) << c.name;
    EXPECT_EQ(h.format->page_size, c.version == 0 ? 2048u : 4096u) << c.name;
  }
}

// An ACE database key means the pages are encrypted with a password: the
// file is refused before any page is read.
TEST(OpenTest, EncryptedAceFileIs3031) {
  std::string dir = MakeTempDir();
  std::vector<unsigned char> page = FakeHeader("Standard ACE DB", 3, 8192);
  // The key lies under the mask, so the mask is lifted, the key written and the mask put back.
  // Written straight into the masked bytes, it would be read back as the key XORed with the mask.
  jet::ToggleHeaderMask(jet::Format::Ace(), page.data());
  jet::PutLE32(&page[0x3E], 0x2B4D0F7A);
  jet::ToggleHeaderMask(jet::Format::Ace(), page.data());
  jet::Header h;
  // Decoding the header alone succeeds and reports the encryption; the refusal further down comes
  // from Database::Open.
  ASSERT_TRUE(jet::Header::DecodeFrom(jet::Bytes(page), page.size(), &h).ok());
  EXPECT_TRUE(h.encrypted());
  WriteFile(dir + "/enc.accdb", page);
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), dir + "/enc.accdb", {}, &db);
  // The second page is all zeros, which gives kCorrupt in the header-only case above. Getting
  // kInvalidPassword instead shows that the check comes before that page matters.
  EXPECT_EQ(s.code(), jet::kInvalidPassword) << s.ToString();
  EXPECT_EQ(s.message(), "Not a valid password.");
}

// Without the password every command stops with 3031 and writes nothing.
TEST(OpenTest, EncryptedCorpusFilesStopEveryCommandWith3031) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files = quelda_test::EncryptedCorpusFiles();
  // An empty list would let the loop pass without testing anything.
  ASSERT_FALSE(files.empty());
  const std::string jet = ShellQuote(quelda_test::BinDir() + "/jet");
  for (const std::string& rel : files) {
    // Each file gets a folder to itself, so that the listing at the end can be compared exactly.
    std::string dir = MakeTempDir(), src = dir + "/enc.accdb", dst = dir + "/out.accdb";
    quelda_test::CopyFile(quelda_test::CorpusDir() + "/" + rel, src);
    const std::vector<unsigned char> before = ReadFile(src);
    for (const std::string& args :
         {"info " + ShellQuote(src), "info --json " + ShellQuote(src), "check " + ShellQuote(src),
          "compact " + ShellQuote(src) + " " + ShellQuote(dst)}) {
      // Error output is joined to standard output, so the number is found on whichever stream the
      // command prints it.
      std::string out;
      EXPECT_NE(RunCommand(jet + " " + args + " 2>&1", &out), 0) << rel << " " << args;
      EXPECT_NE(out.find("3031"), std::string::npos) << rel << " " << args << ": " << out;
    }
    // The folder is listed after all four commands have run, so an output, temporary or lock file
    // left by one of them would show up beside the source.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"enc.accdb"}) << rel;
    EXPECT_EQ(ReadFile(src), before) << rel;
  }
}

TEST(OpenTest, MissingFileIs3024AndFolderIsNotAFile) {
  std::string dir = MakeTempDir();
  std::unique_ptr<jet::Database> db;
  // Three different failures: a name that is not there, a folder that is, and an empty path. The
  // last two share kInvalidPath, as neither can name a file.
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), dir + "/none.mdb", {}, &db).code(),
            jet::kFileNotFound);
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), dir, {}, &db).code(), jet::kInvalidPath);
  EXPECT_EQ(jet::Database::Open(jet::Env::Default(), "", {}, &db).code(), jet::kInvalidPath);
}

}  // namespace
