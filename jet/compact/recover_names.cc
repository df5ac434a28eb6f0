/*
 * Works out names for table definitions that no catalog entry names, using evidence kept elsewhere
 * in the file. GatherNames looks for a navigation pane list that fits this file, then fills five
 * slots of proposals, surest first: pane rows, table layouts, relationship indexes, relationship
 * columns, query columns. Consistent drops what one source contradicts itself on, and the last
 * loop gives a page its first name and a name its first page, so slot order decides conflicts. The
 * database is only read; disagreements become salvage notes. CatalogNames works apart from this:
 * it tracks the names taken under each parent and hands out unused ones.
 */
#include "jet/compact/recover_names.h"

#include "jet/compact/catalog.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "jet/format/long_value.h"
#include "jet/keys/index_key.h"
#include "jet/util/text.h"

namespace jet::compact {

namespace {

constexpr char kPaneTable[] = "MSysNavPaneObjectIDs";
// The limit includes any numbering suffix: Take shortens the name itself to make room for one.
constexpr size_t kMaxName = 64;  // characters

// Column and table names compare without regard to case, as Access's do.
std::string Fold(const std::string& s) {
  // Only ASCII letters change. The bytes of longer UTF-8 characters are all 0x80 or above and pass
  // through, so accented letters that differ in case still compare as different.
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Joins at most six names, in the set's order, to keep notes short. A seventh meets n == 6 and
// becomes ", ..."; exactly six are listed with nothing added.
std::string List(const std::set<std::string>& names) {
  std::string s;
  size_t n = 0;
  for (const std::string& x : names) {
    if (n++ == 6) return s + ", ...";
    s += (s.empty() ? "" : ", ") + x;
  }
  return s;
}

// Calls fn with each live row of the table d, decoded: its pages found by
// their owner when its usage map is lost. False when some did not read.
bool ReadTable(Database& src, const TableDef& d,
               const std::function<void(Bytes, const DecodedRow&)>& fn) {
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  // Without a page list fn is not called at all. A later failure is different: the rows already
  // read have been handed over by the time false is returned.
  if (!src.OwnedPages(d, &pages, &rebuilt).ok()) return false;
  bool whole = true;
  Status s = src.ScanPages(
      d, pages,
      [&](const LiveRow& r) {
        DecodedRow row;
        if (DecodeRow(src.format(), d, r.bytes, &row).ok())
          fn(r.bytes, row);
        else
          whole = false;
        // OK even for a row that did not decode: the damage is remembered in whole, and is not
        // treated as a failure of the scan.
        return Status::OK();
      },
      [&](uint32_t, const Status&) { whole = false; });
  return s.ok() && whole;
}

// A column's value of a decoded row, when the column is there with the type
// given and the value is not null.
const Field* FieldOf(const TableDef& d, const DecodedRow& row, const char* column, uint8_t type) {
  const Column* c = d.FindColumn(column);
  if (!c || c->type != type) return nullptr;
  // The fields stand in the same order as d.columns, so the column's position there is also its
  // field's index. The pointer returned points into row and is good only while row lives, here
  // during one ReadTable callback.
  const Field& f = row.fields[c - d.columns.data()];
  return f.present ? &f : nullptr;
}

// A Text or Memo column's value, as UTF-8 ("" when null or unreadable).
std::string TextOf(Database& src, const TableDef& d, Bytes bytes, const DecodedRow& row,
                   const char* column) {
  const Column* c = d.FindColumn(column);
  if (!c) return "";
  const Field& f = row.fields[c - d.columns.data()];
  // The field's range is checked against the row's bytes before anything is read, so a damaged
  // offset gives "" and not a read past the row.
  if (!f.present || !bytes.Has(f.offset, f.size)) return "";
  if (c->type == kColText) return FieldText(src.format(), bytes, f);
  if (c->type != kColMemo) return "";
  LvRead lv;
  // A Memo's field in the row is not plain text: ReadLongValue turns it into the full value, which
  // is then decoded by the format's own text encoding.
  if (!ReadLongValue(src.pager(), bytes.Sub(f.offset, f.size), &lv).ok()) return "";
  return src.format().jet4() ? Jet4TextToUtf8(Bytes(lv.value)) : Cp1252ToUtf8(Bytes(lv.value));
}

// The live definition of a table the catalog names, compared with case. The first entry that
// matches decides: when its page is not in live the result is null, and later entries are not
// tried. An entry's id is used as its definition's page number.
const TableDef* NamedDefinition(Database& src, const std::map<uint32_t, const TableDef*>& live,
                                const std::string& name) {
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && e.owns_definition() && e.name == name) {
      auto it = live.find(static_cast<uint32_t>(e.id));
      return it == live.end() ? nullptr : it->second;
    }
  return nullptr;
}

// MSysObjects.Type as a navigation pane row gives it (a Long: the types of
// Access's objects are stored both as negative numbers and as their
// unsigned 16-bit forms).
int16_t ObjectType(int64_t v) {
  // Keeping the low 16 bits makes both forms equal: -32768 and 32768 each leave 0x8000, which is
  // -32768 as an int16_t.
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// One usable row of the pane's list. For a table, id is taken as the page of its definition, which
// is what lets a row name a lost one.
struct PaneRow {
  int32_t id = 0;
  int16_t type = 0;
  std::string name;
};

// Extra columns are allowed here, unlike in HasLayout, so a match makes the table only a
// candidate: GatherNames still wants a row in which it lists itself.
bool PaneShape(const TableDef& d) {
  const Column* id = d.FindColumn("Id");
  const Column* name = d.FindColumn("Name");
  const Column* type = d.FindColumn("Type");
  return id && id->type == kColLong && name && name->type == kColText && type &&
         type->type == kColLong;
}

// Access's own tables that the layout of their definition tells (and, for
// MSysAccessStorage, a row every one holds): their columns, which no
// user's table has all of and none other.
struct AccessLayout {
  const char* name;
  std::vector<std::pair<const char*, uint8_t>> columns;
  // Asked for where the columns alone are not enough to tell the table.
  const char* row;  // a Name one of its rows holds, or nullptr
};

const std::vector<AccessLayout>& AccessLayouts() {
  static const std::vector<AccessLayout> kLayouts = {
      {"MSysAccessStorage",
       {{"Id", kColLong},
        {"Name", kColText},
        {"ParentId", kColLong},
        {"Type", kColLong},
        {"DateCreate", kColDateTime},
        {"DateUpdate", kColDateTime},
        {"Lv", kColOle}},
       "MSysAccessStorage_ROOT"},
      {"MSysNavPaneGroupCategories",
       {{"Filter", kColText},
        {"Flags", kColLong},
        {"Id", kColLong},
        {"Name", kColText},
        {"Position", kColLong},
        {"SelectedObjectID", kColLong},
        {"Type", kColLong}},
       nullptr},
      {"MSysNavPaneGroups",
       {{"Flags", kColLong},
        {"GroupCategoryID", kColLong},
        {"Id", kColLong},
        {"Name", kColText},
        {"Object Type Group", kColLong},
        {"ObjectID", kColLong},
        {"Position", kColLong}},
       nullptr},
      {"MSysNavPaneGroupToObjects",
       {{"Flags", kColLong},
        {"GroupID", kColLong},
        {"Icon", kColLong},
        {"Id", kColLong},
        {"Name", kColText},
        {"ObjectID", kColLong},
        {"Position", kColLong}},
       nullptr},
      // The record of an earlier repair (this engine's, or Access's).
      {"MSysCompactError",
       {{"ErrorCode", kColLong},
        {"ErrorDescription", kColMemo},
        {"ErrorRecid", kColBinary},
        {"ErrorTable", kColText}},
       nullptr},
  };
  return kLayouts;
}

bool HasLayout(const TableDef& d, const AccessLayout& l) {
  // Equal counts, together with each listed column being found below, rule out extra columns,
  // because the names in a layout are distinct.
  if (d.columns.size() != l.columns.size()) return false;
  for (const auto& [name, type] : l.columns) {
    const Column* c = d.FindColumn(name);
    if (!c || c->type != type) return false;
  }
  return true;
}

std::vector<PaneRow> PaneRows(Database& src, const TableDef& d) {
  std::vector<PaneRow> rows;
  // The result of ReadTable is not used: a list read in part still names the objects whose rows
  // did read. Rows with a null Id, Name or Type are passed over.
  ReadTable(src, d, [&](Bytes bytes, const DecodedRow& row) {
    const Field* id = FieldOf(d, row, "Id", kColLong);
    const Field* name = FieldOf(d, row, "Name", kColText);
    const Field* type = FieldOf(d, row, "Type", kColLong);
    if (id && name && type)
      rows.push_back({static_cast<int32_t>(FieldInt(bytes, *id)),
                      ObjectType(FieldInt(bytes, *type)), FieldText(src.format(), bytes, *name)});
  });
  return rows;
}

// A source's proposals: which name it gives which lost definition, and why.
using Proposals = std::vector<std::pair<uint32_t, FoundName>>;

// What the columns a source names of each table say: the name of the only
// live table that has them all, when it is one of the lost ones.
void MatchColumns(const std::map<std::string, std::set<std::string>>& columns,
                  const std::map<uint32_t, const TableDef*>& live, const std::set<uint32_t>& lost,
                  const std::set<std::string>& catalog_names, NameSource source,
                  const std::string& what, Proposals* out) {
  // Built from all live tables, not just the lost ones, so that a table already named can show a
  // match to be ambiguous.
  std::map<uint32_t, std::set<std::string>> folded;  // each live table's columns
  for (const auto& [page, d] : live)
    for (const Column& c : d->columns) folded[page].insert(Fold(c.name));
  for (const auto& [name, cols] : columns) {
    // An empty set must be skipped, since all_of holds for it with every table. A name the catalog
    // already uses needs no table found for it.
    if (cols.empty() || catalog_names.count(Fold(name))) continue;
    std::vector<uint32_t> holding;
    for (const auto& table : folded) {
      const std::set<std::string>& have = table.second;
      if (std::all_of(cols.begin(), cols.end(),
                      [&](const std::string& c) { return have.count(Fold(c)) > 0; }))
        holding.push_back(table.first);
    }
    // With columns {ID, City}, if lost page 40 and named page 52 both have them, holding has two
    // pages and nothing is proposed. If only page 52 has them, it is not lost and needs no name.
    if (holding.size() != 1 || !lost.count(holding[0])) continue;
    out->push_back(
        {holding[0],
         {name, source,
          what + " name its columns " + List(cols) + ", which no other table has all of"}});
  }
}

// References Table.Column and [Table].[Column] in a query's expression
// (string and date literals skipped), as (table, column) pairs.
std::vector<std::pair<std::string, std::string>> References(const std::string& e) {
  std::vector<std::pair<std::string, std::string>> refs;
  auto ident_start = [](unsigned char c) {
    // Bytes from 0x80 up count as letters, so a bare name with accented characters in UTF-8 stays
    // in one piece.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
  };
  auto ident_char = [&](unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); };
  // Reads an identifier at i, bracketed or bare; false when none starts there.
  auto ident = [&](size_t& i, std::string* out) {
    if (i >= e.size()) return false;
    if (e[i] == '[') {
      size_t end = e.find(']', i + 1);
      // A bracket never closed is no identifier. i is left where it was, so the caller has to step
      // over the bracket itself.
      if (end == std::string::npos) return false;
      *out = e.substr(i + 1, end - i - 1);
      i = end + 1;
      return true;
    }
    if (!ident_start(static_cast<unsigned char>(e[i]))) return false;
    size_t start = i;
    while (i < e.size() && ident_char(static_cast<unsigned char>(e[i]))) ++i;
    *out = e.substr(start, i - start);
    return true;
  };
  size_t i = 0;
  while (i < e.size()) {
    char c = e[i];
    if (c == '"' || c == '\'' || c == '#') {
      // A doubled quote needs no case of its own: "a""b" is skipped as two literals side by side.
      // A literal that never closes ends the scan, as nothing after it can be told from its text.
      size_t end = e.find(c, i + 1);
      i = end == std::string::npos ? e.size() : end + 1;
      continue;
    }
    // Taking the number whole matters for 1.5E3: stopping at the digits would leave E3 to be read
    // as an identifier.
    if (c >= '0' && c <= '9') {  // a number, its decimal point and exponent with it
      while (i < e.size() && (ident_char(static_cast<unsigned char>(e[i])) || e[i] == '.')) ++i;
      continue;
    }
    if (c != '[' && !ident_start(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::string table, column;
    if (!ident(i, &table)) {
      // Reached only for an unclosed bracket; without this step the loop would stay at the same
      // place for ever.
      ++i;
      continue;
    }
    if (i < e.size() && e[i] == '.') {
      size_t j = i + 1;
      if (ident(j, &column)) {
        refs.push_back({table, column});
        i = j;
        // For a.b.c the pair (a, b) is already kept and .c is passed over here, so that (b, c) is
        // not read as a table and its column.
        while (i < e.size() && e[i] == '.') {  // a longer path: not a column of a table
          ++i;
          std::string more;
          if (!ident(i, &more)) break;
        }
      }
    }
  }
  return refs;
}

// A query's attributes, as MSysQueries numbers them.
constexpr int64_t kAttrInput = 5, kAttrFirstExpression = 6, kAttrLastExpression = 11;

// The tables the saved queries read, by the names they read them by, and
// the columns they name of each.
std::map<std::string, std::set<std::string>> QueryColumns(
    Database& src, const std::map<uint32_t, const TableDef*>& live) {
  std::map<std::string, std::set<std::string>> columns;
  const TableDef* d = NamedDefinition(src, live, "MSysQueries");
  if (!d) return columns;
  struct Query {
    std::map<std::string, std::string> sources;  // folded name or alias -> name
    std::vector<std::string> expressions;
  };
  // Rows are gathered by query first and matched after the scan, because an expression may be read
  // before the row that gives the alias it uses.
  std::map<int64_t, Query> queries;
  ReadTable(src, *d, [&](Bytes bytes, const DecodedRow& row) {
    const Field* oid = FieldOf(*d, row, "ObjectId", kColLong);
    const Field* attr = FieldOf(*d, row, "Attribute", kColByte);
    if (!oid || !attr) return;
    Query& q = queries[FieldInt(bytes, *oid)];
    const int64_t a = FieldInt(bytes, *attr);
    std::string expression = TextOf(src, *d, bytes, row, "Expression");
    if (a == kAttrInput) {
      // A table of another database (its path in Expression) is no table here.
      std::string name = TextOf(src, *d, bytes, row, "Name1");
      std::string alias = TextOf(src, *d, bytes, row, "Name2");
      if (name.empty() || !expression.empty()) return;
      // A query may qualify a column by the table's name or by its alias, and both lead to the
      // name. With Name1 "Customers" and Name2 "c", c.City counts as column City of Customers.
      q.sources[Fold(name)] = name;
      if (!alias.empty()) q.sources[Fold(alias)] = name;
      // Makes an entry with no columns yet. It stays empty when no expression qualifies a column
      // by this table, and MatchColumns then skips it.
      columns[name];
    } else if (a >= kAttrFirstExpression && a <= kAttrLastExpression && !expression.empty()) {
      q.expressions.push_back(expression);
    }
  });
  for (const auto& [id, q] : queries)
    for (const std::string& e : q.expressions)
      for (const auto& [table, column] : References(e)) {
        // A qualifier that is not one of this query's own inputs is dropped. Columns written
        // without a qualifier never get here, as they do not say which table they belong to.
        auto it = q.sources.find(Fold(table));
        if (it != q.sources.end()) columns[it->second].insert(column);
      }
  return columns;
}

struct Relationship {
  std::string object, referenced;
  std::vector<std::pair<std::string, std::string>> columns;  // (column, referenced column)
};

std::map<std::string, Relationship> Relationships(Database& src,
                                                  const std::map<uint32_t, const TableDef*>& live) {
  std::map<std::string, Relationship> rels;
  const TableDef* d = NamedDefinition(src, live, "MSysRelationships");
  if (!d) return rels;
  // Keyed by relationship, then by icolumn, so that the column pairs come out in icolumn order
  // whatever order the rows are read in.
  std::map<std::string, std::map<int64_t, std::pair<std::string, std::string>>> columns;
  ReadTable(src, *d, [&](Bytes bytes, const DecodedRow& row) {
    std::string name = TextOf(src, *d, bytes, row, "szRelationship");
    std::string object = TextOf(src, *d, bytes, row, "szObject");
    std::string referenced = TextOf(src, *d, bytes, row, "szReferencedObject");
    const Field* icolumn = FieldOf(*d, row, "icolumn", kColLong);
    if (name.empty() || object.empty() || referenced.empty()) return;
    Relationship& r = rels[name];
    // The first row read for a relationship settles its two tables; object is never empty once
    // set, so it serves as the mark that this was done.
    if (r.object.empty()) {
      r.object = object;
      r.referenced = referenced;
    } else if (r.object != object || r.referenced != referenced) {
      return;  // rows of one relationship naming other tables: not used
    }
    // A null icolumn counts as 0, and a second row with the same number replaces the first.
    columns[name][icolumn ? FieldInt(bytes, *icolumn) : 0] = {
        TextOf(src, *d, bytes, row, "szColumn"), TextOf(src, *d, bytes, row, "szReferencedColumn")};
  });
  for (auto& [name, r] : rels)
    for (const auto& [i, pair] : columns[name]) r.columns.push_back(pair);
  return rels;
}

bool HasColumns(const TableDef& d, const std::vector<std::string>& columns) {
  for (const std::string& name : columns) {
    bool found = false;
    for (const Column& c : d.columns) found = found || Fold(c.name) == Fold(name);
    if (!found) return false;
  }
  return true;
}

// Relationships their tables enforce: the referencing table's foreign-key
// index of the relationship's name names the referenced table's page.
void MatchRelationshipIndexes(const std::map<std::string, Relationship>& rels,
                              const std::map<uint32_t, const TableDef*>& live,
                              const std::set<uint32_t>& lost, Proposals* out) {
  for (const auto& [name, r] : rels) {
    std::vector<std::string> own, theirs;
    for (const auto& [a, b] : r.columns) {
      own.push_back(a);
      theirs.push_back(b);
    }
    for (const auto& [page, d] : live)
      for (const LogicalIndex& ix : d->logical_indexes) {
        // The index that passes sits in the table szObject names, and its rel_table is the
        // definition page of the one szReferencedObject names. That is why page is given r.object
        // below, and rel_table r.referenced.
        if (ix.kind != 2 || ix.rel_role != 2 || Fold(ix.name) != Fold(name)) continue;
        auto other = live.find(ix.rel_table);
        // Both tables must have the columns the relationship names for them. A page number alone
        // is not enough, since the page may hold some other table.
        if (other == live.end() || !HasColumns(*d, own) || !HasColumns(*other->second, theirs))
          continue;
        const std::string why = "relationship " + name +
                                ", whose index in the definition at page " + std::to_string(page) +
                                " names the table at page " + std::to_string(ix.rel_table);
        // Either side may be the lost one, or both. If the index at page 60 names page 45 and only
        // 45 is lost, just the referenced name is proposed.
        if (lost.count(page))
          out->push_back({page, {r.object, NameSource::kRelationshipIndex, why}});
        if (lost.count(ix.rel_table))
          out->push_back({ix.rel_table, {r.referenced, NameSource::kRelationshipIndex, why}});
      }
  }
}

const char* SourceName(NameSource s) {
  // These phrases go into the middle of salvage notes, as the subject of "names" or "gives", so a
  // new one has to read well there.
  switch (s) {
    case NameSource::kNavigationPane:
      return "MSysNavPaneObjectIDs";
    case NameSource::kAccessLayout:
      return "the layout of Access's own tables";
    case NameSource::kRelationshipIndex:
      return "MSysRelationships (by the relationship's index)";
    case NameSource::kRelationshipColumns:
      return "MSysRelationships (by the columns it names)";
    case NameSource::kQueries:
      return "MSysQueries (by the columns the saved queries read)";
  }
  return "";
}

// A source's proposals, without those it makes twice over: two names for
// one table, or one name for two tables (noted).
Proposals Consistent(const Proposals& in, Salvage& salvage) {
  std::map<uint32_t, std::set<std::string>> by_page;
  std::map<std::string, std::set<uint32_t>> by_name;
  // Both maps have to be complete before a proposal is judged, since the one that contradicts it
  // may come last.
  for (const auto& [page, n] : in) {
    by_page[page].insert(n.name);
    by_name[Fold(n.name)].insert(page);
  }
  Proposals out;
  // Keeps the notes to one for each page, however many proposals for it are refused.
  std::set<uint32_t> seen;
  for (const auto& [page, n] : in) {
    if (by_page[page].size() > 1) {
      if (seen.insert(page).second)
        salvage.Note(kCorrupt, "MSysObjects",
                     std::string(SourceName(n.source)) + " names the definition at page " +
                         std::to_string(page) + " both " + List(by_page[page]) +
                         ": neither name is used");
      continue;
    }
    // If one source calls both page 40 and page 52 "Orders", neither gets the name from it. A
    // later source may still name either.
    if (by_name[Fold(n.name)].size() > 1) {
      if (seen.insert(page).second)
        salvage.Note(kCorrupt, "MSysObjects",
                     std::string(SourceName(n.source)) + " names more than one table " + n.name +
                         ": the name is not used for the definition at page " +
                         std::to_string(page));
      continue;
    }
    const uint32_t at = page;  // clang 14 captures no structured binding
    // The same name for the same page can be proposed more than once, as when several
    // relationships involve one table. The first is kept, with its evidence.
    if (std::none_of(out.begin(), out.end(), [&](const auto& p) { return p.first == at; }))
      out.push_back({page, n});
  }
  return out;
}

}  // namespace

std::string DescribeName(const FoundName& n) {
  // This source is a layout and not a table that gives names, so the general sentence below would
  // not fit it.
  if (n.source == NameSource::kAccessLayout)
    return "the name of the Access table whose layout it has (" + n.evidence + ")";
  return std::string("the name ") + SourceName(n.source) + " gives it (" + n.evidence + ")";
}

// Searches the pane's objects whose ids are not definition pages. GatherNames uses it to tell a
// query that reads another query from one that reads a table.
bool NameBook::NamesObject(const std::string& name) const {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const PaneObject& o) { return Fold(o.name) == Fold(name); });
}

// Only pages in lost are given names. The other definitions in live are there for comparison, and
// to find the system tables that hold the evidence.
NameBook GatherNames(Database& src, const std::map<uint32_t, const TableDef*>& live,
                     const std::set<uint32_t>& lost, Salvage& salvage) {
  NameBook book;
  std::map<uint32_t, std::string> catalog_names;  // live tables the catalog names
  std::set<std::string> folded_catalog;
  for (const CatalogEntry& e : src.catalog())
    if (e.owns_definition()) {
      catalog_names.emplace(static_cast<uint32_t>(e.id), e.name);
      folded_catalog.insert(Fold(e.name));
    }

  // The navigation pane: the catalog's own entry for it, else a lost table
  // of its columns that lists itself.
  std::vector<std::pair<uint32_t, const TableDef*>> candidates;
  for (const CatalogEntry& e : src.catalog())
    if (e.is_table() && e.owns_definition() && e.name == kPaneTable &&
        live.count(static_cast<uint32_t>(e.id)))
      candidates.push_back({static_cast<uint32_t>(e.id), live.at(static_cast<uint32_t>(e.id))});
  // Lost tables are tried only when the catalog has no live entry for the pane's list.
  if (candidates.empty())
    for (uint32_t p : lost)
      if (live.count(p) && PaneShape(*live.at(p))) candidates.push_back({p, live.at(p)});
  std::vector<PaneRow> pane;
  // A page of 0 means that no such list was found.
  std::pair<uint32_t, FoundName> stale;  // a list out of date names itself alone
  for (const auto& [page, d] : candidates) {
    std::vector<PaneRow> rows = PaneRows(src, *d);
    // The list's row for itself tests all its ids: found at page 45 and listing itself as 45, its
    // ids fit this file. Listing itself as 38, its other ids cannot be taken as pages here either.
    std::set<int32_t> listed_at;
    for (const PaneRow& r : rows)
      if (r.type == kObjectTable && r.name == kPaneTable) listed_at.insert(r.id);
    if (listed_at.count(static_cast<int32_t>(page))) {
      pane = std::move(rows);
      book.pane = true;
      break;
    }
    // A candidate without any row for itself is passed over with no note, since nothing shows that
    // it is the pane's list.
    if (!listed_at.empty()) {
      salvage.Note(kCorrupt, kPaneTable,
                   std::string("the navigation pane's list of objects (the definition at page ") +
                       std::to_string(page) + ") lists itself under page " +
                       std::to_string(*listed_at.begin()) +
                       ": its pages are those of an older layout of the file, and it names "
                       "nothing but itself here");
      stale = {page,
               {kPaneTable, NameSource::kAccessLayout,
                "its columns, and its row naming itself (under page " +
                    std::to_string(*listed_at.begin()) + ")"}};
    }
  }

  // The index is the rank: the loop at the end goes through the slots in order and lets the
  // earlier one win.
  std::vector<Proposals> sources(5);
  std::map<int32_t, std::string> pane_ids;
  for (const PaneRow& r : pane) {
    auto [at, fresh] = pane_ids.emplace(r.id, r.name);
    if (!fresh) {
      // A repeat of the same id and name is harmless and gets no note.
      if (at->second != r.name)
        salvage.Note(kCorrupt, kPaneTable,
                     "the navigation pane lists object id " + std::to_string(r.id) + " as " +
                         at->second + " and as " + r.name + ": the first is used");
      continue;
    }
    if (!ValidObjectName(r.name)) {
      salvage.Note(kCorrupt, kPaneTable,
                   "the navigation pane lists object id " + std::to_string(r.id) +
                       " under a name Access does not allow: not used");
      continue;
    }
    const uint32_t page = static_cast<uint32_t>(r.id);
    // A definition's id is its page number, so it is positive and fits in 24 bits. Id 45 passes; a
    // negative id, or one with a bit set in the top byte, belongs to another kind of object.
    const bool definition = r.id > 0 && (page >> 24) == 0;
    if (definition && (r.type == kObjectTable || r.type == kObjectOdbcLink)) {
      auto named = catalog_names.find(page);
      if (named != catalog_names.end()) {
        // The pane never overrides the catalog: a different name is noted and goes no further.
        if (named->second != r.name)
          salvage.Note(kCorrupt, named->second,
                       "the navigation pane calls this table (page " + std::to_string(page) + ") " +
                           r.name + ": its catalog entry's name is kept");
      } else if (lost.count(page) && r.type == kObjectOdbcLink) {
        // Kept apart from the proposals, so the pane's name for a link does not become the name of
        // a local table.
        book.odbc_links[page] = {r.id, r.type, r.name};
      } else if (lost.count(page)) {
        sources[0].push_back(
            {page,
             {r.name, NameSource::kNavigationPane, "id " + std::to_string(r.id) + ", type 1"}});
      }
    } else if (!definition) {
      book.objects.push_back({r.id, r.type, r.name});
    }
  }

  // Access's own tables, by their layout.
  if (!book.pane && stale.first && lost.count(stale.first)) sources[1].push_back(stale);
  for (const AccessLayout& l : AccessLayouts()) {
    // When the catalog already names this table, a lost definition with the same layout must not
    // be given its name as well.
    if (folded_catalog.count(Fold(l.name))) continue;
    for (uint32_t p : lost) {
      auto it = live.find(p);
      if (it == live.end() || !HasLayout(*it->second, l)) continue;
      // Starts true for a layout that asks for no row; otherwise the scan below has to find the
      // row.
      bool row = !l.row;
      if (l.row)
        ReadTable(src, *it->second, [&](Bytes bytes, const DecodedRow& r) {
          row = row || TextOf(src, *it->second, bytes, r, "Name") == l.row;
        });
      if (row)
        sources[1].push_back(
            {p,
             {l.name, NameSource::kAccessLayout,
              std::string("its columns") + (l.row ? std::string(" and its row ") + l.row : "")}});
    }
  }

  const std::map<std::string, Relationship> rels = Relationships(src, live);
  MatchRelationshipIndexes(rels, live, lost, &sources[2]);
  // A table's columns are merged over all its relationships. The more columns are known, the fewer
  // tables can have them all.
  std::map<std::string, std::set<std::string>> rel_columns;
  for (const auto& [name, r] : rels)
    for (const auto& [a, b] : r.columns) {
      if (!a.empty()) rel_columns[r.object].insert(a);
      if (!b.empty()) rel_columns[r.referenced].insert(b);
    }
  MatchColumns(rel_columns, live, lost, folded_catalog, NameSource::kRelationshipColumns,
               "the relationships of MSysRelationships", &sources[3]);
  std::map<std::string, std::set<std::string>> query_columns = QueryColumns(src, live);
  // A saved query can read another query. Its columns would then describe that query's output, so
  // names the pane lists as other objects are taken out before matching.
  for (auto it = query_columns.begin(); it != query_columns.end();)
    it = book.NamesObject(it->first) ? query_columns.erase(it) : std::next(it);
  MatchColumns(query_columns, live, lost, folded_catalog, NameSource::kQueries, "the saved queries",
               &sources[4]);

  // Surest first: a table keeps the first name given it, a name the first
  // table given it.
  std::map<std::string, uint32_t> owner;
  // Consistent is run on one source at a time: a contradiction within a source cancels its names,
  // while one between sources is settled by rank.
  for (const Proposals& proposals : sources)
    for (const auto& [page, n] : Consistent(proposals, salvage)) {
      auto have = book.tables.find(page);
      if (have != book.tables.end()) {
        if (have->second.name != n.name)
          salvage.Note(kCorrupt, have->second.name,
                       std::string(SourceName(n.source)) + " names the table at page " +
                           std::to_string(page) + " " + n.name + ", but " +
                           SourceName(have->second.source) + " names it " + have->second.name +
                           ", the name it keeps");
        continue;
      }
      // If the pane named page 40 "Orders" and the queries then offer "orders" for page 52, page
      // 40 keeps it. Page 52 stays without a name unless a later proposal gives it another.
      auto taken = owner.find(Fold(n.name));
      if (taken != owner.end()) {
        salvage.Note(kCorrupt, n.name,
                     std::string(SourceName(n.source)) + " gives the name " + n.name +
                         " to the table at page " + std::to_string(page) + ", " +
                         SourceName(book.tables[taken->second].source) + " to the one at page " +
                         std::to_string(taken->second) + ": the latter keeps it");
        continue;
      }
      owner[Fold(n.name)] = page;
      book.tables[page] = n;
    }
  return book;
}

bool ValidObjectName(const std::string& name) {
  if (name.empty() || name[0] == ' ') return false;
  size_t chars = 0;
  // Characters are counted, not bytes: 64 accented letters take 128 bytes in UTF-8 and still pass.
  for (uint32_t cp : Utf8Decode(name)) {
    ++chars;
    if (cp < 0x20 || cp == 0x7F || cp == '.' || cp == '!' || cp == '`' || cp == '[' || cp == ']')
      return false;
  }
  return chars <= kMaxName;
}

CatalogNames::CatalogNames(Database& src) : src_(src) {
  // Names are held with their parent, so the same name may stand under two different parents.
  for (const CatalogEntry& e : src.catalog()) taken_.insert({e.parent_id, Key(e.name)});
}

// The form in which names are compared: the key an index on the catalog's Name column would hold.
// Two names that encode to the same key clash here even if their bytes differ.
std::string CatalogNames::Key(const std::string& name) const {
  const Column* c = src_.catalog_def().FindColumn("Name");
  std::vector<uint8_t> key;
  if (c && c->type == kColText) {
    std::vector<uint8_t> text = src_.format().jet4() ? Utf8ToUcs2(name) : Utf8ToCp1252(name);
    if (EncodeKeyValue(src_.format(), *c, true, true, Bytes(text), &key).ok())
      return std::string(key.begin(), key.end());
  }
  // Used when the Name column is missing, is not Text, or the name cannot be encoded. Clashes are
  // then found by ASCII case folding alone.
  return Fold(name);
}

std::string CatalogNames::TakeRecoveredTable(uint32_t page) {
  const int32_t tables = static_cast<int32_t>(kTablesContainer);
  std::string name;
  do {
    // The counter moves on with each try and is not set back, so the loop repeats only when the
    // name is already taken. With tables_ at 2, page 45 gives "Recovered table 3 (page 45)".
    name = "Recovered table " + std::to_string(++tables_) + " (page " + std::to_string(page) + ")";
  } while (Taken(tables, name));
  return Take(tables, name);
}

std::string CatalogNames::TakeRecoveredQuery() {
  // Queries are checked against the tables container, so a recovered query cannot take a table's
  // name either.
  const int32_t tables = static_cast<int32_t>(kTablesContainer);
  std::string name;
  do {
    name = "Recovered query " + std::to_string(++queries_);
  } while (Taken(tables, name));
  return Take(tables, name);
}

// Only asks; the name is not reserved until Take is called.
bool CatalogNames::Taken(int32_t parent, const std::string& name) const {
  return taken_.count({parent, Key(name)}) > 0;
}

std::string CatalogNames::Take(int32_t parent, const std::string& name) {
  for (int k = 1;; ++k) {
    std::string suffix = k == 1 ? "" : " (" + std::to_string(k) + ")";
    // The suffix is paid for out of the name. If a 64-letter name is taken, k = 2 gives the suffix
    // " (2)", so 60 letters are kept and the result is again 64 long.
    std::string candidate = Utf8Head(name, kMaxName - suffix.size()) + suffix;
    // The insert tests and reserves in one step: it fails when the key is there already, and the
    // next number is tried.
    if (taken_.insert({parent, Key(candidate)}).second) return candidate;
  }
}

}  // namespace jet::compact
