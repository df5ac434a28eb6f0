// The in-memory Env answers as the POSIX one does, so that what the engine
// and the repair routine do over it is what they do over a real folder.
#include <gtest/gtest.h>

#include <cerrno>

#include "jet/compact/compact.h"
#include "jet/env/mem_env.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MemEnvTest, PathsResolveLexically) {
  // Relative paths start at the root, ".." at the root stays there, and a trailing slash marks a
  // name that can only be a folder. "/a/x/../b.mdb" drops x without asking whether it exists. An
  // empty path stays empty and does not turn into the root.
  const struct {
    const char* path;
    const char* resolved;
    bool folder_only;
  } cases[] = {
      // clang-format off
      {"/a/b.mdb", "/a/b.mdb", false}, {"a/b.mdb", "/a/b.mdb", false},
      {"/a//b.mdb", "/a/b.mdb", false}, {"/a/./b.mdb", "/a/b.mdb", false},
      {"/a/x/../b.mdb", "/a/b.mdb", false}, {"/..", "/", true},
      {"/a/", "/a", true},              {".", "/", true},
      {"", "", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    // Starts out as the opposite of the expected value, so the row passes only if Resolve sets the
    // flag, also when the answer is false.
    bool folder_only = !c.folder_only;
    EXPECT_EQ(jet::MemEnv::Resolve(c.path, &folder_only), c.resolved) << c.path;
    EXPECT_EQ(folder_only, c.folder_only) << c.path;
  }
}

