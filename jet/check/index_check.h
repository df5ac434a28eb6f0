// An index judged: its tree walked (pages claimed, held to its page map
// and its table), its entries in order, unique where it must be, each
// naming a live row whose values give its key, every row due an entry
// having exactly one, and the tree's nodes and leaf links consistent.
#pragma once

#include <cstddef>
#include <string>

#include "jet/check/findings.h"
#include "jet/check/map_check.h"
#include "jet/check/page_accounting.h"
#include "jet/check/row_check.h"
#include "jet/format/index_page.h"
#include "jet/format/tdef.h"

namespace jet::check {

class IndexCheck {
 public:
  IndexCheck(Pager& pager, const Format& f, PageOwners* owners, MapCheck* maps, Findings* findings)
      : pager_(pager), f_(f), owners_(owners), maps_(maps), findings_(findings) {}

  // Real index r of table t (name), against what its rows told (live).
  void Index(const TableDef& t, const std::string& name, size_t r, const LiveRows& live);

 private:
  // After a complete walk: each node entry repeats the last entry of the
  // leaf it leads to, and the leaves' links follow the tree's order.
  void TreeShape(const IndexWalker& w, const std::string& name, const std::string& label);

  Pager& pager_;
  const Format& f_;
  PageOwners* owners_;
  MapCheck* maps_;
  Findings* findings_;
};

}  // namespace jet::check
