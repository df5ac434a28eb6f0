// A table's rows, written to new data pages.
//
// Rows are copied byte for byte (deleted columns keep their place, unless
// the table is reshaped) with only the pointers inside them rewritten:
// long values move, and the system tables that store table ids
// (MSysObjects, MSysACEs, the navigation pane tables) get the new ids.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/key_print.h"
#include "jet/compact/long_values.h"
#include "jet/compact/plan.h"
#include "jet/write/entry_buffer.h"

namespace jet::compact {

// Row pointers of a table's source rows to their new places.
class RowMap {
 public:
  explicit RowMap(uint32_t page_count) : base_(page_count, kNone) {}
  void Set(RowPointer from, RowPointer to) {
    uint32_t& b = base_[from.page];
    if (b == kNone) {
      b = static_cast<uint32_t>(slots_.size());
      slots_.resize(slots_.size() + 256, kNone);
    }
    slots_[b + from.row] = to.ToLE();
  }
  bool Get(RowPointer from, RowPointer* to) const {
    if (from.page >= base_.size() || base_[from.page] == kNone) return false;
    uint32_t v = slots_[base_[from.page] + from.row];
    if (v == kNone) return false;
    *to = RowPointer::FromLE(v);
    return true;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  std::vector<uint32_t> base_;
  std::vector<uint32_t> slots_;
};

// What writing the rows tells the indexes.
struct WrittenRows {
  explicit WrittenRows(uint32_t source_pages) : map(source_pages) {}
  RowMap map;                        // source row -> new place
  std::vector<uint64_t> keyed;       // per real index: rows it must hold
  std::vector<IndexPrint> prints;    // per real index: the key print of the rows
  std::vector<RowPointer> extra_at;  // where t.extra_rows went
  // Converted tables: per real index of the output definition, the
  // entries of the rows, keyed in the new format's order.
  std::vector<EntryBuffer> entries;
};

// Writes t's source rows (in `order`, their long values already moved),
// then its extra rows, to data pages of their own, and fills t's data-page
// map slots, row count and autonumber. A row that does not decode, cannot
// be indexed, does not fit the reshaped columns or outgrows a page is
// dropped and noted; a row that cannot be converted fails the compaction.
Status WriteRows(const Files& io, OutputPlan& plan, Salvage& salvage, TablePlan& t,
                 const std::vector<uint32_t>& order, const MovedLongValues& lv,
                 WrittenRows* written);

}  // namespace jet::compact
