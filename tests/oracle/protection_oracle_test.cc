// What other readers make of the protection compaction writes: an
// encrypted ACE copy reads in mdb-reader, given the password, exactly as
// the original, and in no reader without it; a password set and removed
// is reported as set, then as none; a page-encoded copy reads as the
// original in mdb-reader and mdbtools.
#include <gtest/gtest.h>

#include <filesystem>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"

namespace fs = std::filesystem;

namespace {

using jet::ProtectionChange;
using jet::SecretBytes;
using quelda_test::CorpusDir;
using quelda_test::MakeTempDir;
using quelda_test::MdbReaderDump;
using quelda_test::MdbtoolsDump;

// Each call builds its own options, so no password or change carries over from one compaction to
// the next. The change is taken by value and moved on, which lets callers give theirs up with
// std::move.
jet::Status Compact(const std::string& src, const std::string& dst, const std::string& password,
                    ProtectionChange change = {}) {
  jet::CompactOptions o;
  o.password = SecretBytes::FromText(password);
  o.protection = std::move(change);
  return jet::CompactDatabase(jet::Env::Default(), src, dst, o);
}

// Writes the characters as given and adds no line end, so callers put the "\n" that closes the
// first line into the text themselves. The returned path is what MdbReaderDump takes as its
// password file.
std::string PasswordFile(const std::string& dir, const std::string& name,
                         const std::string& password) {
  std::string path = dir + "/" + name;
  quelda_test::WriteFile(path, std::vector<unsigned char>(password.begin(), password.end()));
  return path;
}

// The dump's line saying whether a password is set.
std::string PasswordLine(const std::string& dump) {
  // The leading line break and two spaces tie the match to the start of an indented line, so the
  // word inside a row's value is not taken for it.
  const std::string key = "\n  password ";
  size_t at = dump.find(key);
  if (at == std::string::npos) return "(none in dump)";
  // Steps over the line break and the two spaces: "\n  password none\n" gives "password none". If
  // no line break follows, the length comes out larger than what is left and substr stops at the
  // end of the dump.
  at += 3;
  return dump.substr(at, dump.find('\n', at) - at);
}

// rfind with position 0 can match only at the very start, so a dump that merely holds "error:" in
// some row still counts as readable.
bool Unreadable(const std::string& dump) {
  return dump.rfind("error:", 0) == 0;
}

// A macro because GTEST_SKIP returns from the function it is written in; inside a helper function
// it would end the helper and the test would run on. The do/while (0) makes it one statement that
// takes a semicolon.
#define SKIP_WITHOUT_ORACLES()                                                                 \
  do {                                                                                         \
    SKIP_WITHOUT_CORPUS();                                                                     \
    if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing(); \
  } while (0)

// Compaction of ACE files may still be refused (3343) while the engine
// cannot yet renumber everything an ACE file holds: the test then waits.
#define SKIP_IF_ACE_NOT_COMPACTED(status)                                        \
  do {                                                                           \
    if ((status).code() == jet::kUnrecognized)                                   \
      GTEST_SKIP() << "ACE files are not compacted yet: " << (status).message(); \
  } while (0)

class EncryptedCopyTest : public ::testing::TestWithParam<const char*> {};

// Takes the file through two compactions, src to out to again, with the same password throughout.
// The dumps compare src with out; the second result goes through the engine's own check.
TEST_P(EncryptedCopyTest, ReadsAsTheOriginalWithThePasswordAndNotWithout) {
  SKIP_WITHOUT_ORACLES();
  std::string dir = MakeTempDir(), src = dir + "/src.accdb", out = dir + "/out.accdb",
              again = dir + "/again.accdb";
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  const std::string pw = PasswordFile(dir, "pw", "password\n");
  jet::Status s = Compact(src, out, "password");
  SKIP_IF_ACE_NOT_COMPACTED(s);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The original must be shown readable first: if both dumps were the same error text, the
  // comparison below would find them equal and prove nothing.
  const std::string original = MdbReaderDump(src, false, pw);
  ASSERT_FALSE(Unreadable(original)) << original;
  EXPECT_EQ(quelda_test::DiffDumps(original, MdbReaderDump(out, false, pw), "original", "copy"),
            "");
  EXPECT_TRUE(Unreadable(MdbReaderDump(out))) << "mdb-reader opens the copy without password";
  EXPECT_TRUE(Unreadable(MdbtoolsDump(out))) << "mdbtools opens the copy";
  // The copy compacts again, with the password, into a sound file.
  ASSERT_TRUE(Compact(out, again, "password").ok());
  // The check needs the password too. Its status tells whether it could run and the report what it
  // found, so both are tested.
  jet::CheckOptions co;
  co.password = SecretBytes::FromText("password");
  jet::CheckReport report;
  ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), again, co, &report).ok());
  EXPECT_TRUE(report.clean()) << jet::CheckSummary(report);
}

