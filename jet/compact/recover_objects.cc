#include "jet/compact/recover_objects.h"

#include <map>
#include <set>
#include <string>

#include "jet/compact/catalog.h"

namespace jet::compact {

namespace {

constexpr int32_t kRootId = 0x0F000000;
constexpr int32_t kDatabasesId = 0x0F000002;
constexpr int32_t kRelationshipsId = 0x0F000003;
constexpr int32_t kMSysDbId = 0x10000000;
constexpr uint32_t kEngineObject = 0x80000000;
constexpr int16_t kObjectDatabase = 2, kObjectContainer = 3, kObjectRelationship = 8;
constexpr uint8_t kQueryKindAttribute = 1;

// A query's kind as MSysQueries' row of attribute 1 gives it (Flag), and
// the bits of its catalog entry's Flags that say the same (the corpus's
// queryTest files, whose queries are named by their kind, show the pairs).
uint32_t QueryFlags(int64_t kind) {
  static const std::map<int64_t, uint32_t> kFlags = {
      {1, 0x00},  // select
      {2, 0x50},  // make-table
      {3, 0x40},  // append
      {4, 0x30},  // update
      {5, 0x20},  // delete
      {6, 0x10},  // crosstab
      {7, 0x60},  // data definition
      {8, 0x70},  // pass-through
      {9, 0x80},  // union
  };
  auto it = kFlags.find(kind);
  return it == kFlags.end() ? 0 : it->second;
}

const CatalogEntry* TableNamed(Database& src, const std::string& name) {
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && e.owns_definition() && e.name == name) return &e;
  return nullptr;
}

// Calls fn with each row of the system table `name` (decoded through its
// definition), when the catalog names it and its definition reads.
template <typename Fn>
void ForRows(Database& src, const std::string& name, Fn fn) {
  const CatalogEntry* e = TableNamed(src, name);
  TableDef d;
  if (!e || !src.ReadTableDef(static_cast<uint32_t>(e->id), &d).ok()) return;
  src.ScanRows(d, [&](const LiveRow& r) {
    DecodedRow row;
    if (DecodeRow(src.format(), d, r.bytes, &row).ok()) fn(d, r.bytes, row);
    return Status::OK();
  });
}

const Field* FieldOf(const TableDef& d, const DecodedRow& row, const char* column, uint8_t type) {
  const Column* c = d.FindColumn(column);
  if (!c || c->type != type) return nullptr;
  const Field& f = row.fields[c - d.columns.data()];
  return f.present ? &f : nullptr;
}

// The container Access keeps objects of the type in ("" for none).
const char* ContainerOf(int16_t type) {
  switch (type) {
    case kObjectForm:
      return "Forms";
    case kObjectReport:
      return "Reports";
    case kObjectMacro:
      return "Scripts";
    case kObjectModule:
      return "Modules";
    case kObjectPage:
      return "DataAccessPages";
    default:
      return "";
  }
}

const char* KindOf(int16_t type) {
  switch (type) {
    case kObjectForm:
      return "form";
    case kObjectReport:
      return "report";
    case kObjectMacro:
      return "macro";
    case kObjectModule:
      return "module";
    case kObjectPage:
      return "data access page";
    default:
      return "object";
  }
}

void Add(Database& src, Salvage& salvage, int32_t id, int32_t parent, const std::string& name,
         int16_t type, uint32_t flags, const std::string& why) {
  CatalogEntry e;
  e.id = id;
  e.parent_id = parent;
  e.name = name;
  e.type = type;
  e.flags = flags;
  src.AddRecoveredEntry(std::move(e));
  salvage.Note(kCorrupt, "MSysObjects", "the catalog entry of " + name + " was lost; " + why);
}

}  // namespace

