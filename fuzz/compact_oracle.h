// What both compaction targets hold the engine to, whatever the bytes:
// compaction returns a status; when it says it succeeded, the copy opens
// and passes the consistency check clean; when it failed, nothing is left
// at the destination. A breach prints what it saw and aborts, so libFuzzer
// keeps the input. Listing the folder afterwards (no temporary file may
// remain) is each target's own part.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "jet/env/env.h"

namespace quelda_fuzz {

inline void CompactAndJudge(jet::Env* env, const std::string& in, const std::string& out) {
  jet::Status s = jet::CompactDatabase(env, in, out);
  jet::FileInfo info;
  if (!env->Stat(out, &info).ok()) std::abort();
  if (!s.ok()) {
    if (info.exists) {
      std::fprintf(stderr, "failed compaction (%s) left a file\n", s.ToString().c_str());
      std::abort();
    }
    return;
  }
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
}

}  // namespace quelda_fuzz
