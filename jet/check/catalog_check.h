// The catalog: the tables its entries name (and the links that keep a
// definition), each definition page named once, the catalog itself among
// them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jet/check/findings.h"
#include "jet/db/database.h"

namespace jet::check {

// The tables to check, as (name, definition page), the catalog first
// when its own entry is missing; entries that contradict each other are
// reported and left out.
void CheckCatalog(Database& db, Findings& findings,
                  std::vector<std::pair<std::string, uint32_t>>* tables);

}  // namespace jet::check
