// jet check [--limit N] FILE: the read-only consistency check. Exit status
// 0 when the file is sound (notes allowed), 1 when problems were found, 2
// when it cannot be opened at all.
#include <cstdio>
#include <cstdlib>

#include "jet/check/check.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

int RunCheck(const Args& args) {
  std::string file;
  jet::CheckOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--limit" && i + 1 < args.size()) {
      char* end = nullptr;
      unsigned long long v = std::strtoull(args[++i].c_str(), &end, 10);
      if (!end || *end || v == 0) return UsageError();
      options.max_problems = options.max_notes = static_cast<size_t>(v);
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return UsageError();
    }
  }
  if (file.empty()) return UsageError();
  jet::CheckReport report;
  jet::Status s = jet::CheckFile(jet::Env::Default(), file, options, &report);
  if (!s.ok()) {
    PrintError(s);
    return 2;
  }
  for (const jet::CheckItem& p : report.problems)
    std::printf("%s\n", jet::FormatCheckItem(p).c_str());
  if (report.problem_count > report.problems.size())
    std::printf("... and %llu more problems\n",
                static_cast<unsigned long long>(report.problem_count - report.problems.size()));
  for (const jet::CheckItem& n : report.notes)
    std::printf("note: %s\n", jet::FormatCheckItem(n).c_str());
  if (report.note_count > report.notes.size())
    std::printf("note: ... and %llu more notes\n",
                static_cast<unsigned long long>(report.note_count - report.notes.size()));
  std::printf("%s\n", jet::CheckSummary(report).c_str());
  return report.clean() ? 0 : 1;
}

}  // namespace
JET_COMMAND("check",
            "  jet check [--limit N] FILE    consistency check (read-only); exit 1 on problems\n",
            40, RunCheck);
}  // namespace jet_tool
