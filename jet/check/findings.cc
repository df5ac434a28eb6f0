/*
 * Passes held findings on to another report and puts findings into words. Replay sends each kept
 * item back through Problem and Note, so the receiver's own limits decide what it keeps, then adds
 * the tallies.
 */
#include "jet/check/findings.h"

namespace jet {

namespace check {

void Findings::Replay(CheckReport& held) {
  for (CheckItem& p : held.problems)
    Problem(p.kind, p.table, p.index, p.page, std::move(p.text));
  for (CheckItem& n : held.notes) Note(n.kind, n.table, n.index, n.page, std::move(n.text));
  // Items counted but not kept: a count of 130 with 100 items kept adds 30 here, the loop having
  // counted the 100. The loop moves only texts out, so size() still holds.
  rep_->problem_count += held.problem_count - held.problems.size();
  rep_->note_count += held.note_count - held.notes.size();
  rep_->tables += held.tables;
  rep_->indexes += held.indexes;
  rep_->rows += held.rows;
  rep_->long_values += held.long_values;
  rep_->index_entries += held.index_entries;
  held = CheckReport();
}

std::string PageRuns(const std::vector<uint32_t>& pages, size_t limit) {
  std::string s;
  size_t runs = 0, i = 0;
  while (i < pages.size()) {
    // i starts a run and j ends it: {4, 5, 6, 9} gives 4-6, then 9.
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (runs == limit) {
      s += ", ...";
      break;
    }
    if (runs) s += ", ";
    s += Num(pages[i]);
    if (j > i) s += "-" + Num(pages[j]);
    ++runs;
    i = j + 1;
  }
  return (pages.size() == 1 ? "page " : "pages ") + s;
}

}  // namespace check

using check::Num;
using check::Plural;

std::string FormatCheckItem(const CheckItem& item) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (!item.table.empty()) add("table " + item.table);
  if (!item.index.empty()) add("index " + item.index);
  if (item.page != kNoPage) add("page " + Num(item.page));
  // An item with no table, index or page is its text alone, without a colon.
  return s.empty() ? item.text : s + ": " + item.text;
}

// Notes alone do not withhold the "ok".
std::string CheckSummary(const CheckReport& r) {
  std::string s = r.clean() ? "ok: " : "";
  s += Plural(r.problem_count, "problem", "problems") + ", " +
       Plural(r.note_count, "note", "notes") + " (" + Plural(r.pages, "page", "pages") + ", " +
       Plural(r.tables, "table", "tables") + ", " + Plural(r.rows, "row", "rows") + ", " +
       Plural(r.long_values, "long value", "long values") + ", " +
       Plural(r.indexes, "index", "indexes") + " with " +
       Plural(r.index_entries, "entry", "entries") + ")";
  return s;
}

}  // namespace jet
