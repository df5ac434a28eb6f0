// Compaction's protection options: page encoding on and off, the Jet
// database password set, changed and removed, and encrypted ACE files
// read and written with their password. What the options change is
// judged by the bytes: a change undone gives the plain compaction's file
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/format/protection.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace fs = std::filesystem;

namespace {

using jet::ProtectionChange;
using jet::SecretBytes;
using quelda_test::CorpusDir;
using quelda_test::MakeTempDir;
using quelda_test::ReadFile;

SecretBytes Pw(const char* s) {
  return SecretBytes::FromText(s);
}

// With the defaults this is a plain compaction: an empty password and no change of protection, the
// yardstick that the tests compare with.
jet::Status Compact(const std::string& src, const std::string& dst, const char* password = "",
                    ProtectionChange change = {}) {
  jet::CompactOptions o;
  o.password = Pw(password);
  o.protection = std::move(change);
  return jet::CompactDatabase(jet::Env::Default(), src, dst, o);
}

ProtectionChange Encoding(ProtectionChange::Encoding e) {
  ProtectionChange c;
  c.encoding = e;
  return c;
}
ProtectionChange NewPassword(const char* p) {
  ProtectionChange c;
  c.new_password = Pw(p);
  return c;
}
// Removal has a flag of its own and is not expressed as an empty new password.
ProtectionChange RemovePassword() {
  ProtectionChange c;
  c.remove_password = true;
  return c;
}

// Copies of what the tests look at, so that they can outlive the database. The header and page 0
// are filled in only when the status is ok.
struct Opened {
  jet::Status status;
  jet::Header header;
  std::vector<uint8_t> page0;
};

// The database is closed on return, so the caller can go on to compact or delete the file.
Opened Open(const std::string& path, const char* password = "") {
  jet::OpenOptions o;
  o.password = Pw(password);
  std::unique_ptr<jet::Database> db;
  Opened r;
  r.status = jet::Database::Open(jet::Env::Default(), path, o, &db);
  if (r.status.ok()) {
    r.header = db->header();
    r.page0 = db->raw_page0();
  }
  return r;
}

// A Jet 4 file of our own, and copies of the corpus's Jet 3 and Jet 4 ones
// (compaction locks its source, and other tests read the corpus too).
std::vector<std::string> JetSources(const std::string& dir) {
  // The order matters to the callers: index 0 is the Jet 4 fixture, which is there even without a
  // corpus, and index 1 is the Jet 3 file when there is one.
  std::vector<std::string> out = {quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "ID", "type": "long"}, {"name": "S", "type": "text"}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
     "generate": 200, "seed": 2}]})")};
  if (!CorpusDir().empty())
    for (const char* name : {"jet3/testV1997.mdb", "jet4/testV2000.mdb"}) {
      out.push_back(dir + "/" + fs::path(name).filename().string());
      quelda_test::CopyFile(CorpusDir() + "/" + name, out.back());
    }
  return out;
}

TEST(ProtectionTest, EncodingOnThenOffGivesThePlainCompaction) {
  std::string dir = MakeTempDir();
  for (const std::string& src : JetSources(dir)) {
    SCOPED_TRACE(src);
    const std::string plain = dir + "/plain", on = dir + "/on", off = dir + "/off";
    ASSERT_TRUE(Compact(src, plain).ok());
    ASSERT_TRUE(Compact(src, on, "", Encoding(ProtectionChange::Encoding::kOn)).ok());
    Opened o = Open(on);
    ASSERT_TRUE(o.status.ok()) << o.status.ToString();
    // A key of 0 stands for a file that is not encoded, so the key made up for this one has to be
    // another.
    EXPECT_NE(o.header.db_key, 0u);
    EXPECT_NE(ReadFile(on), ReadFile(plain));
    // Recompaction keeps the encoding, and its key.
    ASSERT_TRUE(Compact(on, dir + "/again").ok());
    EXPECT_EQ(Open(dir + "/again").header.db_key, o.header.db_key);
    // This compacts the encoded copy and not the source. Equality with the plain file thus also
    // shows that compacting a second time moves nothing.
    ASSERT_TRUE(Compact(on, off, "", Encoding(ProtectionChange::Encoding::kOff)).ok());
    EXPECT_EQ(ReadFile(off), ReadFile(plain));
    // The next source uses the same names, and compaction refuses a target that already exists.
    for (const std::string& p : {plain, on, off, dir + "/again"}) fs::remove(p);
  }
}

