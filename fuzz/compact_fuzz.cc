// Fuzz target: compact any bytes as a database, in memory (jet::MemEnv),
// bringing back deleted rows too when the input's length is odd:
// what is required of the engine is in compact_oracle.h, and afterwards
// the store must hold the input and, on success, the copy, nothing else.
// compact_disk_fuzz runs the same over the real file system.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/compact_oracle.h"
#include "jet/env/mem_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Room for the input, its copy and what repair adds, never more: a copy
  // that would not fit fails as on a full disk.
  jet::MemEnv env(64 * (uint64_t{size} + 65536));
  env.AddFolder("/w");
  if (!env.PutFile("/w/in.mdb", data, size).ok()) std::abort();
  quelda_fuzz::CompactAndJudge(&env, "/w/in.mdb", "/w/out.mdb", size % 2 == 1);
  for (const std::string& f : env.Files()) {
    if (f == "/w/in.mdb" || f == "/w/out.mdb") continue;
    std::fprintf(stderr, "compaction left %s behind\n", f.c_str());
    std::abort();
  }
  return 0;
}
