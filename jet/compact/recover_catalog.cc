#include "jet/compact/recover_catalog.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/compact/catalog.h"
#include "jet/compact/complex_tables.h"
#include "jet/compact/recover_objects.h"
#include "jet/format/data_page.h"
#include "jet/write/system_tables.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

// The catalog's definition as every corpus file has it, at page 2, with no
// map of its pages (they are found by their owner field) and no index
// roots (its indexes are always rebuilt, since they hold table ids). In ACE
// its columns carry the database's sort-order version, as jet create
// writes them.
Status StandardCatalog(const Format& f, uint8_t sort_version, TableDef* out) {
  std::vector<uint8_t> bytes;
  JET_RETURN_IF_ERROR(
      EncodeTableDef(f, EngineTables(f, f.ace() ? sort_version : 0)[0].def, &bytes));
  return TableDef::DecodeFrom(f, std::move(bytes), kCatalogPage, out);
}

// Who names whom: per page, the data and index pages whose owner field is
// that page, and the first pages of the definitions (pages of type 0x02
// that no other definition page continues into).
struct Census {
  std::vector<uint32_t> definitions;
  std::unordered_map<uint32_t, uint32_t> data, index;
};

Census TakeCensus(Database& src, const UsageMap* free_map) {
  Census c;
  Pager& pager = src.pager();
  std::set<uint32_t> continued;
  std::vector<uint32_t> type2;
  for (uint32_t p = kCatalogPage + 1; p < pager.page_count(); ++p) {
    if (free_map && free_map->Contains(p)) continue;
    PageBuf buf;
    if (!pager.Read(p, &buf).ok()) continue;
    Bytes page(*buf);
    if (page.at(1) != 0x01) continue;
    uint32_t owner = page.le32(4);
    switch (page.at(0)) {
      case kPageData:
        if (owner > kCatalogPage && owner != kLvalOwner) ++c.data[owner];
        break;
      case kPageIndexNode:
      case kPageIndexLeaf:
        ++c.index[owner];
        break;
      case kPageTableDef:
        type2.push_back(p);
        if (owner) continued.insert(owner);  // offset 4: the next page of the definition
        break;
      default:
        break;
    }
  }
  for (uint32_t p : type2)
    if (!continued.count(p)) c.definitions.push_back(p);
  return c;
}

// Whether rp names a live usage-map row: a row of a page of usage maps
// (owner field 0) that is not deleted and decodes as a map.
bool LiveMapRow(Database& src, RowPointer rp) {
  LiveRow r;
  UsageMap m;
  return !rp.null() && src.FetchRow(rp, &r).ok() && Bytes(*r.page).le32(4) == 0 &&
         UsageMap::DecodeFrom(src.pager(), r.bytes, &m).ok();
}

std::string ColumnList(const TableDef& d) {
  std::string s;
  for (size_t i = 0; i < d.columns.size() && i < 6; ++i) s += (i ? ", " : "") + d.columns[i].name;
  if (d.columns.size() > 6) s += ", ...";
  return s;
}

// The engine's table (in ACE, MSysComplexColumns and the templates among
// them) whose definition d is, by its kind and its columns' names and
// types; nullptr when none.
std::unique_ptr<SystemTable> EngineTable(const Format& f, const TableDef& d) {
  std::set<std::pair<std::string, uint8_t>> have;
  for (const Column& c : d.columns) have.insert({c.name, c.type});
  for (SystemTable& t : EngineTables(f)) {
    std::set<std::pair<std::string, uint8_t>> want;
    for (const NewColumn& c : t.def.columns) want.insert({c.name, c.type});
    if (t.def.table_type == d.table_type && want == have)
      return std::make_unique<SystemTable>(std::move(t));
  }
  return nullptr;
}

std::string EngineTableName(const Format& f, const TableDef& d) {
  std::unique_ptr<SystemTable> t = EngineTable(f, d);
  return t ? t->name : "";
}

// The tables of complex values and the templates MSysComplexColumns names:
// the plan gives those whose entry was lost names after their column.
std::set<uint32_t> ComplexTables(Database& src) {
  std::set<uint32_t> ids;
  for (const ComplexColumnRow& r : ReadComplexColumnRows(src)) {
    ids.insert(r.values);
    ids.insert(r.kind);
  }
  return ids;
}

// The object ids MSysACEs gives permissions to, when its definition (the
// one named so, or the one that is the engine's MSysACEs) and every one of
// its pages read: every table the engine or Access creates has rows there,
// and a writer that drops a table deletes them. Empty when they cannot all
// be read.
std::set<uint32_t> PermittedObjects(Database& src, const Format& f,
                                    const std::map<uint32_t, TableDef>& defs) {
  std::set<uint32_t> ids;
  const TableDef* aces = nullptr;
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && e.name == "MSysACEs" && defs.count(static_cast<uint32_t>(e.id)))
      aces = &defs.at(static_cast<uint32_t>(e.id));
  for (const auto& [p, d] : defs)
    if (!aces && EngineTableName(f, d) == "MSysACEs") aces = &d;
  const Column* object = aces ? aces->FindColumn("ObjectId") : nullptr;
  if (!object || object->type != kColLong) return ids;
  // Its map may be what was damaged: its pages are then found by their
  // owner, as the catalog's are.
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  if (!src.OwnedPages(*aces, &pages, &rebuilt).ok()) return ids;
  bool whole = true;
  Status s = src.ScanPages(
      *aces, pages,
      [&](const LiveRow& r) {
        DecodedRow d;
        if (!DecodeRow(f, *aces, r.bytes, &d).ok()) {
          whole = false;
          return Status::OK();
        }
        ids.insert(
            static_cast<uint32_t>(FieldInt(r.bytes, d.fields[object - aces->columns.data()])));
        return Status::OK();
      },
      [&](uint32_t, const Status&) { whole = false; });
  if (!s.ok() || !whole) ids.clear();
  return ids;
}

