// A table's index trees, written after its rows.
//
// Index trees are rebuilt dense from their source entries, whose keys do
// not change (keys hold no page numbers), when the source tree is sound;
// indexes over renumbered ids, and damaged ones, are rebuilt from the
// rows' values instead.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/plan.h"
#include "jet/compact/rows.h"

namespace jet::compact {

// Writes every index tree of t and fills its index slots, roots and
// statistics. A damaged source tree is noted and rebuilt from the rows; a
// converted table's are built from the entries its rows gave (which this
// lets go of).
Status WriteIndexes(const Files& io, OutputPlan& plan, Salvage& salvage, Progress& progress,
                    TablePlan& t, const std::vector<uint32_t>& order, WrittenRows& rows);

}  // namespace jet::compact
