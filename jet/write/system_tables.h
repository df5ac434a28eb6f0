// The engine's own tables of a new database, and the rows they hold, laid
// out as Jet and ACE lay them out when they create a database:
//   every format  MSysObjects (the catalog), MSysACEs (permissions),
//                 MSysQueries and MSysRelationships (empty)
//   ACE           MSysComplexColumns (which table holds a complex column's
//                 values, empty) and the nine MSysComplexType_* templates
//                 (empty tables whose columns a complex column's value table
//                 copies: one per kind of multiple value, and attachments)
// Access adds its own tables (MSysAccessStorage, MSysNavPane*, MSysResources
// and the like) and objects the first time it opens such a file, as it does
// for a database made by DAO.
//
// Writers that make or rebuild files (creation, conversion between formats,
// a catalog rebuilt by repair) take the layouts from here, so that every
// file the engine writes has the same system tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/new_header.h"  // kAccountKey: page 0 goes with the account ids below
#include "jet/format/row.h"
#include "jet/write/tdef_writer.h"

namespace jet {

// MSysObjects.Flags of the engine's objects and of ACE's complex tables.
constexpr uint32_t kEngineObject = 0x80000000;
constexpr uint32_t kComplexTemplate = 0x80030000;  // MSysComplexType_*

struct SystemTable {
  std::string name;
  NewTableDef def;
  uint32_t flags = kEngineObject;  // of its catalog row
  bool engine_owned = true;        // its catalog row names the engine as owner (else none)
  uint32_t id = 0;                 // its definition's first page, set by the writer
};

// The engine's tables in the order of their ids: MSysObjects (id 2),
// MSysACEs, MSysQueries, MSysRelationships, and for an ACE format
// MSysComplexColumns and the templates (UnsignedByte, Short, Long,
// IEEESingle, IEEEDouble, GUID, Decimal, Text, Attachment), in the layout
// every corpus file of each format shows them in (Text(255) is 255 bytes in
// Jet 3, 510 in the others). sort_version goes into every column
// descriptor (ACE: 1 for the General order of Access 2010+, 0 for General
// legacy; Jet 4: 0).
std::vector<SystemTable> EngineTables(const Format& f, uint8_t sort_version = 0);

// The ACE tables alone, for a writer that adds them to a file laid out
// otherwise (conversion of a Jet 4 database to ACE).
std::vector<SystemTable> AceComplexTables(uint8_t sort_version);

struct UserTable {
  std::string name;
  uint32_t id = 0;     // its definition's first page
  uint32_t flags = 0;  // of its catalog row
};

// Values in column-number order; Memo/OLE values whole, Text as stored.
using SystemRow = std::vector<FieldValue>;

// MSysObjects: the containers, MSysDb, the engine's tables (ids set) and
// the user tables.
std::vector<SystemRow> CatalogRows(const Format& f, double created,
                                   const std::vector<SystemTable>& engine,
                                   const std::vector<UserTable>& tables);
// MSysACEs: the permissions of a new database, and those of each user table.
std::vector<SystemRow> PermissionRows(const Format& f, const std::vector<SystemTable>& engine,
                                      const std::vector<UserTable>& tables);

// Access's objects, for writers of Jet 4 and ACE files Access has opened
// (their ids are Access's, numbered from 0x80000000 on).
constexpr int32_t kAccessFirstId = static_cast<int32_t>(0x80000000u);
constexpr uint32_t kNavigationPaneFlags = 0x0A;  // MSysObjects.Flags of Access's own tables
// The containers Access makes when it first opens a database, in the
// order it makes them (Access 2007 and later).
const std::vector<std::string>& AccessContainers();

// A catalog row of an object that is not one of the engine's: a container
// (type 3, parent the root), a query (5, in Tables), a relationship (8, in
// Relationships), a form, report, macro or module (in its container). The
// Admin user owns it.
SystemRow CatalogRow(const Format& f, int32_t id, int32_t parent, const std::string& name,
                     int16_t type, double created, uint32_t flags = 0);
int32_t TablesContainerId();
int32_t RelationshipsContainerId();
int32_t RootId();

// MSysNavPaneObjectIDs, Access's list of a database's objects (each one's
// id, name and type), in the layout Access 2007 and later give it: Id
// (Long), Name (Text of 65 characters), Type (Long, as MSysObjects.Type),
// no index.
SystemTable NavigationPaneTable(uint8_t sort_version);
SystemRow NavigationPaneRow(int32_t id, const std::string& name, int16_t type);

// MSysQueries' rows of the select query SELECT [table].[c1], ... FROM
// [table] (attributes 0, 1, 5, 6 and 255, as Access writes them).
std::vector<SystemRow> SelectQueryRows(const Format& f, int32_t id, const std::string& table,
                                       const std::vector<std::string>& columns);

// MSysRelationships' rows of a relationship its tables do not enforce
// (grbit 2): one per pair of columns.
std::vector<SystemRow> RelationshipRows(
    const std::string& name, const std::string& table, const std::string& referenced,
    const std::vector<std::pair<std::string, std::string>>& columns);

}  // namespace jet
