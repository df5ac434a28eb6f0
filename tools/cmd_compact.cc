// jet compact [--json] [--format FORMAT] [--undelete] SRC DST: a compacted,
// repaired copy of SRC as DST, in SRC's format or converted to FORMAT. Exit
// status 0 when DST was written, 1 when not, 2 for an unknown format.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "jet/compact/compact.h"
#include "tools/commands.h"
#include "tools/password.h"
#include "tools/report_json.h"

namespace jet_tool {
namespace {

// A progress bar on stderr, shown only on a terminal and only once the
// work has taken more than a moment.
class ProgressBar {
 public:
  // The half second before anything is drawn counts from here, not from the first Update. The
  // terminal test is on stderr, where the bar goes, so redirecting stdout does not hide it.
  explicit ProgressBar(bool wanted)
      : tty_(wanted && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}
  // Redraws at most every 100 ms once 500 ms have passed, but an update with done equal to total
  // skips the 100 ms wait, so the bar can end on 100%. last_ is read only after shown_ is set, so
  // it needs no starting value. The early return on a total of 0 also keeps the percentage from
  // dividing by zero.
  void Update(uint64_t done, uint64_t total) {
    if (!tty_ || total == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
    last_ = now;
    shown_ = true;
    // Both divisions round down: 3 of 8 gives 300 / 8 = 37 percent, then 37 * 40 / 100 = 14 filled
    // cells and 26 blanks. This counts on done not exceeding total.
    int pct = static_cast<int>(done * 100 / total);
    int filled = pct * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                 40 - filled, "                                        ", pct);
    std::fflush(stderr);
  }
  // Erases the bar's row and does nothing when no bar was drawn, so stderr sent to a file gets no
  // escape codes.
  void Done() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool tty_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

int RunCompact(const Invocation& inv) {
  // Both operands exist here: the parser has already held the count to the two that the
  // registration below demands.
  const std::string& src = inv.operands()[0];
  const std::string& dst = inv.operands()[1];
  const bool json = inv.Has("--json");
  jet::CompactOptions options;
  if (inv.Has("--format") && !jet::ParseTargetFormat(inv.Value("--format"), &options.format))
    return inv.UsageError("unknown format '" + inv.Value("--format") +
                          "': give jet3, jet4, ace12, ace14 or ace16");
  options.undelete = inv.Has("--undelete");
  if (options.undelete && inv.Has("--format"))
    return inv.UsageError("--undelete and --format cannot be combined: bring the deleted rows back "
                          "first, then convert that copy");
  if (int rc = ReadPasswordOptions(inv, &options.password, &options.protection)) return rc;
  ProgressBar bar(!inv.quiet());
  // The callback holds bar by reference, so bar has to outlive the compaction.
  options.progress = [&](uint64_t done, uint64_t total) { bar.Update(done, total); };
  if (int rc = ThreadsFromEnvironment(&options.threads)) return rc;
  jet::CompactStats stats;
  // This may run twice, the second time after a password was asked for. Capturing options by
  // reference lets the second run see that password.
  jet::Status s = WithPassword(src, &options.password, [&] {
    return jet::CompactDatabase(jet::Env::Default(), src, dst, options, &stats);
  });
  // The bar has to go before anything else is printed, or the first message would land on its row.
  bar.Done();
  if (!inv.quiet()) PrintRemovedTemps(stats.removed_temps);
  // With --json these notes are left out here because the JSON document carries them. Repairs are
  // listed even when the compaction failed, the other notes only when it succeeded.
  if (!json && !inv.quiet()) {
    for (const jet::SalvageNote& n : stats.salvage)
      std::fprintf(stderr, "jet: repaired: %s%s%s\n", n.table.empty() ? "" : n.table.c_str(),
                   n.table.empty() ? "" : ": ", n.description.c_str());
    if (s.ok())
      for (const jet::SalvageNote& n : stats.notes)
        std::fprintf(stderr, "jet: note: %s\n", n.description.c_str());
  }
  if (!s.ok()) PrintError(s);
  if (json) {
    std::printf("%s\n", jet::JsonLine(CompactJson(src, dst, s, stats)).c_str());
  } else if (s.ok() && !inv.quiet()) {
    // The subtraction is done signed because a larger copy would wrap around in unsigned
    // arithmetic: 4096 before and 8192 after gives -4096, shown as "4096 bytes larger".
    long long saved =
        static_cast<long long>(stats.bytes_before) - static_cast<long long>(stats.bytes_after);
    // A copy can come out larger: converted to larger pages, or a tiny
    // database given its table of repairs.
    const std::string change = saved >= 0 ? std::to_string(saved) + " bytes saved"
                                          : std::to_string(-saved) + " bytes larger";
    if (!stats.converted())
      std::printf("compacted %s: %u pages -> %u pages, %s\n", src.c_str(), stats.pages_before,
                  stats.pages_after, change.c_str());
    else
      std::printf("converted %s from %s to %s: %u pages -> %u pages, %s\n", src.c_str(),
                  stats.format_before.c_str(), stats.format_after.c_str(), stats.pages_before,
                  stats.pages_after, change.c_str());
    for (const jet::UndeletedTable& u : stats.undeleted)
      std::printf("  %s: %llu deleted row%s of %s brought back\n", u.table.c_str(),
                  static_cast<unsigned long long>(u.rows), u.rows == 1 ? "" : "s",
                  u.source.c_str());
  }
  return s.ok() ? 0 : 1;
}

}  // namespace
JET_COMMAND({"compact",
             "SRC DST",
             2,
             2,
             "write a compacted, repaired copy of SRC to DST (--format: converted)",
             10,
             WithPasswordOptions({kJsonOption,
                                  {"--format", 0, "FORMAT",
                                   "write the copy as jet3, jet4, ace12, ace14 or ace16 (default: "
                                   "SRC's own format)"},
                                  {"--undelete", 0, nullptr,
                                   "bring back deleted rows still whole on their pages, into "
                                   "TABLE (deleted rows)"}},
                                 true),
             RunCompact});
}  // namespace jet_tool
