// The POSIX services: plain-file test and delete take names literally and
// see neither folders nor hidden files; errors carry errno and strerror;
// upper case is Unicode-aware; the program folder is the executable's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/program_folder.h"
#include "platform/upper_case.h"
#include "tests/common/test_util.h"

namespace repair_test {
namespace {

namespace fs = std::filesystem;

TEST(UpperCaseTest, Utf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"db1.mdb", "DB1.MDB"},
      {"perché così", "PERCHÉ COSÌ"},
      {"αβγ дб", "ΑΒΓ ДБ"},
      {"straße", "STRAßE"},                // one code point to one
      {"a\xff\xc3", "A\xff\xc3"},          // not UTF-8: kept
      {"\xed\xa0\x80z", "\xed\xa0\x80Z"},  // an encoded surrogate: kept
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::UpperCaseUtf8(in), out) << in;
}

TEST(ProgramFolderTest, IsTheExecutablesFolder) {
  std::string folder;
  ASSERT_FALSE(platform::ExecutableFolder(&folder).failed());
  EXPECT_EQ(fs::canonical(folder), fs::canonical(quelda_test::BinDir()));
}

TEST(PosixServicesTest, FilesAreTakenLiterally) {
  const std::string dir = quelda_test::MakeTempDir();
  for (const char* f : {"a.mdb", ".hidden.mdb"}) quelda_test::WriteFile(dir + "/" + f, {'x'});
  fs::create_directory(dir + "/folder.mdb");
  platform::ConsoleOptions options;
  options.folder = dir;
  std::unique_ptr<repair::Services> s = platform::MakeConsoleServices(options);

  const std::pair<std::string, bool> exists[] = {
      {"a.mdb", true},   {".hidden.mdb", false}, {"folder.mdb", false},  {"*.mdb", false},
      {"?.mdb", false},  {"[a].mdb", false},     {"missing.mdb", false}, {"", false},
      {"a.mdb/", false},
  };
  for (const auto& [name, expected] : exists) {
    bool seen = !expected;
    EXPECT_FALSE(s->PlainFileExists(dir + "/" + name, &seen).failed()) << name;
    EXPECT_EQ(seen, expected) << name;
  }

  repair::Error e = s->DeleteFile(dir + "/*.mdb");
  EXPECT_EQ(e.number(), ENOENT);
  EXPECT_EQ(e.description(), "No such file or directory");
  EXPECT_TRUE(fs::exists(dir + "/a.mdb"));
  EXPECT_FALSE(s->DeleteFile(dir + "/a.mdb").failed());
  EXPECT_FALSE(fs::exists(dir + "/a.mdb"));

  repair::Ownership o;
  e = s->GetOwnership(dir + "/a.mdb", &o);
  EXPECT_EQ(e.number(), ENOENT);
  e = s->RenameNoReplace(dir + "/.hidden.mdb", dir + "/folder.mdb");
  EXPECT_EQ(e.number(), 3204) << e.description();
}

}  // namespace
}  // namespace repair_test
