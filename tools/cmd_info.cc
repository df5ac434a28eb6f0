// jet info [--json] FILE: what the file holds (format, pages, tables, rows
// and indexes). Exit status 0, or 2 when it cannot be read.
#include <cstdio>

#include "jet/db/database.h"
#include "jet/info/info.h"
#include "tools/commands.h"
#include "tools/password.h"

namespace jet_tool {
namespace {

int RunInfo(const Invocation& inv) {
  const std::string& file = inv.operands()[0];
  jet::OpenOptions options;
  if (int rc = ReadPasswordOptions(inv, &options.password)) return rc;
  std::unique_ptr<jet::Database> db;
  jet::Status s = WithPassword(file, &options.password, [&] {
    return jet::Database::Open(jet::Env::Default(), file, options, &db);
  });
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
    {"info", "FILE", 1, 1, "format, pages, tables, rows and indexes", 30, WithPasswordOptions({kJsonOption}), RunInfo});
}  // namespace jet_tool
