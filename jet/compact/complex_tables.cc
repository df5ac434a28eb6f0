#include "jet/compact/complex_tables.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "jet/util/text.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

constexpr uint8_t kExtIdColumns = 0x04 | 0x08;  // a values table's key and owner's number
// Cleared from the columns a template takes over from a table of values.
constexpr uint8_t kExtHistory = 0x20;

std::string Hex32(uint32_t id) {
  // The 32 digits and the terminating null need 33 bytes. An id of 0x1A gives 30 zeros followed by
  // 1A.
  char b[40];
  std::snprintf(b, sizeof b, "%032X", id);
  return b;
}

// A values table's columns of values (those that are not its two id
// columns), as (name, type), sorted.
std::vector<std::pair<std::string, uint8_t>> ValueColumns(const TableDef& t) {
  std::vector<std::pair<std::string, uint8_t>> out;
  for (const Column& c : t.columns)
    if (!(c.extra_flags & kExtIdColumns)) out.push_back({c.name, c.type});
  // Sorting makes two tables comparable whatever order their columns are stored in; lengths and
  // flags take no part in the comparison.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<ComplexColumnRow> ReadComplexColumnRows(
    Database& src, const TableDef& t,
    const std::function<bool(const LiveRow&, const DecodedRow&)>& copied) {
  std::vector<ComplexColumnRow> rows;
  const Column* cols[5] = {t.FindColumn("ColumnName"), t.FindColumn("ConceptualTableID"),
                           t.FindColumn("FlatTableID"), t.FindColumn("ComplexTypeObjectID"),
                           t.FindColumn("ComplexID")};
  for (const Column* c : cols)
    if (!c) return rows;
  auto at = [&](int i) { return static_cast<size_t>(cols[i] - t.columns.data()); };
  // The rows the copy takes: when the table's map of pages is what was
  // damaged, its pages are found by their owner, as the copy finds them.
  // (Rows missed here would be written again beside the ones copied.)
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  if (!src.OwnedPages(t, &pages, &rebuilt).ok()) return rows;
  src.ScanPages(
      t, pages,
      [&](const LiveRow& r) {
        DecodedRow d;
        if (!DecodeRow(src.format(), t, r.bytes, &d).ok()) return Status::OK();
        auto id = [&](int i) {
          return static_cast<uint32_t>(FieldInt(r.bytes, d.fields[at(i)]));
        };
        rows.push_back({FieldText(src.format(), r.bytes, d.fields[at(0)]), id(1), id(2), id(3),
                        id(4), !copied || copied(r, d), r.where.ToLE()});
        return Status::OK();
      },
      nullptr);
  return rows;
}

std::vector<ComplexColumnRow> ReadComplexColumnRows(Database& src) {
  if (!src.format().ace()) return {};
  for (const CatalogEntry& e : src.catalog()) {
    TableDef t;
    if (e.is_table() && e.name == "MSysComplexColumns" && src.ReadTableDef(e.id, &t).ok())
      return ReadComplexColumnRows(src, t);
  }
  return {};
}

uint32_t RecoveredFlags(bool values_table) {
  return values_table ? 0x800A0000u : 0x80030000u;
}

std::string RecoveredName(const ComplexColumnRow& row, bool values_table, uint32_t id,
                          const TableDef* values_def) {
  // The prefix takes 35 bytes (2 + 32 + 1), which leaves 29 for the column's name before the cut
  // at 64.
  if (values_table) return ("f_" + Hex32(id) + "_" + row.column).substr(0, 64);
  std::string kind;
  if (values_def) {
    for (const Column& c : values_def->columns) {
      if (c.extra_flags & kExtIdColumns) continue;
      if (c.name == "FileData") kind = "Attachment";
      if (c.name != "Value") continue;
      switch (c.type) {
        case kColByte:
          kind = "UnsignedByte";
          break;
        case kColInteger:
          kind = "Short";
          break;
        case kColLong:
          kind = "Long";
          break;
        case kColSingle:
          kind = "IEEESingle";
          break;
        case kColDouble:
          kind = "IEEEDouble";
          break;
        case kColGuid:
          kind = "GUID";
          break;
        case kColNumeric:
          kind = "Decimal";
          break;
        case kColText:
          kind = "Text";
          break;
        default:
          break;
      }
    }
  }
  // The kind stays empty without a definition, or when no column is named FileData and none named
  // Value has a type listed above. The name then carries the id instead.
  return kind.empty() ? "MSysComplexTypeVH_" + Hex32(id) : "MSysComplexType_" + kind;
}

