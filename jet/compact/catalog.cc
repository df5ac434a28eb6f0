/*
 * Plans tables that the source does not hold and encodes the rows added to the catalog, to
 * MSysACEs and to the error table. A planned table joins the end of the plan's tables, and its new
 * page number then serves as its catalog id. Rows are built as one FieldValue per column of the
 * output layout, encoded, and queued in extra_rows, so they must be added before their table is
 * written. The catalog is expected to be the plan's table 0.
 */
#include "jet/compact/catalog.h"

#include <cstring>
#include <ctime>
#include <string>

#include "jet/compact/convert.h"
#include "jet/compact/rows.h"
#include "jet/format/long_value.h"
#include "jet/util/text.h"
#include "jet/write/system_tables.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

// Text as the target stores it: two-byte UCS-2 from Jet 4 on, code page 1252 in Jet 3.
std::vector<uint8_t> TextBytes(const Format& f, const std::string& utf8) {
  return f.jet4() ? Utf8ToUcs2(utf8) : Utf8ToCp1252(utf8);
}

}  // namespace

Status PlanNewTable(const Files& io, const std::string& name, const NewTableDef& nd,
                    OutputPlan* plan) {
  const Format& f = io.to;
  std::vector<uint8_t> bytes;
  // Encoded first, since the byte count decides how many pages to allocate; decoding those bytes
  // at the new page then yields the definition the plan keeps.
  JET_RETURN_IF_ERROR(EncodeTableDef(f, nd, &bytes));
  TablePlan t;
  t.name = name;
  t.synthetic = true;
  t.order_ready = true;
  t.new_page = io.out.Allocate(TableDef::PagesFor(f, bytes.size()));
  JET_RETURN_IF_ERROR(TableDef::DecodeFrom(f, std::move(bytes), t.new_page, &t.def));
  // Its usage maps, rows of a page of their own.
  uint32_t map_page = io.out.Allocate();
  const size_t first = plan->maps.size();
  // Returns the index in plan->maps, while the row on the map page counts from first: with 40 maps
  // already planned, the first call makes row 0 and returns 40, the second makes row 1 and returns
  // 41.
  auto slot = [&]() {
    plan->maps.push_back({{map_page, static_cast<uint8_t>(plan->maps.size() - first)}, {}});
    return plan->maps.size() - 1;
  };
  t.owned_slot = slot();
  t.free_slot = slot();
  for (size_t r = 0; r < t.def.real_indexes.size(); ++r) t.index_slots.push_back(slot());
  for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
    size_t a = slot();
    t.lv_slots.push_back({a, slot()});
  }
  // This may move the plan's tables in memory, so callers must not hold a TablePlan reference or
  // pointer across the call.
  plan->tables.push_back(std::move(t));
  return Status::OK();
}

Status PlanAceTables(const Files& io, OutputPlan* plan) {
  // Requires a conversion: io.conv is dereferenced unchecked.
  const Conversion& conv = *io.conv;
  // Jet 3's ids of the Admin user and the Users group, keyed for page 0.
  const uint16_t admin = 0x0301 ^ conv.account_mask, users = 0x0201 ^ conv.account_mask;
  const size_t first = plan->tables.size();
  for (const SystemTable& s : AceComplexTables(conv.sort_version)) {
    JET_RETURN_IF_ERROR(PlanNewTable(io, s.name, s.def, plan));
    const bool templ = s.name != "MSysComplexColumns";
    JET_RETURN_IF_ERROR(AddCatalogEntry(io, plan->tables[0], plan->tables.back(),
                                        templ ? kComplexTemplate : 0x80000000u, false));
  }
  // Looked up only now, because planning the tables above could have moved the element this points
  // to.
  TablePlan* aces = nullptr;
  for (TablePlan& t : plan->tables)
    if (t.name == "MSysACEs") aces = &t;
  // Without MSysACEs, or without one of the three columns below, the tables are still planned but
  // get no permission rows.
  if (!aces) return Status::OK();
  const TableDef& def = aces->output_def();
  const Column* cols[3] = {def.FindColumn("ObjectId"), def.FindColumn("SID"),
                           def.FindColumn("ACM")};
  if (!cols[0] || !cols[1] || !cols[2]) return Status::OK();
  for (size_t i = first; i < plan->tables.size(); ++i)
    for (const auto& [sid, acm] : {std::pair<uint16_t, uint32_t>{admin, 393216u}, {users, 20u}}) {
      std::vector<FieldValue> values(def.columns.size());
      auto set = [&](const Column* c, std::vector<uint8_t> bytes) {
        // A column's place in def.columns is also its place in values, so c must point into that
        // same definition.
        values[c - def.columns.data()] = {true, std::move(bytes)};
      };
      std::vector<uint8_t> id(4), right(4);
      // The id and the rights go low byte first, but the SID goes high byte first: with a mask of
      // 0, 0x0301 is stored as 03 01.
      PutLE32(id.data(), plan->tables[i].new_page);
      PutLE32(right.data(), acm);
      set(cols[0], id);
      set(cols[1], {static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid)});
      set(cols[2], right);
      std::vector<uint8_t> row;
      JET_RETURN_IF_ERROR(EncodeRow(io.to, def, values, &row));
      aces->extra_rows.push_back(std::move(row));
    }
  return Status::OK();
}

