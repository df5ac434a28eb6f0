// The engine's own tables of a new Jet 4 database, and the rows they hold:
// MSysObjects (the catalog), MSysACEs (permissions), MSysQueries and
// MSysRelationships (empty), laid out as Jet lays them out when it creates
// a database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/row.h"
#include "jet/write/tdef_writer.h"

namespace jet {

struct SystemTable {
  std::string name;
  NewTableDef def;
};

// The four tables in the order of their ids (MSysObjects, id 2, first).
std::vector<SystemTable> EngineTables();

struct UserTable {
  std::string name;
  uint32_t id = 0;  // its definition's first page
};

// Values in column-number order; Memo/OLE values whole, Text as stored.
using SystemRow = std::vector<FieldValue>;

// MSysObjects: the containers, MSysDb, the engine's tables (ids 2..5
// given in engine_ids) and the user tables.
std::vector<SystemRow> CatalogRows(double created, const std::vector<uint32_t>& engine_ids,
                                   const std::vector<UserTable>& tables);
// MSysACEs: the permissions of a new database, and those of each user table.
std::vector<SystemRow> PermissionRows(const std::vector<uint32_t>& engine_ids,
                                      const std::vector<UserTable>& tables);

// The unmasked bytes 0x6A-0x6D of page 0 that go with the account ids the
// rows above store.
extern const uint8_t kAccountKey[4];

}  // namespace jet
