// Fuzz target: compaction through the real file system, flushes and all,
// in a private temporary folder (compact_fuzz is the same over memory and
// many times faster; this one keeps the POSIX Env under the fuzzer). What
// is required of the engine is in compact_oracle.h; the folder must also
// hold nothing but the input once the copy is removed.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/compact_oracle.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/compact_fuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] { ::rmdir(WorkDir().c_str()); });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = WorkDir() + "/in.mdb", out = WorkDir() + "/out.mdb";
  const std::string ldb = WorkDir() + "/in.ldb";
  if (!WriteAll(in, data, size)) std::abort();
  quelda_fuzz::CompactAndJudge(jet::Env::Default(), in, out, size % 2 == 1);
  std::remove(out.c_str());
  std::remove(in.c_str());
  std::remove(ldb.c_str());
  // Compaction's temporary files are gone, whatever its outcome.
  if (DIR* d = ::opendir(WorkDir().c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::fprintf(stderr, "compaction left %s behind\n", name.c_str());
      std::abort();
    }
    ::closedir(d);
  }
  return 0;
}