Status PlanErrorTable(const Files& io, OutputPlan* plan) {
  const Format& f = io.to;
  NewTableDef nd;
  // ErrorTable's 510 bytes hold 255 two-byte characters, matching the cut to 255 that AddErrorRows
  // makes.
  nd.columns = {{"ErrorCode", kColLong, 0x02, 0, 4},
                {"ErrorDescription", kColMemo, 0x02, 0x01, 0},
                {"ErrorRecid", kColBinary, 0x02, 0, 255},
                {"ErrorTable", kColText, 0x02, 0x01, static_cast<uint16_t>(f.jet4() ? 510 : 255)}};
  nd.lv_maps.resize(1);
  // Its text sorts as the file's own does (ACE: General or General legacy).
  if (f.ace()) nd.sort_version = io.conv ? io.conv->sort_version : io.src.header().sort_version;
  return PlanNewTable(io, kErrorTable, nd, plan);
}

void AddErrorRows(const Format& f, const std::vector<SalvageNote>& notes, TablePlan& t) {
  const TableDef& def = t.output_def();
  // The table may be one carried over from the source, so a column that is absent or of another
  // type is left unfilled rather than trusted to match PlanErrorTable.
  const Column* cols[4] = {def.FindColumn("ErrorCode"), def.FindColumn("ErrorDescription"),
                           def.FindColumn("ErrorRecid"), def.FindColumn("ErrorTable")};
  for (const SalvageNote& n : notes) {
    std::vector<FieldValue> values(def.columns.size());
    auto set = [&](const Column* c, std::vector<uint8_t> bytes) {
      if (!c) return;
      FieldValue& v = values[c - def.columns.data()];
      v.present = true;
      v.bytes = std::move(bytes);
    };
    std::vector<uint8_t> code(4);
    PutLE32(code.data(), static_cast<uint32_t>(n.code));
    if (cols[0] && cols[0]->type == kColLong) set(cols[0], code);
    if (cols[1] && cols[1]->type == kColMemo) {
      std::vector<uint8_t> text = TextBytes(f, n.description.substr(0, 1000));
      std::vector<uint8_t> field(kLvHeaderSize, 0);
      // The text is kept inside the row: the header's first four bytes hold its length in the low
      // 24 bits and kLvInline in the top byte, the rest stays zero, and the text follows. A
      // 12-byte text gives 0x0C in the low bits.
      PutLE32(field.data(), static_cast<uint32_t>(text.size()) | (uint32_t{kLvInline} << 24));
      field.insert(field.end(), text.begin(), text.end());
      set(cols[1], field);
    }
    // A negative record number means the note concerns no single row, and the field stays null.
    if (cols[2] && cols[2]->type == kColBinary && n.record >= 0) {
      std::vector<uint8_t> rec(4);
      PutLE32(rec.data(), static_cast<uint32_t>(n.record));
      set(cols[2], rec);
    }
    if (cols[3] && cols[3]->type == kColText) set(cols[3], TextBytes(f, n.table.substr(0, 255)));
    std::vector<uint8_t> row;
    // A note whose row cannot be encoded or indexed is dropped without an error, so recording
    // damage never stops the copy.
    if (EncodeRow(f, def, values, &row).ok() && FitsIndexes(f, def, Bytes(row)))
      t.extra_rows.push_back(std::move(row));
  }
}

