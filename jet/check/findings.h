// What the check reports: problems and notes, kept up to the limits the
// options set and counted beyond them, and the wording they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/check.h"

namespace jet::check {

constexpr uint32_t kMaxRowsPerPage = 256;  // a row pointer's row is one byte

inline std::string Num(uint64_t n) {
  return std::to_string(n);
}
inline std::string RowAt(RowPointer rp) {
  return "row " + Num(rp.row) + " of page " + Num(rp.page);
}
inline std::string Plural(uint64_t n, const char* one, const char* many) {
  return Num(n) + " " + (n == 1 ? one : many);
}
// "pages 4-9, 12, 40-41" for an ascending list, at most `limit` runs.
std::string PageRuns(const std::vector<uint32_t>& pages, size_t limit = 8);

class Findings {
 public:
  Findings(const CheckOptions& options, CheckReport* report) : opt_(options), rep_(report) {}

  void Problem(CheckKind kind, const std::string& table, const std::string& index, uint32_t page,
               std::string text) {
    ++rep_->problem_count;
    if (held_ || rep_->problems.size() < opt_.max_problems)
      rep_->problems.push_back({kind, table, index, page, std::move(text)});
  }
  void Note(CheckKind kind, const std::string& table, const std::string& index, uint32_t page,
            std::string text) {
    ++rep_->note_count;
    if (held_ || rep_->notes.size() < opt_.max_notes)
      rep_->notes.push_back({kind, table, index, page, std::move(text)});
  }
  const CheckOptions& options() const { return opt_; }
  // The report's tallies of what was walked.
  CheckReport& report() { return *rep_; }

  // Until Release: findings and tallies go whole into *held instead, so
  // that work done beside other work can be told in the order a single
  // thread would have told it.
  void Hold(CheckReport* held) {
    saved_ = rep_;
    rep_ = held;
    held_ = true;
  }
  void Release() {
    rep_ = saved_;
    held_ = false;
  }
  // What a held report recorded, told as if found now. The report may be
  // one that kept items only up to the limits (of a Findings of its own
  // with these options): the items beyond them are counted.
  void Replay(CheckReport& held);

 private:
  const CheckOptions& opt_;
  CheckReport* rep_;
  CheckReport* saved_ = nullptr;
  bool held_ = false;
};

}  // namespace jet::check
