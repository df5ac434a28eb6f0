#include "jet/write/system_tables.h"

#include <cstring>

#include "jet/format/tdef.h"
#include "jet/util/text.h"

namespace jet {

const uint8_t kAccountKey[4] = {0xA6, 0x11, 0x00, 0x00};

namespace {

constexpr uint8_t kSys = 0x10;        // column flag of the engine's tables' columns
constexpr uint8_t kSysSid = 0x30;     // ... and of their account-id columns
constexpr uint16_t kNameBytes = 510;  // Text(255)
constexpr uint8_t kCoreTable = 0x53;

constexpr int32_t kRootId = 0x0F000000;
constexpr int32_t kTablesId = 0x0F000001;
constexpr int32_t kDatabasesId = 0x0F000002;
constexpr int32_t kRelationshipsId = 0x0F000003;
constexpr int32_t kMSysDbId = 0x10000000;
constexpr uint32_t kEngineObject = 0x80000000;

// Account ids as a new database stores them: the engine, the Admin user,
// the Creator and the Users group.
const std::vector<uint8_t> kEngineSid = {0x06, 0xEA};
const std::vector<uint8_t> kAdminSid = {0x07, 0xE8};
const std::vector<uint8_t> kCreatorSid = {0x06, 0xED};
const std::vector<uint8_t> kUsersSid = {0x06, 0xE8};

NewColumn Col(const char* name, uint8_t type, uint8_t flags = kSys, uint16_t length = 0) {
  NewColumn c;
  c.name = name;
  c.type = type;
  c.flags = flags;
  c.length = length;
  return c;
}

NewRealIndex Real(std::vector<uint16_t> cols, uint8_t flags) {
  NewRealIndex r;
  for (uint16_t c : cols) r.columns.push_back({c, true});
  r.flags = flags;
  return r;
}

FieldValue Long(int64_t v) {
  FieldValue f;
  f.present = true;
  f.bytes.resize(4);
  PutLE32(f.bytes.data(), static_cast<uint32_t>(v));
  return f;
}
FieldValue Integer(int16_t v) {
  FieldValue f;
  f.present = true;
  f.bytes.resize(2);
  PutLE16(f.bytes.data(), static_cast<uint16_t>(v));
  return f;
}
FieldValue Date(double d) {
  FieldValue f;
  f.present = true;
  f.bytes.resize(8);
  std::memcpy(f.bytes.data(), &d, 8);
  return f;
}
FieldValue Text(const std::string& s) {
  FieldValue f;
  f.present = true;
  f.bytes = Utf8ToUcs2(s);
  return f;
}
FieldValue Bin(const std::vector<uint8_t>& b) {
  FieldValue f;
  f.present = true;
  f.bytes = b;
  return f;
}
FieldValue Bool(bool v) {
  FieldValue f;
  f.present = v;
  return f;
}

SystemRow Object(int32_t id, int32_t parent, const std::string& name, int16_t type, double created,
                 const std::vector<uint8_t>& owner, uint32_t flags) {
  SystemRow r(17);
  r[0] = Long(id);
  r[1] = Long(parent);
  r[2] = Text(name);
  r[3] = Integer(type);
  r[4] = Date(created);
  r[5] = Date(created);
  r[6] = Bin(owner);
  r[7] = Long(static_cast<int32_t>(flags));
  return r;
}

SystemRow Ace(int64_t object, const std::vector<uint8_t>& sid, int32_t acm, bool inheritable) {
  return {Long(object), Bin(sid), Long(acm), Bool(inheritable)};
}

}  // namespace

std::vector<SystemTable> EngineTables() {
  std::vector<SystemTable> out(4);
  // MSysObjects: the catalog. Real index 0 is (ParentId, Name), 1 is Id.
  out[0].name = "MSysObjects";
  NewTableDef& o = out[0].def;
  o.table_type = kCoreTable;
  o.columns = {Col("Id", kColLong),
               Col("ParentId", kColLong),
               Col("Name", kColText, kSys, kNameBytes),
               Col("Type", kColInteger),
               Col("DateCreate", kColDateTime),
               Col("DateUpdate", kColDateTime),
               Col("Owner", kColBinary, kSysSid, kNameBytes),
               Col("Flags", kColLong),
               Col("Database", kColMemo),
               Col("Connect", kColMemo),
               Col("ForeignName", kColText, kSys, kNameBytes),
               Col("RmtInfoShort", kColBinary, kSys, kNameBytes),
               Col("RmtInfoLong", kColOle),
               Col("Lv", kColOle),
               Col("LvProp", kColOle),
               Col("LvModule", kColOle),
               Col("LvExtra", kColOle)};
  o.real_indexes = {Real({1, 2}, kIndexUnique), Real({0}, kIndexUnique)};
  o.logical_indexes = {{"Id", 1, 1, 1}, {"ParentIdName", 0, 0, 0}};

  out[1].name = "MSysACEs";
  NewTableDef& a = out[1].def;
  a.table_type = kCoreTable;
  a.columns = {Col("ObjectId", kColLong), Col("SID", kColBinary, kSysSid, kNameBytes),
               Col("ACM", kColLong), Col("FInheritable", kColBoolean)};
  a.real_indexes = {Real({0}, kIndexRequired)};
  a.logical_indexes = {{"ObjectId", 0, 0, 0}};

  out[2].name = "MSysQueries";
  NewTableDef& q = out[2].def;
  q.table_type = kCoreTable;
  q.columns = {Col("ObjectId", kColLong),
               Col("Attribute", kColByte),
               Col("Order", kColBinary, kSys, kNameBytes),
               Col("Name1", kColText, kSys, kNameBytes),
               Col("Name2", kColText, kSys, kNameBytes),
               Col("Expression", kColMemo),
               Col("Flag", kColInteger),
               Col("LvExtra", kColLong)};
  q.real_indexes = {Real({0, 1, 2}, kIndexUnique)};
  q.logical_indexes = {{"ObjectIdAttribute", 0, 0, 1}};

  out[3].name = "MSysRelationships";
  NewTableDef& r = out[3].def;
  r.table_type = kCoreTable;
  r.columns = {Col("szRelationship", kColText, kSys, kNameBytes),
               Col("grbit", kColLong),
               Col("ccolumn", kColLong),
               Col("icolumn", kColLong),
               Col("szObject", kColText, kSys, kNameBytes),
               Col("szColumn", kColText, kSys, kNameBytes),
               Col("szReferencedObject", kColText, kSys, kNameBytes),
               Col("szReferencedColumn", kColText, kSys, kNameBytes)};
  r.real_indexes = {Real({0}, kIndexIgnoreNulls), Real({4}, kIndexIgnoreNulls),
                    Real({6}, kIndexIgnoreNulls)};
  r.logical_indexes = {
      {"szObject", 1, 1, 0}, {"szReferencedObject", 2, 2, 0}, {"szRelationship", 0, 0, 0}};
  return out;
}

std::vector<SystemRow> CatalogRows(double created, const std::vector<uint32_t>& engine_ids,
                                   const std::vector<UserTable>& tables) {
  std::vector<SystemRow> rows;
  rows.push_back(Object(kTablesId, kRootId, "Tables", 3, created, kEngineSid, kEngineObject));
  rows.push_back(Object(kDatabasesId, kRootId, "Databases", 3, created, kEngineSid, kEngineObject));
  rows.push_back(
      Object(kRelationshipsId, kRootId, "Relationships", 3, created, kEngineSid, kEngineObject));
  rows.push_back(Object(kMSysDbId, kDatabasesId, "MSysDb", 2, created, kAdminSid, kEngineObject));
  const char* names[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};
  for (size_t i = 0; i < engine_ids.size() && i < 4; ++i)
    rows.push_back(Object(static_cast<int32_t>(engine_ids[i]), kTablesId, names[i], 1, created,
                          kEngineSid, kEngineObject));
  for (const UserTable& t : tables)
    rows.push_back(Object(static_cast<int32_t>(t.id), kTablesId, t.name, 1, created, kAdminSid, 0));
  return rows;
}

std::vector<SystemRow> PermissionRows(const std::vector<uint32_t>& e,
                                      const std::vector<UserTable>& tables) {
  std::vector<SystemRow> rows = {
      Ace(e[0], kAdminSid, 393216, false),
      Ace(e[1], kAdminSid, 393216, false),
      Ace(e[2], kAdminSid, 393216, false),
      Ace(e[3], kAdminSid, 917504, false),
      Ace(kTablesId, kCreatorSid, 983294, true),
      Ace(kTablesId, kAdminSid, 393217, false),
      Ace(kRelationshipsId, kCreatorSid, 983294, true),
      Ace(kRelationshipsId, kAdminSid, 393217, false),
      Ace(kDatabasesId, kAdminSid, 393216, false),
      Ace(kMSysDbId, kAdminSid, 393230, false),
      Ace(kMSysDbId, kUsersSid, 14, false),
      Ace(e[2], kUsersSid, 20, false),
      Ace(e[3], kUsersSid, 20, false),
      Ace(e[0], kUsersSid, 20, false),
      Ace(kTablesId, kUsersSid, 1048319, true),
      Ace(kRelationshipsId, kUsersSid, 1048575, true),
  };
  for (const UserTable& t : tables) {
    rows.push_back(Ace(t.id, kAdminSid, 983294, false));
    rows.push_back(Ace(t.id, kUsersSid, 1048319, false));
  }
  return rows;
}

}  // namespace jet
