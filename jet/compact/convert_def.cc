/*
 * Tests whether a table definition can be written in another format, and builds the converted
 * definition. CheckDefinition only reads, and returns the first obstacle it meets.
 * ConvertDefinition starts from the target's standard layout for an engine table, or from the
 * source's own columns and indexes for another, then encodes the result and decodes it again. Into
 * the TablePlan it puts that decoded definition and the position each source column and long-value
 * map has in it, which the row conversion depends on. It does not repeat CheckDefinition's tests
 * of names, types and sort orders.
 */
#include "jet/compact/convert_def.h"

#include <algorithm>
#include <numeric>

#include "jet/util/text.h"
#include "jet/write/system_tables.h"
#include "jet/write/tdef_writer.h"

namespace jet::compact {

namespace {

// Counted in code points, not in UTF-8 bytes: an accented letter that takes two bytes counts once.
constexpr size_t kMaxNameChars = 64;
constexpr uint8_t kCascadeToNull = 0x02;  // logical index: cascade deletes set null

Status InTheWay(const std::string& table, const std::string& what) {
  return Status::Error(kInvalidArgument, "table " + table + ": " + what);
}

const char* FormatName(const Format& f) {
  return f.ace() ? "ACE" : f.jet4() ? "Jet 4" : "Jet 3";
}

// Whether a name can be written in format f: at most 64 characters, and
// for Jet 3 all of them in its code page.
bool NameFits(const Format& f, const std::string& name) {
  std::vector<uint32_t> cps = Utf8Decode(name);
  if (cps.size() > kMaxNameChars) return false;
  if (f.jet4()) return true;
  uint8_t b;
  for (uint32_t cp : cps)
    if (!UnicodeToCp1252(cp, &b)) return false;
  return true;
}

// The types of format f's columns (complex, Large Number and Date/Time
// Extended come with ACE).
bool TypeFits(const Format& f, uint8_t type) {
  // The range tests rely on the numeric order of the type constants: whatever lies above
  // kColFixedBinary, up to kColDateTimeExt, needs ACE.
  if (type == 0 || type > kColDateTimeExt) return false;
  if (type > kColFixedBinary) return f.ace();
  return f.jet4() || (type != kColNumeric && type != kColFixedBinary);
}

// The words fit between "column X is" and ", which Jet 3 lacks" in CheckDefinition's message,
// hence the article in each.
const char* TypeName(uint8_t type) {
  switch (type) {
    case kColNumeric:
      return "a Decimal column";
    case kColFixedBinary:
      return "a fixed binary column";
    case kColComplex:
      return "a complex (attachment or multi-value) column";
    case kColBigInt:
      return "a Large Number column";
    case kColDateTimeExt:
      return "a Date/Time Extended column";
    default:
      return "a column of an unknown type";
  }
}

// The cascade bytes of a logical index (update, delete), as stored.
std::pair<uint8_t, uint8_t> Cascades(const Format& f, const TableDef& d, const LogicalIndex& li) {
  Bytes b(d.bytes);
  // The two cascade bytes follow the four-byte related-table field. A descriptor cut short before
  // them yields 0x04 twice, which differs from kCascadeToNull, so it does not stop a conversion to
  // Jet 3.
  size_t at = li.desc_offset + f.lidx_rel_table_off + 4;
  if (!b.Has(at, 2)) return {0x04, 0x04};
  return {b.at(at), b.at(at + 1)};
}

// The engine's own table of this name in format f's layout, or false.
bool EngineLayout(const Format& f, const std::string& name, NewTableDef* out) {
  // When no name matches, out stays untouched, and ConvertDefinition goes on to fill the same
  // empty definition from the source.
  for (SystemTable& s : EngineTables(f))
    if (s.name == name) {
      *out = std::move(s.def);
      return true;
    }
  return false;
}

}  // namespace

Status CheckDefinition(const Format& from, const Format& to, const std::string& name,
                       const TableDef& def) {
  if (!NameFits(to, name))
    return InTheWay(name, "its name cannot be written in " + std::string(FormatName(to)));
  uint32_t fixed = 0;
  for (const Column& c : def.columns) {
    const std::string col = "column " + c.name;
    if (!NameFits(to, c.name))
      return InTheWay(name, col + ": its name cannot be written in " + FormatName(to));
    if (!TypeFits(to, c.type))
      return InTheWay(name,
                      col + " is " + TypeName(c.type) + ", which " + FormatName(to) + " lacks");
    if (c.calculated() && !to.ace())
      return InTheWay(
          name, col + " is a calculated column, which " + std::string(FormatName(to)) + " lacks");
    // Version 1 of General is accepted only from an ACE source; from Jet 3 or Jet 4 the version
    // must be 0. Columns of other types are not tested, as their sort order does not affect their
    // values.
    if ((c.type == kColText || c.type == kColMemo) &&
        (c.collation != kGeneralCollation || c.sort_version > (from.ace() ? 1 : 0)))
      return InTheWay(name, col + " uses sort order " + std::to_string(c.collation) + " (version " +
                                std::to_string(c.sort_version) +
                                "), of which only General converts");
    // This is the furthest end of a fixed column, not a sum, so gaps between columns count: a
    // 4-byte column at offset 20 makes it at least 24. Booleans are skipped because their value is
    // a bit of the null mask.
    if (c.fixed() && c.type != kColBoolean) fixed = std::max(fixed, c.fixed_offset + FixedSize(c));
  }
  // 16 bytes are reserved beside the fixed columns: 2000 bytes of them need a max_row_size of 2016
  // or more. The variable columns are not weighed here; a row that they make too long fails when
  // it is encoded.
  if (fixed + 16 > to.max_row_size)
    return InTheWay(name, "its fixed-size columns take " + std::to_string(fixed) +
                              " bytes, more than a row of " + FormatName(to) + " can hold");
  for (const LogicalIndex& li : def.logical_indexes) {
    if (!NameFits(to, li.name))
      return InTheWay(name,
                      "index " + li.name + ": its name cannot be written in " + FormatName(to));
    if (!to.jet4() && li.rel_role != 0 && Cascades(from, def, li).second == kCascadeToNull)
      return InTheWay(name, "the relationship of index " + li.name +
                                " sets fields to null on delete, which Jet 3 lacks");
  }
  return Status::OK();
}

Status ConvertDefinition(const Files& io, const Conversion& c, Salvage& salvage, TablePlan* t) {
  const Format& from = io.f;
  const Format& to = *c.to;
  const TableDef& d = t->def;
  // Source columns in column-number order: their new numbers.
  std::vector<size_t> by_number(d.columns.size());
  std::iota(by_number.begin(), by_number.end(), 0);
  // Positions are sorted, not the columns, because new_number and out_columns are indexed by place
  // in d.columns. Columns numbered 5, 0, 3 give the order 1, 2, 0, and so the new numbers 2, 0, 1.
  std::sort(by_number.begin(), by_number.end(),
            [&](size_t a, size_t b) { return d.columns[a].number < d.columns[b].number; });
  // 0xFFFF marks a source column that has no output column yet.
  std::vector<uint16_t> new_number(d.columns.size(), 0xFFFF);

  NewTableDef nd;
  // The catalog is known by its page, so it gets its standard layout even when its name is
  // damaged.
  const std::string& name = d.page == kCatalogPage ? std::string("MSysObjects") : t->name;
  std::vector<bool> left_out(d.columns.size(), false);
  if (EngineLayout(to, name, &nd)) {
    for (size_t i = 0; i < d.columns.size(); ++i)
      for (size_t k = 0; k < nd.columns.size(); ++k) {
        if (nd.columns[k].name != d.columns[i].name) continue;
        if (nd.columns[k].type == d.columns[i].type) {
          new_number[i] = static_cast<uint16_t>(k);
        } else {
          // Marking it left out also keeps the second pass below from giving it a standard column
          // by number.
          left_out[i] = true;
          salvage.Note(kCorrupt, name,
                       "column " + d.columns[i].name +
                           " is not of its standard type; its values were left out");
        }
      }
    // A column whose name matches none (a damaged name) takes the standard
    // column of its number, when that one is unmatched and of its type.
    std::vector<bool> matched(nd.columns.size(), false);
    for (uint16_t n : new_number)
      if (n != 0xFFFF) matched[n] = true;
    for (size_t i = 0; i < d.columns.size(); ++i) {
      uint16_t k = d.columns[i].number;
      if (new_number[i] != 0xFFFF || left_out[i] || k >= nd.columns.size() || matched[k] ||
          nd.columns[k].type != d.columns[i].type)
        continue;
      new_number[i] = k;
      // Claimed at once, so that a second damaged column with the same number cannot take the same
      // standard column.
      matched[k] = true;
      salvage.Note(kCorrupt, name,
                   "column " + d.columns[i].name + " has its standard name " + nd.columns[k].name +
                       " again");
    }
  } else {
    nd.table_type = d.table_type;
    // Null when the table has no recorded compression properties; its text columns then all take
    // the default.
    const auto* props = c.compression.count(d.page) ? &c.compression.at(d.page) : nullptr;
    for (size_t i : by_number) {
      const Column& s = d.columns[i];
      // Walking in number order and numbering by position closes the gaps in the old numbers while
      // keeping their order.
      new_number[i] = static_cast<uint16_t>(nd.columns.size());
      NewColumn n;
      n.name = s.name;
      n.type = s.type;
      n.flags = s.flags;
      n.variable = !s.fixed();
      n.length = s.length;
      n.collation = s.collation;  // every column takes the table's sort-order version
      n.precision = s.precision;
      n.scale = s.scale;
      bool text = s.type == kColText || s.type == kColMemo;
      if (c.to->jet4() && from.jet4()) {
        // Jet 4 knows only compression among the extra flags.
        n.extra_flags = c.to->ace() ? s.extra_flags : s.extra_flags & 0x01;
      } else if (to.jet4() && text) {
        // Unicode compression as the column's property says, else on, as
        // Access sets it for the text of a database it converts.
        bool compress = true;
        if (props) {
          auto p = props->find(s.name);
          if (p != props->end()) compress = p->second;
        }
        n.extra_flags = compress ? 0x01 : 0x00;
      }
      // Text lengths are in bytes: 50 characters are 50 in Jet 3 and 100 in Jet 4. Memo lengths
      // are left as they are.
      if (s.type == kColText && c.widening()) n.length = s.length * 2;
      if (s.type == kColText && c.narrowing()) n.length = s.length / 2;
      nd.columns.push_back(n);
    }
    for (const RealIndex& ri : d.real_indexes) {
      NewRealIndex r;
      // Index columns refer to column numbers, which may have just changed. The column's place in
      // d.columns leads to its new number.
      for (const IndexColumn& ic : ri.columns) {
        const Column* col = d.ColumnByNumber(ic.number);
        r.columns.push_back(
            {new_number[static_cast<size_t>(col - d.columns.data())], ic.ascending});
      }
      // The top bit is not carried over: 0x81 becomes 0x01.
      r.flags = ri.flags & 0x7F;
      nd.real_indexes.push_back(std::move(r));
    }
    // The real indexes were added in source order, so li.real still points at the right one
    // without translation.
    for (const LogicalIndex& li : d.logical_indexes) {
      NewLogicalIndex l;
      l.name = li.name;
      l.number = li.number;
      l.real = li.real;
      l.kind = li.kind;
      l.rel_role = li.rel_role;
      l.rel_index = li.rel_index;
      l.rel_table = li.rel_table;
      // The offsets used are the source format's, since d.bytes is still in that layout.
      std::tie(l.cascade_update, l.cascade_delete) = Cascades(from, d, li);
      nd.logical_indexes.push_back(std::move(l));
    }
  }
  nd.autonumber = d.autonumber;
  nd.sort_version = c.sort_version;
  std::vector<uint8_t> bytes;
  // The encoded bytes are decoded again so that out_def holds the layout the writer really
  // produced. Positions below are therefore looked up by number in out_def and not taken from nd.
  JET_RETURN_IF_ERROR(EncodeTableDef(to, nd, &bytes));
  JET_RETURN_IF_ERROR(TableDef::DecodeFrom(to, std::move(bytes), d.page, &t->out_def));
  const TableDef& out = t->out_def;
  t->converted = true;
  // SIZE_MAX and kLeftOut mean different things to RowConverter: a value in a column marked
  // SIZE_MAX fails the conversion, while one in a kLeftOut column is dropped silently.
  t->out_columns.assign(d.columns.size(), SIZE_MAX);
  for (size_t i = 0; i < d.columns.size(); ++i)
    if (left_out[i])
      t->out_columns[i] = kLeftOut;
    else if (const Column* oc = out.ColumnByNumber(new_number[i]))
      t->out_columns[i] = static_cast<size_t>(oc - out.columns.data());
  t->lv_out.assign(d.lv_maps.size(), SIZE_MAX);
  // Maps are paired through their columns, as their order may differ between the two definitions.
  // A map whose column is unknown or has no output column keeps SIZE_MAX.
  for (size_t k = 0; k < d.lv_maps.size(); ++k) {
    const Column* sc = d.ColumnByNumber(d.lv_maps[k].column);
    if (!sc) continue;
    size_t oc = t->out_columns[static_cast<size_t>(sc - d.columns.data())];
    if (oc == SIZE_MAX || oc == kLeftOut) continue;
    for (size_t j = 0; j < out.lv_maps.size(); ++j)
      if (out.lv_maps[j].column == out.columns[oc].number) t->lv_out[k] = j;
  }
  return Status::OK();
}

}  // namespace jet::compact