INSTANTIATE_TEST_SUITE_P(Corpus, EncryptedCopyTest,
                         ::testing::Values("ace/reader-office-agile-4.4.accdb",
                                           "ace/reader-office-agile-4.2.accdb"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           // Names go by position in the Values list above, so the two must keep
                           // the same order. A third file would be named "rc4" as well, and gtest
                           // refuses duplicate names.
                           return i.index == 0 ? std::string("agile") : std::string("rc4");
                         });

class PasswordOracleTest : public ::testing::TestWithParam<const char*> {};

// Follows one file through three states: src without a password, set with one added, gone with it
// removed again. The last must read like the first in both oracles.
TEST_P(PasswordOracleTest, ReadersReportThePasswordSetThenNone) {
  SKIP_WITHOUT_ORACLES();
  std::string dir = MakeTempDir();
  const std::string pw = PasswordFile(dir, "pw", "Kennwort 7\n");
  // Decided from the corpus name, since the working copies are named without an extension.
  const bool ace = fs::path(GetParam()).extension() == ".accdb";
  const std::string src = dir + "/src", set = dir + "/set", gone = dir + "/gone";
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  ProtectionChange add;
  add.new_password = SecretBytes::FromText("Kennwort 7");
  jet::Status s = Compact(src, set, "", std::move(add));
  if (ace) SKIP_IF_ACE_NOT_COMPACTED(s);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(PasswordLine(MdbReaderDump(src)), "password none");
  // Only the ACE copy is read with the password file; the Jet 3 and Jet 4 copies must give a full
  // dump without it.
  const std::string with = MdbReaderDump(set, false, ace ? pw : "");
  // Only the beginning is compared, so whatever the reader adds after "password set" on that line
  // does not matter.
  EXPECT_EQ(PasswordLine(with).rfind("password set", 0), 0u) << PasswordLine(with);
  if (ace) {
    EXPECT_TRUE(Unreadable(MdbReaderDump(set))) << "an ACE copy opens without password";
  }
  ProtectionChange remove;
  remove.remove_password = true;
  // The source of this compaction is the protected copy, so it has to be opened with the password
  // that was just added.
  ASSERT_TRUE(Compact(set, gone, "Kennwort 7", std::move(remove)).ok());
  EXPECT_EQ(PasswordLine(MdbReaderDump(gone)), "password none");
  EXPECT_TRUE(quelda_test::OraclesReadAlike(src, gone));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, PasswordOracleTest,
    ::testing::Values("jet3/testV1997.mdb", "jet4/testV2000.mdb", "ace/reader-V2007-test.accdb"),
    [](const ::testing::TestParamInfo<const char*>& i) {
      return std::string(i.index == 0 ? "jet3" : i.index == 1 ? "jet4" : "ace");
    });

// Both readers read an encoded copy as the original, but for the header's
// word that it is encoded; decoded again, as the original.
TEST(EncodingOracleTest, EncodedAndDecodedCopiesReadAsTheOriginal) {
  SKIP_WITHOUT_ORACLES();
  std::string dir = MakeTempDir();
  for (const char* rel : {"jet3/testV1997.mdb", "jet4/testV2000.mdb"}) {
    SCOPED_TRACE(rel);
    const std::string src = dir + "/src", on = dir + "/on", off = dir + "/off";
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    // Made anew for each file, because both are moved from when they are handed to Compact.
    ProtectionChange encode, decode;
    encode.encoding = ProtectionChange::Encoding::kOn;
    decode.encoding = ProtectionChange::Encoding::kOff;
    ASSERT_TRUE(Compact(src, on, "", std::move(encode)).ok());
    ASSERT_TRUE(Compact(on, off, "", std::move(decode)).ok());
    for (bool mdb_reader : {true, false}) {
      auto dump = [&](const std::string& p) {
        return mdb_reader ? MdbReaderDump(p) : MdbtoolsDump(p);
      };
      std::string original = dump(src), encoded = dump(on);
      const std::string yes = "\n  page-encoding yes\n";
      // Turns the one expected difference back before comparing, so that any other difference
      // still shows. Finding no such line is a failure for mdb-reader only; the mdbtools dump may
      // lack it and is then compared as it is.
      if (encoded.find(yes) != std::string::npos)
        encoded.replace(encoded.find(yes), yes.size(), "\n  page-encoding no\n");
      else
        EXPECT_FALSE(mdb_reader) << "mdb-reader's dump does not say the copy is encoded";
      EXPECT_EQ(quelda_test::DiffDumps(original, encoded, "original", "encoded"), "")
          << (mdb_reader ? "mdb-reader" : "mdbtools");
    }
    EXPECT_TRUE(quelda_test::OraclesReadAlike(src, off));
    // The next file uses the same three names, so the copies are cleared away to let it start from
    // an empty folder.
    for (const std::string& p : {src, on, off}) fs::remove(p);
  }
}

}  // namespace
