// A real repair (the routine over the POSIX services and the engine, both
// compactions, the renames and the deletes) on an in-memory disk whose
// every change is recorded, then every state a power cut could leave at
// each point of the run (tests/common/power_cut_env.h). In each state:
//  - the database's name holds the whole database (the original or the
//    repaired copy);
//  - a backup other than the earlier run's is whole, and once written it
//    is there (a copy appears only complete);
//  - once the repair has returned, both are what it wrote;
//  - the next repair succeeds, leaves the whole data under both names and
//    no other file: whatever temporary file the cut left, it removes.
// "Whole" means the rows the engine's reader reads back are the original's;
// for a sample of the files, mdb-export's rows too. Each case runs with the
// new files unnamed until complete (as on a local disk) and with them
// named from the start (as on a network file system); a name that is a
// symbolic link repairs the database it leads to, and stays a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "platform/console.h"
#include "repair/db_util.h"
#include "tests/common/power_cut_env.h"
#include "tests/common/test_util.h"
#include "tests/repair/fixtures.h"
#include "tests/repair/recording_services.h"
#include "tests/repair/rows.h"

namespace repair_test {
namespace {

using quelda_test::CrashState;
using quelda_test::PowerCutEnv;
using Bytes = std::vector<uint8_t>;

constexpr char kFolder[] = "/q";

// The routine's services over env, marking in the record when a
// compaction has returned.
class MarkingServices : public RecordingServices {
 public:
  MarkingServices(jet::Env* env, PowerCutEnv* record, EventLog* log)
      : RecordingServices(MakeServices(env), log), record_(record) {}
  repair::Error CompactDatabase(const std::string& s, const std::string& d) override {
    repair::Error e = RecordingServices::CompactDatabase(s, d);
    if (!e.failed() && record_) record_->Mark("compacted to " + jet::MemEnv::Resolve(d));
    return e;
  }