TEST(ProtectionTest, JetPasswordSetChangedAndRemovedWithTheCurrentOne) {
  std::string dir = MakeTempDir();
  for (const std::string& src : JetSources(dir)) {
    SCOPED_TRACE(src);
    const std::string plain = dir + "/plain", set = dir + "/set", changed = dir + "/changed",
                      gone = dir + "/gone";
    ASSERT_TRUE(Compact(src, plain).ok());
    ASSERT_TRUE(Compact(src, set, "", NewPassword("S\xC3\xA9same 1")).ok());  // "Sésame 1"
    Opened o = Open(set);  // a Jet password is no key: it opens without one
    ASSERT_TRUE(o.status.ok());
    EXPECT_TRUE(o.header.has_password);
    EXPECT_TRUE(jet::JetPasswordMatches(o.header, jet::Bytes(o.page0), Pw("S\xC3\xA9same 1")));
    // An empty password opens the file, but a wrong one is still refused. This one differs from
    // the right one in its capital and its accent.
    EXPECT_EQ(Open(set, "sesame 1").status.code(), jet::kInvalidPassword);
    // Changing or removing it takes the current password; without it, or
    // with another, nothing is written.
    for (const char* wrong : {"", "sesame"}) {
      // The wrong password is tried against both changes, so neither setting nor removing can be a
      // way past the current one.
      EXPECT_EQ(Compact(set, changed, wrong, NewPassword("x")).code(), jet::kInvalidPassword);
      EXPECT_EQ(Compact(set, gone, wrong, RemovePassword()).code(), jet::kInvalidPassword);
      EXPECT_FALSE(fs::exists(changed) || fs::exists(gone));
    }
    ASSERT_TRUE(Compact(set, changed, "S\xC3\xA9same 1", NewPassword("other")).ok());
    o = Open(changed);
    EXPECT_TRUE(jet::JetPasswordMatches(o.header, jet::Bytes(o.page0), Pw("other")));
    // The current password is now "other"; the first one no longer counts after the change.
    ASSERT_TRUE(Compact(changed, gone, "other", RemovePassword()).ok());
    EXPECT_FALSE(Open(gone).header.has_password);
    // Three compactions after the source, no trace of either password may be left in the header or
    // anywhere else.
    EXPECT_EQ(ReadFile(gone), ReadFile(plain));
    for (const std::string& p : {plain, set, changed, gone}) fs::remove(p);
  }
}

TEST(ProtectionTest, RefusesPasswordsAJetFileCannotHoldAndContradictoryOptions) {
  std::string dir = MakeTempDir();
  std::vector<std::string> sources = JetSources(dir);
  struct Case {
    size_t source;
    ProtectionChange change;
    int code;
  };
  // The helpers above set one field each, so the contradiction of a new password together with a
  // removal has to be made by hand.
  ProtectionChange both = NewPassword("a");
  both.remove_password = true;
  std::vector<Case> cases;
  // The text has 21 characters, one more than the 20 that a Jet password can have.
  cases.push_back({0, NewPassword("twenty-one characters"), jet::kInvalidPassword});
  cases.push_back({0, NewPassword("\xF0\x9F\x94\x91"), jet::kInvalidPassword});  // beyond UCS-2
  cases.push_back({0, NewPassword("\xFF"), jet::kInvalidPassword});              // not UTF-8
  cases.push_back({0, std::move(both), jet::kInvalidArgument});
  if (sources.size() > 1)  // Jet 3 holds Windows-1252 characters only
    cases.push_back({1, NewPassword("\xE4\xB8\xAD"), jet::kInvalidPassword});
  // The loop variable is not const because each change is moved out of its row, so a row can be
  // used only once.
  for (Case& c : cases) {
    jet::Status s = Compact(sources[c.source], dir + "/out", "", std::move(c.change));
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    // The refusal has to come before the target is created. It also keeps the shared name free for
    // the next row.
    EXPECT_FALSE(fs::exists(dir + "/out"));
  }
}

// The encryption description of an ACE file's page 0, as stored.
std::vector<unsigned char> StoredInfo(const std::string& path) {
  // The 16-bit length at 0x299 counts the bytes from 0x29B on. The range is copied out of the
  // local buffer, so the result stays valid after the return.
  std::vector<unsigned char> b = ReadFile(path);
  return std::vector<unsigned char>(b.begin() + 0x29B, b.begin() + 0x29B + jet::GetLE16(&b[0x299]));
}

TEST(ProtectionTest, AceCopiesAreEncryptedAgainWithFreshKeys) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = MakeTempDir();
  for (const char* rel :
       {"ace/reader-office-agile-4.4.accdb", "ace/reader-office-agile-4.2.accdb"}) {
    SCOPED_TRACE(rel);
    const std::string src = dir + "/src.accdb", out = dir + "/out.accdb";
    quelda_test::CopyFile(CorpusDir() + "/" + rel, src);
    // These refusals are checked ahead of the skip below, so they are tested even where ACE files
    // cannot be compacted.
    for (const char* wrong : {"", "Password"}) {
      EXPECT_EQ(Compact(src, out, wrong).code(), jet::kInvalidPassword);
      EXPECT_FALSE(fs::exists(out));
    }
    jet::Status s = Compact(src, out, "password");
    if (s.code() == jet::kUnrecognized) GTEST_SKIP() << "ACE files are not compacted yet";
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(
        Compact(src, dir + "/x", "password", Encoding(ProtectionChange::Encoding::kOn)).code(),
        jet::kInvalidArgument);  // ACE has no page encoding
    // Both are read with the same password: compaction without a change of protection encrypts the
    // copy with the password that opened the source.
    Opened before = Open(src, "password"), after = Open(out, "password");
    ASSERT_TRUE(after.status.ok()) << after.status.ToString();
    EXPECT_EQ(Open(out).status.code(), jet::kInvalidPassword);
    // The header's database key is carried over as it is; the fresh keys are those inside the
    // description compared below.
    EXPECT_EQ(after.header.db_key, before.header.db_key);
    jet::EncryptionInfo a, b;
    ASSERT_TRUE(jet::ReadEncryptionInfo(jet::Bytes(before.page0), &a).ok());
    ASSERT_TRUE(jet::ReadEncryptionInfo(jet::Bytes(after.page0), &b).ok());
    // Scheme, key size and hash have to stay the same, so the copy is protected in the same manner
    // as its source.
    EXPECT_EQ(b.Describe(), a.Describe());
    EXPECT_NE(StoredInfo(out), StoredInfo(src));  // new salts, keys and verifier
    fs::remove(out);
  }
}

}  // namespace
