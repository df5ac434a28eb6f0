/*
 * Reads each usage map once, keyed by the pointer to its row, and claims the pages it takes up:
 * the page holding the row through CheckMapPage, the bitmap pages in Read itself. CheckFree reads
 * a free-space map the same way, then compares its page list with that of the map it belongs to.
 */
#include "jet/check/map_check.h"

namespace jet::check {

void MapCheck::CheckMapPage(uint32_t page) {
  // Many maps may share a page: the flag lets only the first one claim and read it.
  if (page >= map_page_checked_.size() || map_page_checked_[page]) return;
  map_page_checked_[page] = 1;
  owners_->Claim(page, map_pages_owner_);
  if (page == 1) return;  // the free-page map's page, checked with it
  PageBuf buf;
  DataPage dp;
  pages_->Read(page, 0, "", "a page of usage maps", &buf, &dp);
}

bool MapCheck::Read(RowPointer rp, const std::string& what, const std::string& table,
                    const std::string& index, UsageMap* out) {
  auto seen = maps_read_.find(rp.ToLE());
  if (seen != maps_read_.end()) {
    findings_->Problem(
        CheckKind::kUsageMap, table, index, rp.page,
        what + " is stored in " + RowAt(rp) + ", which is " + seen->second + " already");
    return false;
  }
  // Noted before the read, so a map that fails to read is still known when something else names
  // its row.
  maps_read_[rp.ToLE()] = what + (table.empty() ? "" : " of table " + table);
  Status s = db_.ReadUsageMap(rp, out);
  if (!s.ok()) {
    findings_->Problem(CheckKind::kUsageMap, table, index, rp.page,
                       what + " does not read: " + s.message());
    return false;
  }
  CheckMapPage(rp.page);
  if (!out->bitmap_pages.empty()) {
    // Each map gets an owner of its own here, so a bitmap page named by two maps is a clash.
    uint32_t bitmaps = owners_->Add("a bitmap page of " + maps_read_[rp.ToLE()], table, index);
    for (uint32_t b : out->bitmap_pages) owners_->Claim(b, bitmaps);
  }
  if (out->beyond_file > 0)
    findings_->Problem(CheckKind::kUsageMap, table, index, rp.page,
                       what + " names " + Plural(out->beyond_file, "page", "pages") +
                           " beyond the end of the file (" +
                           Plural(db_.pager().page_count(), "page", "pages") + ")");
  return true;
}

void MapCheck::CheckFree(RowPointer rp, const UsageMap& owned, const std::string& what,
                         const std::string& table) {
  if (rp.null()) return;  // no free-space map
  UsageMap m;
  if (!Read(rp, what, table, "", &m)) return;
  std::vector<uint32_t> stray;
  size_t next = 0;  // both lists ascend: the first of owned's not below p
  for (uint32_t p : m.pages) {
    while (next < owned.pages.size() && owned.pages[next] < p) ++next;
    // With owned pages 3, 5, 9 and p = 7, next rests on 9, so 7 is stray.
    if (next == owned.pages.size() || owned.pages[next] != p) stray.push_back(p);
  }
  if (!stray.empty())
    findings_->Problem(
        CheckKind::kUsageMap, table, "", rp.page,
        what + " lists " + PageRuns(stray) + ", which are not among the pages it describes");
}

}  // namespace jet::check
