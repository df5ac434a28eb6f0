// The catalog entries of objects other than tables, brought back when a
// rebuilt catalog lacks them: saved queries from MSysQueries (each query's
// rows carry its id and, in the row of attribute 1, its kind),
// relationships from MSysRelationships (by name), and the engine's
// containers and MSysDb, which every catalog has.
#pragma once

#include "jet/compact/context.h"

namespace jet::compact {

// Adds the missing entries to src's catalog (Database::AddRecoveredEntry),
// one salvage note each.
void RecoverObjects(const Files& io, Salvage& salvage);

}  // namespace jet::compact