void RecoverObjects(const Files& io, const NameBook& book, CatalogNames& names, Salvage& salvage) {
  Database& src = io.src;
  std::set<int32_t> ids;
  std::set<std::string> relationships;
  // Access's own objects are numbered from 0x80000000 on; a new one takes a
  // number no object of the file has (MSysACEs names even those whose
  // entries are lost), passing over ids far beyond any Access gives out
  // (damaged rows).
  constexpr uint32_t kAccessIdsEnd = 0xC0000000;
  uint32_t next_id = kEngineObject;
  auto seen = [&](int64_t id) {
    const uint32_t u = static_cast<uint32_t>(id);
    if (u >= kEngineObject && u >= next_id && u < kAccessIdsEnd) next_id = u + 1;
  };
  for (const CatalogEntry& e : src.catalog()) {
    ids.insert(e.id);
    if (e.type == kObjectRelationship) relationships.insert(e.name);
    seen(e.id);
  }
  for (const PaneObject& o : book.objects) seen(o.id);
  ForRows(src, "MSysACEs", [&](const TableDef& d, Bytes bytes, const DecodedRow& row) {
    if (const Field* oid = FieldOf(d, row, "ObjectId", kColLong)) seen(FieldInt(bytes, *oid));
  });
  // Saved queries: their ids and kinds.
  std::map<int32_t, int64_t> queries;
  ForRows(src, "MSysQueries", [&](const TableDef& d, Bytes bytes, const DecodedRow& row) {
    const Field* oid = FieldOf(d, row, "ObjectId", kColLong);
    const Field* attr = FieldOf(d, row, "Attribute", kColByte);
    const Field* flag = FieldOf(d, row, "Flag", kColInteger);
    if (!oid || !attr) return;
    int32_t id = static_cast<int32_t>(FieldInt(bytes, *oid));
    seen(id);
    if (static_cast<uint32_t>(id) < kEngineObject || ids.count(id)) return;
    int64_t& kind = queries[id];
    if (FieldInt(bytes, *attr) == kQueryKindAttribute && flag) kind = FieldInt(bytes, *flag);
  });
  auto add = [&](int32_t id, int32_t parent, const std::string& name, int16_t type, uint32_t flags,
                 const std::string& why) {
    ids.insert(id);
    Add(src, salvage, id, parent, name, type, flags, why);
  };
  // The engine's containers and MSysDb.
  struct Fixed {
    int32_t id, parent;
    const char* name;
    int16_t type;
  };
  const Fixed kFixed[] = {
      {static_cast<int32_t>(kTablesContainer), kRootId, "Tables", kObjectContainer},
      {kDatabasesId, kRootId, "Databases", kObjectContainer},
      {kRelationshipsId, kRootId, "Relationships", kObjectContainer},
      {kMSysDbId, kDatabasesId, "MSysDb", kObjectDatabase}};
  for (const Fixed& x : kFixed)
    if (!ids.count(x.id)) {
      names.Take(x.parent, x.name);
      add(x.id, x.parent, x.name, x.type, kEngineObject,
          "written again as every catalog has it (its properties are lost)");
    }
  // The queries, under the names the navigation pane gives them.
  const int32_t tables = static_cast<int32_t>(kTablesContainer);
  std::map<int32_t, const PaneObject*> pane;
  for (const PaneObject& o : book.objects) pane.emplace(o.id, &o);
  for (const auto& [id, kind] : queries) {
    auto it = pane.find(id);
    const std::string where =
        "its definition in MSysQueries (object id " + std::to_string(id) + ") brings it back ";
    if (it != pane.end() && it->second->type == kObjectQuery) {
      const std::string& given = it->second->name;
      std::string name = names.Take(tables, given);
      add(id, tables, name, kObjectQuery, QueryFlags(kind),
          where + (name == given ? "under the name MSysNavPaneObjectIDs gives it"
                                 : "as " + name + ", the name MSysNavPaneObjectIDs gives it (" +
                                       given + ") being another object's"));
      continue;
    }
    add(id, tables, names.TakeRecoveredQuery(), kObjectQuery, QueryFlags(kind),
        where + "under this name");
  }
  // The navigation pane's other objects the catalog lacks: forms, reports,
  // macros and modules in their containers (each written again when lost
  // too); of queries and links, what cannot come back.
  std::map<std::string, int32_t> containers;
  for (const CatalogEntry& e : src.catalog())
    if (e.type == kObjectContainer && e.parent_id == kRootId) containers.emplace(e.name, e.id);
  for (const PaneObject& o : book.objects) {
    if (ids.count(o.id)) continue;
    const std::string container = ContainerOf(o.type);
    if (o.type == kObjectQuery) {
      salvage.Note(kCorrupt, o.name,
                   "the navigation pane lists the query " + o.name + " (object id " +
                       std::to_string(o.id) +
                       "), but MSysQueries holds none of its rows: it cannot come back");
    } else if (o.type == kObjectLink) {
      salvage.Note(kCorrupt, o.name,
                   "the navigation pane lists the linked table " + o.name +
                       ", whose source was kept in its catalog row alone: it cannot come back");
    } else if (!container.empty()) {
      auto c = containers.find(container);
      if (c == containers.end()) {
        const int32_t id = static_cast<int32_t>(next_id++);
        names.Take(kRootId, container);
        add(id, kRootId, container, kObjectContainer, 0,
            "written again as Access keeps it, for the objects the navigation pane lists in it");
        c = containers.emplace(container, id).first;
      }
      std::string name = names.Take(c->second, o.name);
      add(o.id, c->second, name, o.type, 0,
          std::string("the navigation pane lists this ") + KindOf(o.type) + " (object id " +
              std::to_string(o.id) + "), and its entry is written again" +
              (name == o.name ? "" : " as " + name + ", its name being another object's") +
              " (its properties are lost)");
    }
  }
  // Relationships, by the names MSysRelationships gives them.
  std::set<std::string> lost;
  ForRows(src, "MSysRelationships", [&](const TableDef& d, Bytes bytes, const DecodedRow& row) {
    const Field* name = FieldOf(d, row, "szRelationship", kColText);
    if (!name) return;
    std::string s = FieldText(src.format(), bytes, *name);
    if (!s.empty() && !relationships.count(s)) lost.insert(s);
  });
  for (const std::string& name : lost) {
    names.Take(kRelationshipsId, name);
    add(static_cast<int32_t>(next_id++), kRelationshipsId, name, kObjectRelationship, 0,
        "MSysRelationships still names the relationship; its entry is written again");
  }
}

}  // namespace jet::compact
