// jet: the command-line front end of the engine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"

namespace jet_tool {

static std::vector<Command>& Registry() {
  static std::vector<Command> r;
  return r;
}

bool RegisterCommand(const Command& c) {
  Registry().push_back(c);
  return true;
}

void PrintError(const jet::Status& s) {
  std::fprintf(stderr, "jet: error %d: %s\n", s.code(), s.message().c_str());
}

static std::string Usage() {
  std::vector<Command> cmds = Registry();
  std::sort(cmds.begin(), cmds.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  std::string u =
      "usage: jet COMMAND [ARGS]\n\nCompacts, checks and repairs Microsoft Access (Jet 3 / Jet 4) "
      "databases.\n\n";
  for (const Command& c : cmds) u += c.usage;
  u += "  jet --help                    this text\n";
  return u;
}

int UsageError() {
  std::fputs(Usage().c_str(), stderr);
  return 2;
}

}  // namespace jet_tool

int main(int argc, char** argv) {
  using namespace jet_tool;
  if (argc < 2) return UsageError();
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : Registry())
    if (cmd == c.name) return c.run(args);
  std::fprintf(stderr, "jet: unknown command '%s'\n\n", cmd.c_str());
  return UsageError();
}
