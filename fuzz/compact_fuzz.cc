// Fuzz target: compact any bytes as a database, bringing back deleted rows
// too when the input's length is odd. Whatever the bytes, the engine
// returns a status; when it says the compaction succeeded, the copy it
// wrote must pass the consistency check clean (abort otherwise, so the
// fuzzer keeps the input). Compaction writes through the real environment,
// so each input is a file in a private temporary folder, removed with the
// copy before the next input.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/env/env.h"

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
  jet::Env* env = jet::Env::Default();
  jet::CompactStats stats;
  // Inputs of odd length also bring back deleted rows.
  jet::CompactOptions options;
  options.undelete = size % 2 == 1;
  jet::Status s = jet::CompactDatabase(env, in, out, options, &stats);
  if (s.ok()) {
    std::unique_ptr<jet::Database> db;
    jet::Status opened = jet::Database::Open(env, out, {}, &db);
    if (!opened.ok()) {
      std::fprintf(stderr, "compacted copy does not open: %s\n", opened.ToString().c_str());
      std::abort();
    }
    jet::CheckReport report;
    jet::Status checked = jet::CheckDatabase(*db, {}, &report);
    if (!checked.ok() || !report.clean()) {
      std::fprintf(stderr, "compacted copy is not clean: %s\n", checked.ToString().c_str());
      for (const jet::CheckItem& item : report.problems)
        std::fprintf(stderr, "  %s\n", jet::FormatCheckItem(item).c_str());
      std::abort();
    }
  } else {
    // A failed compaction leaves nothing at the destination.
    if (::access(out.c_str(), F_OK) == 0) {
      std::fprintf(stderr, "failed compaction (%s) left a file\n", s.ToString().c_str());
      std::abort();
    }
  }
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
