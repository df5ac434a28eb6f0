#include "tests/salvage/salvage_case.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"

namespace quelda_test {

namespace {

namespace fs = std::filesystem;

// Table name (as the dump quotes it) -> its row lines.
using TableRows = std::map<std::string, std::vector<std::string>>;

// Whether a dump line at column 0 opens a block (anything else there is the
// continuation of a value with a line break in it).
bool IsBlockHeader(const std::string& line) {
  for (const char* h : {"table \"", "database", "linked-tables", "mdb-tables ", "mdb-schema ",
                        "mdb-ver", "mdb-queries"})
    if (line.rfind(h, 0) == 0) return true;
  return false;
}

// Rows per table from a dump; sets *unreadable to the tables a reader could
// not read.
TableRows ParseRows(const std::string& dump, std::vector<std::string>* unreadable) {
  TableRows rows;
  std::vector<std::string>* cur = nullptr;
  std::string* last = nullptr;  // the row continuation lines belong to
  std::string table;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  ", 0) != 0 && !IsBlockHeader(line)) {
      if (last) *last += "\n" + line;
      continue;
    }
    last = nullptr;
    if (line.rfind("table ", 0) == 0) {
      table = line.substr(6);
      if (size_t sp = table.rfind("\" system"); sp != std::string::npos && sp + 8 == table.size())
        table.resize(sp + 1);
      cur = &rows[table];
    } else if (line.rfind("  ", 0) != 0) {
      cur = nullptr;
    } else if (cur && line.rfind("  row ", 0) == 0) {
      cur->push_back(line.substr(2));
      last = &cur->back();
    } else if (cur && line.rfind("  unreadable", 0) == 0 && unreadable) {
      unreadable->push_back(table + ": " + line.substr(2));
    }
  }
  for (auto& [t, r] : rows) std::sort(r.begin(), r.end());
  return rows;
}

