// The plan of the new file: which tables it holds, their new ids (the
// pages of their definitions), the slots of their usage maps, and the
// source rows it leaves out.
//
// Layout of the output: page 0 (the source's header page, byte for byte),
// page 1 (the global free-page map), the definitions of all tables in the
// order their catalog entries lie on the catalog's pages (MSysObjects keeps
// page 2; the new catalog holds its rows in id order, so that readers list
// the tables in the order they had), the pages holding the usage-map
// rows, then table after table its
// data pages, its long-value pages and its index trees, and last any
// bitmap pages of large usage maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jet/compact/context.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"
#include "jet/write/map_writer.h"

namespace jet::compact {

inline constexpr const char* kErrorTable = "MSysCompactError";
inline constexpr size_t kLeftOut = SIZE_MAX - 1;  // TablePlan::out_columns

struct TablePlan {
  std::string name;
  TableDef def;
  uint32_t new_page = 0;
  size_t owned_slot = 0, free_slot = 0;
  std::vector<size_t> index_slots;                  // per real index
  std::vector<std::pair<size_t, size_t>> lv_slots;  // per long-value map
  std::vector<size_t> id_columns;                   // columns holding object ids
  // MSysComplexColumns: the columns naming each complex column's tables.
  std::vector<size_t> complex_links;
  bool synthetic = false;     // made here, with no source rows
  bool deleted_rows = false;  // its rows are source rows marked deleted, read from their slots
  std::unordered_set<uint32_t> taken_lv_rows;    // deleted rows: LVAL rows live values use
  std::vector<std::vector<uint8_t>> extra_rows;  // rows added after the source's
  // Source rows (row pointers) the plan leaves out besides those Drops
  // tells by their values.
  std::set<uint32_t> dropped_rows;
  bool order_ready = false;
  std::vector<uint32_t> order;  // source rows in output order
  // Rows are laid out in two steps. First in the source's format: where
  // deleted columns left room, or a damaged definition lays columns over
  // one another, in reshaped_def (same length, columns packed, no two
  // sharing bytes), else in def; ids and long-value pointers are rewritten
  // in that layout. Then, when the copy is converted to another format,
  // from that layout into out_def (its own layout and column numbers:
  // out_columns maps each source column to its output column, SIZE_MAX
  // for none or kLeftOut for a column whose values are left out, and
  // lv_out each source long-value map to the output's). Both keep the
  // source's column order, so a column's index into def names it in each.
  bool reshaped = false, converted = false;
  TableDef reshaped_def;
  TableDef out_def;
  std::vector<size_t> out_columns;
  std::vector<size_t> lv_out;
  // Converted: the output's long-value maps that no source map fills (a
  // column the new layout has and the source lacks), with their empty
  // maps' slots.
  std::vector<std::pair<size_t, std::pair<size_t, size_t>>> empty_lv;
  // The source-format layout the rows are rewritten in.
  const TableDef& source_layout() const { return reshaped ? reshaped_def : def; }
  // The definition the output file holds.
  const TableDef& output_def() const { return converted ? out_def : source_layout(); }
  // Results, for the definition.
  uint32_t rows = 0;
  int64_t autonumber_max = 0;
  uint32_t complex_max = 0;  // ACE: the highest value its complex columns hold
  std::vector<uint32_t> index_roots;
  std::vector<std::pair<uint64_t, uint64_t>> index_stats;  // entries, distinct keys
  // Real indexes the definition marks unique whose rows repeat a key: the
  // copy keeps every row and writes them not unique.
  std::vector<size_t> not_unique;

  // Whether an index's keys hold a column of renumbered table ids.
  bool HoldsIds(const RealIndex& ri) const {
    for (const IndexColumn& ic : ri.columns)
      for (size_t k : id_columns)
        if (def.columns[k].number == ic.number) return true;
    return false;
  }
};

// A source row of t: its live row, or for a table of deleted rows the
// slot's bytes as they are.
// pager: the database's, or a Fork() of it (for another thread).
inline Status FetchSourceRow(Database& src, Pager& pager, const TablePlan& t, RowPointer rp,
                             LiveRow* out) {
  return t.deleted_rows ? src.FetchSlot(pager, rp, out) : src.FetchRow(pager, rp, out);
}
inline Status FetchSourceRow(Database& src, const TablePlan& t, RowPointer rp, LiveRow* out) {
  return FetchSourceRow(src, src.pager(), t, rp, out);
}

struct OutputPlan {
  std::vector<TablePlan> tables;  // the catalog first
  std::unordered_map<uint32_t, uint32_t> new_ids;
  std::set<uint32_t> lost_ids;  // tables whose definition does not read, or left out
  // The catalog rows (row pointers) read as entries, of which the tables
  // and their ids are planned, and those of them left out. A row of the
  // catalog that was not read as an entry (one its index names on a page
  // the scan of its pages turned away) has no planned id and is left out.
  std::set<uint32_t> entries;
  std::set<uint32_t> dropped_entries;
  // Tables found by id that get a catalog entry again: old id, MSysObjects flags.
  std::vector<std::pair<uint32_t, uint32_t>> recovered;
  std::vector<MapSlot> maps;

  // Whether id is a table's that the new file holds.
  bool HoldsTable(uint32_t id) const {
    auto it = new_ids.find(id);
    return it != new_ids.end() && (it->second >> 24) == 0;
  }

  // A table's new id. Ids of other objects pass unchanged; a dangling
  // table id (of a table deleted since) becomes an id no table of any file
  // can have, so that it never names a table of the new file, this one's
  // MSysCompactError included, whose page is only known at the end.
  uint32_t MapId(uint32_t id) const {
    auto it = new_ids.find(id);
    if (it != new_ids.end()) return it->second;
    if (id != 0 && (id >> 24) == 0) return kDanglingId;
    return id;
  }
  static constexpr uint32_t kDanglingId = 0x00FFFFFF;

  // Whether a source row of t (at row pointer `from`) is left out: a
  // catalog row not read as an entry, a catalog entry that names no table
  // of its own, or a row that describes a table whose definition was lost
  // (its catalog entry, its permissions, its navigation-pane entries, a
  // complex column of it), which goes with it, or one of t.dropped_rows.
  bool Drops(const TablePlan& t, uint32_t from, Bytes row, const DecodedRow& d) const;
};

// Plans the new file: its tables in the order their catalog entries lie,
// each with its definition mended where its long-value maps do not match
// its columns and reshaped where deleted columns left room, and allocates
// the pages of the definitions and of the usage-map rows. A corrupt status
// when no table can be named at all.
Status PlanOutput(const Files& io, Salvage& salvage, OutputPlan* plan);

}  // namespace jet::compact
