// jet repair NAME: the window's repair routine for scripts and servers.
// NAME is relative to the current directory (or absolute); the routine's
// messages go to stderr, followed by the outcome the window would show
// (left out with --quiet). Exit status 0 when the repair succeeded, 1 when
// not.
#include <cstdio>

#include "jet/db/database.h"
#include "platform/console.h"
#include "repair/db_util.h"
#include "tools/commands.h"
#include "tools/password.h"

namespace jet_tool {
namespace {

int RunRepair(const Invocation& inv) {
  const std::string& name = inv.operands()[0];
  platform::ConsoleOptions options;
  if (int rc = ReadPasswordOptions(inv, &options.password)) return rc;
  // An encrypted database's password is asked for (on a terminal) before
  // the routine starts; whatever else opening finds, the routine reports.
  WithPassword(name, &options.password, [&] {
    jet::OpenOptions oo;
    oo.password = options.password;
    std::unique_ptr<jet::Database> db;
    return jet::Database::Open(jet::Env::Default(), name, oo, &db);
  });
  options.quiet = inv.quiet();
  std::unique_ptr<repair::Services> services = platform::MakeConsoleServices(options);
  bool ok = repair::DbUtil(*services, name);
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
             WithPasswordOptions({}),
             RunRepair});
}  // namespace jet_tool
