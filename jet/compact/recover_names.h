// Names for the objects whose catalog entries were lost, from what else the
// file still says of them. Sources, surest first:
//
//   navigation pane  MSysNavPaneObjectIDs, which Access 2007 and later keep
//                    in every database they open (ACE and Jet 4 alike): each
//                    object's id (a table's is its definition's page), name
//                    and type. Trusted only when it lists itself under its
//                    own page: a file whose tables moved since it was last
//                    written (a compaction by another program) keeps the old
//                    pages there, and the list then names only itself.
//   Access's own     by their layout: MSysAccessStorage (its columns and its
//   tables           root storage, MSysAccessStorage_ROOT: Access 2003 and
//                    later do not always list it in the navigation pane) and
//                    the navigation pane's groups (MSysNavPaneGroupCategories,
//                    MSysNavPaneGroups, MSysNavPaneGroupToObjects), whose
//                    columns no other table has (once named, their ids of
//                    objects are renumbered with the tables), and the record
//                    of an earlier repair, MSysCompactError.
//   relationship's   MSysRelationships: a relationship its tables enforce has
//   index            a foreign-key index of its name in the referencing
//                    table's definition, which names the referenced table's
//                    definition page; both tables' columns must be the ones
//                    the relationship names.
//   relationship's   MSysRelationships: a table named by a relationship, and
//   columns          the only live table that has every column the
//                    relationships name of it.
//   queries          MSysQueries: a table a saved query reads (by name or
//                    alias), and the only live table that has every column
//                    the queries name of it ([Table].[Column] and
//                    Table.Column in their expressions).
//
// A table two sources name differently keeps the surer source's name, with
// a note saying so; a name two tables are given is left to the surer
// source's, and a source that cannot tell two tables apart names neither.
// Besides tables, the navigation pane names the saved queries (by the ids
// MSysQueries gives them), forms, reports, macros and modules, and tells
// links from tables.
//
// CatalogNames keeps the entries' names unique as the catalog's index
// ParentIdName takes them (within their container, by the key of the
// catalog's Name column: case does not count), and valid for Access.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/compact/context.h"

namespace jet::compact {

constexpr int16_t kObjectForm = -32768, kObjectReport = -32764, kObjectMacro = -32766,
                  kObjectModule = -32761, kObjectPage = -32756;
constexpr int16_t kObjectQuery = 5, kObjectOdbcLink = 4, kObjectLink = 6;

enum class NameSource {
  kNavigationPane,
  kAccessLayout,
  kRelationshipIndex,
  kRelationshipColumns,
  kQueries
};

struct FoundName {
  std::string name;
  NameSource source = NameSource::kNavigationPane;
  std::string evidence;  // what in the source names it ("id 42, type 1", "relationship X")
};

// "under the name MSysNavPaneObjectIDs gives it (id 42, type 1)", for the notes.
std::string DescribeName(const FoundName& n);

// An object the navigation pane lists.
struct PaneObject {
  int32_t id = 0;
  int16_t type = 0;  // as MSysObjects.Type
  std::string name;
};

struct NameBook {
  bool pane = false;                     // a navigation pane was read and trusted
  std::map<uint32_t, FoundName> tables;  // lost tables, by definition page
  // Lost definitions the navigation pane calls ODBC links (whose target
  // was kept in the catalog's row alone).
  std::map<uint32_t, PaneObject> odbc_links;
  std::vector<PaneObject> objects;  // the pane's other objects: queries, forms, links, ...
  // Whether the name belongs to a query, a form or the like of the pane.
  bool NamesObject(const std::string& name) const;
};

// The names the sources give the live definitions `lost` (pages) that no
// entry of src's catalog names. live holds every live table's definition
// by page (those the catalog names as well as the lost ones). Conflicts
// and what could not be used are noted.
NameBook GatherNames(Database& src, const std::map<uint32_t, const TableDef*>& live,
                     const std::set<uint32_t>& lost, Salvage& salvage);

// Whether Access takes name for an object: 1 to 64 characters, none of them
// a control character or . ! ` [ ], not starting with a space.
bool ValidObjectName(const std::string& name);

// The names of a catalog's entries (its own and those added to it), by
// container, compared as its index ParentIdName compares them.
class CatalogNames {
 public:
  explicit CatalogNames(Database& src);
  bool Taken(int32_t parent, const std::string& name) const;
  // name itself when it is free in parent, else "name (2)", "name (3)", ...
  // (cut to stay within 64 characters); the name returned is taken.
  std::string Take(int32_t parent, const std::string& name);
  // A made-up name for what nothing names, taken: "Recovered table N (page
  // P)" for the table at page P, "Recovered query N", N the first number
  // that gives a free name.
  std::string TakeRecoveredTable(uint32_t page);
  std::string TakeRecoveredQuery();

 private:
  std::string Key(const std::string& name) const;
  Database& src_;
  std::set<std::pair<int32_t, std::string>> taken_;
  int tables_ = 0, queries_ = 0;
};

}  // namespace jet::compact