Status TemplateFromValues(const Format& f, uint8_t sort_version, const TableDef& values,
                          std::vector<uint8_t>* bytes) {
  NewTableDef nd;
  nd.sort_version = sort_version;
  std::vector<const Column*> by_number;
  for (const Column& c : values.columns)
    if (!(c.extra_flags & kExtIdColumns) && !c.calculated()) by_number.push_back(&c);
  // Template columns follow the column numbers, not the order in which the definition happens to
  // list them.
  std::sort(by_number.begin(), by_number.end(),
            [](const Column* a, const Column* b) { return a->number < b->number; });
  size_t long_values = 0;
  for (const Column* c : by_number) {
    if (c->type > kColFixedBinary || c->type == kColFixedBinary)
      return Status::Corrupt("a table of values with a column no template has");
    nd.columns.push_back({c->name, c->type, static_cast<uint8_t>(c->flags & ~kColFlagFixed),
                          static_cast<uint8_t>(c->extra_flags & ~kExtHistory), c->length});
    if (c->type == kColMemo || c->type == kColOle) ++long_values;
  }
  if (nd.columns.empty()) return Status::Corrupt("a table of values with no columns of values");
  // One entry for each memo or OLE column counted above.
  nd.lv_maps.resize(long_values);
  return EncodeTableDef(f, nd, bytes);
}

Status ValuesFromTemplate(const Format& f, uint8_t sort_version, const TableDef& kind,
                          const std::string& owner, const std::string& column,
                          std::vector<uint8_t>* bytes) {
  NewTableDef nd;
  nd.sort_version = sort_version;
  // The owner's number must come first: the indexes below refer to it as column 0, and scalar
  // relies on 0 never being a template column.
  nd.columns.push_back({"_" + column, kColLong, 0x02, 0x08, 4});
  std::vector<const Column*> by_number;
  for (const Column& c : kind.columns) by_number.push_back(&c);
  std::sort(by_number.begin(), by_number.end(),
            [](const Column* a, const Column* b) { return a->number < b->number; });
  size_t long_values = 0;
  uint16_t scalar = 0;  // the column of a value's own key beside the owner's (0: none)
  for (const Column* c : by_number) {
    if (c->type > kColNumeric)
      return Status::Corrupt("a template with a column no values table has");
    // The size before the push is the index this column is about to get. A template with the
    // single column Value gives the owner's number 0, Value 1 and the key 2, so scalar is 1 and
    // key is 2.
    if (c->name == "FileName" || c->name == "Value")
      scalar = static_cast<uint16_t>(nd.columns.size());
    nd.columns.push_back({c->name, c->type, static_cast<uint8_t>(c->flags & ~kColFlagFixed),
                          c->extra_flags, c->length});
    if (c->type == kColMemo || c->type == kColOle) ++long_values;
  }
  const uint16_t key = static_cast<uint16_t>(nd.columns.size());
  nd.columns.push_back({(owner + "_" + column).substr(0, 64), kColLong,
                        static_cast<uint8_t>(0x02 | kColFlagAutoNumber), 0x04, 4});
  nd.lv_maps.resize(long_values);
  // Not unique, since one owner's number may have several values; the key's index below is unique.
  nd.real_indexes.push_back({{{0, true}}, kIndexRequired});
  nd.real_indexes.push_back({{{key, true}}, kIndexUnique | kIndexRequired});
  nd.logical_indexes.push_back({"_" + column, 0, 0, 0});
  nd.logical_indexes.push_back({"MSysComplexPKIndex", 1, 1, 1});
  if (scalar) {
    // The pair is unique: the same file name or value cannot occur twice under one owner's number,
    // though it may under different ones.
    nd.real_indexes.push_back({{{0, true}, {scalar, true}}, kIndexUnique | kIndexRequired});
    nd.logical_indexes.push_back({"IdxFKPrimaryScalar", 2, 2, 0});
  }
  return EncodeTableDef(f, nd, bytes);
}

