// What compaction is held to, whatever the bytes, by both compaction fuzz
// targets and by the test that replays the inputs they found: compaction
// returns a status; when it says it succeeded, the copy opens and passes
// the consistency check clean; when it failed, nothing is left at the
// destination. Listing the folder afterwards (no temporary file may
// remain) is each caller's own part.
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

// "" when compaction of in to out (bringing back deleted rows too, with
// undelete) kept its promises, else what it broke.
inline std::string JudgeCompaction(jet::Env* env, const std::string& in, const std::string& out,
                                   bool undelete = false) {
  jet::CompactOptions options;
  options.undelete = undelete;
  jet::Status s = jet::CompactDatabase(env, in, out, options);
  jet::FileInfo info;
  jet::Status stat = env->Stat(out, &info);
  if (!stat.ok()) return "cannot examine the destination: " + stat.ToString();
  if (!s.ok())
    return info.exists ? "failed compaction (" + s.ToString() + ") left a file" : std::string();
  std::unique_ptr<jet::Database> db;
  jet::Status opened = jet::Database::Open(env, out, {}, &db);
  if (!opened.ok()) return "compacted copy does not open: " + opened.ToString();
  jet::CheckReport report;
  jet::Status checked = jet::CheckDatabase(*db, {}, &report);
  if (checked.ok() && report.clean()) return std::string();
  std::string why = "compacted copy is not clean: " + checked.ToString();
  for (const jet::CheckItem& item : report.problems) why += "\n  " + jet::FormatCheckItem(item);
  return why;
}

// The same, printing the breach and aborting, so that libFuzzer keeps the
// input.
inline void CompactAndJudge(jet::Env* env, const std::string& in, const std::string& out,
                            bool undelete = false) {
  std::string why = JudgeCompaction(env, in, out, undelete);
  if (why.empty()) return;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

}  // namespace quelda_fuzz