std::string Quote(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// How the oracles show a reference to the catalog entry e: "@" and the
// names on its path to the root (as tests/oracle/dump.mjs builds them).
std::string ReferenceOf(const std::vector<jet::CatalogEntry>& catalog, const jet::CatalogEntry& e) {
  std::vector<std::string> parts;
  const jet::CatalogEntry* cur = &e;
  for (int n = 0; cur && n < 16; ++n) {
    parts.insert(parts.begin(), cur->name);
    const jet::CatalogEntry* up = nullptr;
    for (const jet::CatalogEntry& c : catalog)
      if (c.id == cur->parent_id) {
        up = &c;
        break;
      }
    cur = up;
  }
  std::string ref = "@";
  for (size_t i = 0; i < parts.size(); ++i) ref += (i ? "/" : "") + parts[i];
  return ref;
}

bool Mentions(const std::string& row, const std::string& ref) {
  for (size_t at = row.find("=" + ref); at != std::string::npos; at = row.find("=" + ref, at + 1)) {
    size_t end = at + 1 + ref.size();
    if (end == row.size() || row.compare(end, 3, " | ") == 0) return true;
  }
  return false;
}

bool Hit(const std::vector<uint32_t>& pages, uint32_t p) {
  return std::find(pages.begin(), pages.end(), p) != pages.end();
}

// Rows of each table the damage touched, as the engine's survey of the
// original tells: rows depending on a damaged page or long value, every
// row of a lost table (its definition or its catalog entry damaged), and
// rows that refer to a lost object.
std::map<std::string, uint64_t> TouchedRows(const Original& o, const Damage& d,
                                            const TableRows& rows) {
  std::map<std::string, uint64_t> touched;
  std::set<std::string> lost(d.lost_tables.begin(), d.lost_tables.end());
  if (d.catalog_gone) lost.insert("MSysObjects");
  // A catalog entry is lost when a page its row is read from is damaged.
  auto entry_lost = [&](size_t i) {
    const std::vector<uint32_t>& pages = o.survey.catalog_pages[i];
    return std::any_of(pages.begin(), pages.end(), [&](uint32_t p) { return Hit(d.pages, p); });
  };
  for (size_t i = 0; i < o.survey.catalog.size(); ++i) {
    const jet::CatalogEntry& e = o.survey.catalog[i];
    if (e.is_table() && e.id != static_cast<int32_t>(jet::kCatalogPage) && entry_lost(i))
      lost.insert(e.name);
  }
  // Catalog entries whose row is on a damaged page, or that name a lost table.
  std::vector<std::string> lost_refs;
  for (size_t i = 0; i < o.survey.catalog.size(); ++i) {
    const jet::CatalogEntry& e = o.survey.catalog[i];
    bool gone = entry_lost(i) || (e.is_table() && lost.count(e.name));
    if (gone && ((static_cast<uint32_t>(e.id) >> 24) & 0xFF) == 0)
      lost_refs.push_back(ReferenceOf(o.survey.catalog, e));
  }
  for (const TableSurvey& t : o.survey.tables) {
    uint64_t n = 0;
    // ACE: a row's complex values are lost with the table holding them.
    bool values_lost = std::any_of(t.values_tables.begin(), t.values_tables.end(),
                                   [&](const std::string& v) { return lost.count(v) != 0; });
    if (lost.count(t.name) || values_lost) {
      n = t.rows.size();
    } else {
      for (const RowDeps& r : t.rows) {
        bool hit = std::any_of(r.pages.begin(), r.pages.end(),
                               [&](uint32_t p) { return Hit(d.pages, p); });
        for (const jet::RowPointer& rp : d.lv_rows)
          hit = hit || std::find(r.lv_rows.begin(), r.lv_rows.end(), rp) != r.lv_rows.end();
        hit = hit || std::find(d.rows.begin(), d.rows.end(), r.where) != d.rows.end();
        n += hit;
      }
    }
    touched[Quote(t.name)] = n;
  }
  for (const auto& [table, lines] : rows)
    for (const std::string& line : lines)
      for (const std::string& ref : lost_refs)
        if (Mentions(line, ref)) {
          ++touched[table];
          break;
        }
  for (const auto& [table, lines] : rows)
    touched[table] = std::min<uint64_t>(touched[table], lines.size());
  return touched;
}

// Compares the rows one oracle reads from the original and the output;
// adds a failure for rows the damage did not touch that are missing, and
// for more new or changed rows than the damage touched.
SalvageCounts CompareRows(const std::string& oracle, const TableRows& before,
                          const TableRows& after, const std::map<std::string, uint64_t>& touched,
                          std::vector<std::string>* failures) {
  SalvageCounts c;
  for (const auto& [table, rows] : before) {
    static const std::vector<std::string> kNone;
    auto it = after.find(table);
    const std::vector<std::string>& out = it == after.end() ? kNone : it->second;
    std::vector<std::string> missing, extra;
    std::set_difference(rows.begin(), rows.end(), out.begin(), out.end(),
                        std::back_inserter(missing));
    std::set_difference(out.begin(), out.end(), rows.begin(), rows.end(),
                        std::back_inserter(extra));
    // The record of what repair could not save is the output's own: its
    // rows, and the rows that name it, beyond those an earlier repair left
    // (some corpus files hold an MSysCompactError of Access's).
    if (table == Quote("MSysCompactError")) extra.clear();
    extra.erase(std::remove_if(extra.begin(), extra.end(),
                               [](const std::string& r) {
                                 return r.find("MSysCompactError") != std::string::npos;
                               }),
                extra.end());
    uint64_t hit = touched.count(table) ? touched.at(table) : 0;
    uint64_t lost_sound = missing.size() > hit ? missing.size() - hit : 0;
    c.undamaged += rows.size() - hit;
    c.kept += rows.size() - hit - lost_sound;
    c.damaged += hit;
    uint64_t identical = hit > missing.size() ? hit - missing.size() : 0;
    c.identical += identical;
    c.changed += std::min<uint64_t>(extra.size(), hit - identical);
    if (table.rfind("\"MSys", 0) != 0) {
      c.user_rows += rows.size();
      c.user_same += rows.size() - missing.size();
    }
    if (lost_sound)
      failures->push_back(oracle + ": table " + table + ": " + std::to_string(lost_sound) +
                          " row(s) the damage did not touch are missing or changed, e.g. " +
                          missing.front().substr(0, 200));
    if (extra.size() > hit - identical)
      failures->push_back(oracle + ": table " + table + ": " + std::to_string(extra.size()) +
                          " row(s) not in the original but only " +
                          std::to_string(hit - identical) + " damaged, e.g. " +
                          extra.front().substr(0, 200));
  }
  return c;
}

// The name the original's table at page P had, for a table a rebuilt
// catalog names "Recovered table N (page P)" (quoted, as dumps name
// tables), or after the page alone; any other name, or one at a page the
// original had no table at, as it is. *renamed counts the names changed.
std::string OriginalName(const Survey& s, const std::string& table, size_t* renamed) {
  static const std::regex kRecovered(R"re(^"Recovered table \d+ \(page (\d+)\)"$)re");
  // ACE: a table of complex values or a template whose entry was lost is
  // named after its column and its id, in 32 hexadecimal digits.
  static const std::regex kComplex(R"re(^"(f_|MSysComplexTypeVH_)0{24}([0-9A-F]{8}))re");
  std::smatch m;
  uint32_t page = 0;
  if (std::regex_search(table, m, kRecovered))
    page = static_cast<uint32_t>(std::stoul(m[1].str()));
  else if (std::regex_search(table, m, kComplex))
    page = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
  else
    return table;
  for (const TableSurvey& t : s.tables)
    if (t.tdef == page) {
      ++*renamed;
      return Quote(t.name);
    }
  return table;
}

// Tables a rebuilt catalog names "Recovered table N (page P)" under their
// original names (OriginalName); counts them in *renamed.
void RenameRecovered(const Survey& s, TableRows* rows, size_t* renamed) {
  TableRows out;
  size_t n = 0;
  for (auto& [table, lines] : *rows) {
    std::vector<std::string>& into = out[OriginalName(s, table, &n)];
    into.insert(into.end(), lines.begin(), lines.end());
    std::sort(into.begin(), into.end());
  }
  *rows = std::move(out);
  if (renamed) *renamed = n;
}

// Entries "TABLE: unreadable ..." of ParseRows, their tables renamed as
// RenameRecovered renames them.
void RenameUnreadable(const Survey& s, std::vector<std::string>* unreadable) {
  size_t n = 0;
  for (std::string& u : *unreadable) {
    size_t colon = u.rfind("\": unreadable");
    if (colon == std::string::npos) continue;
    u = OriginalName(s, u.substr(0, colon + 1), &n) + u.substr(colon + 1);
  }
}

// Tables of the output the original did not have (besides the record of
// the repair and tables of deleted rows brought back).
std::vector<std::string> NewTables(const TableRows& before, const TableRows& after) {
  std::vector<std::string> extra;
  for (const auto& [table, lines] : after)
    if (!before.count(table) && table != "\"MSysCompactError\"" &&
        table.find(" (deleted rows") == std::string::npos)
      extra.push_back(table);
  return extra;
}

int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
  return n;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::map<std::string, std::vector<std::string>> RowsByTable(const std::string& dump) {
  return ParseRows(dump, nullptr);
}

Original LoadOriginal(const std::string& path) {
  Original o;
  o.path = path;
  o.survey = SurveyDatabase(path);
  o.reader_dump = MaskReaderFaults(MdbReaderDump(path), KnownReaderFaults(path));
  o.tools_dump = MaskReaderFaults(MdbtoolsDump(path), KnownReaderFaults(path));
  return o;
}

CaseResult RunCase(const Original& o, DamageKind kind, uint32_t seed, const std::string& dir,
                   bool keep) {
  CaseResult r;
  r.kind = DamageName(kind);
  r.seed = seed;
  auto fail = [&](const std::string& why) { r.failures.push_back(why); };
  if (!o.survey.error.empty()) {
    fail("the original does not open: " + o.survey.error);
    return r;
  }
  std::vector<unsigned char> bytes = ReadFile(o.path);
  r.damage = ApplyDamage(o.survey, kind, seed, &bytes);
  if (!r.damage.applicable) return r;

  auto start = std::chrono::steady_clock::now();
  const std::string src = dir + "/damaged.mdb", dst = dir + "/compacted.mdb";
  WriteFile(src, bytes);
  std::string out;
  int rc = RunCommand("timeout 300 " + ShellQuote(BinDir() + "/jet") + " compact " +
                          ShellQuote(src) + " " + ShellQuote(dst) + " 2>&1",
                      &out);
  r.repaired = CountLines(out, "jet: repaired:");
  std::string first_line = out.substr(0, out.find('\n'));
  if (ReadFile(src) != bytes) fail("the source was modified");
  std::vector<std::string> left = Listing(dir);
  left.erase(std::remove(left.begin(), left.end(), "damaged.mdb"), left.end());
  if (rc == 0) {
    r.outcome = "compacted";
    left.erase(std::remove(left.begin(), left.end(), "compacted.mdb"), left.end());
  } else if (rc == 124) {
    r.outcome = "failed";
    fail("jet compact hung (killed after 300 s)");
  } else if (rc >= 128) {
    r.outcome = "failed";
    fail("jet compact crashed (signal " + std::to_string(rc - 128) + "): " + first_line);
  } else if (r.damage.key_lost && out.find("jet: error 3343:") != std::string::npos) {
    r.outcome = "3343";
  } else if (out.find("jet: error 3049:") != std::string::npos) {
    r.outcome = "3049";
    if (!r.damage.catalog_gone) fail("3049 though the catalog was not destroyed: " + first_line);
  } else {
    r.outcome = "failed";
    std::string last = out;
    size_t e = last.find("jet: error");
    fail("jet compact failed: " + (e == std::string::npos ? first_line : last.substr(e, 300)));
  }
  for (const std::string& name : left)
    if (name != "damaged.ldb") fail("jet compact left " + name + " behind");

  if (r.outcome == "compacted") {
    std::string check;
    int crc = RunCommand(
        "timeout 300 " + ShellQuote(BinDir() + "/jet") + " check " + ShellQuote(dst) + " 2>&1",
        &check);
    if (crc != 0)
      fail("jet check exit " + std::to_string(crc) + " on the output: " + check.substr(0, 600));
    const std::vector<ReaderFault> faults = KnownReaderFaults(o.path);
    std::string reader = MaskReaderFaults(MdbReaderDump(dst), faults),
                tools = MaskReaderFaults(MdbtoolsDump(dst), faults);
    for (const auto& [name, dump] : {std::pair{"mdb-reader", &reader}, {"mdbtools", &tools}}) {
      if (dump->rfind("error:", 0) == 0)
        fail(std::string(name) + " cannot read the output: " + dump->substr(0, 300));
    }
    std::vector<std::string> unreadable_before, unreadable_after;
    TableRows rb = ParseRows(o.reader_dump, &unreadable_before);
    TableRows ra = ParseRows(reader, &unreadable_after);
    TableRows tb = ParseRows(o.tools_dump, &unreadable_before);
    TableRows ta = ParseRows(tools, &unreadable_after);
    RenameRecovered(o.survey, &ra, &r.renamed);
    RenameRecovered(o.survey, &ta, nullptr);
    RenameUnreadable(o.survey, &unreadable_after);
    for (const std::string& t : NewTables(rb, ra))
      fail("the output has a table the original did not: " + t);
    for (const std::string& u : unreadable_after)
      if (std::find(unreadable_before.begin(), unreadable_before.end(), u) ==
          unreadable_before.end())
        fail("an oracle cannot read the output's table " + u);
    r.counts = CompareRows("mdb-reader", rb, ra, TouchedRows(o, r.damage, rb), &r.failures);
    CompareRows("mdbtools", tb, ta, TouchedRows(o, r.damage, tb), &r.failures);
  } else {
    std::vector<std::string> none;
    TableRows rb = ParseRows(o.reader_dump, &none);
    for (const auto& [t, rows] : rb) r.counts.damaged += rows.size();
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!keep)
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  return r;
}

}  // namespace quelda_test