// Gives an entry to every live definition no entry names.
void RecoverTables(const Files& io, Salvage& salvage) {
  Database& src = io.src;
  UsageMap free_map;
  bool have_free = src.ReadUsageMap({1, 0}, &free_map).ok();
  Census census = TakeCensus(src, have_free ? &free_map : nullptr);
  std::set<uint32_t> named;
  std::set<std::string> names;
  for (const CatalogEntry& e : src.catalog()) {
    names.insert(e.name);
    if (e.owns_definition()) named.insert(static_cast<uint32_t>(e.id));
  }
  named.insert(kCatalogPage);
  // Every definition that reads, and how many claim each usage-map row.
  std::map<uint32_t, TableDef> defs;
  std::unordered_map<uint32_t, uint32_t> claims;
  std::set<uint32_t> pages(census.definitions.begin(), census.definitions.end());
  pages.insert(named.begin(), named.end());
  for (uint32_t p : pages) {
    TableDef d;
    if (p == kCatalogPage || !src.ReadTableDef(p, &d).ok()) continue;
    ++claims[d.owned_map.ToLE()];
    defs.emplace(p, std::move(d));
  }
  const std::set<uint32_t> permitted = PermittedObjects(src, io.f, defs);
  uint32_t n = 0;
  // The engine's tables first: once MSysComplexColumns has its entry, its
  // rows tell the tables of complex values from the others.
  std::set<uint32_t> complex;
  for (bool engine : {true, false}) {
    if (!engine) complex = ComplexTables(src);
    for (const auto& [p, d] : defs) {
      if (named.count(p) || EngineTableName(io.f, d).empty() == engine || complex.count(p))
        continue;
      uint32_t data = census.data.count(p) ? census.data.at(p) : 0;
      uint32_t index = census.index.count(p) ? census.index.at(p) : 0;
      bool own_map = claims[d.owned_map.ToLE()] == 1 && LiveMapRow(src, d.owned_map);
      std::string where =
          "the definition at page " + std::to_string(p) + " (" + ColumnList(d) + ")";
      if (!permitted.empty() && !permitted.count(p)) {
        salvage.Note(
            kCorrupt, "MSysObjects",
            where + " has no permissions in MSysACEs, as a dropped table has none: left out");
        continue;
      }
      if (!data && !index && !own_map) {
        salvage.Note(kCorrupt, "MSysObjects",
                     where +
                         " is in use by no page and no usage map of its own: a stale copy or a "
                         "dropped table's, left out");
        continue;
      }
      CatalogEntry e;
      e.id = static_cast<int32_t>(p);
      e.parent_id = static_cast<int32_t>(kTablesContainer);
      e.type = kObjectTable;
      std::unique_ptr<SystemTable> engine_table = EngineTable(io.f, d);
      if (engine_table && !names.count(engine_table->name)) {
        e.name = engine_table->name;
        e.flags = engine_table->flags;
      } else {
        do {
          e.name = "Recovered table " + std::to_string(++n) + " (page " + std::to_string(p) + ")";
        } while (names.count(e.name));
      }
      names.insert(e.name);
      salvage.Note(kCorrupt, e.name,
                   where + " is in use (" + std::to_string(data) + " data pages, " +
                       std::to_string(index) + " index pages" +
                       (own_map ? ", its own usage map" : "") +
                       ") but no catalog entry names it: it comes back under this name");
      src.AddRecoveredEntry(std::move(e));
    }
  }
}

}  // namespace

Status RecoverCatalog(const Files& io, Salvage& salvage) {
  Database& src = io.src;
  const bool lost = !src.catalog_lost().ok();
  if (!lost && !src.catalog_damaged()) return Status::OK();
  if (lost) {
    TableDef def;
    JET_RETURN_IF_ERROR(StandardCatalog(io.f, src.header().sort_version, &def));
    JET_RETURN_IF_ERROR(src.AdoptCatalog(std::move(def)));
    salvage.Note(kCorrupt, "MSysObjects",
                 src.catalog_lost().message() +
                     "; the catalog was read through its standard definition, " +
                     std::to_string(src.catalog().size()) + " of its entries found");
  }
  RecoverTables(io, salvage);
  RecoverObjects(io, salvage);
  return Status::OK();
}

Status AddRecoveredEntries(const Files& io, OutputPlan& plan) {
  TablePlan& catalog = plan.tables[0];
  for (const CatalogEntry& e : io.src.catalog()) {
    if (!e.recovered) continue;
    NewEntry n;
    n.id = static_cast<uint32_t>(e.id);
    n.parent = static_cast<uint32_t>(e.parent_id);
    n.name = e.name;
    n.type = e.type;
    n.flags = e.flags;
    if (e.owns_definition()) {
      if (plan.lost_ids.count(n.id) || !plan.new_ids.count(n.id)) continue;
      n.id = plan.new_ids.at(n.id);
    }
    JET_RETURN_IF_ERROR(AddCatalogRow(io, catalog, n));
  }
  return Status::OK();
}

}  // namespace jet::compact
