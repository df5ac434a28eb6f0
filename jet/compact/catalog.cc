#include "jet/compact/catalog.h"

#include <cstring>
#include <ctime>
#include <string>

#include "jet/format/long_value.h"
#include "jet/util/text.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

std::vector<uint8_t> TextBytes(const Format& f, const std::string& utf8) {
  return f.jet4() ? Utf8ToUcs2(utf8) : Utf8ToCp1252(utf8);
}

}  // namespace

Status PlanErrorTable(const Files& io, OutputPlan* plan) {
  const Format& f = io.f;
  NewTableDef nd;
  nd.columns = {{"ErrorCode", kColLong, 0x02, 0, 4},
                {"ErrorDescription", kColMemo, 0x02, 0x01, 0},
                {"ErrorRecid", kColBinary, 0x02, 0, 255},
                {"ErrorTable", kColText, 0x02, 0x01, static_cast<uint16_t>(f.jet4() ? 510 : 255)}};
  nd.lv_maps.resize(1);
  // Its text sorts as the file's own does (ACE: General or General legacy).
  if (f.ace()) nd.sort_version = io.src.header().sort_version;
  std::vector<uint8_t> bytes;
  JET_RETURN_IF_ERROR(EncodeTableDef(f, nd, &bytes));
  TablePlan t;
  t.name = kErrorTable;
  t.synthetic = true;
  t.order_ready = true;
  t.new_page = io.out.Allocate(TableDef::PagesFor(f, bytes.size()));
  JET_RETURN_IF_ERROR(TableDef::DecodeFrom(f, std::move(bytes), t.new_page, &t.def));
  uint32_t map_page = io.out.Allocate();
  auto slot = [&](uint8_t row) {
    plan->maps.push_back({{map_page, row}, {}});
    return plan->maps.size() - 1;
  };
  t.owned_slot = slot(0);
  t.free_slot = slot(1);
  t.lv_slots.push_back({slot(2), slot(3)});
  plan->tables.push_back(std::move(t));
  return Status::OK();
}

void AddErrorRows(const Format& f, const std::vector<SalvageNote>& notes, TablePlan& t) {
  const TableDef& def = t.output_def();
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
      PutLE32(field.data(), static_cast<uint32_t>(text.size()) | (uint32_t{kLvInline} << 24));
      field.insert(field.end(), text.begin(), text.end());
      set(cols[1], field);
    }
    if (cols[2] && cols[2]->type == kColBinary && n.record >= 0) {
      std::vector<uint8_t> rec(4);
      PutLE32(rec.data(), static_cast<uint32_t>(n.record));
      set(cols[2], rec);
    }
    if (cols[3] && cols[3]->type == kColText) set(cols[3], TextBytes(f, n.table.substr(0, 255)));
    std::vector<uint8_t> row;
    if (EncodeRow(f, def, values, &row).ok()) t.extra_rows.push_back(std::move(row));
  }
}

bool HasCatalogEntry(Database& src, uint32_t id) {
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && static_cast<uint32_t>(e.id) == id) return true;
  return false;
}

Status AddCatalogEntry(Database& src, TablePlan& catalog, const TablePlan& t, uint32_t flags) {
  NewEntry e;
  e.id = t.new_page;
  e.name = t.name;
  e.flags = flags;
  return AddCatalogRow(src, catalog, e);
}

Status AddCatalogRow(Database& src, TablePlan& catalog, const NewEntry& entry) {
  const Format& f = src.format();
  const TableDef& def = catalog.output_def();
  std::vector<FieldValue> values(def.columns.size());
  auto set = [&](const char* name, std::vector<uint8_t> bytes) {
    const Column* c = def.FindColumn(name);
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
  // The owner of the user's tables owns it too.
  for (const CatalogEntry& e : src.catalog()) {
    if (!e.is_table() || e.recovered || e.name.rfind("MSys", 0) == 0) continue;
    LiveRow r;
    DecodedRow d;
    const Column* owner = def.FindColumn("Owner");
    if (!owner || !src.FetchRow(e.row, &r).ok() || !DecodeRow(f, def, r.bytes, &d).ok()) break;
    const Field& fl = d.fields[owner - def.columns.data()];
    if (fl.present) {
      Bytes b = r.bytes.Sub(fl.offset, fl.size);
      set("Owner", b.ToVector());
    }
    break;
  }
  std::vector<uint8_t> row;
  JET_RETURN_IF_ERROR(EncodeRow(f, def, values, &row));
  catalog.extra_rows.push_back(std::move(row));
  return Status::OK();
}

}  // namespace jet::compact
