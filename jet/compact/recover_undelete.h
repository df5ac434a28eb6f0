// Rows marked deleted that are still whole on their pages, brought back
// (CompactOptions::undelete): a table's in a table of their own, "NAME
// (deleted rows)", with the same columns and no index.
//
// A deleted slot counts only when its bytes are a row of the table as it
// stood: they decode through the definition with a column count it allows,
// a variable-offset table no longer than its variable columns, every fixed
// column the row has inside its fixed area, values of the sizes their types
// have, Text no longer than its column and Memo/OLE fields whose headers
// read; they overlap no live row of the page (or live target of an
// overflow pointer), and are not such a target themselves. Their long
// values come along where still whole, through rows no live value uses;
// the others are left out, each noted.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/plan.h"

namespace jet::compact {

struct DeletedRows {
  std::vector<uint32_t> rows;          // RowPointer::ToLE, in page order
  std::unordered_set<uint32_t> taken;  // LVAL rows the table's live values use
  uint64_t looked_at = 0;              // deleted slots that still held bytes
};

// Whether t is one of the user's tables (not the engine's or Access's own).
bool IsUserTable(Database& src, const TablePlan& t);

// "NAME (deleted rows)", or "NAME (deleted rows 2)" ... when a name in
// `taken` has it; NAME cut short so that the whole stays within the 64
// characters a name may have.
std::string DeletedRowsName(const std::string& source, const std::set<std::string>& taken);

// Whether d has ACE's complex columns (attachments, multiple values).
bool HasComplexColumns(const TableDef& d);

// The deleted rows of the source table t that are still whole.
Status FindDeletedRows(const Files& io, const TablePlan& t, DeletedRows* out);

// Plans the table `name` for them as the plan's last table: t's columns and
// long-value maps without its indexes, its definition and usage-map rows on
// pages allocated now.
Status PlanDeletedRowsTable(const Files& io, OutputPlan* plan, const TablePlan& t,
                            const std::string& name, DeletedRows rows);

}  // namespace jet::compact
