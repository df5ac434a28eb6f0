// Rows compaction adds to the catalog, and the table MSysCompactError that
// records what could not be saved, as Access records it.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

// Plans a new MSysCompactError (ErrorCode, ErrorDescription, ErrorRecid,
// ErrorTable) as the plan's last table: its definition and its page of
// usage maps go at the end of the file.
Status PlanErrorTable(const Files& io, OutputPlan* plan);

// The notes so far, as extra rows of the table t (in its own layout).
void AddErrorRows(const Format& f, const std::vector<SalvageNote>& notes, TablePlan& t);

// Whether a catalog entry that will be written names the table id.
bool HasCatalogEntry(Database& src, uint32_t id);

// The catalog entry of the table t, as an extra row of the catalog, owned
// as the user's tables are.
Status AddCatalogEntry(Database& src, TablePlan& catalog, const TablePlan& t, uint32_t flags = 0);

}  // namespace jet::compact
