#include "jet/check/page_accounting.h"

#include <map>

#include "jet/format/usage_map.h"

namespace jet::check {

bool PageOwners::Claim(uint32_t page, uint32_t owner) {
  if (!Claimable(page, owner, *findings_)) return false;
  owner_of_[page] = owner;
  return true;
}

bool PageOwners::Claimable(uint32_t page, uint32_t owner, Findings& findings) const {
  if (page >= owner_of_.size()) return false;
  uint32_t cur = owner_of_[page];
  if (cur == 0 || cur == owner) return true;
  const Owner& a = owners_[cur - 1];
  const Owner& b = owners_[owner - 1];
  findings.Problem(CheckKind::kPage, b.table, b.index, page,
                   "belongs both to " + a.label + " and to " + b.label);
  return false;
}

void CheckAccounting(Database& db, PageOwners& owners, DataPages& pages, KnownTables& tables,
                     Findings& findings) {
  const uint32_t n = db.pager().page_count();
  if (n < 2) return;
  UsageMap global;
  Status s = db.ReadUsageMap({1, 0}, &global);
  if (!s.ok()) {
    findings.Problem(CheckKind::kUsageMap, "", "", 1,
                     "the free-page map does not read: " + s.message());
    return;
  }
  if (!global.bitmap_pages.empty()) {
    uint32_t bitmaps = owners.Add("a bitmap page of the free-page map", "");
    for (uint32_t b : global.bitmap_pages) owners.Claim(b, bitmaps);
  }
  // Page 1 keeps a second map in row 1; its pages are the map's too.
  UsageMap second;
  if (db.ReadUsageMap({1, 1}, &second).ok() && !second.bitmap_pages.empty()) {
    uint32_t bitmaps = owners.Add("a bitmap page of the second map on page 1", "");
    for (uint32_t b : second.bitmap_pages) owners.Claim(b, bitmaps);
  }

  // The map speaks only for the pages it has bits for. Jackcess, for one,
  // moves an inline map's start past pages in use; bits past the end of the
  // file may read either way.
  std::map<std::string, std::vector<uint32_t>> unowned;  // by what the page holds
  std::map<uint32_t, std::vector<uint32_t>> freed;       // by owner
  size_t next_free = 0;  // global.pages ascend: the first not below p
  for (uint32_t p = 2; p < n; ++p) {
    while (next_free < global.pages.size() && global.pages[next_free] < p) ++next_free;
    if (!global.Covers(p)) continue;
    bool free = next_free < global.pages.size() && global.pages[next_free] == p;
    uint32_t o = owners.Of(p);
    if (o != 0 && free) freed[o].push_back(p);
    if (o == 0 && !free) {
      uint32_t rows = pages.LiveRowsOfCheckedTable(p);
      if (rows > 0) {
        uint32_t owner = GetLE32(&(*pages.PageOf(p))[4]);
        const std::string& t = tables.names[owner];
        std::string text = "holds " + Plural(rows, "live row", "live rows") +
                           " of the table, but its map of data pages does not list the page";
        // When the rows the map leads to are all the definition records,
        // these are an earlier copy Access left behind on rewriting the
        // table (as reader-V2016-withdeletedcol shows): stale, not lost.
        if (tables.counted.count(owner))
          findings.Note(CheckKind::kPage, t, "", p, text + "; they are stale copies");
        else
          findings.Problem(CheckKind::kPage, t, "", p, text);
        continue;
      }
      unowned[pages.DescribePage(p)].push_back(p);
    }
  }
  for (const auto& [o, freed_pages] : freed) {
    const Owner& ow = owners.Get(o);
    findings.Problem(CheckKind::kPage, ow.table, ow.index, freed_pages.front(),
                     PageRuns(freed_pages) + " of " + ow.label +
                         (freed_pages.size() == 1 ? " is" : " are") +
                         " marked free in the free-page map");
  }
  // Pages marked used that nothing refers to: space Access has not given
  // back (debris of dropped tables and long values). Nothing reads them and
  // nothing allocates them, so they lose space, not data; compaction drops
  // them.
  for (const auto& [what, unowned_pages] : unowned)
    findings.Note(CheckKind::kPage, "", "", unowned_pages.front(),
                  Plural(unowned_pages.size(), "page", "pages") + " marked in use " +
                      (unowned_pages.size() == 1 ? "belongs" : "belong") +
                      " to no object: " + PageRuns(unowned_pages) +
                      (unowned_pages.size() == 1 ? ", " : ", each ") + what);
}

}  // namespace jet::check
