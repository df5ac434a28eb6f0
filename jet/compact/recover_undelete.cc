/*
 * Finds the rows a table's pages still hold in deleted slots, and plans an extra output table to
 * receive them. FindDeletedRows first gathers the targets of live overflow pointers, then tests
 * each remaining deleted slot with WholeRow, and collects the long-value rows that live records
 * still use. PlanDeletedRowsTable takes over that result, gives the new table a copy of the
 * source's definition without indexes, and reserves its pages and usage-map slots. IsUserTable and
 * DeletedRowsName help choose the source tables and name the new ones.
 */
#include "jet/compact/recover_undelete.h"

#include <set>

#include "jet/format/ace_value.h"
#include "jet/format/data_page.h"
#include "jet/format/long_value.h"
#include "jet/util/text.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

constexpr uint8_t kUserTable = 0x4E;

// Whether row (a deleted slot's bytes) is a whole row of table t.
bool WholeRow(const Format& f, const TableDef& t, Bytes row) {
  DecodedRow d;
  if (row.size() > f.max_row_size || !DecodeRow(f, t, row, &d).ok()) return false;
  const uint16_t c = d.column_count;
  if (c == 0 || c > t.max_columns || d.var_count > t.var_columns) return false;
  // The null mask is the row's last bytes, one bit a column: 10 columns take (10 + 7) / 8 = 2
  // bytes.
  const uint8_t* mask = row.data() + row.size() - (c + 7u) / 8;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& col = t.columns[i];
    const Field& fl = d.fields[i];
    // A Boolean's value is its mask bit, so it has no bytes to check; a column numbered c or
    // higher was not yet in the table when the row was written.
    if (col.type == kColBoolean || col.number >= c) continue;
    if (col.fixed()) {
      // A column the row has takes its place in the fixed area, null or not.
      if (uint64_t{f.row_count_size} + col.fixed_offset + FixedSize(col) > d.fixed_end)
        return false;
      continue;
    }
    // A set bit means not null: column 10 is bit 2 of byte 1.
    bool bit = mask[col.number / 8] & (1u << (col.number % 8));
    if (bit != fl.present) return false;  // a variable column beyond the offsets
    if (!fl.present) continue;
    Bytes v = row.Sub(fl.offset, fl.size);
    // A long value (ACE's calculated Text among them): its header.
    if (col.long_value()) {
      LvHeader h;
      if (!LvHeader::DecodeFrom(v, &h).ok()) return false;
      // An inline value must fill its field exactly, header and data together.
      if (h.kind == kLvInline && fl.size != kLvHeaderSize + h.length) return false;
      continue;
    }
    // ACE's calculated and Date/Time Extended values have forms of their own.
    if (HasAceForm(col)) {
      if (!AceValueProblem(col, v).empty()) return false;
      continue;
    }
    uint16_t size = TypeSize(col.type);
    if (size && fl.size != size) return false;
    if ((col.type == kColText || col.type == kColBinary) && fl.size > col.length) return false;
    // Jet 4 text takes two bytes a character, so an odd size is allowed only after the FF FE mark
    // of compressed text.
    if (col.type == kColText && f.jet4() && fl.size % 2 != 0 &&
        !(fl.size >= 2 && v.at(0) == 0xFF && v.at(1) == 0xFE))
      return false;
  }
  return true;
}

// The LVAL rows the live values of t's long-value columns run through.
void TakenLongValueRows(Database& src, const TableDef& t, std::unordered_set<uint32_t>* taken) {
  std::vector<size_t> cols;
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].long_value()) cols.push_back(i);
  if (cols.empty()) return;
  src.ScanRows(t, [&](const LiveRow& r) {
    DecodedRow d;
    // A row that does not decode is passed over, and the scan goes on.
    if (!DecodeRow(src.format(), t, r.bytes, &d).ok()) return Status::OK();
    for (size_t i : cols) {
      const Field& fl = d.fields[i];
      LvRead lv;
      if (!fl.present) continue;
      ReadLongValue(src.pager(), r.bytes.Sub(fl.offset, fl.size), &lv);
      for (const RowPointer& rp : lv.rows) taken->insert(rp.ToLE());
    }
    return Status::OK();
  });
}

