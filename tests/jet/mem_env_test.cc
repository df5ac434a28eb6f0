// The in-memory Env answers as the POSIX one does, so that what the engine
// and the repair routine do over it is what they do over a real folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "jet/compact/compact.h"
#include "jet/env/mem_env.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Resolve works on the text alone: no MemEnv is built, so the x in "/a/x/../b.mdb" need not exist.
// A relative path is taken from the root, ".." at the root stays there, and an empty path stays
// empty instead of becoming "/". The flag is set for a path that can only name a folder, as "/a/",
// "." and "/.." do.
TEST(MemEnvTest, PathsResolveLexically) {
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
    // Starts as the opposite of the expected answer, so a Resolve that left the flag unwritten
    // would fail in either case.
    bool folder_only = !c.folder_only;
    EXPECT_EQ(jet::MemEnv::Resolve(c.path, &folder_only), c.resolved) << c.path;
    EXPECT_EQ(folder_only, c.folder_only) << c.path;
  }
}

// Each call's outcome on a store holding /d/a.mdb ("abc") and /d/b.mdb
// ("xy"): the Jet number and errno the POSIX Env gives, and the files left.
TEST(MemEnvTest, CallsFailAndSucceedAsOnDisk) {
  using Call = std::function<jet::Status(jet::MemEnv&)>;
  const struct {
    const char* what;
    Call call;
    // Zero in both means the call succeeds. A refusal may carry a Jet code and no errno, as
    // publishing over an existing name does.
    int code, sys_errno;
    // Names expected afterwards, compared in order, so they must be listed as Files() returns
    // them: sorted by path.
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
         // The handle dies with the lambda, so only the status reaches the checks. Opening a
         // folder gives kInvalidPath with errno 0, while removing one gives the same code with
         // EISDIR.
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
    // A fresh store for each row, as some calls rename or remove the files the next row counts on.
    jet::MemEnv env;
    env.AddFolder("/d");
    ASSERT_TRUE(env.PutFile("/d/a.mdb", Bytes{'a', 'b', 'c'}).ok());
    ASSERT_TRUE(env.PutFile("/d/b.mdb", Bytes{'x', 'y'}).ok());
    jet::Status s = c.call(env);
    EXPECT_EQ(s.code(), c.code) << c.what << ": " << s.ToString();
    EXPECT_EQ(s.sys_errno(), c.sys_errno) << c.what;
    // Checked after failures too: a refused call must leave both names where they were.
    EXPECT_EQ(env.Files(), c.files) << c.what;
  }
}

// Reader and writer share one file's bytes, and neither needs its name once open. The name is
// removed first, then the write made through one handle is read back through the other.
TEST(MemEnvTest, OpenFilesOutliveTheirNameAndSeeLaterWrites) {
  jet::MemEnv env;
  // The test opens and removes the file by name, so CreateTemp has to give it one.
  env.set_unnamed_temps(false);
  std::unique_ptr<jet::WritableFile> w;
  std::string tmp;
  ASSERT_TRUE(env.CreateTemp("/", ".db", &w, &tmp).ok());
  // The name is folder, slash, prefix, dot, sixteen digits and ".tmp". With "/" as the folder,
  // that makes two slashes at the front.
  EXPECT_EQ(tmp, "//.db.0000000000000001.tmp");
  std::unique_ptr<jet::RandomAccessFile> r;
  ASSERT_TRUE(env.OpenForRead(tmp, &r).ok());
  ASSERT_TRUE(env.Remove(tmp).ok());
  const uint8_t data[] = {1, 2, 3, 4};
  // Four bytes at offset 4 of an empty file make it 8 long; the gap, bytes 0 to 3, must read as
  // zeros.
  ASSERT_TRUE(w->WriteAt(4, data, 4).ok());
  ASSERT_EQ(r->Size(), 8u);
  // The leading 9 must be overwritten by the zero read from the gap, which shows that Read filled
  // the buffer from its start.
  uint8_t back[8] = {9};
  ASSERT_TRUE(r->Read(0, 8, back).ok());
  EXPECT_EQ(Bytes(back, back + 8), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));
  // Bytes 6 to 9 are asked of a file of 8, so only two could be had; that is an error, not a
  // partial success.
  EXPECT_EQ(r->Read(6, 4, back).code(), jet::kCorrupt);  // a short read
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(w->WriteAt(0, data, 1).sys_errno(), EBADF);
  EXPECT_TRUE(env.Files().empty());
}

