/*
 * Builds in memory the layouts of the system tables and the rows that go into them; no page is
 * written here. A writer takes the list from EngineTables, sets each table's id, and passes the
 * same list to CatalogRows and PermissionRows, which read those ids. Rows are plain lists of
 * values matched to columns by position, so a change to a table's columns must be made in its row
 * builder too. Col, Real, Table and the value helpers such as Long and Text are the shared
 * building blocks.
 */
#include "jet/write/system_tables.h"

#include <cstring>

#include "jet/format/tdef.h"
#include "jet/util/text.h"

namespace jet {

namespace {

constexpr uint8_t kSys = 0x10;        // column flag of the engine's tables' columns
constexpr uint8_t kSysSid = 0x30;     // ... and of their account-id columns
constexpr uint8_t kCoreTable = 0x53;
constexpr uint8_t kUserTable = 0x4E;
constexpr uint8_t kAttachmentField = 0x10;  // extra flag of the attachment template's columns

// The three containers after kRootId are its children, and MSysDb lies in Databases. CatalogRows
// writes rows for those four but none for the root, which appears only as a parent.
constexpr int32_t kRootId = 0x0F000000;
constexpr int32_t kTablesId = 0x0F000001;
constexpr int32_t kDatabasesId = 0x0F000002;
constexpr int32_t kRelationshipsId = 0x0F000003;
constexpr int32_t kMSysDbId = 0x10000000;

// Account ids as a new database stores them: the engine, the Admin user,
// the Creator and the Users group. Their stored form differs from file to
// file: files that share a creation date share it, whatever else page 0
// holds, and how it follows from the date is not known. These are the
// forms of a Jet 4 and of an ACE database made by Access; the readers of
// the files do not judge them.
struct Accounts {
  std::vector<uint8_t> engine, admin, creator, users;
};
const Accounts kJet4Accounts = {{0x06, 0xEA}, {0x07, 0xE8}, {0x06, 0xED}, {0x06, 0xE8}};
const Accounts kAceAccounts = {{0x42, 0x59}, {0x43, 0x5B}, {0x42, 0x5E}, {0x42, 0x5B}};
// Owners in the catalog and SIDs in the permissions both come from here, so an account has the
// same bytes in both tables of a file.
const Accounts& AccountsOf(const Format& f) { return f.ace() ? kAceAccounts : kJet4Accounts; }

// flags replaces kSys rather than adding to it, so a caller that wants both must combine them, as
// ComplexID does. length is in bytes.
NewColumn Col(const char* name, uint8_t type, uint8_t flags = kSys, uint16_t length = 0) {
  NewColumn c;
  c.name = name;
  c.type = type;
  c.flags = flags;
  c.length = length;
  return c;
}

// cols are zero-based positions in the table's own column list, in key order. Inserting a column
// ahead of them means renumbering them.
NewRealIndex Real(std::vector<uint16_t> cols, uint8_t flags) {
  NewRealIndex r;
  for (uint16_t c : cols) r.columns.push_back({c, true});
  r.flags = flags;
  return r;
}

// Takes 64 bits so that signed container ids and unsigned table ids both pass unchanged, then
// keeps the low 32: -1 is stored as FF FF FF FF, the same bytes as 0xFFFFFFFF.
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
// present is set whatever s holds, so an empty string is still a value and not a null.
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
// The value lives in present alone, with no bytes: a Jet row keeps a Yes/No column in its null
// mask, so false and null look the same.
FieldValue Bool(bool v) {
  FieldValue f;
  f.present = v;
  return f;
}

SystemRow Object(int32_t id, int32_t parent, const std::string& name, int16_t type, double created,
                 const std::vector<uint8_t>* owner, uint32_t flags) {
  // Must equal the number of MSysObjects columns in EngineTables. The nine from Database to
  // LvExtra are not filled here.
  SystemRow r(17);
  r[0] = Long(id);
  r[1] = Long(parent);
  r[2] = Text(name);
  r[3] = Integer(type);
  r[4] = Date(created);
  r[5] = Date(created);
  // A null owner leaves the Owner column unset; CatalogRows relies on this for tables with
  // engine_owned false.
  if (owner) r[6] = Bin(*owner);
  r[7] = Long(static_cast<int32_t>(flags));
  return r;
}

// Values follow the MSysACEs columns ObjectId, SID, ACM and FInheritable.
SystemRow Ace(int64_t object, const std::vector<uint8_t>& sid, int32_t acm, bool inheritable) {
  return {Long(object), Bin(sid), Long(acm), Bool(inheritable)};
}

// Leaves flags and engine_owned at their defaults, those of a core table; callers that build other
// kinds override them afterwards.
SystemTable Table(const std::string& name, uint8_t sort_version, uint8_t table_type = kCoreTable) {
  SystemTable t;
  t.name = name;
  t.def.table_type = table_type;
  t.def.sort_version = sort_version;
  return t;
}

// A template: one column Value of the kind's type, or the attachment's
// fields; no indexes, the columns without the engine's flag.
SystemTable Template(const char* kind, uint8_t sort_version, std::vector<NewColumn> columns) {
  SystemTable t = Table(std::string("MSysComplexType_") + kind, sort_version, kUserTable);
  t.def.columns = std::move(columns);
  t.flags = kComplexTemplate;
  t.engine_owned = false;
  return t;
}

}  // namespace

std::vector<SystemTable> EngineTables(const Format& f, uint8_t sort_version) {
  // Jet 3's Text and Binary columns hold 255 bytes, and its MSysQueries
  // has no LvExtra.
  const uint16_t kNameBytes = f.jet4() ? 510 : 255;
  std::vector<SystemTable> out;
  // MSysObjects: the catalog. Real index 0 is (ParentId, Name), 1 is Id.
  SystemTable o = Table("MSysObjects", sort_version);
  o.def.columns = {Col("Id", kColLong),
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
  o.def.real_indexes = {Real({1, 2}, kIndexUnique), Real({0}, kIndexUnique)};
  // The numbers point back into real_indexes, so reordering that list means changing these: Id
  // goes with real index 1, ParentIdName with 0.
  o.def.logical_indexes = {{"Id", 1, 1, 1}, {"ParentIdName", 0, 0, 0}};
  out.push_back(std::move(o));

  SystemTable a = Table("MSysACEs", sort_version);
  a.def.columns = {Col("ObjectId", kColLong), Col("SID", kColBinary, kSysSid, kNameBytes),
                   Col("ACM", kColLong), Col("FInheritable", kColBoolean)};
  // Not unique, because one object has a row for each account granted something: Tables alone gets
  // three in PermissionRows.
  a.def.real_indexes = {Real({0}, kIndexRequired)};
  a.def.logical_indexes = {{"ObjectId", 0, 0, 0}};
  out.push_back(std::move(a));

  SystemTable q = Table("MSysQueries", sort_version);
  q.def.columns = {Col("ObjectId", kColLong),
                   Col("Attribute", kColByte),
                   Col("Order", kColBinary, kSys, kNameBytes),
                   Col("Name1", kColText, kSys, kNameBytes),
                   Col("Name2", kColText, kSys, kNameBytes),
                   Col("Expression", kColMemo),
                   Col("Flag", kColInteger)};
  // Appended last so that the positions before it are the same in both layouts. SelectQueryRows
  // sizes its rows by the same test.
  if (f.jet4()) q.def.columns.push_back(Col("LvExtra", kColLong));
  // The key is ObjectId, Attribute and Order together, so rows of one query that share an
  // attribute need different Order values.
  q.def.real_indexes = {Real({0, 1, 2}, kIndexUnique)};
  q.def.logical_indexes = {{"ObjectIdAttribute", 0, 0, 1}};
  out.push_back(std::move(q));

  SystemTable r = Table("MSysRelationships", sort_version);
  r.def.columns = {Col("szRelationship", kColText, kSys, kNameBytes),
                   Col("grbit", kColLong),
                   Col("ccolumn", kColLong),
                   Col("icolumn", kColLong),
                   Col("szObject", kColText, kSys, kNameBytes),
                   Col("szColumn", kColText, kSys, kNameBytes),
                   Col("szReferencedObject", kColText, kSys, kNameBytes),
                   Col("szReferencedColumn", kColText, kSys, kNameBytes)};
  // None of these is unique: a relationship over two column pairs has two rows with the same
  // relationship and table names.
  r.def.real_indexes = {Real({0}, kIndexIgnoreNulls), Real({4}, kIndexIgnoreNulls),
                        Real({6}, kIndexIgnoreNulls)};
  r.def.logical_indexes = {
      {"szObject", 1, 1, 0}, {"szReferencedObject", 2, 2, 0}, {"szRelationship", 0, 0, 0}};
  out.push_back(std::move(r));

  // Added at the end, which keeps the four core tables at positions 0 to 3, where PermissionRows
  // looks for them.
  if (f.ace())
    for (SystemTable& t : AceComplexTables(sort_version)) out.push_back(std::move(t));
  return out;
}

std::vector<SystemTable> AceComplexTables(uint8_t sort_version) {
  const uint16_t kNameBytes = 510;  // Text(255)
  std::vector<SystemTable> out;
  // MSysComplexColumns: one row per complex column, naming (by table id)
  // its template, its value table and its own table. Real index 0 is the
  // primary key on ComplexID, the complex id the column's descriptor holds.
  SystemTable c = Table("MSysComplexColumns", sort_version, kUserTable);
  c.def.columns = {Col("ColumnName", kColText, kSys, kNameBytes),
                   Col("ComplexTypeObjectID", kColLong),
                   Col("FlatTableID", kColLong),
                   Col("ConceptualTableID", kColLong),
                   Col("ComplexID", kColLong, kSys | kColFlagAutoNumber)};
  c.def.real_indexes = {Real({4}, kIndexUnique | kIndexIgnoreNulls | kIndexRequired),
                        Real({3}, kIndexIgnoreNulls | kIndexRequired),
                        Real({2}, kIndexIgnoreNulls | kIndexRequired)};
  c.def.logical_indexes = {
      {"IdxID", 0, 0, 1}, {"IdxConceptualTableID", 1, 1, 0}, {"IdxFlatTableID", 2, 2, 0}};
  // flags stays kEngineObject, unlike the templates below, which carry kComplexTemplate.
  c.engine_owned = false;
  out.push_back(std::move(c));

  // Passes flags 0 explicitly, since Col would otherwise mark the column as one of the engine's.
  auto value = [](uint8_t type, uint16_t length = 0) {
    return std::vector<NewColumn>{Col("Value", type, 0, length)};
  };
  NewColumn decimal = Col("Value", kColNumeric, 0, 9);
  // Set by hand because Col has no parameter for it, which is also why this template does not use
  // the value helper.
  decimal.variable = true;
  out.push_back(Template("UnsignedByte", sort_version, value(kColByte)));
  out.push_back(Template("Short", sort_version, value(kColInteger)));
  out.push_back(Template("Long", sort_version, value(kColLong)));
  out.push_back(Template("IEEESingle", sort_version, value(kColSingle)));
  out.push_back(Template("IEEEDouble", sort_version, value(kColDouble)));
  out.push_back(Template("GUID", sort_version, value(kColGuid)));
  out.push_back(Template("Decimal", sort_version, {decimal}));
  out.push_back(Template("Text", sort_version, value(kColText, kNameBytes)));
  std::vector<NewColumn> attachment = {
      Col("FileURL", kColMemo, 0),          Col("FileName", kColText, 0, kNameBytes),
      Col("FileType", kColText, 0, kNameBytes), Col("FileData", kColOle, 0),
      Col("FileTimeStamp", kColDateTime, 0), Col("FileFlags", kColLong, 0)};
  // Col does not set extra_flags, so the six columns are marked together here.
  for (NewColumn& a : attachment) a.extra_flags = kAttachmentField;
  out.push_back(Template("Attachment", sort_version, std::move(attachment)));
  return out;
}

// The ids in engine and tables must be set before the call. Left at their default of 0, several
// rows would share an Id, which the unique index on that column does not allow.
std::vector<SystemRow> CatalogRows(const Format& f, double created,
                                   const std::vector<SystemTable>& engine,
                                   const std::vector<UserTable>& tables) {
  const Accounts& acc = AccountsOf(f);
  std::vector<SystemRow> rows;
  rows.push_back(Object(kTablesId, kRootId, "Tables", 3, created, &acc.engine, kEngineObject));
  rows.push_back(
      Object(kDatabasesId, kRootId, "Databases", 3, created, &acc.engine, kEngineObject));
  rows.push_back(
      Object(kRelationshipsId, kRootId, "Relationships", 3, created, &acc.engine, kEngineObject));
  // Unlike the containers above, MSysDb is of type 2, belongs to the Admin user and has Databases
  // as its parent.
  rows.push_back(Object(kMSysDbId, kDatabasesId, "MSysDb", 2, created, &acc.admin, kEngineObject));
  for (const SystemTable& t : engine)
    rows.push_back(Object(static_cast<int32_t>(t.id), kTablesId, t.name, 1, created,
                          t.engine_owned ? &acc.engine : nullptr, t.flags));
  for (const UserTable& t : tables)
    rows.push_back(
        Object(static_cast<int32_t>(t.id), kTablesId, t.name, 1, created, &acc.admin, t.flags));
  return rows;
}

std::vector<SystemRow> PermissionRows(const Format& f, const std::vector<SystemTable>& engine,
                                      const std::vector<UserTable>& tables) {
  const Accounts& acc = AccountsOf(f);
  std::vector<SystemRow> rows;
  // With fewer than the four core tables there are no ids to grant on, and the result is empty
  // even when tables is not.
  if (engine.size() < 4) return rows;
  // Picked by position, not by name: swapping two tables in EngineTables would exchange their
  // permissions without any error.
  const uint32_t objects = engine[0].id, aces = engine[1].id, queries = engine[2].id,
                 relationships = engine[3].id;
  // The masks compare more easily in hex: 393216 is 0x60000, 917504 is 0xE0000, 983294 is 0xF00FE,
  // and 1048319 (0xFFEFF) differs from 1048575 (0xFFFFF) in the single bit 0x100. The inheritable
  // rows are those of the creator and the users on Tables and Relationships.
  rows = {
      Ace(objects, acc.admin, 393216, false),
      Ace(aces, acc.admin, 393216, false),
      Ace(queries, acc.admin, 393216, false),
      Ace(relationships, acc.admin, 917504, false),
      Ace(kTablesId, acc.creator, 983294, true),
      Ace(kTablesId, acc.admin, 393217, false),
      Ace(kRelationshipsId, acc.creator, 983294, true),
      Ace(kRelationshipsId, acc.admin, 393217, false),
      Ace(kDatabasesId, acc.admin, 393216, false),
      Ace(kMSysDbId, acc.admin, 393230, false),
      Ace(kMSysDbId, acc.users, 14, false),
      Ace(queries, acc.users, 20, false),
      Ace(relationships, acc.users, 20, false),
      Ace(objects, acc.users, 20, false),
      Ace(kTablesId, acc.users, 1048319, true),
      Ace(kRelationshipsId, acc.users, 1048575, true),
  };
  // ACE's complex tables, as Access grants them.
  for (size_t i = 4; i < engine.size(); ++i) {
    // An ACE list holds 14 tables, so ten get here and add twenty rows; for the other formats the
    // list ends at four and nothing is added.
    rows.push_back(Ace(engine[i].id, acc.admin, 393216, false));
    rows.push_back(Ace(engine[i].id, acc.users, 20, false));
  }
  for (const UserTable& t : tables) {
    // These two masks repeat the inheritable ones on the Tables container, with the Admin user in
    // the creator's place. A change to one pair should be weighed against the other.
    rows.push_back(Ace(t.id, acc.admin, 983294, false));
    rows.push_back(Ace(t.id, acc.users, 1048319, false));
  }
  return rows;
}

const std::vector<std::string>& AccessContainers() {
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference.
  static const std::vector<std::string> kContainers = {"DataAccessPages", "Forms",   "Modules",
                                                       "Reports",         "Scripts", "SysRel"};
  return kContainers;
}

SystemRow CatalogRow(const Format& f, int32_t id, int32_t parent, const std::string& name,
                     int16_t type, double created, uint32_t flags) {
  // Goes through the same helper as CatalogRows, so the row has the same 17 values and can be
  // appended to that function's result.
  return Object(id, parent, name, type, created, &AccountsOf(f).admin, flags);
}

// This and the two functions below give other writers the ids, which are private to this file, for
// use as the parent in CatalogRow.
int32_t TablesContainerId() {
  return kTablesId;
}
int32_t RelationshipsContainerId() {
  return kRelationshipsId;
}
int32_t RootId() {
  return kRootId;
}

SystemTable NavigationPaneTable(uint8_t sort_version) {
  SystemTable t = Table("MSysNavPaneObjectIDs", sort_version, kUserTable);
  constexpr uint8_t kUpdatable = 0x02;
  // The 130 bytes of Name are 65 characters of two bytes each.
  t.def.columns = {Col("Id", kColLong, kUpdatable), Col("Name", kColText, kUpdatable, 130),
                   Col("Type", kColLong, kUpdatable)};
  t.flags = kNavigationPaneFlags;
  t.engine_owned = false;
  return t;
}

SystemRow NavigationPaneRow(int32_t id, const std::string& name, int16_t type) {
  // Type is a Long in this table but an Integer in MSysObjects, so the same number takes four
  // bytes here and two there.
  return {Long(id), Text(name), Long(type)};
}

std::vector<SystemRow> SelectQueryRows(const Format& f, int32_t id, const std::string& table,
                                       const std::vector<std::string>& columns) {
  // ObjectId, Attribute, Order (a big-endian count within the attribute),
  // Name1, Name2, Expression, Flag and LvExtra (EngineTables' order).
  const size_t n = f.jet4() ? 8 : 7;
  // Starts a row with its key columns set and leaves the rest to the caller, which fills them by
  // index: 3 is Name1, 5 Expression, 6 Flag. An order of 0 would leave Order unset, so counting
  // starts at 1.
  auto row = [&](uint8_t attribute, uint32_t order) {
    SystemRow r(n);
    r[0] = Long(id);
    r[1].present = true;
    r[1].bytes = {attribute};
    // High byte first makes a byte-by-byte comparison agree with the numeric one: 255 is 00 00 00
    // FF and 256 is 00 00 01 00, which sorts after it.
    if (order)
      r[2] = Bin({static_cast<uint8_t>(order >> 24), static_cast<uint8_t>(order >> 16),
                  static_cast<uint8_t>(order >> 8), static_cast<uint8_t>(order)});
    return r;
  };
  std::vector<SystemRow> rows;
  rows.push_back(row(0, 1));
  rows.back()[6] = Integer(0);
  rows.push_back(row(1, 1));
  rows.back()[6] = Integer(1);  // a select query
  rows.push_back(row(5, 1));
  rows.back()[3] = Text(table);
  // For table T with columns A and B this adds two rows of attribute 6, with orders 1 and 2 and
  // expressions [T].[A] and [T].[B], making six rows in all. An empty list leaves the four fixed
  // rows.
  for (size_t i = 0; i < columns.size(); ++i) {
    rows.push_back(row(6, static_cast<uint32_t>(i + 1)));
    rows.back()[5] = Text("[" + table + "].[" + columns[i] + "]");
    rows.back()[6] = Integer(0);
  }
  // Closes the query with a row that has nothing beyond its key columns.
  rows.push_back(row(255, 1));
  return rows;
}

// Each pair holds the column of table first and the matching column of referenced second; swapping
// them would reverse the relationship.
std::vector<SystemRow> RelationshipRows(
    const std::string& name, const std::string& table, const std::string& referenced,
    const std::vector<std::pair<std::string, std::string>>& columns) {
  // szRelationship, grbit, ccolumn, icolumn, szObject, szColumn,
  // szReferencedObject, szReferencedColumn (EngineTables' order).
  constexpr int32_t kNotEnforced = 2;
  std::vector<SystemRow> rows;
  // ccolumn repeats the total and icolumn counts from 0, so two pairs give (2, 0) and (2, 1). With
  // no pairs there are no rows, and the relationship's name is recorded nowhere.
  for (size_t i = 0; i < columns.size(); ++i)
    rows.push_back({Text(name), Long(kNotEnforced), Long(static_cast<int64_t>(columns.size())),
                    Long(static_cast<int64_t>(i)), Text(table), Text(columns[i].first),
                    Text(referenced), Text(columns[i].second)});
  return rows;
}

}  // namespace jet