// Each call's outcome on a store holding /d/a.mdb ("abc") and /d/b.mdb
// ("xy"): the Jet number and errno the POSIX Env gives, and the files left.
TEST(MemEnvTest, CallsFailAndSucceedAsOnDisk) {
  using Call = std::function<jet::Status(jet::MemEnv&)>;
  // A code of 0 is success. An errno of 0 beside a failing code means that the refusal carries no
  // system error, as when the target already exists. Publishing refuses an existing target while
  // renaming replaces it, so only the rename row ends with a single file through replacement.
  const struct {
    const char* what;
    Call call;
    int code, sys_errno;
    std::vector<std::string> files;
  } cases[] = {
      // clang-format off
      {"publish over a file", [](jet::MemEnv& e) { return e.PublishNoReplace("/d/a.mdb", "/d/b.mdb"); },
       jet::kAlreadyExists, 0, {"/d/a.mdb", "/d/b.mdb"}},
      {"publish over a folder", [](jet::MemEnv& e) { return e.PublishNoReplace("/d/a.mdb", "/d"); },
       jet::kAlreadyExists, 0, {"/d/a.mdb", "/d/b.mdb"}},
      {"publish to a new name", [](jet::MemEnv& e) { return e.PublishNoReplace("/d/a.mdb", "/d/c.mdb"); },
       0, 0, {"/d/b.mdb", "/d/c.mdb"}},
      {"publish into no folder", [](jet::MemEnv& e) { return e.PublishNoReplace("/d/a.mdb", "/e/c.mdb"); },
       jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      {"publish a missing file", [](jet::MemEnv& e) { return e.PublishNoReplace("/d/z.mdb", "/d/c.mdb"); },
       jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      {"rename over a file", [](jet::MemEnv& e) { return e.RenameReplace("/d/a.mdb", "/d/b.mdb"); },
       0, 0, {"/d/b.mdb"}},
      {"rename onto itself", [](jet::MemEnv& e) { return e.RenameReplace("/d/a.mdb", "/d//a.mdb"); },
       0, 0, {"/d/a.mdb", "/d/b.mdb"}},
      {"rename over a folder", [](jet::MemEnv& e) { return e.RenameReplace("/d/a.mdb", "/d"); },
       jet::kInvalidPath, EISDIR, {"/d/a.mdb", "/d/b.mdb"}},
      {"remove", [](jet::MemEnv& e) { return e.Remove("/d/a.mdb"); }, 0, 0, {"/d/b.mdb"}},
      {"remove a missing file", [](jet::MemEnv& e) { return e.Remove("/d/z.mdb"); },
       jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      {"remove a folder", [](jet::MemEnv& e) { return e.Remove("/d"); }, jet::kInvalidPath, EISDIR,
       {"/d/a.mdb", "/d/b.mdb"}},
      {"remove through a file", [](jet::MemEnv& e) { return e.Remove("/d/a.mdb/x"); },
       jet::kInvalidPath, ENOTDIR, {"/d/a.mdb", "/d/b.mdb"}},
      {"flush a folder", [](jet::MemEnv& e) { return e.SyncDir("/d/"); }, 0, 0,
       {"/d/a.mdb", "/d/b.mdb"}},
      {"flush a missing folder", [](jet::MemEnv& e) { return e.SyncDir("/e"); },
       jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      {"open a folder", [](jet::MemEnv& e) {
         // The handle lives only as long as the lambda; the status and the file list are all that
         // the loop gets to see.
         std::unique_ptr<jet::RandomAccessFile> f;
         return e.OpenForRead("/d", &f);
       }, jet::kInvalidPath, 0, {"/d/a.mdb", "/d/b.mdb"}},
      {"temporary file in no folder", [](jet::MemEnv& e) {
         std::unique_ptr<jet::WritableFile> f;
         std::string p;
         return e.CreateTemp("/e", ".x", &f, &p);
       }, jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      {"lock a missing file", [](jet::MemEnv& e) {
         std::unique_ptr<jet::FileLock> l;
         return e.LockDatabase("/d/z.mdb", &l);
       }, jet::kFileNotFound, ENOENT, {"/d/a.mdb", "/d/b.mdb"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    // Every row gets a store of its own, because many of the calls move or remove files that the
    // next row expects to find.
    jet::MemEnv env;
    env.AddFolder("/d");
    ASSERT_TRUE(env.PutFile("/d/a.mdb", Bytes{'a', 'b', 'c'}).ok());
    ASSERT_TRUE(env.PutFile("/d/b.mdb", Bytes{'x', 'y'}).ok());
    jet::Status s = c.call(env);
    EXPECT_EQ(s.code(), c.code) << c.what << ": " << s.ToString();
    EXPECT_EQ(s.sys_errno(), c.sys_errno) << c.what;
    // For a failing call this shows that nothing was changed on the way; for a successful one,
    // that the old name is gone and the new one is there.
    EXPECT_EQ(env.Files(), c.files) << c.what;
  }
}

TEST(MemEnvTest, OpenFilesOutliveTheirNameAndSeeLaterWrites) {
  jet::MemEnv env;
  std::unique_ptr<jet::WritableFile> w;
  std::string tmp;
  ASSERT_TRUE(env.CreateTemp("/", ".db", &w, &tmp).ok());
  // The name is the folder, a slash, the given prefix, a 16-digit counter and ".tmp". With the
  // root as folder this makes two slashes, which opening and removing fold into one.
  EXPECT_EQ(tmp, "//.db.0000000000000001.tmp");
  std::unique_ptr<jet::RandomAccessFile> r;
  ASSERT_TRUE(env.OpenForRead(tmp, &r).ok());
  // Only the name goes. The writer and the reader go on sharing the contents, as with an unlinked
  // file on POSIX.
  ASSERT_TRUE(env.Remove(tmp).ok());
  const uint8_t data[] = {1, 2, 3, 4};
  // Writing at offset 4 of an empty file leaves a gap that has to read as zeros, and makes the
  // size 4 + 4 = 8. The reader was opened before the write and must still see it.
  ASSERT_TRUE(w->WriteAt(4, data, 4).ok());
  ASSERT_EQ(r->Size(), 8u);
  // The 9 makes sure that the leading zero compared below was put there by the read.
  uint8_t back[8] = {9};
  ASSERT_TRUE(r->Read(0, 8, back).ok());
  EXPECT_EQ(Bytes(back, back + 8), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));
  // Bytes 6 to 9 are asked for and the file ends at 8. Such a read fails as a whole and does not
  // return the two bytes there are.
  EXPECT_EQ(r->Read(6, 4, back).code(), jet::kCorrupt);  // a short read
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(w->WriteAt(0, data, 1).sys_errno(), EBADF);
  EXPECT_TRUE(env.Files().empty());
}

TEST(MemEnvTest, CapacityBoundsEveryFileTogether) {
  jet::MemEnv env(100);
  ASSERT_TRUE(env.PutFile("/a", Bytes(60)).ok());
  std::unique_ptr<jet::WritableFile> w;
  std::string tmp;
  ASSERT_TRUE(env.CreateTemp("/", "t", &w, &tmp).ok());
  const Bytes chunk(30);
  EXPECT_TRUE(w->WriteAt(0, chunk.data(), chunk.size()).ok());
  // 60 + 30 bytes are in use, and 30 more would make 120, over the limit of 100. The refused write
  // must leave the count at 90, with no part of it stored.
  jet::Status full = w->WriteAt(30, chunk.data(), chunk.size());
  EXPECT_EQ(full.code(), jet::kDiskFull);
  EXPECT_EQ(env.used(), 90u);
  // The offset is 2^64 - 3, so adding the 30 bytes wraps round to 27, which would seem to fit. The
  // sum must be caught as too large before it is held against the capacity.
  EXPECT_EQ(w->WriteAt(~uint64_t{0} - 2, chunk.data(), chunk.size()).sys_errno(), EFBIG);
  // This gives back 60 bytes, so the write that was just refused now brings the total to 60 and
  // goes through.
  ASSERT_TRUE(env.Remove("/a").ok());
  EXPECT_TRUE(w->WriteAt(30, chunk.data(), chunk.size()).ok());
  // The handle is dropped before the name, so nothing holds the contents any longer when the count
  // is expected to be zero.
  w.reset();
  ASSERT_TRUE(env.Remove(tmp).ok());
  EXPECT_EQ(env.used(), 0u);
}

TEST(MemEnvTest, LocksAreReentrantButNotAgainstAnotherProcess) {
  jet::MemEnv env;
  ASSERT_TRUE(env.PutFile("/db.mdb", Bytes{1}).ok());
  // The first two locks stay held to the end, so the refusal and the later success depend only on
  // the other process's lock. That one is granted although ours are held, blocks our next request,
  // and stops doing so once it is released.
  std::unique_ptr<jet::FileLock> mine, again, theirs, refused;
  ASSERT_TRUE(env.LockDatabase("/db.mdb", &mine).ok());
  ASSERT_TRUE(env.LockDatabase("/db.mdb", &again).ok());
  ASSERT_TRUE(env.LockAsOther("/db.mdb", &theirs).ok());
  EXPECT_EQ(env.LockDatabase("/db.mdb", &refused).code(), jet::kExclusivelyOpen);
  theirs.reset();
  EXPECT_TRUE(env.LockDatabase("/db.mdb", &refused).ok());
}

// The engine writes the same compacted copy over memory as over a real
// folder, and leaves nothing else.
TEST(MemEnvTest, CompactionWritesWhatItWritesOnDisk) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "ID", "type": "autonumber"},
       {"name": "Notes", "type": "memo", "length": [0, 3000]}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
     "generate": 200, "seed": 3, "delete_fraction": 0.4}]})");
  // An empty path means that the fixture could not be made.
  ASSERT_FALSE(src.empty());
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, dir + "/out.mdb").ok());

  jet::MemEnv env;
  env.AddFolder("/w");
  // Both runs start from the same bytes but under different folders and names, so equal outputs
  // also show that no path finds its way into the copy.
  ASSERT_TRUE(env.PutFile("/w/in.mdb", quelda_test::ReadFile(src)).ok());
  ASSERT_TRUE(jet::CompactDatabase(&env, "/w/in.mdb", "/w/out.mdb").ok());
  Bytes out;
  ASSERT_TRUE(env.GetFile("/w/out.mdb", &out).ok());
  EXPECT_EQ(out, quelda_test::ReadFile(dir + "/out.mdb"));
  // Two names only: the temporary file that the copy was written to must be gone.
  EXPECT_EQ(env.Files(), (std::vector<std::string>{"/w/in.mdb", "/w/out.mdb"}));
  // An existing target is never overwritten, not even by the same copy.
  EXPECT_EQ(jet::CompactDatabase(&env, "/w/in.mdb", "/w/out.mdb").code(), jet::kAlreadyExists);
}

}  // namespace
