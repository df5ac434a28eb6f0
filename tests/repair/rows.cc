/*
 * Turns a database file into text that can be compared, either through the mdbtools commands or
 * through the engine's own reader. Both give a "## name" line per table followed by that table's
 * lines sorted, so the order in which rows are stored does not matter. A failure replaces the
 * whole text with one that begins "error:", tables already gathered included. The two render
 * values differently, so compare only results of the same function.
 */
#include "tests/repair/rows.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "jet/db/database.h"
#include "jet/format/long_value.h"
#include "jet/util/text.h"
#include "tests/common/test_util.h"

namespace repair_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

std::string SortedRows(const std::string& path) {
  using quelda_test::RunCommand;
  using quelda_test::ShellQuote;
  std::string tables;
  if (RunCommand("mdb-tables -1 " + ShellQuote(path) + " 2>&1", &tables) != 0)
    return "error: mdb-tables: " + tables;
  // Tables by name: a compacted catalog may list them in another order.
  std::vector<std::string> names = Lines(tables);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& t : names) {
    std::string rows;
    if (RunCommand("mdb-export " + ShellQuote(path) + " " + ShellQuote(t) + " 2>&1", &rows) != 0)
      return "error: mdb-export " + t + ": " + rows;
    std::vector<std::string> lines = Lines(rows);
    // Sorting is by line, not by record: the export's header line sorts in among the rows, and a
    // value with a newline in it falls apart into pieces.
    std::sort(lines.begin(), lines.end());
    out += "## " + t + "\n";
    for (const std::string& l : lines) out += l + "\n";
  }
  return out;
}

}  // namespace repair_test

namespace repair_test {
namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Appends one line per row, with the columns in name order so that their order in the definition
// does not show. The rows themselves are left unsorted for the caller.
jet::Status TableRows(jet::Database& db, const jet::TableDef& t, std::vector<std::string>* rows) {
  const jet::Format& f = db.format();
  std::vector<size_t> order(t.columns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return t.columns[a].name < t.columns[b].name; });
  jet::Status bad;
  jet::Status s = db.ScanRows(
      t,
      [&](const jet::LiveRow& r) {
        jet::DecodedRow d;
        JET_RETURN_IF_ERROR(jet::DecodeRow(f, t, r.bytes, &d));
        std::string line;
        for (size_t i : order) {
          const jet::Column& c = t.columns[i];
          const jet::Field& v = d.fields[i];
          line += c.name + "=";
          // A boolean's value is its present flag, so this test must come before the null one; a
          // false would otherwise print as null.
          if (c.type == jet::kColBoolean) {
            line += v.present ? "true" : "false";
          } else if (!v.present) {
            line += "null";
          } else if (c.type == jet::kColText) {
            line += jet::FieldText(f, r.bytes, v);
          } else if (c.long_value()) {
            jet::LvRead lv;
            JET_RETURN_IF_ERROR(jet::ReadLongValue(db.pager(), r.bytes.Sub(v.offset, v.size), &lv));
            jet::Bytes b(lv.value.data(), lv.value.size());
            line += c.type == jet::kColOle ? Hex(lv.value.data(), lv.value.size())
                    : f.jet4()             ? jet::Jet4TextToUtf8(b)
                                           : jet::Cp1252ToUtf8(b);
          } else {
            line += Hex(r.bytes.data() + v.offset, v.size);
          }
          line += "\t";
        }
        rows->push_back(line);
        return jet::Status::OK();
      },
      [&](uint32_t page, const jet::Status& e) {
        // This callback returns nothing and so cannot stop the scan. The first page error is kept
        // and returned if the scan itself ends without one.
        if (bad.ok()) bad = e;
      });
  return s.ok() ? bad : s;
}

}  // namespace

std::string EngineRows(jet::Env* env, const std::string& path) {
  std::unique_ptr<jet::Database> db;
  jet::Status s = jet::Database::Open(env, path, {}, &db);
  if (!s.ok()) return "error: " + s.ToString();
  std::map<std::string, std::vector<std::string>> tables;
  for (const jet::CatalogEntry& e : db->catalog()) {
    // Either of the two flag bits is enough to skip an entry.
    if (!e.is_table() || e.name.rfind("MSys", 0) == 0 || (e.flags & 0x80000002u)) continue;
    jet::TableDef t;
    s = db->ReadTableDef(static_cast<uint32_t>(e.id), &t);
    // Taking tables[e.name] creates the entry even when no row follows, so an empty table still
    // gets its heading.
    if (s.ok()) s = TableRows(*db, t, &tables[e.name]);
    if (!s.ok()) return "error: table " + e.name + ": " + s.ToString();
  }
  std::string out;
  for (auto& [name, rows] : tables) {
    std::sort(rows.begin(), rows.end());
    out += "## " + name + "\n";
    for (const std::string& r : rows) out += r + "\n";
  }
  return out;
}

}  // namespace repair_test
