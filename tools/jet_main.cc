// jet: the command-line front end of the engine. The registry of commands,
// the one parser of their command lines, and the help texts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jet/env/env.h"
#include "tools/commands.h"

#ifndef QUELDA_VERSION
#error "QUELDA_VERSION (the project's version) must be defined by the build"
#endif

namespace jet_tool {
namespace {

const Option kQuietOption = {"--quiet", 'q', nullptr,
                             "print nothing but errors (JSON asked for is still printed)"};
const Option kHelpOption = {"--help", 'h', nullptr, "this text"};

// A function-local static is built on first use. Commands register from static initializers in
// several source files, whose relative order is unspecified, so a plain global might not exist yet
// when the first one registers.
std::vector<Command>& Registry() {
  static std::vector<Command> r;
  return r;
}

// Sorts a copy, since registration order depends on how the program was linked. The sort is not
// stable, so two commands should not share an order value.
std::vector<Command> SortedCommands() {
  std::vector<Command> cmds = Registry();
  std::sort(cmds.begin(), cmds.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  return cmds;
}

// Both the parser and the help text take their options from here, so what is accepted and what is
// listed cannot drift apart.
std::vector<Option> OptionsOf(const Command& c) {
  std::vector<Option> all = c.options;
  all.push_back(kQuietOption);
  all.push_back(kHelpOption);
  return all;
}

// Text longer than width is kept whole, and one space always follows, so columns never touch.
std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s + " ";
}

std::string Usage() {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Command& c : SortedCommands())
    lines.emplace_back(std::string("jet ") + c.name + " " + c.operands, c.summary);
  lines.emplace_back("jet COMMAND --help", "the command's options");
  lines.emplace_back("jet --help", "this text");
  lines.emplace_back("jet --version", "jet's version");
  // The widest left column has to be known before any line is laid out, hence the separate pass.
  size_t width = 0;
  for (const auto& l : lines) width = std::max(width, l.first.size());
  std::string u =
      "usage: jet COMMAND [OPTIONS] ARGS...\n\nCompacts, checks, repairs and converts Microsoft "
      "Access databases: Jet 3 and Jet 4\n(.mdb, Access 97 to 2003) and ACE 12 to 17 (.accdb, "
      "Access 2007 to 365), encrypted ones too.\n\n";
  for (const auto& [left, right] : lines) u += "  " + Padded(left, width) + " " + right + "\n";
  u += "\nEvery command takes -q, --quiet (print nothing but errors). Passwords come from\n"
       "files, never from the command line: --password-file FILE gives a database's password\n"
       "(asked for on a terminal when needed); compact also takes --new-password-file FILE,\n"
       "--remove-password, --encode and --decode. See jet(1).\n";
  u += "\nConvert an Access 97 database to the Access 2000 format, which current Access opens:\n"
       "    jet compact --format jet4 old97.mdb new.mdb\n";
  return u;
}

std::string CommandUsageLine(const Command& c) {
  return std::string("usage: jet ") + c.name + " [OPTIONS] " + c.operands + "\n";
}

std::string CommandHelp(const Command& c) {
  std::string h = CommandUsageLine(c) + "\n" + c.summary + "\n\nOptions:\n";
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Option& o : OptionsOf(c)) {
    // Four blanks stand in for a missing short name, so "--json" lines up under the long name in
    // "-q, --quiet".
    std::string left = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
    left += o.name;
    if (o.value) left += std::string(" ") + o.value;
    lines.emplace_back(left, o.description);
  }
  size_t width = 0;
  for (const auto& l : lines) width = std::max(width, l.first.size());
  for (const auto& [left, right] : lines) h += "  " + Padded(left, width) + " " + right + "\n";
  return h;
}

// The result points into options, which must outlive it. The short form compares only the second
// character and relies on the caller having checked for the leading dash. Short options cannot be
// bundled: "-qh" has three characters and matches nothing.
const Option* FindOption(const std::vector<Option>& options, const std::string& arg) {
  for (const Option& o : options)
    if (arg == o.name || (o.short_name && arg.size() == 2 && arg[1] == o.short_name)) return &o;
  return nullptr;
}

std::string Operands(size_t n) {
  return std::to_string(n) + (n == 1 ? " operand" : " operands");
}

