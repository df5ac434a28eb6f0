// jet create DESCRIPTION OUT: a new Jet 4 or ACE database as the JSON description
// (docs/create-format.md; "-" reads stdin) says. Exit status 0 or 1.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "jet/create/create.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

// Reads the whole description into memory, parses it, then writes the database. Nothing is created
// unless the parse succeeded.
int RunCreate(const Invocation& inv) {
  const std::vector<std::string>& args = inv.operands();
  std::string text;
  if (args[0] == "-") {
    std::ostringstream ss;
    ss << std::cin.rdbuf();
    text = ss.str();
  } else {
    // Binary mode hands the parser the file's bytes without line-end translation.
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
      PrintError(jet::Status::FromErrno(errno, "cannot read '" + args[0] + "'"));
      return 1;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  jet::Description d;
  jet::Status s = jet::ParseDescription(text, &d);
  jet::CreateStats stats;
  // s carries the first failure: a parse error skips the creation and is the one reported below.
  if (s.ok()) s = jet::CreateDatabase(jet::Env::Default(), d, args[1], &stats);
  // Comes before the error check so that files removed by a creation that then failed are still
  // reported. After a parse error stats is untouched and nothing prints.
  if (!inv.quiet()) PrintRemovedTemps(stats.removed_temps);
  if (!s.ok()) {
    PrintError(s);
    return 1;
  }
  if (!inv.quiet()) {
    std::printf("created %s: %u pages (%u free), %llu rows (%llu deleted), %llu long values",
                args[1].c_str(), stats.pages, stats.free_pages,
                static_cast<unsigned long long>(stats.rows),
                static_cast<unsigned long long>(stats.deleted_rows),
                static_cast<unsigned long long>(stats.long_values));
    // Continues the line begun above, which is why the newline is printed separately at the end.
    if (stats.inexact_keys)
      std::printf(", %llu index keys with characters of unknown sort order",
                  static_cast<unsigned long long>(stats.inexact_keys));
    std::printf("\n");
  }
  return 0;
}

}  // namespace
// The empty option list leaves this command with just --quiet and --help, which the parser adds
// itself.
JET_COMMAND({"create",
             "DESCRIPTION OUT",
             2,
             2,
             "write a new database as DESCRIPTION (JSON, - = stdin) says",
             50,
             {},
             RunCreate});
}  // namespace jet_tool