bool HasCatalogEntry(Database& src, uint32_t id) {
  // Only table entries count: a query or other object with the same id does not match.
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && static_cast<uint32_t>(e.id) == id) return true;
  return false;
}

Status MakeCatalogEntry(const Files& io, const TablePlan& catalog, const NewEntry& entry,
                        bool owned, std::vector<uint8_t>* row) {
  Database& src = io.src;
  const Format& f = io.to;
  const TableDef& def = catalog.output_def();
  std::vector<FieldValue> values(def.columns.size());
  // Columns the catalog's definition lacks are skipped, as a damaged or older layout may not have
  // them all.
  auto set = [&](const char* column, std::vector<uint8_t> bytes) {
    const Column* c = def.FindColumn(column);
    if (!c) return;
    FieldValue& v = values[c - def.columns.data()];
    v.present = true;
    v.bytes = std::move(bytes);
  };
  auto u32 = [](uint32_t x) {
    std::vector<uint8_t> b(4);
    PutLE32(b.data(), x);
    return b;
  };
  // Days since 1899-12-30, the way Access counts dates: 25569 is 1970-01-01, so a clock of 43200
  // seconds gives 25569.5, noon UTC that day.
  double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
  std::vector<uint8_t> date(8);
  std::memcpy(date.data(), &now, 8);
  set("Id", u32(entry.id));
  set("ParentId", u32(entry.parent));
  set("Name", TextBytes(f, entry.name));
  set("Type", {static_cast<uint8_t>(entry.type), static_cast<uint8_t>(entry.type >> 8)});
  set("DateCreate", date);
  set("DateUpdate", date);
  set("Flags", u32(entry.flags));
  // The owner of the user's tables owns it too (the source's rows are in
  // the source's layout, their account ids keyed as its page 0 says).
  const TableDef& src_def = catalog.def;
  // Only the first table entry that was neither recovered nor named MSys... is consulted. The loop
  // ends there even if its row cannot be read or has no owner, and the new entry then names none.
  for (const CatalogEntry& e : src.catalog()) {
    if (!owned) break;
    if (!e.is_table() || e.recovered || e.name.rfind("MSys", 0) == 0) continue;
    LiveRow r;
    DecodedRow d;
    const Column* owner = src_def.FindColumn("Owner");
    if (!owner || !src.FetchRow(e.row, &r).ok() || !DecodeRow(io.f, src_def, r.bytes, &d).ok())
      break;
    const Field& fl = d.fields[owner - src_def.columns.data()];
    if (fl.present) {
      std::vector<uint8_t> b = r.bytes.Sub(fl.offset, fl.size).ToVector();
      // A two-byte account id is keyed anew for the copy's page 0, high byte first: with an
      // account_xor of 0x1234, 03 01 becomes 11 35. Ids of other lengths are copied unchanged.
      if (io.conv && b.size() == 2) {
        b[0] ^= static_cast<uint8_t>(io.conv->account_xor >> 8);
        b[1] ^= static_cast<uint8_t>(io.conv->account_xor);
      }
      set("Owner", b);
    }
    break;
  }
  JET_RETURN_IF_ERROR(EncodeRow(f, def, values, row));
  // Checked before anything is queued, so a caller can also build a row just to learn whether the
  // catalog would take it.
  if (!FitsIndexes(f, def, Bytes(*row)))
    return Status::Corrupt("the catalog's indexes cannot take an entry for " + entry.name);
  return Status::OK();
}

Status AddCatalogRow(const Files& io, TablePlan& catalog, const NewEntry& e, bool owned) {
  std::vector<uint8_t> row;
  JET_RETURN_IF_ERROR(MakeCatalogEntry(io, catalog, e, owned, &row));
  catalog.extra_rows.push_back(std::move(row));
  return Status::OK();
}

Status AddCatalogEntry(const Files& io, TablePlan& catalog, const TablePlan& t, uint32_t flags,
                       bool owned) {
  // The parent and type keep NewEntry's defaults, a table in the tables container; t must already
  // have its new_page.
  NewEntry e;
  e.id = t.new_page;
  e.name = t.name;
  e.flags = flags;
  return AddCatalogRow(io, catalog, e, owned);
}

}  // namespace jet::compact
