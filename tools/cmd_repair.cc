// jet repair NAME: the window's repair routine for scripts and servers.
// NAME is relative to the current directory (or absolute); the routine's
// messages go to stderr, followed by the outcome the window would show
// (left out with --quiet). Exit status 0 when the repair succeeded, 1 when
// not.
#include <cstdio>

#include "platform/console.h"
#include "repair/db_util.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

int RunRepair(const Invocation& inv) {
  std::unique_ptr<repair::Services> services = platform::MakeConsoleServices();
  bool ok = repair::DbUtil(*services, inv.operands()[0]);
  if (!inv.quiet())
    std::fputs(ok ? "Ripristino effettuato!\n" : "Ripristino NON effettuato!\n", stderr);
  return ok ? 0 : 1;
}

}  // namespace
JET_COMMAND({"repair",
             "NAME",
             1,
             1,
             "compact and repair NAME in place, keeping bck_NAME",
             20,
             {},
             RunRepair});
}  // namespace jet_tool