 private:
  static std::unique_ptr<repair::Services> MakeServices(jet::Env* env) {
    platform::ConsoleOptions o;
    o.folder = kFolder;
    o.env = env;
    o.quiet = true;  // notes are recorded, not printed
    return platform::MakeConsoleServices(o);
  }
  PowerCutEnv* record_;
};

bool Repair(jet::Env* env, const std::string& name, PowerCutEnv* record = nullptr) {
  EventLog log;
  MarkingServices s(env, record, &log);
  return repair::DbUtil(s, name);
}

struct Case {
  RepairFixture fixture;
  const char* name;  // as typed: "sub/db.mdb" puts the backup in another folder
  bool unnamed;      // new files unnamed until published
  const char* link = nullptr;  // name is a symbolic link holding this
};

// An ACE file from the corpus, beside the Jet ones the other repair tests
// share.
constexpr RepairFixture kAce = {"ace", "ace/delColTestV2007.accdb", false};

// Every repair fixture and an ACE file under a plain name, the self-made
// one under a name whose backup lies in another folder and under a link
// to a database in another folder; each with both kinds of new file.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (bool unnamed : {true, false}) {
    for (const RepairFixture& f : kRepairFixtures) cases.push_back({f, "db.mdb", unnamed});
    cases.push_back({kAce, "db.accdb", unnamed});
    cases.push_back({kSelfMade, "sub/db.mdb", unnamed});
    cases.push_back({kSelfMade, "link.mdb", unnamed, "data/real.mdb"});
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
  PrintTo(c.fixture, os);
  *os << " as " << c.name;
  if (c.link) *os << " -> " << c.link;
  *os << (c.unnamed ? ", unnamed new files" : ", named new files");
}

class PowerCutTest : public ::testing::TestWithParam<Case> {};

TEST_P(PowerCutTest, DataIsWholeAfterAPowerCutAnywhere) {
  const Case& c = GetParam();
  const std::string fixture = FixturePath(c.fixture);
  if (fixture.empty() && *c.fixture.corpus)
    GTEST_SKIP() << "corpus not found: " << c.fixture.corpus << " skipped";
  ASSERT_FALSE(fixture.empty());
  const std::string name = c.name;
  const size_t slash = name.rfind('/');
  const std::string link = std::string(kFolder) + "/" + name;
  // The database and its backup: beside each other where the link leads.
  const std::string db = c.link ? jet::MemEnv::Resolve(jet::DirName(link) + "/" + c.link) : link;
  const std::string backup = c.link ? jet::DirName(db) + "/bck_" + jet::BaseName(db)
                                    : std::string(kFolder) + "/bck_" + name;
  const std::string temp = jet::DirName(db) + "/." + jet::BaseName(db) + ".quelda-tmp";

  jet::MemEnv disk;
  disk.set_unnamed_temps(c.unnamed);
  disk.AddFolder(jet::DirName(db));
  disk.AddFolder(jet::DirName(backup));
  if (c.link) {
    ASSERT_TRUE(disk.AddSymlink(link, c.link).ok());
  }
  ASSERT_TRUE(disk.PutFile(db, quelda_test::ReadFile(fixture)).ok());
  const Bytes old_backup{'o', 'l', 'd'};
  ASSERT_TRUE(disk.PutFile(backup, old_backup).ok());
  const std::string rows = EngineRows(&disk, db);
  ASSERT_EQ(rows.rfind("error:", 0), std::string::npos) << rows;
  ASSERT_NE(slash == std::string::npos, jet::DirName(db) != jet::DirName(backup));
  const std::map<std::string, std::string> links = disk.Links();
  const std::vector<std::string> only = {std::min(db, backup), std::max(db, backup)};

  PowerCutEnv record(&disk);
  ASSERT_TRUE(Repair(&record, name, &record));
  record.Mark("repaired");
  Bytes final_db, final_backup;
  ASSERT_TRUE(disk.GetFile(db, &final_db).ok());
  ASSERT_TRUE(disk.GetFile(backup, &final_backup).ok());
  EXPECT_EQ(disk.Files(), only) << "the repair left another file";
  EXPECT_EQ(disk.Links(), links) << "a link was changed";

  // Each distinct file is read once (the keys name equal contents); a
  // sample of those the engine reads whole goes to mdb-export as well.
  const bool mdbtools = quelda_test::RunCommand("command -v mdb-export >/dev/null") == 0;
  const std::string tools_rows = mdbtools ? SortedRows(fixture) : std::string();
  const std::string scratch = quelda_test::MakeTempDir() + "/state.mdb";
  std::map<std::string, bool> whole;
  size_t exported = 0;
  auto is_whole = [&](const CrashState& st, const std::string& path) {
    const std::string key = st.Key(path);
    if (key.empty()) return false;
    auto it = whole.find(key);
    if (it != whole.end()) return it->second;
    jet::MemEnv one;
    one.PutFile("/x.mdb", st.Read(path));
    bool ok = EngineRows(&one, "/x.mdb") == rows;
    if (ok && mdbtools && exported < 8) {
      quelda_test::WriteFile(scratch, st.Read(path));
      ++exported;
      EXPECT_EQ(SortedRows(scratch), tools_rows) << path << " " << st.how();
    }
    return whole[key] = ok;
  };
  // Whether path holds exactly bytes, once per distinct (content, bytes).
  std::map<std::pair<std::string, const Bytes*>, bool> same;
  auto is = [&](const CrashState& st, const std::string& path, const Bytes& bytes) {
    const std::pair<std::string, const Bytes*> key(st.Key(path), &bytes);
    auto it = same.find(key);
    return it != same.end() ? it->second : (same[key] = st.Has(path) && st.Read(path) == bytes);
  };
  // The next repair, once per distinct state of the three names it
  // touches (other names are unique temporary files it never opens).
  std::map<std::string, bool> next;
  auto next_repair_whole = [&](const CrashState& st) {
    std::string key = st.Key(db) + "|" + st.Key(backup) + "|" + st.Key(temp);
    for (const std::string& f : st.Files())
      if (f != db && f != backup && f != temp) key += "|" + f;
    auto it = next.find(key);
    if (it != next.end()) return it->second;
    jet::MemEnv again;
    again.set_unnamed_temps(c.unnamed);
    st.LoadInto(&again);
    bool ok = Repair(&again, name) && EngineRows(&again, db) == rows &&
              EngineRows(&again, backup) == rows && again.Files() == only && again.Links() == links;
    return next[key] = ok;
  };

  int failures = 0;
  const quelda_test::CrashStats stats =
      quelda_test::ForEachCrashState(record, [&](const CrashState& st) {
        std::vector<std::string> broken;
        if (!is_whole(st, db)) broken.push_back("the database's name does not hold it whole");
        if (st.Marked("compacted to " + backup) && !is_whole(st, backup))
          broken.push_back("the backup, written and flushed, is not whole");
        else if (st.Has(backup) && !is(st, backup, old_backup) && !is_whole(st, backup))
          broken.push_back("a backup that is not whole");
        if (st.Marked("repaired") && (!is(st, db, final_db) || !is(st, backup, final_backup)))
          broken.push_back("the repair returned, but the disk does not hold what it wrote");
        if (!next_repair_whole(st))
          broken.push_back("the next repair fails, loses rows or leaves another file");
        for (const std::string& b : broken) ADD_FAILURE() << b << "\n  at " << st.how();
        failures += static_cast<int>(!broken.empty());
        return failures < 5;
      });
  std::cout << stats.states << " states at " << stats.points << " points of a repair of "
            << final_db.size() << " bytes: " << whole.size() << " distinct files read, "
            << next.size() << " next repairs, " << exported << " files read by mdb-export"
            << (mdbtools ? "" : " (mdbtools not installed)") << "\n";
  // Writes to a file with no name yet change no state a cut can leave.
  EXPECT_GT(stats.states, (c.unnamed ? 1 : 2) * stats.points);
}

// The model itself, on four ways of replacing a file's 10000 bytes: which
// of them can leave a state holding neither the old bytes nor the new, and
// which can still lose the new ones once they are done.
TEST(PowerCutModelTest, TellsSafeReplacementsFromUnsafeOnes) {
  using Step = std::function<void(jet::Env*)>;
  const Bytes old_bytes(10000, 'o'), new_bytes(10000, 'n');
  auto write_temp = [&](jet::Env* env, bool flush) {
    std::unique_ptr<jet::WritableFile> f;
    std::string tmp;
    ASSERT_TRUE(env->CreateTemp("/d", ".f", &f, &tmp).ok());
    ASSERT_TRUE(f->WriteAt(0, new_bytes.data(), 6000).ok());
    ASSERT_TRUE(f->WriteAt(6000, new_bytes.data() + 6000, 4000).ok());
    if (flush) {
      ASSERT_TRUE(f->Sync().ok());
    }
    ASSERT_TRUE(env->RenameReplace(tmp, "/d/f").ok());
  };
  const struct {
    const char* what;
    Step steps;
    bool mixed, undone;
  } cases[] = {
      {"rename without a flush", [&](jet::Env* e) { write_temp(e, false); }, true, true},
      {"flush, rename", [&](jet::Env* e) { write_temp(e, true); }, false, true},
      {"flush, rename, folder flush",
       [&](jet::Env* e) {
         write_temp(e, true);
         ASSERT_TRUE(e->SyncDir("/d").ok());
       },
       false, false},
      {"in place, flushed",
       [&](jet::Env* e) {
         // The old bytes written anew and made durable under the name,
         // then overwritten in place: until the flush, blocks may mix.
         std::unique_ptr<jet::WritableFile> f;
         std::string tmp;
         ASSERT_TRUE(e->CreateTemp("/d", ".f", &f, &tmp).ok());
         ASSERT_TRUE(f->WriteAt(0, old_bytes.data(), old_bytes.size()).ok());
         ASSERT_TRUE(f->Sync().ok());
         ASSERT_TRUE(e->RenameReplace(tmp, "/d/f").ok());
         ASSERT_TRUE(e->SyncDir("/d").ok());
         ASSERT_TRUE(f->WriteAt(0, new_bytes.data(), new_bytes.size()).ok());
         ASSERT_TRUE(f->Sync().ok());
       },
       true, false},
  };
  for (const auto& c : cases) {
    jet::MemEnv disk;
    disk.set_unnamed_temps(false);
    disk.AddFolder("/d");
    ASSERT_TRUE(disk.PutFile("/d/f", old_bytes).ok());
    PowerCutEnv record(&disk);
    c.steps(&record);
    bool mixed = false, undone = false;
    const size_t last = record.ops().size();
    quelda_test::ForEachCrashState(record, [&](const CrashState& st) {
      const Bytes b = st.Read("/d/f");
      mixed = mixed || (b != old_bytes && b != new_bytes);
      undone = undone || (st.cut() == last && b != new_bytes);
      return true;
    });
    EXPECT_EQ(mixed, c.mixed) << c.what;
    EXPECT_EQ(undone, c.undone) << c.what;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.fixture.name) + "_" + info.param.name +
                  (info.param.unnamed ? "_unnamed" : "_named");
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PowerCutTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace repair_test
