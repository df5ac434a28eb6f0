// jet info [--json] FILE
#include <cstdio>

#include "jet/db/database.h"
#include "jet/info/info.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

int RunInfo(const Args& args) {
  bool json = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else if (file.empty())
      file = a;
    else
      return UsageError();
  }
  if (file.empty()) return UsageError();
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(jet::Env::Default(), file, {}, &db);
  jet::DbInfo info;
  if (s.ok()) s = jet::GetInfo(*db, &info);
  if (!s.ok()) {
    PrintError(s);
    return 2;
  }
  std::fputs(json ? jet::InfoJson(info).c_str() : jet::InfoText(info).c_str(), stdout);
  return 0;
}

}  // namespace
JET_COMMAND("info", "  jet info [--json] FILE        format, pages, tables, rows and indexes\n", 30,
            RunInfo);
}  // namespace jet_tool