// The capacity is shared by named files and files still being written. 60 bytes put and 30 written
// make 90 of 100; the next 30 would make 120 and are refused, leaving the count at 90.
TEST(MemEnvTest, CapacityBoundsEveryFileTogether) {
  jet::MemEnv env(100);
  env.set_unnamed_temps(false);
  ASSERT_TRUE(env.PutFile("/a", Bytes(60)).ok());
  std::unique_ptr<jet::WritableFile> w;
  std::string tmp;
  ASSERT_TRUE(env.CreateTemp("/", "t", &w, &tmp).ok());
  const Bytes chunk(30);
  EXPECT_TRUE(w->WriteAt(0, chunk.data(), chunk.size()).ok());
  jet::Status full = w->WriteAt(30, chunk.data(), chunk.size());
  EXPECT_EQ(full.code(), jet::kDiskFull);
  EXPECT_EQ(env.used(), 90u);
  // The offset is 2^64 - 3, so adding 30 wraps round to 27. The write must be refused as too big,
  // not accepted on the strength of the wrapped sum.
  EXPECT_EQ(w->WriteAt(~uint64_t{0} - 2, chunk.data(), chunk.size()).sys_errno(), EFBIG);
  // Gives back 60 bytes, leaving 30 in use, so the write refused above now fits and brings the
  // total to 60.
  ASSERT_TRUE(env.Remove("/a").ok());
  EXPECT_TRUE(w->WriteAt(30, chunk.data(), chunk.size()).ok());
  // Once both the handle and the name are gone, nothing may still be counted.
  w.reset();
  ASSERT_TRUE(env.Remove(tmp).ok());
  EXPECT_EQ(env.used(), 0u);
}

TEST(MemEnvTest, LocksAreReentrantButNotAgainstAnotherProcess) {
  jet::MemEnv env;
  ASSERT_TRUE(env.PutFile("/db.mdb", Bytes{1}).ok());
  std::unique_ptr<jet::FileLock> mine, again, theirs, refused;
  ASSERT_TRUE(env.LockDatabase("/db.mdb", &mine).ok());
  ASSERT_TRUE(env.LockDatabase("/db.mdb", &again).ok());
  // Taken while this process holds two locks of its own, and still granted. From here on it is the
  // other holder that makes a further LockDatabase fail.
  ASSERT_TRUE(env.LockAsOther("/db.mdb", &theirs).ok());
  EXPECT_EQ(env.LockDatabase("/db.mdb", &refused).code(), jet::kExclusivelyOpen);
  // Destroying the lock object releases it; this process can then lock again, with its first two
  // locks still held.
  theirs.reset();
  EXPECT_TRUE(env.LockDatabase("/db.mdb", &refused).ok());
}

// The POSIX Env on a real folder and the in-memory one, each making new
// files unnamed (O_TMPFILE) and named: what a folder holds must answer
// alike in all four.
struct EnvKind {
  bool posix, unnamed;
};

// Runs the same tests over either Env. The tests call env_ with paths under dir_, while the
// helpers that set up or list the folder branch on the kind, since they go round the Env interface
// to the real folder or to mem_.
class EnvTest : public ::testing::TestWithParam<EnvKind> {
 protected:
  void SetUp() override {
    if (GetParam().posix) {
      // This setting belongs to the process, not to an Env object, so it outlasts the test unless
      // TearDown puts it back.
      jet::AllowUnnamedTempFiles(GetParam().unnamed);
      env_ = jet::Env::Default();
      dir_ = quelda_test::MakeTempDir();
    } else {
      mem_.set_unnamed_temps(GetParam().unnamed);
      mem_.AddFolder("/d");
      env_ = &mem_;
      dir_ = "/d";
    }
  }
  void TearDown() override { jet::AllowUnnamedTempFiles(true); }

  // A failed ASSERT here returns from Put alone; the test that called it goes on, marked as
  // failed.
  void Put(const std::string& name, const Bytes& bytes) {
    if (GetParam().posix)
      quelda_test::WriteFile(dir_ + "/" + name, bytes);
    else
      ASSERT_TRUE(mem_.PutFile(dir_ + "/" + name, bytes).ok());
  }
  // The target is stored as given and need not exist, which allows relative, dangling and
  // self-referring links.
  void Link(const std::string& name, const std::string& target) {
    if (GetParam().posix) {
      ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/" + name).c_str()), 0);
    } else {
      ASSERT_TRUE(mem_.AddSymlink(dir_ + "/" + name, target).ok());
    }
  }
  // The folder's names, links included, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    if (GetParam().posix) {
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        out.push_back(e.path().filename().string());
    } else {
      // Files and links are listed apart in memory, whereas a directory listing mixes them in no
      // set order; sorting makes both comparable.
      for (const std::string& f : mem_.Files()) out.push_back(jet::BaseName(f));
      for (const auto& [l, text] : mem_.Links()) out.push_back(jet::BaseName(l));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Bytes Read(const std::string& name) {
    std::unique_ptr<jet::RandomAccessFile> f;
    EXPECT_TRUE(env_->OpenForRead(dir_ + "/" + name, &f).ok()) << name;
    // The failure is already recorded by the EXPECT; returning empty bytes avoids using a null
    // handle.
    if (!f) return {};
    Bytes b(f->Size());
    EXPECT_TRUE(f->Read(0, b.size(), b.data()).ok());
    return b;
  }

  jet::MemEnv mem_;
  // Not owned: points at mem_ or at the default Env, as SetUp chooses.
  jet::Env* env_ = nullptr;
  std::string dir_;
};

