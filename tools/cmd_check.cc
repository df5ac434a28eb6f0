// jet check [--json] [--limit N] FILE...: the read-only consistency check of
// each file. Exit status: the worst over the files, 0 when every file is
// sound (notes allowed), 1 when problems were found in one, 2 when one
// could not be checked at all.
#include <algorithm>
#include <cstdio>

#include "jet/check/check.h"
#include "tools/commands.h"
#include "tools/password.h"
#include "tools/report_json.h"

namespace jet_tool {
namespace {

// The text report; with several files each line begins "FILE: ".
void PrintText(const std::string& prefix, const jet::CheckReport& report) {
  for (const jet::CheckItem& p : report.problems)
    std::printf("%s%s\n", prefix.c_str(), jet::FormatCheckItem(p).c_str());
  if (report.problem_count > report.problems.size())
    std::printf("%s... and %llu more problems\n", prefix.c_str(),
                static_cast<unsigned long long>(report.problem_count - report.problems.size()));
  for (const jet::CheckItem& n : report.notes)
    std::printf("%snote: %s\n", prefix.c_str(), jet::FormatCheckItem(n).c_str());
  if (report.note_count > report.notes.size())
    std::printf("%snote: ... and %llu more notes\n", prefix.c_str(),
                static_cast<unsigned long long>(report.note_count - report.notes.size()));
  std::printf("%s%s\n", prefix.c_str(), jet::CheckSummary(report).c_str());
}

int RunCheck(const Invocation& inv) {
  const bool json = inv.Has("--json");
  jet::CheckOptions options;
  // JSON carries every finding; text keeps the first hundred of each kind.
  if (json) options.max_problems = options.max_notes = kAnyNumber;
  if (inv.Has("--limit")) {
    unsigned long long n;
    if (!ParseCount(inv.Value("--limit"), &n) || n == 0)
      return inv.UsageError("--limit takes a count of 1 or more");
    options.max_problems = options.max_notes = static_cast<size_t>(n);
  }
  if (int rc = ThreadsFromEnvironment(&options.threads)) return rc;
  const bool many = inv.operands().size() > 1;
  int worst = 0;
  jet::SecretBytes given;
  if (int rc = ReadPasswordOptions(inv, &given)) return rc;
  for (const std::string& file : inv.operands()) {
    jet::CheckReport report;
    // A password asked for on the terminal is the one file's it was asked
    // for.
    options.password = given;
    jet::Status s = WithPassword(file, &options.password, [&] {
      return jet::CheckFile(jet::Env::Default(), file, options, &report);
    });
    worst = std::max(worst, !s.ok() ? 2 : report.clean() ? 0 : 1);
    if (!s.ok()) PrintError(s, many ? file : "");
    if (json)
      std::printf("%s\n", jet::JsonLine(CheckJson(file, s, report)).c_str());
    else if (s.ok() && !inv.quiet())
      PrintText(many ? file + ": " : "", report);
    std::fflush(stdout);  // a watcher reads each file's verdict as it comes
  }
  return worst;
}

}  // namespace
JET_COMMAND({"check",
             "FILE...",
             1,
             kAnyNumber,
             "check each FILE (read-only); exit 1 when damaged, 2 unreadable",
             40,
             WithPasswordOptions(
                 {kJsonOption,
                  {"--limit", 0, "N",
                   "list at most N problems and N notes (default: 100 in text, all in JSON)"}}),
             RunCheck});
}  // namespace jet_tool
