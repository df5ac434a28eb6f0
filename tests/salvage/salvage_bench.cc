// The full fault-injection run behind bench/salvage.sh: every corpus file
// (Jet and unencrypted ACE),
// every damage kind, seeds 1..N. One tab-separated line per case on stdout:
//   file kind seed outcome undamaged kept damaged identical changed
//   repaired seconds what failures renamed user_rows user_same
// Usage: salvage_bench [--seeds N] [--shard I/N | --claims DIR]
//                      [--only SUBSTRING] [--kind NAME --seed N --keep DIR]
//        salvage_bench --undelete [--shard I/N] [--only SUBSTRING]
// (--undelete: for every corpus file, rows deleted from its compacted copy
// and brought back with compact --undelete; one line per file and deleter:
//   file deleter deleted back undeleted without clean seconds error)
// (--shard I/N takes every Nth file; workers given the same empty --claims
// folder share the files out as they go; --keep runs one case and leaves
// its damaged copy and output in DIR).
#include <sys/stat.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/salvage/salvage_case.h"
#include "tests/salvage/undelete_case.h"

namespace {

std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n') c = ' ';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seeds = 2, shard = 0, shards = 1;
  std::string only, keep, claims;
  bool undelete = false;
  uint32_t first_seed = 1;
  std::vector<quelda_test::DamageKind> kinds = quelda_test::AllDamageKinds();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc) {
      seeds = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--shard" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%u/%u", &shard, &shards) != 2 || shards == 0 || shard >= shards)
        return 2;
    } else if (a == "--claims" && i + 1 < argc) {
      claims = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--kind" && i + 1 < argc) {
      kinds.resize(1);
      if (!quelda_test::ParseDamageName(argv[++i], &kinds[0])) return 2;
    } else if (a == "--seed" && i + 1 < argc) {
      first_seed = seeds = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (a == "--undelete") {
      undelete = true;
    } else {
      std::fprintf(
          stderr,
          "usage: salvage_bench [--seeds N] [--shard I/N | --claims DIR] [--only SUBSTRING] "
          "[--kind NAME --seed N --keep DIR] | --undelete [--shard I/N] [--only SUBSTRING]\n");
      return 2;
    }
  }
  if (quelda_test::CorpusDir().empty()) {
    std::fprintf(stderr, "salvage_bench: no corpus at ../shared/corpus\n");
    return 1;
  }
  if (!quelda_test::OraclesMissing().empty()) {
    std::fprintf(stderr, "salvage_bench: %s\n", quelda_test::OraclesMissing().c_str());
    return 1;
  }
  std::vector<std::string> files = quelda_test::CorpusFiles();
  for (const std::string& f : quelda_test::AceCorpusFiles()) files.push_back(f);
  if (undelete) {
    std::string dir = quelda_test::MakeTempDir();
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& f = files[i];
      if (f.find(only) == std::string::npos || i % shards != shard) continue;
      const bool jet3 = f.rfind("jet3/", 0) == 0;
      for (quelda_test::Deleter how :
           {quelda_test::Deleter::kSlots, quelda_test::Deleter::kJackcess}) {
        if (how == quelda_test::Deleter::kJackcess && jet3) continue;  // Jackcess writes no Jet 3
        quelda_test::UndeleteResult r =
            quelda_test::RunUndeleteCase(quelda_test::CorpusDir() + "/" + f, how, 7, dir);
        std::printf("%s\t%s\t%llu\t%llu\t%llu\t%llu\t%d\t%.2f\t%s\n", f.c_str(),
                    how == quelda_test::Deleter::kSlots ? "slots" : "jackcess",
                    (unsigned long long)r.deleted, (unsigned long long)r.back,
                    (unsigned long long)r.undeleted, (unsigned long long)r.without, r.clean ? 1 : 0,
                    r.seconds, Clean(r.error).c_str());
        std::fflush(stdout);
      }
    }
    return 0;
  }
  // Largest first, so the long cases start early.
  std::vector<std::pair<uintmax_t, std::string>> by_size;
  for (const std::string& f : files)
    by_size.push_back({std::filesystem::file_size(quelda_test::CorpusDir() + "/" + f), f});
  std::sort(by_size.begin(), by_size.end(), std::greater<>());
  files.clear();
  for (size_t i = 0; i < by_size.size(); ++i)
    if (!claims.empty() || i % shards == shard) files.push_back(by_size[i].second);
  if (!keep.empty()) std::filesystem::create_directories(keep);
  std::string dir = keep.empty() ? quelda_test::MakeTempDir() : keep;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].find(only) == std::string::npos) continue;
    // Workers sharing a claims folder each take the next file no other
    // worker has taken (mkdir is atomic), so they finish together.
    if (!claims.empty() && ::mkdir((claims + "/" + std::to_string(i)).c_str(), 0700) != 0) continue;
    quelda_test::Original o = quelda_test::LoadOriginal(quelda_test::CorpusDir() + "/" + files[i]);
    for (quelda_test::DamageKind k : kinds) {
      for (uint32_t seed = first_seed; seed <= seeds; ++seed) {
        quelda_test::CaseResult r = quelda_test::RunCase(o, k, seed, dir, !keep.empty());
        if (!r.damage.applicable) {
          std::printf("%s\t%s\t%u\tn/a\t0\t0\t0\t0\t0\t0\t0\t\t\t0\t0\t0\n", files[i].c_str(),
                      r.kind.c_str(), seed);
        } else {
          std::string failures;
          for (const std::string& f : r.failures) failures += (failures.empty() ? "" : " || ") + f;
          const auto& c = r.counts;
          std::printf(
              "%s\t%s\t%u\t%s\t%llu\t%llu\t%llu\t%llu\t%llu\t%zu\t%.2f\t%s\t%s\t%zu\t%llu\t%llu\n",
              files[i].c_str(), r.kind.c_str(), seed, r.outcome.c_str(),
              (unsigned long long)c.undamaged, (unsigned long long)c.kept,
              (unsigned long long)c.damaged, (unsigned long long)c.identical,
              (unsigned long long)c.changed, r.repaired, r.seconds, Clean(r.damage.what).c_str(),
              Clean(failures).c_str(), r.renamed, (unsigned long long)c.user_rows,
              (unsigned long long)c.user_same);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
