// jet: the command-line front end of the engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/info.h"

namespace {

const char kUsage[] =
    "usage: jet COMMAND [ARGS]\n"
    "\n"
    "  jet info [--json] FILE     summarise a database: format, pages, tables, indexes\n"
    "  jet --help                 this text\n";

void PrintError(const jet::Status& s) { std::fprintf(stderr, "jet: error %d: %s\n", s.code(), s.message().c_str()); }

int CmdInfo(const std::vector<std::string>& args) {
  bool json = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--json") json = true;
    else if (file.empty()) file = a;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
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

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "info") return CmdInfo(args);
  std::fprintf(stderr, "jet: unknown command '%s'\n\n%s", cmd.c_str(), kUsage);
  return 2;
}
