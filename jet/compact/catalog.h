// Rows compaction adds to the catalog, and the table MSysCompactError that
// records what could not be saved, as Access records it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

inline constexpr uint32_t kTablesContainer = 0x0F000001;  // parent of every table and query

// Plans a new MSysCompactError (ErrorCode, ErrorDescription, ErrorRecid,
// ErrorTable) as the plan's last table: its definition and its page of
// usage maps go at the end of the file.
Status PlanErrorTable(const Files& io, OutputPlan* plan);

// The notes so far, as extra rows of the table t (in its own layout).
void AddErrorRows(const Format& f, const std::vector<SalvageNote>& notes, TablePlan& t);

// Whether a catalog entry that will be written names the table id.
bool HasCatalogEntry(Database& src, uint32_t id);

// A catalog entry written by compaction (ids as in the new file).
struct NewEntry {
  uint32_t id = 0;
  uint32_t parent = kTablesContainer;
  std::string name;
  int16_t type = kObjectTable;
  uint32_t flags = 0;
};

// The entry as an extra row of the catalog, owned as the user's tables are.
Status AddCatalogRow(Database& src, TablePlan& catalog, const NewEntry& e);

// The catalog entry of the table t, as an extra row of the catalog.
Status AddCatalogEntry(Database& src, TablePlan& catalog, const TablePlan& t, uint32_t flags = 0);

}  // namespace jet::compact
