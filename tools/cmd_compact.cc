// jet compact SRC DST
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "jet/compact/compact.h"
#include "tools/commands.h"

namespace jet_tool {
namespace {

// A progress bar on stderr, shown only on a terminal and only once the
// work has taken more than a moment.
class ProgressBar {
 public:
  ProgressBar() : tty_(isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}
  void Update(uint64_t done, uint64_t total) {
    if (!tty_ || total == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
    last_ = now;
    shown_ = true;
    int pct = static_cast<int>(done * 100 / total);
    int filled = pct * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                 40 - filled, "                                        ", pct);
    std::fflush(stderr);
  }
  void Done() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  bool tty_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

int RunCompact(const Args& args) {
  if (args.size() != 2) return UsageError();
  ProgressBar bar;
  jet::CompactOptions options;
  options.progress = [&](uint64_t done, uint64_t total) { bar.Update(done, total); };
  jet::CompactStats stats;
  jet::Status s = jet::CompactDatabase(jet::Env::Default(), args[0], args[1], options, &stats);
  bar.Done();
  for (const jet::SalvageNote& n : stats.salvage)
    std::fprintf(stderr, "jet: repaired: %s%s%s\n", n.table.empty() ? "" : n.table.c_str(),
                 n.table.empty() ? "" : ": ", n.description.c_str());
  if (!s.ok()) {
    PrintError(s);
    return 1;
  }
  long long saved =
      static_cast<long long>(stats.bytes_before) - static_cast<long long>(stats.bytes_after);
  std::printf("compacted %s: %u pages -> %u pages, %lld bytes saved\n", args[0].c_str(),
              stats.pages_before, stats.pages_after, saved);
  return 0;
}

}  // namespace
JET_COMMAND("compact",
            "  jet compact SRC DST           write a compacted, repaired copy of SRC to DST\n", 10,
            RunCompact);
}  // namespace jet_tool
