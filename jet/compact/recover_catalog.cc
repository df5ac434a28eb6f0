#include "jet/compact/recover_catalog.h"

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/compact/catalog.h"
#include "jet/compact/complex_tables.h"
#include "jet/compact/recover_names.h"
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

// The tables of complex values (true) and the templates (false)
// MSysComplexColumns names: the plan gives those whose entry was lost, and
// that no other source names, names after their column.
std::map<uint32_t, bool> ComplexTables(Database& src) {
  std::map<uint32_t, bool> ids;
  for (const ComplexColumnRow& r : ReadComplexColumnRows(src)) {
    ids[r.values] = true;
    ids.emplace(r.kind, false);
  }
  return ids;
}

// MSysObjects.Flags of Access's own tables, as every corpus file has them
// (0x02: a system object); any other MSys name is a system object too.
uint32_t AccessTableFlags(const std::string& name) {
  static const std::map<std::string, uint32_t> kFlags = {
      {"MSysAccessObjects", 0x02},
      {"MSysAccessStorage", 0x0A},
      {"MSysAccessXML", 0x02},
      {"MSysIMEXColumns", 0x02},
      {"MSysIMEXSpecs", 0x02},
      {"MSysModules", 0x02},
      {"MSysModules2", 0x02},
      {"MSysNameMap", 0x0A},
      {"MSysNavPaneGroupCategories", 0x0A},
      {"MSysNavPaneGroups", 0x0A},
      {"MSysNavPaneGroupToObjects", 0x0A},
      {"MSysNavPaneObjectIDs", 0x0A},
      {"MSysResources", 0x4000A},
      {"MSysWSDPCacheComplexColumnMapping", 0x8002000A},
      {"MSysWSDPChangeTokenMapping", 0x8002000A},
      {"MSysWSDPRelationshipMapping", 0x8002000A},
  };
  auto it = kFlags.find(name);
  if (it != kFlags.end()) return it->second;
  // ACE's tables of complex values and templates of version histories, by
  // the names it gives them (also in Jet 4 files Access converted).
  static const std::regex kValues("f_[0-9A-F]{32}_.+"), kHistory("MSysComplexTypeVH_[0-9A-F]{32}");
  if (std::regex_match(name, kValues)) return RecoveredFlags(true);
  if (std::regex_match(name, kHistory)) return RecoveredFlags(false);
  return name.rfind("MSys", 0) == 0 ? 0x02 : 0;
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

// Gives an entry to every live definition no entry names: the engine's
// tables under their own names, the others under the names *book gathers
// for them (recover_names.h), else as "Recovered table N (page P)".
void RecoverTables(const Files& io, CatalogNames& names, NameBook* book, Salvage& salvage) {
  Database& src = io.src;
  UsageMap free_map;
  bool have_free = src.ReadUsageMap({1, 0}, &free_map).ok();
  Census census = TakeCensus(src, have_free ? &free_map : nullptr);
  std::set<uint32_t> named;
  for (const CatalogEntry& e : src.catalog())
    if (e.owns_definition()) named.insert(static_cast<uint32_t>(e.id));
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
  // Whether the definition at p is in use (noting why not), and what uses it.
  struct Use {
    uint32_t data = 0, index = 0;
    bool own_map = false;
    std::string where;
  };
  auto in_use = [&](uint32_t p, const TableDef& d, Use* u) {
    u->data = census.data.count(p) ? census.data.at(p) : 0;
    u->index = census.index.count(p) ? census.index.at(p) : 0;
    u->own_map = claims[d.owned_map.ToLE()] == 1 && LiveMapRow(src, d.owned_map);
    u->where = "the definition at page " + std::to_string(p) + " (" + ColumnList(d) + ")";
    if (!permitted.empty() && !permitted.count(p)) {
      salvage.Note(
          kCorrupt, "MSysObjects",
          u->where + " has no permissions in MSysACEs, as a dropped table has none: left out");
      return false;
    }
    if (!u->data && !u->index && !u->own_map) {
      salvage.Note(kCorrupt, "MSysObjects",
                   u->where +
                       " is in use by no page and no usage map of its own: a stale copy or a "
                       "dropped table's, left out");
      return false;
    }
    return true;
  };
  auto usage = [](const Use& u) {
    return " is in use (" + std::to_string(u.data) + " data pages, " + std::to_string(u.index) +
           " index pages" + (u.own_map ? ", its own usage map" : "") +
           ") but no catalog entry names it: it comes back ";
  };
  auto add = [&](uint32_t p, const std::string& name, uint32_t flags, const std::string& note) {
    CatalogEntry e;
    e.id = static_cast<int32_t>(p);
    e.parent_id = static_cast<int32_t>(kTablesContainer);
    e.type = kObjectTable;
    e.name = name;
    e.flags = flags;
    salvage.Note(kCorrupt, name, note);
    src.AddRecoveredEntry(std::move(e));
  };
  // The engine's tables first: once MSysComplexColumns has its entry, its
  // rows tell the tables of complex values from the others.
  for (const auto& [p, d] : defs) {
    std::unique_ptr<SystemTable> engine_table = EngineTable(io.f, d);
    Use u;
    if (named.count(p) || !engine_table || !in_use(p, d, &u)) continue;
    const bool free = !names.Taken(static_cast<int32_t>(kTablesContainer), engine_table->name);
    std::string name;
    if (free) {
      name = names.Take(static_cast<int32_t>(kTablesContainer), engine_table->name);
    } else {
      name = names.TakeRecoveredTable(p);
    }
    add(p, name, free ? engine_table->flags : 0, u.where + usage(u) + "under this name");
    named.insert(p);
  }
  // The others that are in use; the tables of complex values whatever
  // their use (MSysComplexColumns names them).
  const std::map<uint32_t, bool> complex = ComplexTables(src);
  std::map<uint32_t, Use> lost;
  for (const auto& [p, d] : defs) {
    Use u;
    if (named.count(p) || EngineTable(io.f, d) || !(complex.count(p) || in_use(p, d, &u))) continue;
    u.where = "the definition at page " + std::to_string(p) + " (" + ColumnList(d) + ")";
    lost.emplace(p, u);
  }
  std::map<uint32_t, const TableDef*> live;
  std::set<uint32_t> lost_pages;
  for (const auto& [p, d] : defs)
    if (named.count(p) || lost.count(p)) live.emplace(p, &d);
  for (const auto& [p, u] : lost) lost_pages.insert(p);
  *book = GatherNames(src, live, lost_pages, salvage);
  for (const auto& [p, u] : lost) {
    auto found = book->tables.find(p);
    auto link = book->odbc_links.find(p);
    if (link != book->odbc_links.end()) {
      salvage.Note(kCorrupt, "MSysObjects",
                   u.where + " is the ODBC link " + link->second.name +
                       " (so MSysNavPaneObjectIDs says): what it links to was kept in its "
                       "catalog row alone, and it is left out");
      continue;
    }
    if (found == book->tables.end()) {
      if (complex.count(p)) continue;  // the plan names it after its column
      add(p, names.TakeRecoveredTable(p), 0, u.where + usage(u) + "under this name");
      continue;
    }
    const FoundName& f = found->second;
    std::string name = names.Take(static_cast<int32_t>(kTablesContainer), f.name);
    std::string how = name == f.name ? "under " + DescribeName(f)
                                     : "as " + name + ", " + f.name + " (" + DescribeName(f) +
                                           ") being another object's";
    uint32_t flags = AccessTableFlags(f.name);
    auto c = complex.find(p);
    if (c != complex.end()) flags = RecoveredFlags(c->second);
    add(p, name, flags,
        c != complex.end()
            ? u.where + ", a table of complex values, had lost its catalog entry; it comes back " +
                  how
            : u.where + usage(u) + how);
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
  CatalogNames names(src);
  NameBook book;
  RecoverTables(io, names, &book, salvage);
  RecoverObjects(io, book, names, salvage);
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