namespace {

// The row of MSysComplexColumns written anew for the complex column c of
// owner; false when its table of values or its template cannot be told.
bool WriteLostRow(const Files& io, const std::set<uint32_t>& values_named, const OutputPlan& plan,
                  const TablePlan& owner, const Column& c, TablePlan* catalog,
                  uint32_t* values_id) {
  const TablePlan *values = nullptr, *kind = nullptr;
  int candidates = 0, kinds = 0;
  for (const TablePlan& v : plan.tables) {
    // A table that a surviving row names already belongs to some column and is no candidate, even
    // if its foreign key has the right name.
    if (v.name.rfind("f_", 0) != 0 || values_named.count(v.def.page)) continue;
    for (const Column& fk : v.def.columns)
      if ((fk.extra_flags & 0x08) && fk.name == "_" + c.name) {
        values = &v;
        ++candidates;
      }
  }
  // With two candidates a choice could tie the column to another column's values, so anything but
  // exactly one match gives up. The same holds for the template below.
  if (candidates != 1) return false;
  for (const TablePlan& k : plan.tables)
    if (k.name.rfind("MSysComplexType", 0) == 0 &&
        ValueColumns(k.def) == ValueColumns(values->def)) {
      kind = &k;
      ++kinds;
    }
  if (kinds != 1) return false;
  // The row is encoded by the definition the new file will have, which may differ from the
  // source's. Columns not set below stay absent.
  const TableDef& def = catalog->output_def();
  std::vector<FieldValue> v(def.columns.size());
  auto set = [&](const char* name, std::vector<uint8_t> bytes) {
    if (const Column* col = def.FindColumn(name))
      v[col - def.columns.data()] = {true, std::move(bytes)};
  };
  auto u32 = [](uint32_t x) {
    std::vector<uint8_t> b(4);
    PutLE32(b.data(), x);
    return b;
  };
  set("ColumnName", Utf8ToUcs2(c.name));
  set("ComplexID", u32(c.complex_id));
  set("ConceptualTableID", u32(owner.new_page));
  set("FlatTableID", u32(values->new_page));
  set("ComplexTypeObjectID", u32(kind->new_page));
  std::vector<uint8_t> row;
  if (!EncodeRow(io.f, def, v, &row).ok()) return false;
  catalog->extra_rows.push_back(std::move(row));
  // Keeps the table's autonumber maximum from falling below an id written here: a maximum of 7 and
  // a complex id of 9 give 9.
  catalog->autonumber_max = std::max<int64_t>(catalog->autonumber_max, c.complex_id);
  *values_id = values->def.page;
  return true;
}

// Whether row describes a complex column the plan holds: a column of
// that name, with that complex id, of the table it names.
bool Describes(const OutputPlan& plan, const ComplexColumnRow& row) {
  for (const TablePlan& t : plan.tables)
    if (t.def.page == row.owner && !t.synthetic)
      for (const Column& c : t.def.columns)
        if (c.type == kColComplex && c.complex_id == row.complex_id && c.name == row.column)
          return true;
  return false;
}

// Two copied rows of MSysComplexColumns with one complex id (one of them
// damaged): the one that describes its column is kept (else the first),
// the others left out of the copy and taken out of *rows (they name no
// table of values: theirs is the one of the column that lost its row), so
// that the column a damaged row belonged to is settled as one that lost
// its row.
void LeaveOutRepeatedIds(Salvage& salvage, const OutputPlan& plan, TablePlan* catalog,
                         std::vector<ComplexColumnRow>* rows) {
  std::map<uint32_t, std::vector<const ComplexColumnRow*>> by_id;
  for (const ComplexColumnRow& r : *rows)
    if (r.copied) by_id[r.complex_id].push_back(&r);
  for (auto& [id, same] : by_id) {
    if (same.size() < 2) continue;
    const ComplexColumnRow* kept = same[0];
    for (const ComplexColumnRow* r : same)
      if (Describes(plan, *r)) {
        kept = r;
        break;
      }
    for (const ComplexColumnRow* r : same) {
      if (r == kept) continue;
      catalog->dropped_rows.insert(r->where);
      salvage.Note(kCorrupt, "MSysComplexColumns",
                   "a row for column " + r->column + " repeats complex id " + std::to_string(id) +
                       ", which another row holds, and was dropped");
    }
  }
  std::erase_if(*rows,
                [&](const ComplexColumnRow& r) { return catalog->dropped_rows.count(r.where); });
}

// Column i of t made a Long column (the type byte of its descriptor).
void MakeLong(const Format& f, size_t i, TableDef* t) {
  // The type is patched in a copy of the raw bytes and the definition decoded again, so that bytes
  // and parsed columns agree.
  std::vector<uint8_t> b = t->bytes;
  b[t->columns_offset + i * f.column_desc_size] = kColLong;
  // Saved first because the decoding writes into t itself; the page list is put back afterwards.
  std::vector<uint32_t> pages = t->pages;
  if (TableDef::DecodeFrom(f, std::move(b), t->page, t).ok()) t->pages = std::move(pages);
}

}  // namespace

