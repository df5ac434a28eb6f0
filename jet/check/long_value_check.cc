/*
 * Holds the long values that rows refer to against the LVAL rows that store them. Value runs for a
 * row's long-value field while the rows go by: it walks the chain and marks the rows it meets in
 * lv_rows_, so a second value reaching a marked row is reported. Pages then goes through a
 * column's long-value pages and counts the rows left unmarked, which means something only after
 * Value has seen the whole table.
 */
#include "jet/check/long_value_check.h"

#include <algorithm>
#include <vector>

#include "jet/format/long_value.h"

namespace jet::check {

void LongValueCheck::Value(const std::string& name, const Column& col, const UsageMap* lv_map,
                           RowPointer here, Bytes field) {
  ++findings_->report().long_values;
  std::string where = RowAt(here) + ", column " + col.name + ": ";
  LvHeader h;
  Status s = LvHeader::DecodeFrom(field, &h);
  if (!s.ok()) {
    findings_->Problem(CheckKind::kLongValue, name, "", here.page, where + s.message());
    return;
  }
  if (h.kind == kLvInline) return;
  if (lv_budget_spent_) return;
  // Tested before the walk, so that many values naming one start do not each read the same chain
  // again.
  if (lv_rows_.Contains(h.first)) {
    findings_->Problem(
        CheckKind::kLongValue, name, "", here.page,
        where + "its long value starts at " + RowAt(h.first) + ", which another value uses");
    return;
  }
  LvRead lv;
  lv.keep_bytes = false;  // the chain is what is checked here
  s = ReadLongValue(pager_, field, &lv);
  // A sound file visits each LVAL row once; rows shared between values
  // are reported, and the walk stops before it can grow quadratic.
  lv_rows_walked_ += lv.rows.size();
  // The value that passes the allowance is still checked below; later ones that are not inline
  // stop at the test of lv_budget_spent_ above, so this problem is told once.
  if (lv_rows_walked_ > 2 * uint64_t{kMaxRowsPerPage} * pager_.page_count() + 1024) {
    lv_budget_spent_ = true;
    findings_->Problem(CheckKind::kLongValue, name, "", here.page,
                       "long values share so many rows that the rest were not followed");
  }
  // After a failed read the last row listed is left out as the one at fault: 5 rows give 4 on
  // failure and 5 on success. The test for empty keeps 0 - 1 from wrapping around.
  size_t good = lv.rows.size() - (s.ok() || lv.rows.empty() ? 0 : 1);
  bool misplaced = false;
  for (size_t k = 0; k < good; ++k) {
    RowPointer rp = lv.rows[k];
    if (!lv_rows_.Insert(rp)) {
      findings_->Problem(
          CheckKind::kLongValue, name, "", here.page,
          where + "its long value runs into " + RowAt(rp) + ", which another value uses");
      return;
    }
    // Only the first page off the map is reported for a value, yet the loop goes on, because the
    // remaining rows must still be marked as used.
    if (!misplaced && (!lv_map || !lv_map->Contains(rp.page))) {
      misplaced = true;
      findings_->Problem(CheckKind::kLongValue, name, "", rp.page,
                         where + "its long value lies on page " + Num(rp.page) +
                             (lv_map ? ", which the column's long-value map does not list"
                                     : ", and the column has no long-value map"));
    }
  }
  if (!s.ok()) findings_->Problem(CheckKind::kLongValue, name, "", here.page, where + s.message());
}

void LongValueCheck::Pages(const std::string& name, const std::string& column, const UsageMap& m,
                           uint32_t owner, DataPages* pages, Findings* findings) const {
  DataPages& data_pages = pages ? *pages : *pages_;
  Findings& out = findings ? *findings : *findings_;
  uint64_t unused = 0;
  std::vector<uint32_t> pages_with_unused;
  for (uint32_t p : m.pages) {
    PageBuf buf;
    DataPage dp;
    if (owners_->Of(p) != owner) continue;  // claimed by something else: reported already
    if (!data_pages.Read(p, kLvalOwner, name, "a long-value page of column " + column, &buf, &dp))
      continue;
    uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
    bool any = false;
    for (uint16_t i = 0; i < slots; ++i) {
      RowSlot slot;
      if (!dp.Row(i, &slot).ok()) {
        out.Problem(CheckKind::kLongValue, name, "", p,
                           "long-value row " + Num(i) + " lies outside the page");
        continue;
      }
      if (slot.deleted()) continue;
      if (!lv_rows_.Contains(RowPointer{p, static_cast<uint8_t>(i)})) {
        ++unused;
        any = true;
      }
    }
    if (any) pages_with_unused.push_back(p);
  }
  // The count and the page list grow together, so the list has a front whenever unused is above 0.
  if (unused > 0)
    out.Note(CheckKind::kLongValue, name, "", pages_with_unused.front(),
                    "column " + column + ": " +
                        Plural(unused, "long-value row", "long-value rows") +
                        " that no value uses, on " + PageRuns(pages_with_unused));
}

}  // namespace jet::check
