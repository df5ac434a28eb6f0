// jet repair NAME: the window's repair routine for scripts and servers.
// NAME is relative to the current directory (or absolute); the routine's
// messages go to stderr, followed by the outcome the window would show.
// Exit status 0 when the repair succeeded, 1 when not.
#include <cstdio>

#include "platform/console.h"
#include "repair/db_util.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

int RunRepair(const Args& args) {
  if (args.size() != 1) return UsageError();
  std::unique_ptr<repair::Services> services = platform::MakeConsoleServices();
  bool ok = repair::DbUtil(*services, args[0]);
  std::fputs(ok ? "Ripristino effettuato!\n" : "Ripristino NON effettuato!\n", stderr);
  return ok ? 0 : 1;
}

}  // namespace
JET_COMMAND("repair",
            "  jet repair NAME               compact and repair NAME in place, keeping bck_NAME\n",
            20, RunRepair);
}  // namespace jet_tool
