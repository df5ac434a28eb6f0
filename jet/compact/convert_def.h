// Table definitions in another format's layout.
//
// A converted definition is written anew by the definition writer
// (tdef_writer.h): columns renumbered in their old order, fixed columns
// packed, descriptors and names in the new format's form, Text lengths in
// its units (Jet 3 one byte a character, Jet 4 two), indexes and
// relationships as they were. The engine's own tables (MSysObjects,
// MSysACEs, MSysQueries, MSysRelationships) take the new format's standard
// layout instead (system_tables.h), their columns matched by name.
#pragma once

#include <string>

#include "jet/compact/context.h"
#include "jet/compact/convert.h"
#include "jet/compact/plan.h"
#include "jet/format/tdef.h"

namespace jet::compact {

// Whether the definition of table `name` can be written in format `to`;
// 3001 naming the table, column or index in the way: a type `to` lacks, a
// name it cannot hold, a sort order other than General, a fixed area too
// large for its rows, a relationship that cascades to null (Jet 3).
Status CheckDefinition(const Format& from, const Format& to, const std::string& name,
                       const TableDef& def);

// Sets t's output definition in the new format (out_def, converted), the
// output column of each source column (out_columns) and the output
// long-value map of each source one (lv_out). A column of one of the
// engine's tables whose type is not its standard type (damage) has its
// values left out, and noted.
Status ConvertDefinition(const Files& io, const Conversion& c, Salvage& salvage, TablePlan* t);

}  // namespace jet::compact
