/*
 * Checks complex columns across tables, in three passes. The first maps definition pages to names
 * and ends the check when no table has a complex column. The second loads MSysComplexColumns by
 * complex id and tests that each row's table ids name listed tables. The third follows each
 * complex column through its row to its flat table and compares the values both sides hold. Faults
 * are only recorded, so one of them does not end the check of the rest.
 */
#include "jet/check/ace_check.h"

#include <map>
#include <set>
#include <vector>

namespace jet::check {

namespace {

constexpr uint8_t kExtForeignKey = 0x08;  // a flat table's column of complex values

// One row of MSysComplexColumns.
struct ComplexColumnRow {
  std::string column;
  // Table ids, which are definition page numbers: they are compared with the pages of the listed
  // tables.
  uint32_t owner = 0, flat = 0, kind = 0;
};

// The rows of MSysComplexColumns by ComplexID; false when the table or one
// of its columns is missing.
bool ReadComplexColumns(Database& db, uint32_t page, Findings& findings,
                        std::map<uint32_t, ComplexColumnRow>* out) {
  TableDef t;
  if (!db.ReadTableDef(page, &t).ok()) return false;  // reported with the table
  const char* names[] = {"ComplexID", "ColumnName", "ConceptualTableID", "FlatTableID",
                         "ComplexTypeObjectID"};
  size_t at[5];
  for (int i = 0; i < 5; ++i) {
    const Column* c = t.FindColumn(names[i]);
    if (!c) {
      findings.Problem(CheckKind::kComplex, "MSysComplexColumns", "", page,
                       std::string("the table has no column ") + names[i]);
      return false;
    }
    // The position in t.columns also indexes d.fields; at[] follows names[], so u32(2) below reads
    // ConceptualTableID and u32(4) ComplexTypeObjectID.
    at[i] = static_cast<size_t>(c - t.columns.data());
  }
  db.ScanRows(t, [&](const LiveRow& r) {
    DecodedRow d;
    if (!DecodeRow(db.format(), t, r.bytes, &d).ok()) return Status::OK();  // reported as a row
    auto u32 = [&](int i) { return static_cast<uint32_t>(FieldInt(r.bytes, d.fields[at[i]])); };
    ComplexColumnRow row{FieldText(db.format(), r.bytes, d.fields[at[1]]), u32(2), u32(3), u32(4)};
    // emplace keeps the first row of a repeated id; the later one is reported and dropped.
    if (!out->emplace(u32(0), row).second)
      findings.Problem(CheckKind::kComplex, "MSysComplexColumns", "", r.where.page,
                       "two rows have complex id " + Num(u32(0)));
    return Status::OK();
  });
  return true;
}

// The present values of column c (by position) of table t.
std::set<uint32_t> ColumnValues(Database& db, const TableDef& t, size_t c) {
  std::set<uint32_t> values;
  db.ScanRows(t, [&](const LiveRow& r) {
    DecodedRow d;
    // GetLE32 reads four bytes, so a field of any other size is passed over, as are absent fields
    // and rows that do not decode.
    if (DecodeRow(db.format(), t, r.bytes, &d).ok() && d.fields[c].present && d.fields[c].size == 4)
      values.insert(GetLE32(r.bytes.data() + d.fields[c].offset));
    return Status::OK();
  });
  return values;
}

}  // namespace

void CheckComplexColumns(Database& db, const std::vector<std::pair<std::string, uint32_t>>& tables,
                         Findings& findings) {
  if (!db.format().ace()) return;
  std::map<uint32_t, std::string> names;
  uint32_t catalog_page = 0;
  bool any_complex = false;
  for (const auto& [name, page] : tables) {
    names[page] = name;
    if (name == "MSysComplexColumns") catalog_page = page;
    TableDef t;
    // One complex column is enough: after it no more definitions are read here, but the loop goes
    // on to fill names.
    if (!any_complex && db.ReadTableDef(page, &t).ok())
      for (const Column& c : t.columns) any_complex |= c.type == kColComplex;
  }
  // Without a complex column, MSysComplexColumns describes nothing.
  if (!any_complex) return;
  std::map<uint32_t, ComplexColumnRow> rows;
  // True for an empty table too; only the wording of the problem about a missing row depends on
  // it.
  bool have_rows = catalog_page && ReadComplexColumns(db, catalog_page, findings, &rows);
  auto named = [&](uint32_t id) { return names.count(id) != 0; };
  for (const auto& [id, row] : rows) {
    const std::pair<const char*, uint32_t> links[] = {{"ConceptualTableID", row.owner},
                                                      {"FlatTableID", row.flat},
                                                      {"ComplexTypeObjectID", row.kind}};
    for (const auto& [what, table] : links)
      if (!named(table))
        findings.Problem(CheckKind::kComplex, "MSysComplexColumns", "", catalog_page,
                         "the row of complex id " + Num(id) + " (column " + row.column + ") has " +
                             what + " " + Num(table) + ", which names no table");
  }
  for (const auto& [name, page] : tables) {
    TableDef t;
    if (!db.ReadTableDef(page, &t).ok()) continue;  // reported with the table
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const Column& col = t.columns[c];
      if (col.type != kColComplex) continue;
      auto it = rows.find(col.complex_id);
      if (it == rows.end()) {
        findings.Problem(CheckKind::kComplex, name, "", page,
                         "complex column " + col.name + " has complex id " + Num(col.complex_id) +
                             (have_rows ? ", which no row of MSysComplexColumns has"
                                        : ", but the file has no readable MSysComplexColumns"));
        continue;
      }
      const ComplexColumnRow& row = it->second;
      // A wrong owner does not end the check: the values are still compared through this row's
      // flat table.
      if (row.owner != page)
        findings.Problem(CheckKind::kComplex, name, "", page,
                         "complex column " + col.name + ": its row of MSysComplexColumns names " +
                             Num(row.owner) + " as its table");
      std::set<uint32_t> values = ColumnValues(db, t, c);
      // The set is ordered, so rbegin is the greatest value: with {1, 2, 5} a counter of 4 is
      // reported and one of 5 passes.
      if (!values.empty() && *values.rbegin() > t.complex_counter)
        findings.Problem(CheckKind::kComplex, name, "", page,
                         "complex column " + col.name + " holds value " + Num(*values.rbegin()) +
                             ", beyond the table's counter of complex values (" +
                             Num(t.complex_counter) + ")");
      TableDef flat;
      // An id that names no listed table was reported in the loop over rows, so it is skipped
      // here; the test also keeps names[row.flat] from adding an entry.
      if (!named(row.flat) || !db.ReadTableDef(row.flat, &flat).ok()) continue;
      const std::string& flat_name = names[row.flat];
      for (size_t k = 0; k < flat.columns.size(); ++k) {
        const Column& fk = flat.columns[k];
        if (!(fk.extra_flags & kExtForeignKey) || fk.type != kColLong) continue;
        // Values of rows deleted since: nothing reaches them (readers look
        // values up by the owner's number, which is never given out again).
        std::vector<uint32_t> orphans;
        // With {1, 3} in the owner and {1, 2, 3, 4} here, orphans is {2, 4} and the note shows 2
        // followed by dots. Each value counts once, however many rows share it.
        for (uint32_t v : ColumnValues(db, flat, k))
          if (!values.count(v)) orphans.push_back(v);
        if (!orphans.empty())
          findings.Note(CheckKind::kComplex, flat_name, "", row.flat,
                        Plural(orphans.size(), "complex value", "complex values") + " (" +
                            Num(orphans.front()) + (orphans.size() > 1 ? ", ..." : "") +
                            ") of column " + col.name + " of table " + name +
                            " belong to rows no longer there");
      }
    }
  }
}

}  // namespace jet::check
