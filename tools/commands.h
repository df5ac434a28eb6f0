// The subcommands of `jet`. Each lives in its own cmd_*.cc file and
// registers itself with JET_COMMAND.
#pragma once

#include <string>
#include <vector>

#include "jet/util/status.h"

namespace jet_tool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // one or more lines for `jet --help`
  int order;          // position in `jet --help`
  int (*run)(const Args& args);
};

bool RegisterCommand(const Command& c);
// "jet: error 3024: ..." on stderr.
void PrintError(const jet::Status& s);
// Prints the usage text to stderr and returns 2.
int UsageError();

}  // namespace jet_tool

#define JET_COMMAND(name, usage, order, fn) \
  static const bool registered_##fn = ::jet_tool::RegisterCommand({name, usage, order, fn})
