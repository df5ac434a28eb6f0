// A catalog (MSysObjects) destroyed in part or whole, rebuilt.
//
// When the catalog's own definition (page 2) is lost, its rows are read
// through the definition every corpus file of every format has (the one
// jet create writes), its data pages found by their owner field. Then, when
// the definition was lost or some of its pages did not read, every live
// table definition that no surviving entry names gets an entry of its own:
// the engine's tables (and ACE's MSysComplexColumns) under their names
// (their definitions say which they are), the tables of complex values and
// templates MSysComplexColumns names under the names the file keeps for
// them elsewhere (recover_names.h), or else left to the plan, which names
// them after their column, the others under the names the file keeps for
// them elsewhere, or else as "Recovered table N (page P)" (an ODBC link the
// navigation pane names is left out: its source was in its catalog row).
// A definition is live only when the file shows it in use: data or index
// pages that name it as their owner, or a usage-map row of its own; its page
// must not be free in the free-page map; and when MSysACEs reads whole, it
// must give the table permissions (every table Access or the engine makes has them, and a
// dropped table's go with it). Stale copies and the definitions of dropped
// tables fail one of these and stay out: a table dropped by a writer that
// leaves its pages as they were fails only the last. (A deleted catalog row
// naming a definition tells nothing: renaming a table leaves one too.)
// Queries and relationships whose entries were lost come back from
// MSysQueries and MSysRelationships, the forms, reports, macros and modules
// the navigation pane lists in their containers, and the engine's
// containers and MSysDb when their rows are gone. Each decision, and where
// each name came from, is a salvage note.
#pragma once

#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

// Reads a lost catalog through the standard definition and adds the
// entries of what the surviving rows do not name (Database::
// AddRecoveredEntry). Nothing happens when the catalog read whole.
Status RecoverCatalog(const Files& io, Salvage& salvage);

// The recovered entries, as extra rows of the plan's catalog, with the new
// file's table ids.
Status AddRecoveredEntries(const Files& io, OutputPlan& plan);

}  // namespace jet::compact
