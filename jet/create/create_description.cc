// ParseDescription: the JSON form of a Description (docs/create-format.md).
#include <cctype>
#include <cmath>
#include <set>

#include "jet/create/create.h"
#include "jet/format/tdef.h"
#include "jet/util/ole_date.h"

namespace jet {

namespace {

// Gives all errors of the description one code and one shape, such as "description: top level:
// 'tables' must be a list".
Status Bad(const std::string& where, const std::string& what) {
  return Status::Error(kInvalidArgument, "description: " + where + ": " + what);
}

struct TypeName {
  const char* name;
  uint8_t type;
  bool autonumber;
};
// "autonumber" is no storage type of its own but a Long with the flag set. Names are compared
// exactly, so "Text" is unknown.
const TypeName kTypes[] = {
    {"autonumber", kColLong, true},    {"boolean", kColBoolean, false},
    {"byte", kColByte, false},         {"integer", kColInteger, false},
    {"long", kColLong, false},         {"currency", kColCurrency, false},
    {"single", kColSingle, false},     {"double", kColDouble, false},
    {"datetime", kColDateTime, false}, {"binary", kColBinary, false},
    {"text", kColText, false},         {"ole", kColOle, false},
    {"memo", kColMemo, false},         {"guid", kColGuid, false},
    {"bigint", kColBigInt, false},
};

// The formats a description names, and what they write on page 0.
struct FormatName {
  const char* name;
  JetVersion version;
  uint8_t version_byte;
  bool general;  // offers the General order of Access 2010+ (and takes it by default)
};
const FormatName kFormats[] = {
    {"jet4", JetVersion::kJet4, 1, false},
    {"ace12", JetVersion::kAce, 2, false},
    {"ace14", JetVersion::kAce, 3, true},
    {"ace16", JetVersion::kAce, 5, true},
};
// Must equal the version byte of the ace16 entry above, because ParseColumn compares the two to
// decide whether bigint is allowed.
constexpr uint8_t kAce16 = 5;

// Checks that obj has only the given members.
// The member called name, or nullptr (also when obj is no object).
const Json* Find(const Json& obj, const char* name) {
  // Being no object counts as having no members, so callers need no check first. A member whose
  // value is null is still found, and then fails the type check of whichever getter reads it. The
  // pointer leads into obj and is good only while obj lives unchanged.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Turns a misspelt member into an error instead of a silently used default. The parsers call it
// first, so it is also what rejects a value that is not an object.
Status OnlyMembers(const Json& obj, const std::string& where,
                   std::initializer_list<const char*> names) {
  if (!obj.is_object()) return Bad(where, "an object was expected");
  for (const auto& [k, v] : obj.items()) {
    bool known = false;
    for (const char* n : names) known = known || k == n;
    if (!known) return Bad(where, "unknown member '" + k + "'");
  }
  return Status::OK();
}

// An absent optional member leaves *out as it was, so the caller's initial value is the default.
// The other getters keep to the same rule; only this one can insist that the member exists.
Status GetString(const Json& obj, const char* name, const std::string& where, std::string* out,
                 bool required) {
  const Json* v = Find(obj, name);
  if (!v) return required ? Bad(where, std::string("'") + name + "' is missing") : Status::OK();
  if (!v->is_string()) return Bad(where, std::string("'") + name + "' must be a string");
  *out = v->get<std::string>();
  return Status::OK();
}

Status GetBool(const Json& obj, const char* name, const std::string& where, bool* out) {
  const Json* v = Find(obj, name);
  if (!v) return Status::OK();
  if (!v->is_boolean()) return Bad(where, std::string("'") + name + "' must be true or false");
  *out = v->get<bool>();
  return Status::OK();
}

// given is only ever set to true, so the caller must start it at false. ParseColumn needs it
// because 0 is a valid bound and cannot stand for a missing one.
Status GetNumber(const Json& obj, const char* name, const std::string& where, double* out,
                 bool* given = nullptr) {
  const Json* v = Find(obj, name);
  if (!v) return Status::OK();
  if (!v->is_number()) return Bad(where, std::string("'") + name + "' must be a number");
  *out = v->get<double>();
  if (given) *given = true;
  return Status::OK();
}

// Both bounds are inclusive and apply only to a value that is present. The caller's default may
// lie outside them, as the size 0 of a Long column does with the bounds 1 to 255.
Status GetInt(const Json& obj, const char* name, const std::string& where, int64_t lo, int64_t hi,
              int64_t* out) {
  const Json* v = Find(obj, name);
  if (!v) return Status::OK();
  int64_t x;
  // x is set only if JsonInt succeeds, so that test must stay first.
  if (!JsonInt(*v, &x) || x < lo || x > hi)
    return Bad(where, std::string("'") + name + "' must be an integer from " + std::to_string(lo) +
                          " to " + std::to_string(hi));
  *out = x;
  return Status::OK();
}

Status GetFraction(const Json& obj, const char* name, const std::string& where, double* out) {
  JET_RETURN_IF_ERROR(GetNumber(obj, name, where, out));
  // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
  if (!(*out >= 0 && *out <= 1))
    return Bad(where, std::string("'") + name + "' must lie from 0 to 1");
  return Status::OK();
}

// Checks a column on its own; duplicate names and the length of the name are left to ParseTable.
// It reads d.version_byte, so the format must have been parsed before any table.
Status ParseColumn(const Json& v, const std::string& where, const Description& d,
                   ColumnDesc* c) {
  JET_RETURN_IF_ERROR(OnlyMembers(v, where,
                                  {"name", "type", "size", "compress", "null_fraction", "sequence",
                                   "start", "step", "min", "max", "length", "charset", "prefix"}));
  JET_RETURN_IF_ERROR(GetString(v, "name", where, &c->name, true));
  std::string type;
  JET_RETURN_IF_ERROR(GetString(v, "type", where, &type, true));
  bool found = false;
  for (const TypeName& t : kTypes)
    if (type == t.name) {
      c->type = t.type;
      c->autonumber = t.autonumber;
      found = true;
    }
  if (!found) return Bad(where, "unknown type '" + type + "'");
  if (c->type == kColBigInt && d.version_byte < kAce16)
    return Bad(where, "a bigint (Large Number) column needs format \"ace16\"");
  // A text column without a size gets 50 characters and a binary one 255 bytes. Other types get 0,
  // and the check below refuses an explicit size for them.
  int64_t size = c->type == kColText ? 50 : c->type == kColBinary ? 255 : 0;
  JET_RETURN_IF_ERROR(GetInt(v, "size", where, 1, 255, &size));
  if (Find(v, "size") && c->type != kColText && c->type != kColBinary)
    return Bad(where, "'size' is for text and binary columns");
  c->size = static_cast<uint16_t>(size);
  JET_RETURN_IF_ERROR(GetBool(v, "compress", where, &c->compress));
  JET_RETURN_IF_ERROR(GetFraction(v, "null_fraction", where, &c->null_fraction));
  JET_RETURN_IF_ERROR(GetBool(v, "sequence", where, &c->sequence));
  JET_RETURN_IF_ERROR(GetInt(v, "start", where, INT32_MIN, INT32_MAX, &c->start));
  JET_RETURN_IF_ERROR(GetInt(v, "step", where, INT32_MIN, INT32_MAX, &c->step));
  bool has_min = false, has_max = false;
  JET_RETURN_IF_ERROR(GetNumber(v, "min", where, &c->min, &has_min));
  JET_RETURN_IF_ERROR(GetNumber(v, "max", where, &c->max, &has_max));
  // One bound without the other is an error, while equal bounds are allowed and describe a single
  // value.
  if (has_min != has_max || (has_min && c->min > c->max))
    return Bad(where, "'min' and 'max' go together, min <= max");
  c->has_range = has_min;
  if (const Json* len = Find(v, "length")) {
    int64_t a, b;
    // The order of these tests matters: the size is checked before the elements are read, and a
    // and b are compared only once both are set. [0, 0] is valid, [5, 3] is not.
    if (!len->is_array() || len->size() != 2 || !JsonInt((*len)[0], &a) ||
        !JsonInt((*len)[1], &b) || a < 0 || b < a || b > (1 << 24))
      return Bad(where, "'length' must be [min, max] with 0 <= min <= max <= 16777216");
    c->min_length = static_cast<uint32_t>(a);
    c->max_length = static_cast<uint32_t>(b);
    c->has_length = true;
  }
  std::string charset = "ascii";
  JET_RETURN_IF_ERROR(GetString(v, "charset", where, &charset, false));
  if (charset != "ascii" && charset != "latin1") return Bad(where, "'charset' is ascii or latin1");
  c->latin1 = charset == "latin1";
  JET_RETURN_IF_ERROR(GetString(v, "prefix", where, &c->prefix, false));
  // c->size already includes the default here, so a text column with length [0, 80] and no size is
  // refused because 80 exceeds 50. Memo and OLE columns have no such limit.
  if (c->type == kColText && c->has_length && c->max_length > c->size)
    return Bad(where, "'length' exceeds the column's size");
  if (c->type == kColBinary && c->has_length && c->max_length > c->size)
    return Bad(where, "'length' exceeds the column's size");
  return Status::OK();
}

// Looks only at the index itself. Whether its columns exist and can be indexed is decided by
// ParseTable, which knows the table's columns.
Status ParseIndex(const Json& v, const std::string& where, IndexDesc* ix) {
  JET_RETURN_IF_ERROR(
      OnlyMembers(v, where, {"name", "columns", "primary", "unique", "ignore_nulls", "required"}));
  JET_RETURN_IF_ERROR(GetString(v, "name", where, &ix->name, true));
  JET_RETURN_IF_ERROR(GetBool(v, "primary", where, &ix->primary));
  JET_RETURN_IF_ERROR(GetBool(v, "unique", where, &ix->unique));
  JET_RETURN_IF_ERROR(GetBool(v, "ignore_nulls", where, &ix->ignore_nulls));
  JET_RETURN_IF_ERROR(GetBool(v, "required", where, &ix->required));
  const Json* cols = Find(v, "columns");
  if (!cols || !cols->is_array() || cols->empty() || cols->size() > 10)
    return Bad(where, "'columns' must list 1 to 10 columns");
  for (const Json& c : *cols) {
    IndexColumnDesc s;
    // A plain string means an ascending column; the object form is needed to ask for a descending
    // one. Anything else is refused by OnlyMembers.
    if (c.is_string()) {
      s.column = c.get<std::string>();
    } else {
      JET_RETURN_IF_ERROR(OnlyMembers(c, where, {"name", "descending"}));
      JET_RETURN_IF_ERROR(GetString(c, "name", where, &s.column, true));
      bool desc = false;
      JET_RETURN_IF_ERROR(GetBool(c, "descending", where, &desc));
      // The description speaks of descending and the structure of ascending, so the flag is
      // inverted and an omitted one means ascending.
      s.ascending = !desc;
    }
    ix->columns.push_back(s);
  }
  return Status::OK();
}

// Columns are read before indexes and rows, because both are checked against them. The checks on
// the table's name that involve other tables are left to ParseDescription.
Status ParseTable(const Json& v, const std::string& where, const Description& d, TableDesc* t) {
  JET_RETURN_IF_ERROR(OnlyMembers(v, where,
                                  {"name", "columns", "indexes", "rows", "generate", "seed",
                                   "delete_fraction", "rewrite_long_values", "dropped"}));
  JET_RETURN_IF_ERROR(GetString(v, "name", where, &t->name, true));
  // Later messages carry the name as well as the position, for instance "table 2 'Orders', column
  // 3".
  const std::string here = where + " '" + t->name + "'";
  if (t->name.empty() || t->name.size() > 64) return Bad(here, "a name has 1 to 64 characters");
  const Json* cols = Find(v, "columns");
  if (!cols || !cols->is_array() || cols->empty() || cols->size() > 255)
    return Bad(here, "'columns' must list 1 to 255 columns");
  std::set<std::string> names;
  for (size_t i = 0; i < cols->size(); ++i) {
    ColumnDesc c;
    JET_RETURN_IF_ERROR(
        ParseColumn((*cols)[i], here + ", column " + std::to_string(i + 1), d, &c));
    if (c.name.empty() || c.name.size() > 64)
      return Bad(here, "a column name has 1 to 64 characters");
    // insert reports whether the name was new, so one set serves both to find duplicates here and
    // to look up index columns below.
    if (!names.insert(c.name).second) return Bad(here, "two columns are called '" + c.name + "'");
    t->columns.push_back(c);
  }
  if (const Json* ixs = Find(v, "indexes")) {
    if (!ixs->is_array()) return Bad(here, "'indexes' must be a list");
    std::set<std::string> inames;
    int primaries = 0;
    for (size_t i = 0; i < ixs->size(); ++i) {
      IndexDesc ix;
      const std::string iw = here + ", index " + std::to_string(i + 1);
      JET_RETURN_IF_ERROR(ParseIndex((*ixs)[i], iw, &ix));
      if (!inames.insert(ix.name).second)
        return Bad(here, "two indexes are called '" + ix.name + "'");
      for (const IndexColumnDesc& c : ix.columns) {
        // BuildUserDef relies on this check when it turns column names into numbers.
        if (!names.count(c.column)) return Bad(iw, "no column '" + c.column + "'");
        for (const ColumnDesc& col : t->columns)
          if (col.name == c.column && col.type == kColOle)
            return Bad(iw, "an OLE column cannot be indexed");
      }
      // Adds 1 for a primary key and 0 otherwise, so the total can be tested after the loop.
      primaries += ix.primary;
      t->indexes.push_back(ix);
    }
    if (primaries > 1) return Bad(here, "a table has one primary key at most");
    if (t->indexes.size() > 32) return Bad(here, "a table has 32 indexes at most");
  }
  if (const Json* rows = Find(v, "rows")) {
    if (!rows->is_array()) return Bad(here, "'rows' must be a list");
    for (const Json& r : *rows) {
      // Only too many values are an error. A shorter list is accepted, and WriteTable takes the
      // values it lacks as null.
      if (r.is_array() && r.size() > t->columns.size())
        return Bad(here, "a listed row has more values than the table has columns");
      if (!r.is_array() && !r.is_object())
        return Bad(here, "a listed row is a list of values or an object of column names");
    }
    t->rows = rows->get<std::vector<Json>>();
  }
  if (const Json* g = Find(v, "generate")) {
    int64_t n;
    if (!JsonInt(*g, &n) || n < 0) return Bad(here, "'generate' must be a count of rows");
    t->generate = static_cast<uint64_t>(n);
  }
  int64_t seed = 1;
  // The upper limit is that of the signed type GetInt works with, so the conversion to uint64_t
  // below cannot change the value. A seed of 0 is accepted.
  JET_RETURN_IF_ERROR(GetInt(v, "seed", here, 0, INT64_MAX, &seed));
  t->seed = static_cast<uint64_t>(seed);
  JET_RETURN_IF_ERROR(GetFraction(v, "delete_fraction", here, &t->delete_fraction));
  // The one member whose name differs from its field: "rewrite_long_values" fills
  // rewrite_fraction.
  JET_RETURN_IF_ERROR(GetFraction(v, "rewrite_long_values", here, &t->rewrite_fraction));
  JET_RETURN_IF_ERROR(GetBool(v, "dropped", here, &t->dropped));
  return Status::OK();
}

// Gives names a form in which "Orders" and "ORDERS" compare equal. It serves comparisons only; the
// description keeps each name as written. The cast to unsigned char is needed because tolower is
// undefined for negative values other than EOF.
std::string Folded(const std::string& s) {
  std::string out;
  for (char ch : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return out;
}

// The member's list of names of columns of table.
Status GetColumns(const Json& v, const char* member, const std::string& where,
                  const TableDesc& table, std::vector<std::string>* out) {
  // The names are returned in the order listed, which ParseObjects depends on when it pairs the
  // two lists of a relationship. A name listed twice is returned twice.
  const Json* cols = Find(v, member);
  if (!cols || !cols->is_array() || cols->empty() || cols->size() > 255)
    return Bad(where, std::string("'") + member + "' must list 1 to 255 columns");
  for (const Json& c : *cols) {
    if (!c.is_string()) return Bad(where, std::string("'") + member + "' lists column names");
    std::string name = c.get<std::string>();
    bool known = false;
    for (const ColumnDesc& col : table.columns) known = known || col.name == name;
    if (!known) return Bad(where, "table '" + table.name + "' has no column '" + name + "'");
    out->push_back(name);
  }
  return Status::OK();
}

// The described table (not a dropped one) the member names.
Status GetTable(const Json& v, const char* member, const std::string& where, const Description& d,
                const TableDesc** out) {
  // *out must be nullptr on entry, since it is assigned only on a match and then tested. The
  // pointer leads into d.tables and stays valid because no table is added while objects are
  // parsed.
  std::string name;
  JET_RETURN_IF_ERROR(GetString(v, member, where, &name, true));
  for (const TableDesc& t : d.tables)
    if (!t.dropped && t.name == name) *out = &t;
  if (!*out) return Bad(where, "no table '" + name + "'");
  return Status::OK();
}

Status ObjectName(const std::string& name, const std::string& where) {
  if (name.empty() || name.size() > 64) return Bad(where, "a name has 1 to 64 characters");
  // rfind with position 0 can match only at the start, which makes this a prefix test:
  // "MSysThings" is refused, "MyMSys" is not. Folding makes it independent of case.
  if (Folded(name).rfind("msys", 0) == 0)
    return Bad(where, "names beginning MSys are the engine's");
  return Status::OK();
}

// Queries, relationships and Access's objects, after the tables.
Status ParseObjects(const Json& root, Description* out, std::set<std::string>* tables) {
  // Queries share one set of folded names with the tables, so a query may not take the name of a
  // table. Dropped tables are not in the set, and their names can be used again.
  if (const Json* qs = Find(root, "queries")) {
    if (!qs->is_array()) return Bad("top level", "'queries' must be a list");
    for (size_t i = 0; i < qs->size(); ++i) {
      const Json& v = (*qs)[i];
      const std::string where = "query " + std::to_string(i + 1);
      JET_RETURN_IF_ERROR(OnlyMembers(v, where, {"name", "table", "columns"}));
      QueryDesc q;
      JET_RETURN_IF_ERROR(GetString(v, "name", where, &q.name, true));
      JET_RETURN_IF_ERROR(ObjectName(q.name, where));
      if (!tables->insert(Folded(q.name)).second)
        return Bad(where, "a table or query has the name '" + q.name + "'");
      const TableDesc* t = nullptr;
      JET_RETURN_IF_ERROR(GetTable(v, "table", where, *out, &t));
      q.table = t->name;
      JET_RETURN_IF_ERROR(GetColumns(v, "columns", where, *t, &q.columns));
      out->queries.push_back(std::move(q));
    }
  }
  if (const Json* rs = Find(root, "relationships")) {
    if (!rs->is_array()) return Bad("top level", "'relationships' must be a list");
    // Relationships have a set of names apart from that of tables and queries, so they clash only
    // with each other.
    std::set<std::string> names;
    for (size_t i = 0; i < rs->size(); ++i) {
      const Json& v = (*rs)[i];
      const std::string where = "relationship " + std::to_string(i + 1);
      JET_RETURN_IF_ERROR(OnlyMembers(
          v, where, {"name", "table", "columns", "referenced_table", "referenced_columns"}));
      RelationshipDesc r;
      const TableDesc *t = nullptr, *ref = nullptr;
      JET_RETURN_IF_ERROR(GetTable(v, "table", where, *out, &t));
      JET_RETURN_IF_ERROR(GetTable(v, "referenced_table", where, *out, &ref));
      r.table = t->name;
      r.referenced = ref->name;
      // The default when no name is given: a relationship from Orders to Customers becomes
      // "CustomersOrders". It passes the same checks as a given name, so two tables with names of
      // 40 characters each need an explicit one, 80 being over the limit.
      r.name = ref->name + t->name;  // as Access names a relationship
      JET_RETURN_IF_ERROR(GetString(v, "name", where, &r.name, false));
      JET_RETURN_IF_ERROR(ObjectName(r.name, where));
      if (!names.insert(Folded(r.name)).second)
        return Bad(where, "two relationships are called '" + r.name + "'");
      std::vector<std::string> own, theirs;
      JET_RETURN_IF_ERROR(GetColumns(v, "columns", where, *t, &own));
      JET_RETURN_IF_ERROR(GetColumns(v, "referenced_columns", where, *ref, &theirs));
      // GetColumns has already made sure that neither list is empty, but it lets through up to 255
      // names, so the limit of 10 has to be tested here.
      if (own.size() != theirs.size() || own.size() > 10)
        return Bad(where, "'columns' and 'referenced_columns' pair 1 to 10 columns");
      // Columns pair by position: ["a", "b"] with ["x", "y"] gives (a, x) and (b, y).
      for (size_t k = 0; k < own.size(); ++k) r.columns.push_back({own[k], theirs[k]});
      out->relationships.push_back(std::move(r));
    }
  }
  if (const Json* os = Find(root, "objects")) {
    if (!os->is_array()) return Bad("top level", "'objects' must be a list");
    // These codes go into the catalog as they are, and AddAccessObjects picks the container by
    // comparing with the same numbers, so a new kind has to be added in both places.
    static const std::pair<const char*, int16_t> kKinds[] = {
        {"form", -32768}, {"report", -32764}, {"macro", -32766}, {"module", -32761}};
    // The type is part of the key: a form and a report may both be called "Sales", two forms may
    // not, nor may "Sales" and "SALES".
    std::set<std::pair<int16_t, std::string>> names;
    for (size_t i = 0; i < os->size(); ++i) {
      const Json& v = (*os)[i];
      const std::string where = "object " + std::to_string(i + 1);
      JET_RETURN_IF_ERROR(OnlyMembers(v, where, {"name", "type"}));
      ObjectDesc o;
      std::string type;
      JET_RETURN_IF_ERROR(GetString(v, "name", where, &o.name, true));
      JET_RETURN_IF_ERROR(ObjectName(o.name, where));
      JET_RETURN_IF_ERROR(GetString(v, "type", where, &type, true));
      for (const auto& [kind, code] : kKinds)
        if (type == kind) o.type = code;
      // No kind has the code 0, so the field's initial 0 still means that nothing matched.
      if (!o.type) return Bad(where, "'type' is \"form\", \"report\", \"macro\" or \"module\"");
      if (!names.insert({o.type, Folded(o.name)}).second)
        return Bad(where, "two " + type + "s are called '" + o.name + "'");
      out->objects.push_back(std::move(o));
    }
  }
  return GetBool(root, "navigation_pane", "top level", &out->navigation_pane);
}

}  // namespace

// Parses in order of dependence: the format first, since column types depend on it, then the
// tables, then the queries and relationships that refer to them. *out is filled along the way, so
// after an error it holds only part of the description and should not be used.
Status ParseDescription(const std::string& json, Description* out) {
  *out = Description();
  Json root;
  JET_RETURN_IF_ERROR(ParseJson(json, "description", &root));
  JET_RETURN_IF_ERROR(OnlyMembers(root, "top level",
                                  {"format", "sort_order", "created", "tables", "queries",
                                   "relationships", "objects", "navigation_pane"}));
  std::string format = "jet4";
  JET_RETURN_IF_ERROR(GetString(root, "format", "top level", &format, false));
  const FormatName* fmt = nullptr;
  for (const FormatName& f : kFormats)
    if (format == f.name) fmt = &f;
  if (!fmt) return Bad("top level", "'format' is \"jet4\", \"ace12\", \"ace14\" or \"ace16\"");
  out->version = fmt->version;
  out->version_byte = fmt->version_byte;
  // The default follows the format: the newer General order for ace14 and ace16, the legacy one
  // otherwise.
  std::string order = fmt->general ? "general" : "general_legacy";
  // Tests for presence, not value, so even "general_legacy" is refused for jet4 and ace12. Their
  // sort version is thereby always 0, as CreateDatabase requires.
  if (Find(root, "sort_order") && !fmt->general)
    return Bad("top level", "'sort_order' is for ace14 and ace16: " + format +
                                " files have General legacy only");
  JET_RETURN_IF_ERROR(GetString(root, "sort_order", "top level", &order, false));
  if (order != "general" && order != "general_legacy")
    return Bad("top level", "'sort_order' is \"general\" or \"general_legacy\"");
  out->sort_version = order == "general" ? 1 : 0;
  if (const Json* c = Find(root, "created")) {
    if (c->is_number()) {
      out->created = c->get<double>();
    } else if (!c->is_string() || !ParseOleDate(c->get<std::string>(), &out->created)) {
      return Bad("top level",
                 "'created' is a date \"YYYY-MM-DD[ HH:MM:SS]\" or an OLE date number");
    }
  }
  const Json* tables = Find(root, "tables");
  // The member is required, but an empty list is accepted and gives a database with no described
  // tables of its own.
  if (!tables || !tables->is_array()) return Bad("top level", "'tables' must be a list");
  std::set<std::string> names;
  for (size_t i = 0; i < tables->size(); ++i) {
    TableDesc t;
    JET_RETURN_IF_ERROR(ParseTable((*tables)[i], "table " + std::to_string(i + 1), *out, &t));
    const std::string folded = Folded(t.name);
    if (folded.rfind("msys", 0) == 0)
      return Bad("table '" + t.name + "'", "names beginning MSys are the engine's");
    // A dropped table skips the insertion altogether, so it may share its name with a live table
    // or with another dropped one.
    if (!t.dropped && !names.insert(folded).second)
      return Bad("table '" + t.name + "'", "two tables have this name");
    out->tables.push_back(std::move(t));
  }
  // names now holds the folded names of the live tables, and ParseObjects goes on to add those of
  // the queries.
  return ParseObjects(root, out, &names);
}

}  // namespace jet
