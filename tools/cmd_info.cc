// jet info [--json] FILE: what the file holds (format, pages, tables, rows
// and indexes). Exit status 0, or 2 when it cannot be read.
#include <cstdio>

#include "jet/db/database.h"
#include "jet/info/info.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

int RunInfo(const Invocation& inv) {
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), inv.operands()[0], {}, &db);
  jet::DbInfo info;
  if (s.ok()) s = jet::GetInfo(*db, &info);
  if (!s.ok()) {
    PrintError(s);
    return 2;
  }
  if (inv.Has("--json"))
    std::fputs(jet::InfoJson(info).c_str(), stdout);
  else if (!inv.quiet())
    std::fputs(jet::InfoText(info).c_str(), stdout);
  return 0;
}

}  // namespace
JET_COMMAND(
    {"info", "FILE", 1, 1, "format, pages, tables, rows and indexes", 30, {kJsonOption}, RunInfo});
}  // namespace jet_tool
