// Long values: each value's chain walked and held to its column's map, no
// LVAL row used by two values, and the rows of a column's long-value pages
// that no value uses.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/page_accounting.h"
#include "jet/format/tdef.h"
#include "jet/format/usage_map.h"

namespace jet::check {

class LongValueCheck {
 public:
  LongValueCheck(Pager& pager, PageOwners* owners, DataPages* pages, Findings* findings)
      : pager_(pager), owners_(owners), pages_(pages), findings_(findings) {}

  // The value of column col in the row at here (field: its bytes in the
  // row); lv_map is the column's long-value map, null when it has none.
  void Value(const std::string& name, const Column& col, const UsageMap* lv_map, RowPointer here,
             Bytes field);
  // After the table's rows: the pages of a column's long-value map.
  void Pages(const std::string& name, const std::string& column, const UsageMap& m, uint32_t owner);

 private:
  Pager& pager_;
  PageOwners* owners_;
  DataPages* pages_;
  Findings* findings_;
  std::unordered_set<uint32_t> lv_rows_;  // LVAL rows some value uses
  uint64_t lv_rows_walked_ = 0;
  bool lv_budget_spent_ = false;
};

}  // namespace jet::check