// A new file is nowhere until published, or under a temporary name that
// its open file holds; it never replaces anything (a dangling link
// included); only the temporary names no open file holds are stale.
TEST_P(EnvTest, NewFilesAppearOnlyPublishedAndStaleOnesAreRemoved) {
  Put("taken.mdb", {'t'});
  Link("dangling.mdb", "nowhere.mdb");
  std::unique_ptr<jet::WritableFile> f;
  std::string tmp;
  ASSERT_TRUE(env_->CreateTemp(dir_, ".new.mdb", &f, &tmp).ok());
  const uint8_t abc[] = {'a', 'b', 'c'};
  ASSERT_TRUE(f->WriteAt(0, abc, 3).ok());
  ASSERT_TRUE(f->Sync().ok());
  std::vector<std::string> before = {"dangling.mdb", "taken.mdb"};
  // An unnamed file has no path to give back and must not show in the folder; a named one shows
  // there under its temporary name.
  if (GetParam().unnamed) {
    EXPECT_EQ(tmp, "");
  } else {
    ASSERT_EQ(jet::DirName(tmp), dir_);
    before.push_back(jet::BaseName(tmp));
    std::sort(before.begin(), before.end());
  }
  EXPECT_EQ(Names(), before);
  std::vector<std::string> removed;
  // f is still open, so even a temporary name of the right form must be spared.
  ASSERT_TRUE(env_->RemoveStaleTemps(dir_, ".new.mdb", &removed).ok());
  EXPECT_TRUE(removed.empty()) << "a live writer's file removed";

  // Refusals must not use up the file: the same handle publishes under a free name just after.
  // Once that succeeds, a further Publish gets EBADF.
  EXPECT_EQ(f->Publish(dir_ + "/taken.mdb").code(), jet::kAlreadyExists);
  EXPECT_EQ(f->Publish(dir_ + "/dangling.mdb").code(), jet::kAlreadyExists);
  ASSERT_TRUE(f->Publish(dir_ + "/new.mdb").ok());
  EXPECT_EQ(f->Publish(dir_ + "/again.mdb").sys_errno(), EBADF);
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.mdb", "new.mdb", "taken.mdb"}));
  EXPECT_EQ(Read("new.mdb"), (Bytes{'a', 'b', 'c'}));

  // Left by runs that ended: one this process made and closed unpublished
  // (named files only), two of the right form; others are not ours.
  std::vector<std::string> stale = {".new.mdb.00000000000000ab.tmp"};
  Put(stale[0], {'x'});
  std::unique_ptr<jet::WritableFile> dead;
  ASSERT_TRUE(env_->CreateTemp(dir_, ".new.mdb", &dead, &tmp).ok());
  ASSERT_TRUE(dead->Close().ok());
  if (!tmp.empty()) stale.push_back(tmp);
  // Each misses the form in one way: no sixteen-digit number, another prefix, or no leading dot
  // and number.
  for (const char* other : {".new.mdb.xyz.tmp", ".other.mdb.00000000000000ab.tmp", "new.mdb.tmp"})
    Put(other, {'o'});
  const std::vector<std::string> others = Names();
  removed.clear();
  ASSERT_TRUE(env_->RemoveStaleTemps(dir_, ".new.mdb", &removed).ok());
  std::vector<std::string> expected;
  // stale mixes a bare name with a full path from CreateTemp, so both sides are cut down to base
  // names before comparing.
  for (const std::string& n : stale) expected.push_back(jet::BaseName(n));
  std::vector<std::string> got;
  for (const std::string& r : removed) got.push_back(jet::BaseName(r));
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  // The listing was taken before the removal, so it still holds the stale names; what remains
  // without them must be exactly what the folder holds.
  std::vector<std::string> left = others;
  for (const std::string& n : expected) left.erase(std::find(left.begin(), left.end(), n));
  EXPECT_EQ(Names(), left);
}

