#include "jet/compact/plan.h"

#include <algorithm>
#include <map>

#include "jet/compact/complex_tables.h"
#include "jet/compact/convert.h"
#include "jet/compact/convert_def.h"
#include "jet/keys/index_key.h"
#include "jet/util/coding.h"

namespace jet::compact {

namespace {

// Columns of system tables that hold object ids, tables' among them.
struct IdColumn {
  const char* table;
  const char* column;
};
const IdColumn kIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysNavPaneObjectIDs", "Id"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
    // MSysNavPaneGroupCategories.SelectedObjectID is not one: the files
    // hold small numbers there (6, 7, 11) that name no object.
    // ACE: the tables of each complex column (its owner, its values and the
    // template of their kind). Its ComplexID is a number of its own.
    {"MSysComplexColumns", "ConceptualTableID"},
    {"MSysComplexColumns", "FlatTableID"},
    {"MSysComplexColumns", "ComplexTypeObjectID"},
};

const std::string kCatalogName = "MSysObjects";

// The name under which kIdColumns knows the table: the catalog by its
// page, whatever its entry calls it.
const std::string& IdTableName(const TablePlan& t) {
  return t.def.page == kCatalogPage ? kCatalogName : t.name;
}

// Whether column c of t holds object ids, which compaction renumbers.
bool HoldsObjectIds(const TablePlan& t, const Column& c) {
  for (const IdColumn& ic : kIdColumns)
    if (IdTableName(t) == ic.table && c.name == ic.column && c.type == kColLong) return true;
  return false;
}

// A definition without the room that deleted columns leave: the live
// columns renumbered in order, fixed columns packed from offset 0, the
// variable indexes consecutive, and every reference to a column number
// (indexes, long-value maps) renumbered to match. False when nothing is
// to be reclaimed and no two columns share bytes: rows then keep the
// source's layout, in which their pointers can be rewritten in place.
bool Reshape(const Format& f, const TableDef& d, TableDef* out) {
  const size_t n = d.columns.size();
  std::vector<size_t> by_number(n), fixed, var;
  for (size_t i = 0; i < n; ++i) by_number[i] = i;
  std::sort(by_number.begin(), by_number.end(),
            [&](size_t a, size_t b) { return d.columns[a].number < d.columns[b].number; });
  std::vector<uint16_t> number(n);
  for (size_t r = 0; r < n; ++r) number[by_number[r]] = static_cast<uint16_t>(r);
  for (size_t i = 0; i < n; ++i) {
    const Column& c = d.columns[i];
    if (c.fixed() && c.type != kColBoolean) fixed.push_back(i);
    if (!c.fixed()) var.push_back(i);
  }
  std::sort(fixed.begin(), fixed.end(), [&](size_t a, size_t b) {
    return d.columns[a].fixed_offset < d.columns[b].fixed_offset;
  });
  std::sort(var.begin(), var.end(),
            [&](size_t a, size_t b) { return d.columns[a].var_index < d.columns[b].var_index; });
  std::vector<uint16_t> fixed_offset(n, 0), var_index(n, 0);
  uint32_t at = 0;
  bool holes = d.max_columns != n || d.var_columns != var.size();
  for (size_t i : fixed) {
    if (d.columns[i].fixed_offset != at) holes = true;
    fixed_offset[i] = static_cast<uint16_t>(at);
    at += FixedSize(d.columns[i]);
  }
  for (size_t k = 0; k < var.size(); ++k) {
    // Two columns on one variable index would share their bytes.
    if (k > 0 && d.columns[var[k]].var_index == d.columns[var[k - 1]].var_index) holes = true;
    var_index[var[k]] = static_cast<uint16_t>(k);
  }
  for (size_t i = 0; i < n; ++i) {
    if (d.columns[i].fixed() && d.columns[i].type == kColBoolean)
      fixed_offset[i] = d.columns[i].fixed_offset;
    if (d.columns[i].fixed()) {  // the variable columns numbered before it
      uint16_t before = 0;
      for (size_t k : var)
        if (number[k] < number[i]) ++before;
      var_index[i] = before;
    }
  }
  if (!holes) return false;
  std::vector<uint8_t> b = d.bytes;
  PutLE16(&b[f.tdef_max_cols_off], static_cast<uint16_t>(n));
  PutLE16(&b[f.tdef_var_cols_off], static_cast<uint16_t>(var.size()));
  std::map<uint16_t, uint16_t> renumber;
  for (size_t i = 0; i < n; ++i) {
    size_t off = d.columns_offset + i * f.column_desc_size;
    renumber[d.columns[i].number] = number[i];
    PutLE16(&b[off + f.col_number_off], number[i]);
    PutLE16(&b[off + f.col_var_index_off], var_index[i]);
    PutLE16(&b[off + f.col_fixed_off_off], fixed_offset[i]);
  }
  for (const RealIndex& ri : d.real_indexes)
    for (int k = 0; k < 10; ++k) {
      uint8_t* slot = &b[ri.desc_offset + f.ridx_cols_off + 3 * k];
      uint16_t old = GetLE16(slot);
      if (old != 0xFFFF && renumber.count(old)) PutLE16(slot, renumber[old]);
    }
  for (const LongValueMap& m : d.lv_maps)
    if (renumber.count(m.column)) PutLE16(&b[m.offset], renumber[m.column]);
  return TableDef::DecodeFrom(f, std::move(b), d.page, out).ok();
}

// A definition's long-value maps must be one per Memo or OLE column;
// when they are not, the list is written anew (the maps' places are
// filled in with the rest of the definition).
void MendLongValueMaps(const Format& f, Salvage& salvage, TablePlan* t) {
  TableDef& d = t->def;
  std::vector<uint16_t> want;
  for (const Column& c : d.columns)
    if (c.long_value()) want.push_back(c.number);
  std::sort(want.begin(), want.end());
  std::vector<uint16_t> have;
  for (const LongValueMap& m : d.lv_maps) have.push_back(m.column);
  std::vector<uint16_t> sorted = have;
  std::sort(sorted.begin(), sorted.end());
  if (sorted == want) return;
  salvage.Note(
      kCorrupt, t->name,
      "the table's long-value maps did not match its Memo and OLE columns and were written anew");
  std::vector<uint8_t> b(d.bytes.begin(), d.bytes.begin() + d.lv_maps_offset);
  for (uint16_t col : want) {
    uint8_t e[10] = {};
    PutLE16(e, col);
    b.insert(b.end(), e, e + 10);
  }
  b.push_back(0xFF);
  b.push_back(0xFF);
  PutLE32(&b[8], static_cast<uint32_t>(b.size()));
  TableDef mended;
  if (TableDef::DecodeFrom(f, std::move(b), d.page, &mended).ok()) {
    mended.pages = d.pages;
    d = std::move(mended);
  }
}

// A template or a table of values of complex columns whose definition does
// not read, made anew (see complex_tables.h) from the first table it is
// made from that reads: a table of its own, with no rows, under its old id.
bool RebuildComplexTable(const Files& io, uint8_t sort_version,
                         const std::vector<ComplexColumnRow>& complex, uint32_t id, TablePlan* t) {
  for (const ComplexColumnRow& row : complex) {
    TableDef from;
    std::vector<uint8_t> bytes;
    Status s = Status::Corrupt("not a table of complex columns");
    if (row.kind == id && io.src.ReadTableDef(row.values, &from).ok()) {
      s = TemplateFromValues(io.f, sort_version, from, &bytes);
    } else if (row.values == id && io.src.ReadTableDef(row.kind, &from).ok()) {
      std::string owner;
      for (const CatalogEntry& e : io.src.catalog())
        if (static_cast<uint32_t>(e.id) == row.owner) owner = e.name;
      if (!owner.empty())
        s = ValuesFromTemplate(io.f, sort_version, from, owner, row.column, &bytes);
    }
    if (!s.ok() || !TableDef::DecodeFrom(io.f, std::move(bytes), id, &t->def).ok()) continue;
    t->synthetic = true;
    t->order_ready = true;
    return true;
  }
  return false;
}

// An object id of Access's kind (0x80000000 | n) that no object of the
// source has and the plan has not given out.
uint32_t NextObjectId(const Database& src, const OutputPlan& plan) {
  uint32_t next = 0x80000000u;
  for (const CatalogEntry& e : src.catalog())
    if ((static_cast<uint32_t>(e.id) >> 28) == 0x8)
      next = std::max(next, static_cast<uint32_t>(e.id) + 1);
  for (const auto& [old_id, new_id] : plan.new_ids)
    if ((new_id >> 28) == 0x8) next = std::max(next, new_id + 1);
  return next;
}

// The definition without real index x, its statistics and descriptor, and
// the logical indexes over it (descriptors and names); the later logical
// indexes' real-index numbers shift down to match.
Status WithoutRealIndex(const Format& f, const TableDef& d, size_t x, TableDef* out) {
  const Bytes b(d.bytes);
  const size_t nr = d.real_indexes.size(), nl = d.logical_indexes.size();
  const size_t ridx_start = nr ? d.real_indexes[0].desc_offset : 0;
  const size_t lidx_start = ridx_start + nr * f.ridx_desc_size;
  const size_t names_start = lidx_start + nl * f.lidx_desc_size;
  std::vector<uint8_t> o;
  auto copy = [&](size_t from, size_t to) {
    o.insert(o.end(), d.bytes.begin() + from, d.bytes.begin() + to);
  };
  copy(0, d.real_indexes[x].stats_offset);
  copy(d.real_indexes[x].stats_offset + f.ridx_stats_size, ridx_start);
  for (size_t r = 0; r < nr; ++r)
    if (r != x)
      copy(d.real_indexes[r].desc_offset, d.real_indexes[r].desc_offset + f.ridx_desc_size);
  uint32_t kept = 0;
  for (const LogicalIndex& li : d.logical_indexes) {
    if (li.real == x) continue;
    size_t at = o.size();
    copy(li.desc_offset, li.desc_offset + f.lidx_desc_size);
    if (li.real > x) PutLE32(&o[at + f.lidx_real_off], li.real - 1);
    ++kept;
  }
  // The names lie one after another, each behind its length (decoded and
  // bounds-checked once already).
  size_t at = names_start;
  for (const LogicalIndex& li : d.logical_indexes) {
    size_t len = f.name_len_size == 2 ? b.le16(at) : b.at(at);
    if (li.real != x) copy(at, at + f.name_len_size + len);
    at += f.name_len_size + len;
  }
  if (at != d.lv_maps_offset) return Status::Corrupt("index names do not end where they should");
  copy(d.lv_maps_offset, d.bytes.size());
  PutLE32(&o[f.tdef_num_ridx_off], static_cast<uint32_t>(nr - 1));
  PutLE32(&o[f.tdef_num_lidx_off], kept);
  PutLE32(&o[8], static_cast<uint32_t>(o.size()));
  return TableDef::DecodeFrom(f, std::move(o), d.page, out);
}

// The system tables, the engine's and Access's (MSys*), have no calculated
// columns: neither makes one there. A column of one marked as calculated
// (damage of its descriptor's extra flags) would have every value taken
// for one out of form and dropped (the catalog's ids, and with them every
// table; its dates), while the rows compaction adds (catalog entries,
// permissions) are written as the plain values they are. The mark is
// cleared: the values are kept as the column's type stores them.
void MendSystemColumns(const Format& f, Salvage& salvage, TablePlan* t) {
  if (!f.jet4() || (t->def.page != kCatalogPage && t->name.rfind("MSys", 0) != 0)) return;
  std::vector<uint8_t> bytes = t->def.bytes;
  std::string names;
  for (size_t c = 0; c < t->def.columns.size(); ++c) {
    const Column& col = t->def.columns[c];
    if (!col.calculated()) continue;
    // Jet 4 and ACE keep a column's extra flags at byte 16 of its descriptor.
    bytes[t->def.columns_offset + c * f.column_desc_size + 16] &=
        static_cast<uint8_t>(~kColExtCalculated);
    names += (names.empty() ? "" : ", ") + col.name;
  }
  if (names.empty()) return;
  TableDef mended;
  if (!TableDef::DecodeFrom(f, std::move(bytes), t->def.page, &mended).ok()) return;
  mended.pages = t->def.pages;
  t->def = std::move(mended);
  salvage.Note(kCorrupt, t->name,
               "column " + names + " was marked as calculated, which no column of a system table "
               "is; the mark was cleared");
}

// Every real index must be able to form keys: one over a column whose
// type no key is made of (OLE, or a type no index takes) is damage of the
// definition, and no row could get an entry in it. It is dropped, with its
// logical indexes, rather than every row.
void MendIndexes(const Format& f, Salvage& salvage, TablePlan* t) {
  std::vector<uint8_t> scratch;
  for (size_t x = t->def.real_indexes.size(); x-- > 0;) {
    const RealIndex& ri = t->def.real_indexes[x];
    const Column* bad = nullptr;
    for (const IndexColumn& ic : ri.columns) {
      const Column* c = t->def.ColumnByNumber(ic.number);
      if (c && !EncodeKeyValue(f, *c, true, false, Bytes(), &scratch).ok()) bad = c;
    }
    if (!bad) continue;
    std::string names;
    for (const LogicalIndex& li : t->def.logical_indexes)
      if (li.real == x) names += (names.empty() ? "" : "/") + li.name;
    TableDef mended;
    if (!WithoutRealIndex(f, t->def, x, &mended).ok()) continue;
    salvage.Note(kCorrupt, t->name,
                 "index " + (names.empty() ? "#" + std::to_string(x) : names) + " named column " +
                     bad->name + ", of a type no index takes, and was dropped");
    mended.pages = t->def.pages;
    t->def = std::move(mended);
  }
}

}  // namespace

