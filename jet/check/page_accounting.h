// Page accounting: every page of the file owned by exactly one object, or
// free in the free-page map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/db/database.h"

namespace jet::check {

// Who a page belongs to. Usage-map pages are one shared owner: many maps
// live on one page.
struct Owner {
  std::string label;  // "the data pages of table Orders"
  std::string table, index;
};

class PageOwners {
 public:
  PageOwners(uint32_t page_count, Findings* findings)
      : owner_of_(page_count, 0), findings_(findings) {}

  // A new owner; ids are 1-based, 0 is nobody.
  uint32_t Add(std::string label, std::string table, std::string index = "") {
    owners_.push_back({std::move(label), std::move(table), std::move(index)});
    return static_cast<uint32_t>(owners_.size());
  }
  // Records that page belongs to owner; false (and a problem) when another
  // owner has it already.
  bool Claim(uint32_t page, uint32_t owner);
  // Whether owner may claim page (nobody else has it), telling findings
  // the problem Claim would: for another thread, which claims nothing.
  bool Claimable(uint32_t page, uint32_t owner, Findings& findings) const;
  uint32_t Of(uint32_t page) const { return page < owner_of_.size() ? owner_of_[page] : 0; }
  const Owner& Get(uint32_t owner) const { return owners_[owner - 1]; }

 private:
  std::vector<Owner> owners_;
  std::vector<uint32_t> owner_of_;  // per page, 0 = nobody
  Findings* findings_;
};

// Once every object has claimed its pages: the free-page map against the
// owners. A page both owned and free is a problem; a page marked used
// that nothing owns is a note, unless it holds live rows of a table.
void CheckAccounting(Database& db, PageOwners& owners, DataPages& pages, KnownTables& tables,
                     Findings& findings);

}  // namespace jet::check
