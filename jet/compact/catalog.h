// Rows compaction adds to the catalog, and the table MSysCompactError that
// records what could not be saved, as Access records it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/compact/compact.h"
#include "jet/compact/context.h"
#include "jet/compact/plan.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

inline constexpr uint32_t kTablesContainer = 0x0F000001;  // parent of every table and query
// Plans a table made here (empty, or filled with extra rows) as the plan's
// last: its definition in the new file's format and its page of usage maps
// go at the end of the file.
Status PlanNewTable(const Files& io, const std::string& name, const NewTableDef& nd,
                    OutputPlan* plan);

// An ACE copy of a Jet file: the tables every ACE file holds
// (write/system_tables.h), planned after the others, with their catalog
// entries (naming no owner) and the permissions Access gives them.
Status PlanAceTables(const Files& io, OutputPlan* plan);

// Plans a new MSysCompactError (ErrorCode, ErrorDescription, ErrorRecid,
// ErrorTable) as the plan's last table: its definition and its page of
// usage maps go at the end of the file.
Status PlanErrorTable(const Files& io, OutputPlan* plan);

// The notes so far, as extra rows of the table t (in its own layout), but
// for any its indexes cannot take.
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

// The entry e as a row of the catalog, in the catalog's output layout, owned
// as the user's tables are (or, not owned, naming no owner). A corrupt
// status when the catalog's indexes cannot take it (a damaged definition):
// no row is written that its indexes would lack.
Status MakeCatalogEntry(const Files& io, const TablePlan& catalog, const NewEntry& e, bool owned,
                        std::vector<uint8_t>* row);

// The entry as an extra row of the catalog, owned as the user's tables are
// (or, not owned, naming no owner).
Status AddCatalogRow(const Files& io, TablePlan& catalog, const NewEntry& e, bool owned = true);

// The catalog entry of the table t, as an extra row of the catalog.
Status AddCatalogEntry(const Files& io, TablePlan& catalog, const TablePlan& t, uint32_t flags = 0,
                       bool owned = true);

}  // namespace jet::compact
