// Which source rows of a table are live, and the order they are written in.
#pragma once

#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

// Fills t.order (row pointers, RowPointer::ToLE) once: primary-key order
// (of the keys the new file gives them, where the key holds renumbered
// ids) when the table has a primary key whose tree reads cleanly, then
// every live row the key did not reach, in page order. A table's damaged
// page map, unreadable pages and rows outside their page are noted.
Status PrepareOrder(const Files& io, const OutputPlan& plan, Salvage& salvage, Progress& progress,
                    TablePlan& t);

}  // namespace jet::compact
