// A table's rows, written to new data pages.
//
// Rows are copied byte for byte (deleted columns keep their place, unless
// the table is reshaped) with only the pointers inside them rewritten:
// long values move, and the system tables that store table ids
// (MSysObjects, MSysACEs, the navigation pane tables) get the new ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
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
  explicit RowMap(uint32_t page_count) : base_(page_count, kNone), width_(page_count, 0) {}
  // Makes room for the rows of `order` (row pointers as stored), each
  // page taking as many slots as its highest row there needs: a dense map
  // (a few bytes a row, not a kilobyte a page), whose lookups in an
  // index's order mostly stay within the processor's caches.
  void Reserve(const std::vector<uint32_t>& order) {
    for (uint32_t le : order) {
      RowPointer p = RowPointer::FromLE(le);
      if (p.page < width_.size() && base_[p.page] == kNone)
        width_[p.page] = std::max(width_[p.page], static_cast<uint16_t>(p.row + 1));
    }
    for (size_t page = 0; page < width_.size(); ++page)
      if (width_[page] > 0 && base_[page] == kNone) {
        base_[page] = static_cast<uint32_t>(slots_.size());
        slots_.resize(slots_.size() + width_[page], kNone);
      }
  }
  void Set(RowPointer from, RowPointer to) {
    uint32_t& b = base_[from.page];
    uint16_t& w = width_[from.page];
    if (from.row >= w) {  // not reserved: the page takes every slot a page may have
      const uint32_t moved = static_cast<uint32_t>(slots_.size());
      slots_.resize(slots_.size() + 256, kNone);
      if (b != kNone) std::copy_n(slots_.begin() + b, w, slots_.begin() + moved);
      b = moved;
      w = 256;
    }
    slots_[b + from.row] = to.ToLE();
  }
  bool Get(RowPointer from, RowPointer* to) const {
    if (from.page >= base_.size() || from.row >= width_[from.page]) return false;
    uint32_t v = slots_[base_[from.page] + from.row];
    if (v == kNone) return false;
    *to = RowPointer::FromLE(v);
    return true;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  std::vector<uint32_t> base_;   // per source page: its first slot
  std::vector<uint16_t> width_;  // per source page: its slots
  std::vector<uint32_t> slots_;
};

// What writing the rows tells the indexes.
struct WrittenRows {
  explicit WrittenRows(uint32_t source_pages) : map(source_pages) {}
  RowMap map;                        // source row -> new place
  std::vector<uint64_t> keyed;       // per real index: rows it must hold
  std::vector<IndexPrint> prints;    // per real index: the key print of the rows
  std::vector<RowPointer> extra_at;  // where t.extra_rows went
  // Per column of t.def: some row's value was out of its kind's form and
  // became null (NullDroppedValues), so the source's keys of it no longer fit.
  std::vector<uint8_t> nulled;
  // Converted tables: per real index of the output definition, the
  // entries of the rows, keyed in the new format's order.
  std::vector<EntryBuffer> entries;
};

// A source row of t (decoded into d) in t.source_layout() (reshaped where
// t is), with the new ids in its id columns; its long-value fields are
// still the source's (the pager reads them). *out_d is the row decoded
// against that layout, which is the output's unless t is converted. A row
// out of form (RowFormProblem) is written again from its values;
// *out_of_form, when given, says what was wrong ("" for a row in form).
// False when the row does not fit the reshaped columns.
bool OutputRow(const Format& f, const OutputPlan& plan, const TablePlan& t, Bytes source,
               const DecodedRow& d, std::vector<uint8_t>* buf, DecodedRow* out_d,
               std::string* out_of_form = nullptr);

// A value dropped from a row as out of its kind's form: its column (an
// index into the table's columns) and what is wrong with it.
struct Dropped {
  size_t column;
  std::string why;
};

// Makes null the values of source row i (in output order) that the copy
// does not keep, in *buf and *d (the row as OutputRow gave it): in an ACE
// copy, a Date/Time Extended or calculated value that does not have its
// kind's form (listed in *malformed when given; Access computes calculated
// values again anyway; long values are judged as they are copied,
// CopyLongValues), in every copy a value of a fixed-size type stored
// among the variable columns whose size is not its type's, and a long
// value CopyLongValues dropped. The keys of
// the row's entries are those of the row so made, wherever they are formed.
// judged: JudgedColumns(to, t).
void NullDroppedValues(const TablePlan& t, const MovedLongValues& lv, size_t i,
                       const std::vector<size_t>& judged, std::vector<uint8_t>* buf, DecodedRow* d,
                       std::vector<Dropped>* malformed);
// The columns of t.source_layout() whose values NullDroppedValues judges
// in the row.
std::vector<size_t> JudgedColumns(const Format& to, const TablePlan& t);

// Whether every index of def can take a row the compaction makes itself
// (in def's layout, with no long values outside it): any row written must
// be in every index, and an index is rebuilt from what its rows hold.
bool FitsIndexes(const Format& f, const TableDef& def, Bytes row);

// Writes t's source rows (in `order`, their long values already moved),
// then its extra rows, to data pages of their own, and fills t's data-page
// map slots, row count and autonumber. A row that does not decode, cannot
// be indexed, does not fit the reshaped columns or outgrows a page is
// dropped and noted; a row that cannot be converted fails the compaction.
Status WriteRows(const Files& io, OutputPlan& plan, Salvage& salvage, TablePlan& t,
                 const std::vector<uint32_t>& order, const MovedLongValues& lv,
                 WrittenRows* written);

}  // namespace jet::compact
