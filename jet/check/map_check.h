// Usage maps as the check reads them: each map read once, the page that
// holds its row and its bitmap pages claimed, and a free-space map held to
// the pages of the map it belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/page_accounting.h"
#include "jet/db/database.h"
#include "jet/format/usage_map.h"

namespace jet::check {

class MapCheck {
 public:
  // Adds the owner of the pages that hold map rows.
  MapCheck(Database& db, PageOwners* owners, DataPages* pages, Findings* findings)
      : db_(db),
        owners_(owners),
        pages_(pages),
        findings_(findings),
        map_pages_owner_(owners->Add("the pages of usage maps", "")),
        map_page_checked_(db.pager().page_count(), 0) {}

  // Reads the usage map at rp; claims the page holding its row and its
  // bitmap pages. False (after reporting) when it does not read.
  bool Read(RowPointer rp, const std::string& what, const std::string& table,
            const std::string& index, UsageMap* out);
  // A free-space map must list only pages of the map it belongs to.
  void CheckFree(RowPointer rp, const UsageMap& owned, const std::string& what,
                 const std::string& table);

 private:
  void CheckMapPage(uint32_t page);

  Database& db_;
  PageOwners* owners_;
  DataPages* pages_;
  Findings* findings_;
  uint32_t map_pages_owner_;
  std::vector<uint8_t> map_page_checked_;
  std::map<uint32_t, std::string> maps_read_;  // map row pointer -> what it is
};

}  // namespace jet::check
