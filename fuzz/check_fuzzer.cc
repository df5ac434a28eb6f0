// Fuzz target: open any bytes as a database and check it. Whatever the
// bytes, the engine must return a status or a report: no crash, no hang,
// no allocation beyond what the input's size justifies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jet/check/check.h"
#include "jet/env/mem_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jet::MemEnv env(size);  // nothing is written: room for the input alone
  if (!env.PutFile("/input.mdb", data, size).ok()) std::abort();
  jet::CheckReport report;
  if (!jet::CheckFile(&env, "/input.mdb", {}, &report).ok()) return 0;
  for (const jet::CheckItem& item : report.problems) (void)jet::FormatCheckItem(item);
  (void)jet::CheckSummary(report);
  return 0;
}
