#include "jet/compact/convert.h"

#include <algorithm>

#include "jet/compact/convert_def.h"
#include "jet/format/long_value.h"
#include "jet/format/property_blob.h"
#include "jet/util/text.h"
#include "jet/write/header_page.h"

namespace jet::compact {

namespace {

// The creation date a Jet 4 page 0 made from a Jet 3 one gets: that of a
// new database Access wrote, whose built-in accounts (Admin 07 E8, the
// engine 06 EA, Users 06 E8, Creator 06 ED) are Jet 3's (03 01, 02 03,
// 02 01, 02 04) XORed with 04 E9. Files of the same creation date store
// the same ids, files of different dates different ones, each pair a
// fixed XOR apart: the date keys them.
constexpr double kJet4Created = 42850.48191293982;
constexpr uint16_t kJet4AccountMask = 0x04E9;
// The same for an ACE page 0 made from a Jet 3 one: a new ACE database's
// date (as jet create writes it) and ids (Admin 43 5B, the engine 42 59),
// Jet 3's XORed with 40 5A.
constexpr double kAceCreated = 45292.0;
constexpr uint16_t kAceAccountMask = 0x405A;
// Jet 3 stores the Admin account, owner of MSysDb, as 03 01.
constexpr uint16_t kJet3Admin = 0x0301;

// Catalog types of Access's own objects, and what they are called.
const char* AccessObjectKind(int16_t type) {
  switch (static_cast<uint16_t>(type)) {
    case 0x8000:
      return "form";
    case 0x8002:
      return "macro";
    case 0x8004:
      return "report";
    case 0x8007:
      return "module";
    case 0x800C:
      return "data access page";
    default:
      return nullptr;
  }
}

// Access's own tables of Access 2000 and later: its storage of forms,
// reports and modules, its XML properties, name maps and navigation pane.
// Access 97 has none of them.
const char* const kLaterAccessTables[] = {
    "MSysAccessObjects",
    "MSysAccessStorage",
    "MSysAccessXML",
    "MSysNameMap",
    "MSysNavPaneGroupCategories",
    "MSysNavPaneGroups",
    "MSysNavPaneGroupToObjects",
    "MSysNavPaneObjectIDs",
};

bool LaterAccessTable(const std::string& name) {
  for (const char* n : kLaterAccessTables)
    if (name == n) return true;
  return false;
}

// ACE's tables that Jet 4 has no use for, when they hold nothing of the
// user's: the complex tables (any complex column is refused before they
// are left out) and Access's resources table, empty.
bool AceOnlyTable(const std::string& name, const TableDef& d) {
  if (name == "MSysComplexColumns" || name.rfind("MSysComplexType_", 0) == 0) return true;
  return name == "MSysResources" && d.row_count == 0;
}

// The stored bytes of column `name` of a catalog entry (long values
// whole); false when the entry or the column does not read.
bool EntryValue(Database& src, const CatalogEntry& e, const char* name, std::vector<uint8_t>* out) {
  const TableDef& def = src.catalog_def();
  const Column* c = def.FindColumn(name);
  LiveRow r;
  DecodedRow d;
  if (!c || !src.FetchRow(e.row, &r).ok() || !DecodeRow(src.format(), def, r.bytes, &d).ok())
    return false;
  const Field& fl = d.fields[static_cast<size_t>(c - def.columns.data())];
  if (!fl.present) return false;
  Bytes b = r.bytes.Sub(fl.offset, fl.size);
  if (!c->long_value()) {
    *out = b.ToVector();
    return true;
  }
  LvRead lv;
  if (!ReadLongValue(src.pager(), b, &lv).ok()) return false;
  *out = std::move(lv.value);
  return true;
}

// The XOR that relates a file's stored account ids to Jet 3's: found from
// the owner of MSysDb, the Admin account (0 when it is another account).
uint16_t AccountMask(Database& src) {
  for (const CatalogEntry& e : src.catalog()) {
    std::vector<uint8_t> owner;
    if (e.name != "MSysDb" || e.type != 2 || !EntryValue(src, e, "Owner", &owner)) continue;
    if (owner.size() == 2) return static_cast<uint16_t>(((owner[0] << 8) | owner[1]) ^ kJet3Admin);
  }
  return 0;
}

// A table's columns' UnicodeCompression property, from its property blob.
void CompressionProperties(Database& src, const CatalogEntry& e, const TableDef& def,
                           std::map<std::string, bool>* out) {
  std::vector<uint8_t> b;
  PropertyBlob blob;
  if (!EntryValue(src, e, "LvProp", &b) ||
      !PropertyBlob::DecodeFrom(src.format(), Bytes(b), &blob).ok())
    return;
  for (const Column& c : def.columns) {
    const PropertyValue* v = blob.Find(c.name, "UnicodeCompression");
    if (v && v->data.size() == 1) (*out)[c.name] = v->data[0] != 0;
  }
}

}  // namespace

Status PlanConversion(Database& src, const Format& to, uint8_t version_byte, uint8_t sort_version,
                      Conversion* out) {
  const Format& from = src.format();
  const Header& h = src.header();
  out->from = &from;
  out->to = &to;
  out->version_byte = version_byte;
  out->sort_version = sort_version;
  if (from.ace() && to.ace())
    return Status::Error(
        kUnrecognized,
        "converting between ACE versions is not supported; the copy keeps " + h.FormatName());
  if (h.code_page != 1252)
    return Status::Error(kInvalidArgument, "the database's code page is " +
                                               std::to_string(h.code_page) +
                                               "; only Windows-1252 (1252) databases convert");
  if (h.sort_order != kGeneralCollation || h.sort_version > (from.ace() ? 1 : 0))
    return Status::Error(kInvalidArgument, "the database's sort order is " +
                                               std::to_string(h.sort_order) +
                                               "; only General (1033) databases convert");
  // Jet's password and page encoding have no ACE form, nor ACE's
  // encryption a Jet one: the copy would lose its protection.
  if ((to.ace() && (h.has_password || h.db_key != 0)) || h.encrypted())
    return Status::Error(kInvalidArgument,
                         std::string("the database is ") +
                             (h.encrypted() ? "encrypted" : "protected") + ", and " +
                             (to.ace() ? "ACE" : "Jet") +
                             " has no such protection; remove it first, convert, then protect the "
                             "copy");
  // Forms, reports, macros and modules: Access 97's go up as stored; Access
  // 2000's live in its storage tables, which only Access can turn back.
  bool later_storage = false;
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && LaterAccessTable(e.name) && e.owns_definition()) {
      TableDef d;
      if (src.ReadTableDef(static_cast<uint32_t>(e.id), &d).ok() && d.row_count > 0)
        later_storage = true;
    }
  std::map<std::string, size_t> objects;  // by kind
  for (const CatalogEntry& e : src.catalog()) {
    const char* kind = AccessObjectKind(e.type);
    if (!kind) continue;
    if (!to.jet4() && later_storage)
      return Status::Error(kInvalidArgument,
                           std::string(kind) + " " + e.name +
                               " is stored as Access 2000 and later store it; only Access can "
                               "convert forms, reports, macros and modules to Access 97");
    ++objects[kind];
  }
  if (!objects.empty() && to.jet4()) {
    std::vector<std::string> parts;  // "2 forms", "1 module"
    size_t total = 0;
    for (const auto& [kind, n] : objects) {
      parts.push_back(std::to_string(n) + " " + kind + (n == 1 ? "" : "s"));
      total += n;
    }
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i)
      list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    out->notes.push_back({0,
                          list + " of Access 97 " + (total == 1 ? "was" : "were") +
                              " carried over as stored; only Access can convert forms, reports, "
                              "macros and modules: open the database in Access to do so",
                          "", -1});
  }
  std::vector<std::string> left;
  // The user's tables first, so that what stands in the way is named in
  // them before it is in Access's and the engine's own.
  std::vector<const CatalogEntry*> tables;
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && e.owns_definition()) tables.push_back(&e);
  std::stable_partition(tables.begin(), tables.end(),
                        [](const CatalogEntry* e) { return e->name.rfind("MSys", 0) != 0; });
  for (const CatalogEntry* entry : tables) {
    const CatalogEntry& e = *entry;
    uint32_t id = static_cast<uint32_t>(e.id);
    if (!to.jet4() && LaterAccessTable(e.name)) {
      out->left_out.insert(id);
      left.push_back(e.name);
      continue;
    }
    TableDef d;
    if (!src.ReadTableDef(id, &d).ok()) continue;  // lost, and noted, when the tables are planned
    if (from.ace() && !to.ace() && AceOnlyTable(e.name, d)) {
      out->left_out.insert(id);
      left.push_back(e.name);
      continue;
    }
    JET_RETURN_IF_ERROR(CheckDefinition(from, to, e.name, d));
    if (!from.jet4() && to.jet4()) CompressionProperties(src, e, d, &out->compression[id]);
  }
  if (!left.empty()) {
    std::string names;
    for (const std::string& n : left) names += (names.empty() ? "" : ", ") + n;
    out->notes.push_back(
        {0,
         std::string(to.jet4() ? "ACE's own tables" : "Access's own tables of its later versions") +
             " were left out, since " + (to.jet4() ? "Jet 4" : "Jet 3") +
             " has no use for them: " + names,
         "", -1});
  }
  // A copy between Jet 4 layouts (Jet 4 and ACE) keeps the creation date,
  // and with it the account ids; one from Jet 3 takes the date whose ids
  // are known; Jet 3 keeps none.
  PageZeroTarget target{&to, version_byte, out->sort_version, h.creation_date};
  const uint16_t source_mask = AccountMask(src);
  if (from.jet4() && to.jet4()) {
    out->account_xor = 0;
  } else if (to.jet4()) {
    target.created = to.ace() ? kAceCreated : kJet4Created;
    out->account_xor =
        static_cast<uint16_t>(source_mask ^ (to.ace() ? kAceAccountMask : kJet4AccountMask));
  } else {
    out->account_xor = source_mask;
  }
  out->account_mask = static_cast<uint16_t>(source_mask ^ out->account_xor);
  return ConvertHeaderPage(h, Bytes(src.raw_page0()), target, &out->page0);
}

}  // namespace jet::compact
