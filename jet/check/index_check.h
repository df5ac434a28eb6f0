// An index judged: its tree walked (pages claimed, held to its page map
// and its table), its entries in order, unique where it must be, each
// naming a live row whose values give its key, every row due an entry
// having exactly one, and the tree's nodes and leaf links consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jet/check/findings.h"
#include "jet/check/map_check.h"
#include "jet/check/page_accounting.h"
#include "jet/check/row_check.h"
#include "jet/format/index_page.h"
#include "jet/format/tdef.h"

namespace jet::check {

// An index's tree walked and its entries judged against the table's rows,
// from the file alone: no page is claimed, nothing is told. Any thread may
// walk, with a pager of its own; IndexCheck::Index tells what it found.
struct IndexWalk {
  // Walks real index r of t; take(page) is asked for each page the walk
  // reaches, in order, and false stops the walk there.
  void Run(Pager& pager, const Format& f, const TableDef& t, size_t r, const LiveRows& live,
           const std::function<bool(uint32_t)>& take);

  std::vector<uint32_t> pages;    // the tree's pages in the order the walk reached them
  std::vector<uint32_t> foreign;  // tree pages that name another table
  std::vector<uint32_t> unmapped;  // tree pages missing from the index's map (IndexCheck's)
  uint64_t entries = 0;
  bool complete = false;  // the whole tree walked
  uint32_t stop_page = 0, stop_owner = 0;  // where take stopped the walk, and whose page it is
  // (page, text) in the order they are told: about the entries, then,
  // when complete, about the tree's shape and about the rows.
  std::vector<std::pair<uint32_t, std::string>> entry_problems, shape_problems, row_problems;
};

class IndexCheck {
 public:
  IndexCheck(Pager& pager, const Format& f, PageOwners* owners, MapCheck* maps, Findings* findings)
      : pager_(pager), f_(f), owners_(owners), maps_(maps), findings_(findings) {}

  // Real index r of table t (name), against what its rows told (live).
  // walk: the index walked already on another thread (Run taking every
  // page), used when its pages are free for the index to claim; otherwise
  // the index is walked here, claiming as it goes.
  void Index(const TableDef& t, const std::string& name, size_t r, const LiveRows& live,
             IndexWalk* walk = nullptr);

 private:
  // True when a page of the walk belongs to another owner.
  bool Conflicts(const IndexWalk& walk, uint32_t owner) const;
  // Claims a page the walk reached; false, when another owner has it.
  bool Take(uint32_t pg, uint32_t owner, bool have_map, const UsageMap& m, IndexWalk* walk);
  // What the walk found, in the order one thread finds it. unjudged: why
  // the index's keys cannot be told from its rows' values ("" when they can).
  void Tell(const std::string& name, const std::string& label, bool have_map, const UsageMap& m,
            const IndexWalk& walk, const std::string& unjudged);

  Pager& pager_;
  const Format& f_;
  PageOwners* owners_;
  MapCheck* maps_;
  Findings* findings_;
};

}  // namespace jet::check
