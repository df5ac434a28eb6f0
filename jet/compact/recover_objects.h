// The catalog entries of objects other than tables, brought back when a
// rebuilt catalog lacks them: saved queries from MSysQueries (each query's
// rows carry its id and, in the row of attribute 1, its kind), under the
// names the navigation pane gives them (recover_names.h); the forms,
// reports, macros and modules the navigation pane lists, in their
// containers (written again when lost too); relationships from
// MSysRelationships (by name); and the engine's containers and MSysDb,
// which every catalog has.
#pragma once

#include "jet/compact/context.h"
#include "jet/compact/recover_names.h"

namespace jet::compact {

// Adds the missing entries to src's catalog (Database::AddRecoveredEntry),
// one salvage note each, their names taken in names.
void RecoverObjects(const Files& io, const NameBook& book, CatalogNames& names, Salvage& salvage);

}  // namespace jet::compact