void SettleComplexColumns(const Files& io, Salvage& salvage, OutputPlan* plan) {
  if (!io.f.ace()) return;
  // MSysComplexColumns, when its definition has the columns of its rows.
  TablePlan* catalog = nullptr;
  for (TablePlan& t : plan->tables)
    if (t.name == "MSysComplexColumns" && !t.synthetic) catalog = &t;
  for (const char* name :
       {"ColumnName", "ComplexID", "ConceptualTableID", "FlatTableID", "ComplexTypeObjectID"})
    if (catalog && !catalog->output_def().FindColumn(name)) catalog = nullptr;
  // The rows the copy writes, by complex id: those of the very table it
  // copies that the plan keeps (their three tables held). A complex id one
  // of them holds is never written again.
  std::map<uint32_t, uint32_t> owner_of;
  std::set<uint32_t> values_named;
  std::vector<ComplexColumnRow> rows;
  if (catalog)
    rows = ReadComplexColumnRows(io.src, catalog->def, [&](const LiveRow& r, const DecodedRow& d) {
      return !plan->Drops(*catalog, r.where.ToLE(), r.bytes, d);
    });
  LeaveOutRepeatedIds(salvage, *plan, catalog, &rows);
  for (const ComplexColumnRow& r : rows) {
    values_named.insert(r.values);
    if (r.copied) owner_of.emplace(r.complex_id, r.owner);
  }
  for (TablePlan& owner : plan->tables) {
    for (size_t i = 0; i < owner.def.columns.size(); ++i) {
      const Column c = owner.def.columns[i];
      if (c.type != kColComplex) continue;
      auto it = owner_of.find(c.complex_id);
      if (it != owner_of.end() && it->second == owner.def.page) continue;
      uint32_t values = 0;
      if (it == owner_of.end() && catalog &&
          WriteLostRow(io, values_named, *plan, owner, c, catalog, &values)) {
        owner_of[c.complex_id] = owner.def.page;
        values_named.insert(values);
        salvage.Note(kCorrupt, "MSysComplexColumns",
                     "the row of complex column " + c.name + " of table " + owner.name +
                         " was lost and has been written again");
        continue;
      }
      MakeLong(io.f, i, &owner.def);
      if (owner.reshaped) MakeLong(io.f, i, &owner.reshaped_def);
      salvage.Note(kCorrupt, owner.name,
                   "complex column " + c.name +
                       " has lost the tables of its values; its numbers are kept as a Long column");
    }
  }
}

}  // namespace jet::compact