// t's definition without its indexes: header, columns and their names, and
// the long-value maps, as an ordinary table.
Status StripIndexes(const Format& f, const TableDef& t, std::vector<uint8_t>* out) {
  // The column names end where the first index description starts, real indexes coming before
  // logical ones; without either, they run up to the long-value maps.
  size_t names_end = !t.real_indexes.empty()      ? t.real_indexes[0].desc_offset
                     : !t.logical_indexes.empty() ? t.logical_indexes[0].desc_offset
                                                  : t.lv_maps_offset;
  const std::vector<uint8_t>& b = t.bytes;
  if (names_end < t.columns_offset || names_end > b.size() || t.lv_maps_offset > b.size())
    return Status::Corrupt("table definition at page " + std::to_string(t.page) + ": out of order");
  out->assign(b.begin(), b.begin() + f.tdef_header_size);
  // Copying from columns_offset leaves out whatever lies between the header and the columns; the
  // next copy skips the index descriptions and names.
  out->insert(out->end(), b.begin() + t.columns_offset, b.begin() + names_end);
  out->insert(out->end(), b.begin() + t.lv_maps_offset, b.end());
  std::vector<uint8_t>& o = *out;
  o[f.tdef_type_off] = kUserTable;
  PutLE32(&o[f.tdef_num_lidx_off], 0);
  PutLE32(&o[f.tdef_num_ridx_off], 0);
  // The copied header still carries the source's length, so the shortened one replaces it.
  PutLE32(&o[8], static_cast<uint32_t>(o.size()));
  return Status::OK();
}

}  // namespace

bool IsUserTable(Database& src, const TablePlan& t) {
  constexpr uint32_t kSystemFlags = 0x80000002;  // the engine's objects, Access's
  if (t.def.page == kCatalogPage || t.synthetic || t.deleted_rows || t.name.rfind("MSys", 0) == 0)
    return false;
  // Either flag bit makes it a system table. A table that no entry owns counts as a user's.
  for (const CatalogEntry& e : src.catalog())
    if (e.owns_definition() && static_cast<uint32_t>(e.id) == t.def.page)
      return (e.flags & kSystemFlags) == 0;
  return true;
}

std::string DeletedRowsName(const std::string& source, const std::set<std::string>& taken) {
  constexpr size_t kMaxName = 64;  // characters
  for (int k = 1;; ++k) {
    // The first suffix has 15 characters, leaving 49 for the source's name; " (deleted rows 2)"
    // leaves 47. Long names cut alike can collide, which the counter resolves.
    std::string suffix = k == 1 ? " (deleted rows)" : " (deleted rows " + std::to_string(k) + ")";
    // The source's first characters, as many as leave room.
    std::string name = Utf8Head(source, kMaxName - suffix.size()) + suffix;
    if (!taken.count(name)) return name;
  }
}

bool HasComplexColumns(const TableDef& d) {
  for (const Column& c : d.columns)
    if (c.type == kColComplex) return true;
  return false;
}