bool OutputPlan::Drops(const TablePlan& t, uint32_t from, Bytes row, const DecodedRow& d) const {
  if (t.dropped_rows.count(from)) return true;
  if (t.def.page == kCatalogPage && !t.synthetic &&
      (!entries.count(from) || dropped_entries.count(from)))
    return true;
  for (size_t c : t.complex_links) {  // a complex column whose tables are not all there
    const Field& fl = d.fields[c];
    if (fl.present && fl.size == 4 && !HoldsTable(GetLE32(row.data() + fl.offset))) return true;
  }
  if (lost_ids.empty()) return false;
  for (size_t c : t.id_columns) {
    const Field& fl = d.fields[c];
    if (fl.present && fl.size == 4 && lost_ids.count(GetLE32(row.data() + fl.offset))) return true;
  }
  return false;
}

Status PlanOutput(const Files& io, Salvage& salvage, OutputPlan* plan) {
  Database& src = io.src;
  const Format& f = io.f;
  // Without a single catalog entry no table can be named: nothing to save.
  if (src.catalog().empty())
    return Status::Corrupt("no entry of the catalog can be read: the database cannot be recovered");
  // Definitions in the order the catalog's entries lie on its pages, the
  // catalog's own first: readers list tables in the order they meet the
  // catalog's rows walking its pages (an entry moved by an update where
  // its bytes now lie, not at the slot that points there), and the new
  // file holds those rows in the order of the new ids, the pages given out
  // here. Every entry whose id is a page number has one: tables, and the
  // links that keep a definition of their own (ACE's ODBC links). Entries
  // that name no definition that can be written (a page number no
  // definition can have), or one an earlier entry names, go.
  std::vector<std::pair<uint32_t, std::string>> ids = {{kCatalogPage, kCatalogName}};
  std::unordered_map<uint32_t, RowPointer> lies;  // by id; entries given back go last
  std::set<uint32_t> named;
  for (const CatalogEntry& e : src.catalog())
    if (!e.recovered) plan->entries.insert(e.row.ToLE());
  for (const CatalogEntry& e : src.catalog()) {
    if (!e.is_table() && !e.owns_definition()) continue;
    uint32_t id = static_cast<uint32_t>(e.id);
    // Only a table entry can name the catalog's own definition; an entry of
    // another kind that does (its Type damaged) would stand beside the
    // catalog's entry, written again, as a second owner of page 2.
    if (e.id <= 0 || (id >> 24) != 0 || (id == kCatalogPage && !e.is_table()) ||
        !named.insert(id).second) {
      plan->dropped_entries.insert(e.row.ToLE());
      salvage.Note(kCorrupt, "MSysObjects",
                   id == kCatalogPage && !e.is_table()
                       ? "the catalog entry of " + e.name + ", of type " + std::to_string(e.type) +
                             ", names the catalog's definition and was dropped"
                       : "the catalog entry of " +
                             std::string(e.is_table() ? "table " : "link ") + e.name +
                             " names no table of its own and was dropped");
    } else if (id == kCatalogPage) {
      ids[0].second = e.name;
    } else {
      ids.push_back({id, e.name});
      lies[id] = e.recovered ? RowPointer{UINT32_MAX, 0xFF} : e.lies;
    }
  }
  std::stable_sort(ids.begin() + 1, ids.end(), [&](const auto& a, const auto& b) {
    return lies.at(a.first) < lies.at(b.first);
  });
  // ACE: the tables of complex columns that MSysComplexColumns names but
  // whose catalog entry was lost.
  std::vector<ComplexColumnRow> complex = ReadComplexColumnRows(src);
  std::set<std::string> names;
  for (const CatalogEntry& e : src.catalog()) names.insert(e.name);
  for (const ComplexColumnRow& row : complex)
    for (bool values : {true, false}) {
      uint32_t id = values ? row.values : row.kind;
      TableDef probe, values_def;
      if (id <= kCatalogPage || (id >> 24) != 0 || named.count(id) ||
          !src.ReadTableDef(id, &probe).ok())
        continue;
      bool have_values = !values && src.ReadTableDef(row.values, &values_def).ok();
      std::string name = RecoveredName(row, values, id, have_values ? &values_def : nullptr);
      if (!names.insert(name).second) name += "_" + std::to_string(id);
      named.insert(id);
      ids.push_back({id, name});
      plan->recovered.push_back({id, RecoveredFlags(values)});
      salvage.Note(kCorrupt, name,
                   "the table of complex column " + row.column +
                       " had lost its catalog entry and has one again");
    }
  for (const auto& [id, name] : ids) {
    if (io.conv && io.conv->left_out.count(id)) {  // with its entries and permissions
      plan->lost_ids.insert(id);
      for (const CatalogEntry& e : src.catalog())
        if (e.is_table() && static_cast<uint32_t>(e.id) == id)
          plan->dropped_entries.insert(e.row.ToLE());
      continue;
    }
    TablePlan t;
    t.name = name;
    if (id == kCatalogPage) {
      t.def = src.catalog_def();
    } else {
      Status s = src.ReadTableDef(id, &t.def);
      if (!s.ok() && RebuildComplexTable(io, src.header().sort_version, complex, id, &t)) {
        salvage.Note(kCorrupt, name,
                     "the definition of this table of complex values cannot be read and was "
                     "written anew (a table of values is left empty): " +
                         s.message());
        plan->tables.push_back(std::move(t));
        continue;
      }
      // By the entry the table is planned from: the first that names it
      // (any later one is dropped).
      bool link = false;
      for (const CatalogEntry& e : src.catalog())
        if (static_cast<uint32_t>(e.id) == id) {
          link = !e.is_table();
          break;
        }
      if (!s.ok() && link) {
        // The link itself is kept, as links without a definition of their
        // own are: under an id of Access's kind, given after the others.
        plan->new_ids[id] = NextObjectId(src, *plan);
        salvage.Note(
            kCorrupt, name,
            "the definition the link keeps cannot be read and was dropped: " + s.message());
        continue;
      }
      if (!s.ok()) {
        salvage.Note(kCorrupt, name,
                     "the table's definition cannot be read; the table is lost: " + s.message());
        plan->lost_ids.insert(id);
        for (const CatalogEntry& e : src.catalog())
          if (e.is_table() && static_cast<uint32_t>(e.id) == id)
            plan->dropped_entries.insert(e.row.ToLE());
        continue;
      }
    }
    MendLongValueMaps(f, salvage, &t);
    MendSystemColumns(f, salvage, &t);
    MendIndexes(f, salvage, &t);
    if (io.conv) JET_RETURN_IF_ERROR(ConvertDefinition(io, *io.conv, salvage, &t));
    plan->tables.push_back(std::move(t));
  }
  // Page numbers: header, global map, definitions, usage-map pages.
  const Format& to = io.to;
  io.out.Allocate(2);
  for (TablePlan& t : plan->tables) {
    t.new_page = io.out.Allocate(TableDef::PagesFor(to, t.output_def().bytes.size()));
    plan->new_ids[t.def.page] = t.new_page;
  }
  std::vector<MapSlot>& maps = plan->maps;
  const uint32_t row_size = 5 + to.inline_map_bytes;
  const uint32_t per_page = (to.page_size - to.data_rows_off) / (row_size + 2);
  auto slot = [&]() {
    size_t i = maps.size();
    MapSlot m;
    m.where = {0, static_cast<uint8_t>(i % per_page)};
    maps.push_back(m);
    return i;
  };
  for (TablePlan& t : plan->tables) {
    t.reshaped = Reshape(f, t.def, &t.reshaped_def);
    t.owned_slot = slot();
    t.free_slot = slot();
    for (size_t r = 0; r < t.def.real_indexes.size(); ++r) t.index_slots.push_back(slot());
    for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
      size_t a = slot();
      size_t b = slot();
      t.lv_slots.push_back({a, b});
    }
    for (size_t j = 0; t.converted && j < t.out_def.lv_maps.size(); ++j)
      if (std::find(t.lv_out.begin(), t.lv_out.end(), j) == t.lv_out.end()) {
        size_t a = slot();
        size_t b = slot();
        t.empty_lv.push_back({j, {a, b}});
      }
    for (size_t c = 0; c < t.def.columns.size(); ++c)
      if (HoldsObjectIds(t, t.def.columns[c])) {
        t.id_columns.push_back(c);
        if (IdTableName(t) == "MSysComplexColumns") t.complex_links.push_back(c);
      }
  }
  // The reader takes each entry's table id from the catalog's Id column
  // whatever its type; renumbered ids can only be written to a Long one.
  const TablePlan& catalog = plan->tables[0];
  const Column* id = catalog.def.FindColumn("Id");
  if (id && id->type != kColLong)
    return Status::Corrupt(
        "the catalog's Id column is not a Long Integer, so its entries cannot be renumbered: the "
        "database cannot be recovered");
  SettleComplexColumns(io, salvage, plan);
  uint32_t map_pages = static_cast<uint32_t>((maps.size() + per_page - 1) / per_page);
  uint32_t first_map_page = io.out.Allocate(map_pages);
  for (size_t i = 0; i < maps.size(); ++i)
    maps[i].where.page = first_map_page + static_cast<uint32_t>(i / per_page);
  return Status::OK();
}

}  // namespace jet::compact
