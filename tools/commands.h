// The subcommands of `jet`. Each lives in its own cmd_*.cc file and
// registers itself with JET_COMMAND, naming its operands and the options it
// takes; the command line is parsed in one place (jet_main.cc) against
// that list, so every command treats options alike:
//
//   --name VALUE or --name=VALUE, options before, after or among the
//   operands, "--" ends the options, "-" alone is an operand; an option
//   given twice keeps its last value; an unknown option, a value missing or
//   the wrong number of operands is a usage error (exit status 2).
//
// Every command also takes --quiet (-q) and --help (-h).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "jet/util/status.h"

namespace jet_tool {

struct Option {
  const char* name;         // "--limit"
  char short_name;          // 'q', or 0 for none
  const char* value;        // what its value is called ("N", "FILE"), nullptr for a flag
  const char* description;  // one line for `jet COMMAND --help`
};

// Options more than one command takes.
inline const Option kJsonOption = {"--json", 0, nullptr,
                                   "print the result as one line of JSON on stdout"};

constexpr size_t kAnyNumber = static_cast<size_t>(-1);

class Invocation;

struct Command {
  const char* name;
  const char* operands;  // "SRC DST", "FILE..."
  size_t min_operands, max_operands;
  const char* summary;          // one line for `jet --help`
  int order;                    // position in `jet --help`
  std::vector<Option> options;  // besides --quiet and --help
  int (*run)(const Invocation& inv);
};

// A command line, parsed against its command's options.
class Invocation {
 public:
  Invocation(const Command& command, std::vector<std::string> operands,
             std::map<std::string, std::string> given)
      : command_(command), operands_(std::move(operands)), given_(std::move(given)) {}

  const Command& command() const { return command_; }
  const std::vector<std::string>& operands() const { return operands_; }
  // Whether the option (by its long name, "--json") was given.
  bool Has(const std::string& option) const { return given_.count(option) != 0; }
  // The option's value, "" when it was not given.
  std::string Value(const std::string& option) const;
  bool quiet() const { return Has("--quiet"); }
  // Prints the command's usage and why it is wrong on stderr; returns 2.
  int UsageError(const std::string& why) const;

 private:
  const Command& command_;
  std::vector<std::string> operands_;
  std::map<std::string, std::string> given_;
};

bool RegisterCommand(const Command& c);
// "jet: error 3024: ..." on stderr; with a file, "jet: FILE: error 3024: ...".
void PrintError(const jet::Status& s, const std::string& file = "");
// One note on stderr for each temporary file of an interrupted run that a
// command removed.
void PrintRemovedTemps(const std::vector<std::string>& paths);
// Reads a decimal count (digits only, no sign); false when text is none.
bool ParseCount(const std::string& text, unsigned long long* out);
// The thread count JET_THREADS sets (unset or empty: *threads is left as
// it is; 0: one per core). Returns 0, or 2 after saying why when it is not
// a count up to 1024.
int ThreadsFromEnvironment(unsigned* threads);

}  // namespace jet_tool

#define JET_COMMAND(...) \
  static const bool registered_command = ::jet_tool::RegisterCommand(__VA_ARGS__)
