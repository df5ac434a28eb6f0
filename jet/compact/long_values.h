// A table's long values, copied into the new file before its rows so that
// the rows can point at their new places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/plan.h"
#include "jet/keys/index_key.h"

namespace jet::compact {

constexpr uint8_t kLvDropped = 0xFF;  // kind: the value is dropped

// Where each row's long values went, per (row in output order, long-value
// map): at [i * columns.size() + k]. A zero pointer and kind leave the
// field as it is (an inline value, or none).
struct MovedLongValues {
  std::vector<size_t> columns;  // column index per long-value map (SIZE_MAX: none)
  std::vector<uint32_t> ptr;    // first row, RowPointer::ToLE
  std::vector<uint32_t> len;
  std::vector<uint8_t> kind;     // kLvInline / single row / chain, or kLvDropped
  std::vector<uint8_t> dropped;  // per row: the row is left out (or does not read)
  // Per long-value map: some value of the column differs from the source's
  // (damaged, or dropped), so no index over it can be carried over.
  std::vector<uint8_t> changed;
  // The bytes kept of each damaged value, by [i * columns.size() + k]: what
  // the new file holds, which the source's field no longer leads to.
  std::unordered_map<size_t, std::vector<uint8_t>> kept;

  // Memo values as the new file holds them, for the keys of row i (in
  // order) of a table whose definition (source or output: the columns are
  // parallel) is def.
  MemoValue MemoOf(Pager& pager, const TableDef& def, size_t i) const;
};

// Writes the long values of t's rows (in `order`) to their own pages, one
// writer per long-value map, and fills t's long-value map slots. A value
// that is not a long value, or a damaged one of the catalog, is dropped; a
// damaged one elsewhere keeps the bytes that read.
Status CopyLongValues(const Files& io, OutputPlan& plan, Salvage& salvage, const TablePlan& t,
                      const std::vector<uint32_t>& order, MovedLongValues* moved);

}  // namespace jet::compact