// Walks the arguments once, sorting them into operands and options, then calls the command with
// the result. Help and the operand count are dealt with only after the whole line has parsed, so
// an unknown option is an error even next to --help.
int Run(const Command& c, const std::vector<std::string>& args) {
  const std::vector<Option> options = OptionsOf(c);
  std::map<std::string, std::string> given;
  std::vector<std::string> operands;
  // UsageError needs only the command, so this empty invocation can report errors before the real
  // one exists.
  Invocation for_errors(c, {}, {});
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The size test makes a lone "-" an operand, and an empty argument too, before a[0] and a[1]
    // are looked at.
    if (options_end || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    std::string name = a, value;
    bool inline_value = false;
    // Only long options take "=", and the first one splits: "--limit=5" gives "--limit" and "5",
    // while "-q=1" stays whole and is rejected as unknown.
    if (a[1] == '-' && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      inline_value = true;
    }
    const Option* o = FindOption(options, name);
    if (!o) return for_errors.UsageError("unknown option '" + name + "'");
    if (o->value && !inline_value) {
      if (i + 1 >= args.size())
        return for_errors.UsageError(std::string(o->name) + " needs a value (" + o->value + ")");
      // The next argument is taken whatever it looks like, even with a leading dash, and the extra
      // step of i keeps it from being parsed again.
      value = args[++i];
    } else if (!o->value && inline_value) {
      return for_errors.UsageError(std::string(o->name) + " takes no value");
    }
    // Stored under the long name, so "-q" is found by Has("--quiet"), and a repeated option
    // overwrites its earlier value.
    given[o->name] = value;
  }
  // Tested before the operand count so that "jet check --help" works without a FILE.
  if (given.count(kHelpOption.name)) {
    std::fputs(CommandHelp(c).c_str(), stdout);
    return 0;
  }
  if (operands.size() < c.min_operands || operands.size() > c.max_operands)
    return for_errors.UsageError(std::string(c.operands) + " expected, " +
                                 Operands(operands.size()) + " given");
  return c.run(Invocation(c, std::move(operands), std::move(given)));
}

// The pointer leads into the registry's vector, so it stays valid only while no further command is
// registered. Registration happens before main.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Registry())
    if (name == c.name) return &c;
  return nullptr;
}

int GeneralUsageError(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "jet: %s\n\n", why.c_str());
  std::fputs(Usage().c_str(), stderr);
  return 2;
}

}  // namespace

// The return value exists only so that JET_COMMAND can initialize a static with this call, which
// makes it run at startup.
bool RegisterCommand(const Command& c) {
  Registry().push_back(c);
  return true;
}

void PrintError(const jet::Status& s, const std::string& file) {
  std::fprintf(stderr, "jet: %s%serror %d: %s\n", file.c_str(), file.empty() ? "" : ": ", s.code(),
               s.message().c_str());
}

bool ParseCount(const std::string& text, unsigned long long* out) {
  // Eighteen digits stay below 10^18, well within 64 bits, so the loop cannot overflow. Leading
  // zeros count towards the length. On failure *out is left unchanged.
  if (text.empty() || text.size() > 18) return false;
  unsigned long long v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  *out = v;
  return true;
}

int ThreadsFromEnvironment(unsigned* threads) {
  const char* v = std::getenv("JET_THREADS");
  // An empty variable counts as unset, so the caller's default stands.
  if (!v || !*v) return 0;
  unsigned long long n = 0;
  if (!ParseCount(v, &n) || n > 1024) {
    std::fprintf(stderr, "jet: JET_THREADS must be a count from 0 to 1024, not '%s'\n", v);
    return 2;
  }
  *threads = static_cast<unsigned>(n);
  return 0;
}

void PrintRemovedTemps(const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    std::fprintf(stderr, "jet: note: removed %s, a temporary file left by an interrupted run\n",
                 p.c_str());
}

namespace {

// JET_TEMP_FILES=named: new files are written under hidden temporary names
// even where the file system offers unnamed ones.
int TempFilesFromEnvironment() {
  const char* v = std::getenv("JET_TEMP_FILES");
  if (!v || !*v) return 0;
  const std::string value = v;
  if (value != "named" && value != "unnamed") {
    std::fprintf(stderr, "jet: JET_TEMP_FILES must be 'named' or 'unnamed', not '%s'\n", v);
    return 2;
  }
  jet::AllowUnnamedTempFiles(value == "unnamed");
  return 0;
}

}  // namespace

std::string Invocation::Value(const std::string& option) const {
  auto it = given_.find(option);
  return it == given_.end() ? std::string() : it->second;
}

int Invocation::UsageError(const std::string& why) const {
  // The usage line brings its own newline, so the reason starts on a line of its own.
  std::fprintf(stderr, "%sjet %s: %s (jet %s --help lists the options)\n",
               CommandUsageLine(command_).c_str(), command_.name, why.c_str(), command_.name);
  return 2;
}

}  // namespace jet_tool

int main(int argc, char** argv) {
  using namespace jet_tool;
  if (argc < 2) return GeneralUsageError("");
  const std::string first = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help and version are answered before the environment is read, so a bad JET_TEMP_FILES does not
  // block them. The word "help" is taken here, so a command registered under that name could not
  // be reached.
  if (first == "--help" || first == "-h" || first == "help") {
    if (first == "help" && !args.empty()) {
      const Command* c = FindCommand(args[0]);
      if (!c) return GeneralUsageError("unknown command '" + args[0] + "'");
      // Goes through the ordinary parser, so "jet help check" prints the same text as "jet check
      // --help".
      return Run(*c, {"--help"});
    }
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("jet (Quelda) %s\n", QUELDA_VERSION);
    return 0;
  }
  // Set once, before the command runs, so that it applies to the files the command writes.
  if (int rc = TempFilesFromEnvironment()) return rc;
  if (const Command* c = FindCommand(first)) return Run(*c, args);
  // The command must come first: "jet -q compact" ends here with "-q" called an unknown option.
  return GeneralUsageError(first[0] == '-' ? "unknown option '" + first + "'"
                                           : "unknown command '" + first + "'");
}
