// Long values: each value's chain walked and held to its column's map, no
// LVAL row used by two values, and the rows of a column's long-value pages
// that no value uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/page_accounting.h"
#include "jet/format/tdef.h"
#include "jet/format/usage_map.h"

namespace jet::check {

// Row pointers of one file, a bit per (page, row) for the pages below a
// bound; the bits are made on first use.
class RowSet {
 public:
  explicit RowSet(uint32_t pages) : pages_(pages) {}
  bool Contains(RowPointer rp) const {
    return rp.page < pages_ && !bits_.empty() && (bits_[Word(rp)] >> (rp.row % 64) & 1);
  }
  // False when rp was there already; a page beyond the bound is never
  // held (true).
  bool Insert(RowPointer rp) {
    if (rp.page >= pages_) return true;
    if (bits_.empty()) bits_.assign(size_t{pages_} * kWordsPerPage, 0);
    uint64_t& w = bits_[Word(rp)];
    uint64_t bit = uint64_t{1} << (rp.row % 64);
    if (w & bit) return false;
    w |= bit;
    return true;
  }

 private:
  static constexpr size_t kWordsPerPage = 256 / 64;  // a row number is a byte
  static size_t Word(RowPointer rp) { return size_t{rp.page} * kWordsPerPage + rp.row / 64; }
  uint32_t pages_;
  std::vector<uint64_t> bits_;
};

class LongValueCheck {
 public:
  LongValueCheck(Pager& pager, PageOwners* owners, DataPages* pages, Findings* findings)
      : pager_(pager),
        owners_(owners),
        pages_(pages),
        findings_(findings),
        lv_rows_(pager.page_count()) {}

  // The value of column col in the row at here (field: its bytes in the
  // row); lv_map is the column's long-value map, null when it has none.
  void Value(const std::string& name, const Column& col, const UsageMap* lv_map, RowPointer here,
             Bytes field);
  // After the table's rows: the pages of a column's long-value map, read
  // through pages and told to findings when given (another thread's pager
  // and findings held for replay) instead of the check's own. Reads only
  // what the rows left, so it may run beside the table's index checks.
  void Pages(const std::string& name, const std::string& column, const UsageMap& m, uint32_t owner,
             DataPages* pages = nullptr, Findings* findings = nullptr) const;

 private:
  Pager& pager_;
  PageOwners* owners_;
  DataPages* pages_;
  Findings* findings_;
  RowSet lv_rows_;  // LVAL rows some value uses
  uint64_t lv_rows_walked_ = 0;
  bool lv_budget_spent_ = false;
};

}  // namespace jet::check