// Symbolic links are followed by Stat and opening, read by ReadLink and
// FollowLinks, and removed as names.
TEST_P(EnvTest, SymbolicLinks) {
  Put("real.mdb", {'r'});
  Link("l1", "real.mdb");
  Link("l2", "l1");
  Link("abs", dir_ + "/real.mdb");
  Link("dangling", "nowhere.mdb");
  Link("loop", "loop");
  const struct {
    const char* name;
    // Empty for a plain file and for a missing one; ReadLink succeeds on both.
    std::string text;  // ReadLink
    bool exists;       // Stat
    // A dangling link leads to the absent target's path, and a missing name to itself, both
    // without error. Only the loop fails.
    std::string leads_to;
    int error;  // FollowLinks' errno
  } cases[] = {
      {"real.mdb", "", true, dir_ + "/real.mdb", 0},
      {"l1", "real.mdb", true, dir_ + "/real.mdb", 0},
      {"l2", "l1", true, dir_ + "/real.mdb", 0},
      {"abs", dir_ + "/real.mdb", true, dir_ + "/real.mdb", 0},
      {"dangling", "nowhere.mdb", false, dir_ + "/nowhere.mdb", 0},
      {"loop", "loop", false, "", ELOOP},
      {"missing", "", false, dir_ + "/missing", 0},
  };
  for (const auto& c : cases) {
    const std::string p = dir_ + "/" + c.name;
    // Starts as "?" so that an empty answer has to be written by ReadLink, not left over.
    std::string text = "?", to;
    ASSERT_TRUE(env_->ReadLink(p, &text).ok()) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    jet::FileInfo info;
    // Stat follows the link, so a dangling one and a loop both count as not existing.
    env_->Stat(p, &info);
    EXPECT_EQ(info.exists, c.exists) << c.name;
    if (c.exists) {
      // Counts hard links; the symbolic links pointing at the file add nothing.
      EXPECT_EQ(info.links, 1u) << c.name;
      EXPECT_EQ(Read(c.name), Bytes{'r'}) << c.name;
    }
    jet::Status s = jet::FollowLinks(env_, p, &to);
    EXPECT_EQ(s.sys_errno(), c.error) << c.name;
    if (s.ok()) {
      // Both sides are resolved, so that a different spelling of the same path, such as a doubled
      // slash, does not count as a difference.
      EXPECT_EQ(jet::MemEnv::Resolve(to), jet::MemEnv::Resolve(c.leads_to)) << c.name;
    }
  }
  // Removes the link and not its target: real.mdb stays, and l2 is still listed though the name it
  // points to is gone.
  ASSERT_TRUE(env_->Remove(dir_ + "/l1").ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"abs", "dangling", "l2", "loop", "real.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnvTest,
                         ::testing::Values(EnvKind{false, true}, EnvKind{false, false},
                                           EnvKind{true, true}, EnvKind{true, false}),
                         [](const ::testing::TestParamInfo<EnvKind>& info) {
                           // The suffix tells the four runs apart in the test names, as in
                           // "memory_named".
                           return std::string(info.param.posix ? "posix" : "memory") +
                                  (info.param.unnamed ? "_unnamed" : "_named");
                         });

// The engine writes the same compacted copy over memory as over a real
// folder, and leaves nothing else.
TEST(MemEnvTest, CompactionWritesWhatItWritesOnDisk) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = quelda_test::MakeFixture(dir, R"({"tables": [
    {"name": "T", "columns": [{"name": "ID", "type": "autonumber"},
       {"name": "Notes", "type": "memo", "length": [0, 3000]}],
     "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
     "generate": 200, "seed": 3, "delete_fraction": 0.4}]})");
  ASSERT_FALSE(src.empty());
  ASSERT_TRUE(jet::CompactDatabase(jet::Env::Default(), src, dir + "/out.mdb").ok());

  jet::MemEnv env;
  env.AddFolder("/w");
  // The same source bytes go into memory, so any difference between the outputs comes from the Env
  // they were written through.
  ASSERT_TRUE(env.PutFile("/w/in.mdb", quelda_test::ReadFile(src)).ok());
  ASSERT_TRUE(jet::CompactDatabase(&env, "/w/in.mdb", "/w/out.mdb").ok());
  Bytes out;
  ASSERT_TRUE(env.GetFile("/w/out.mdb", &out).ok());
  EXPECT_EQ(out, quelda_test::ReadFile(dir + "/out.mdb"));
  // No temporary file may remain beside the source and the copy.
  EXPECT_EQ(env.Files(), (std::vector<std::string>{"/w/in.mdb", "/w/out.mdb"}));
  // The output now exists, and a second run must refuse it instead of replacing it.
  EXPECT_EQ(jet::CompactDatabase(&env, "/w/in.mdb", "/w/out.mdb").code(), jet::kAlreadyExists);
}

}  // namespace
