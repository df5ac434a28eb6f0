/*
 * Turns the catalog's entries into the list of tables that the later checks walk. An entry whose
 * page is out of range or already taken is reported as a problem; a missing entry for the catalog
 * itself is only noted, and supplied.
 */
#include "jet/check/catalog_check.h"

#include <map>

namespace jet::check {

void CheckCatalog(Database& db, Findings& findings,
                  std::vector<std::pair<std::string, uint32_t>>* tables) {
  const uint32_t n = db.pager().page_count();
  std::map<uint32_t, std::string> by_page;
  bool has_catalog = false;
  for (const CatalogEntry& e : db.catalog()) {
    // Links that keep a definition of their own (ACE's ODBC links) are
    // checked as tables.
    if (!e.is_table() && !e.owns_definition()) continue;
    // An id of -1 becomes 4294967295 here, which the test against n then rejects.
    uint32_t id = static_cast<uint32_t>(e.id);
    if (id < kCatalogPage || id >= n || (id == kCatalogPage && has_catalog)) {
      findings.Problem(CheckKind::kCatalog, e.name, "", kNoPage,
                       "its catalog entry (" + RowAt(e.row) + ") names definition page " + Num(id) +
                           (id >= n ? ", beyond the end of the file" : ", which is not one"));
      continue;
    }
    // The first entry to name a page keeps it; a later one is dropped, so no definition is checked
    // twice.
    auto [it, fresh] = by_page.emplace(id, e.name);
    if (!fresh) {
      findings.Problem(CheckKind::kCatalog, e.name, "", id,
                       "its catalog entry names the definition of table " + it->second + " too");
      continue;
    }
    if (id == kCatalogPage) has_catalog = true;
    tables->push_back({e.name, id});
  }
  if (!has_catalog) {
    findings.Note(CheckKind::kCatalog, "MSysObjects", "", kCatalogPage,
                  "the catalog has no entry for itself");
    // Put in front, so the catalog is the first table visited.
    tables->insert(tables->begin(), {"MSysObjects", kCatalogPage});
  }
  findings.report().tables = static_cast<uint32_t>(tables->size());
}

}  // namespace jet::check