Status FindDeletedRows(const Files& io, const TablePlan& t, DeletedRows* out) {
  Database& src = io.src;
  std::vector<uint32_t> pages;
  if (!src.OwnedPages(t.def, &pages).ok()) return Status::OK();
  // Rows reached through an overflow pointer are flagged as deleted ones
  // are: the live pointers say which.
  std::set<uint32_t> targets;
  // This pass must cover all the pages before any slot is judged, as a pointer may lead to a row
  // on a later page.
  for (uint32_t p : pages) {
    PageBuf buf;
    DataPage dp;
    if (!src.pager().Read(p, &buf).ok() || !DataPage::DecodeFrom(io.f, Bytes(*buf), p, &dp).ok())
      continue;
    for (uint16_t i = 0; i < dp.row_count(); ++i) {
      RowSlot s;
      if (dp.Row(i, &s).ok() && !s.deleted() && s.lookup() && s.bytes.size() >= 4)
        targets.insert(s.bytes.le32(0));
    }
  }
  for (uint32_t p : pages) {
    PageBuf buf;
    DataPage dp;
    if (!src.pager().Read(p, &buf).ok() || !DataPage::DecodeFrom(io.f, Bytes(*buf), p, &dp).ok() ||
        dp.owner() != t.def.page)
      continue;
    std::vector<bool> live(dp.row_count());
    for (uint16_t i = 0; i < dp.row_count(); ++i) {
      RowSlot s;
      uint32_t at = RowPointer{p, static_cast<uint8_t>(i)}.ToLE();
      // A row pointer keeps its row number in one byte, so slot 256 would pass for row 0 without
      // the limit.
      live[i] = i < 256 && dp.Row(i, &s).ok() && (!s.deleted() || targets.count(at));
    }
    for (uint16_t i = 0; i < dp.row_count() && i < 256; ++i) {
      RowSlot s;
      RowPointer rp{p, static_cast<uint8_t>(i)};
      if (live[i] || !dp.Row(i, &s).ok() || s.bytes.empty()) continue;
      // Counted before the tests, so looked_at also includes the slots that are then rejected.
      ++out->looked_at;
      if (!dp.Overlaps(i, live) && WholeRow(io.f, t.def, s.bytes)) out->rows.push_back(rp.ToLE());
    }
  }
  // This scans the whole table again, so it is done only when there are rows to bring back.
  if (!out->rows.empty()) TakenLongValueRows(src, t.def, &out->taken);
  return Status::OK();
}

Status PlanDeletedRowsTable(const Files& io, OutputPlan* plan, const TablePlan& t,
                            const std::string& name, DeletedRows rows) {
  const Format& f = io.f;
  std::vector<uint8_t> bytes;
  JET_RETURN_IF_ERROR(StripIndexes(f, t.def, &bytes));
  TablePlan n;
  n.name = name;
  n.deleted_rows = true;
  n.order_ready = true;
  n.order = std::move(rows.rows);
  n.taken_lv_rows = std::move(rows.taken);
  // The page count needs the size of bytes, which the next statement moves away.
  n.new_page = io.out.Allocate(TableDef::PagesFor(f, bytes.size()));
  JET_RETURN_IF_ERROR(TableDef::DecodeFrom(f, std::move(bytes), n.new_page, &n.def));
  // Its usage-map rows: the data pages' two, then two per long-value map.
  const size_t slots = 2 + 2 * n.def.lv_maps.size();
  const uint32_t per_page = (f.page_size - f.data_rows_off) / (5 + f.inline_map_bytes + 2);
  // Rounded up: two long-value maps need 6 slots, and at 4 a page that is (6 + 3) / 4 = 2 pages,
  // the last slot being row 1 of the second.
  const uint32_t first = io.out.Allocate(static_cast<uint32_t>((slots + per_page - 1) / per_page));
  std::vector<size_t> ids;
  for (size_t k = 0; k < slots; ++k) {
    MapSlot m;
    m.where = {first + static_cast<uint32_t>(k / per_page), static_cast<uint8_t>(k % per_page)};
    // Slots are known by their index in plan->maps, which may already hold other tables' slots, so
    // k itself would not do.
    ids.push_back(plan->maps.size());
    plan->maps.push_back(m);
  }
  n.owned_slot = ids[0];
  n.free_slot = ids[1];
  for (size_t k = 0; k < n.def.lv_maps.size(); ++k)
    n.lv_slots.push_back({ids[2 + 2 * k], ids[3 + 2 * k]});
  // Added last, so a definition that fails to strip or decode leaves the plan's tables and maps as
  // they were.
  plan->tables.push_back(std::move(n));
  return Status::OK();
}

}  // namespace jet::compact
