// The tables' definitions in the new file, written last, when every
// table's row count, usage maps and index roots are known.
#pragma once

#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

// Writes each planned table's output definition at its new page with
// what its writing found: row count, autonumber, the places of its usage
// maps, index roots and statistics, and renumbered related-table ids.
Status WriteDefinitions(const Files& io, const OutputPlan& plan);

}  // namespace jet::compact
