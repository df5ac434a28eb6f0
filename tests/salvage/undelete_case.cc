/*
 * Measures how well compaction brings back deleted rows. A file is compacted, rows are deleted in
 * a copy of the result, and that copy is compacted twice, with and without the undelete option.
 * Dumps of the four files are then compared table by table: rows present before the deletion and
 * absent after it are the deleted ones, and those found again in the matching table of deleted
 * rows are the ones brought back. Deletion either flags row slots directly in the file's bytes or
 * runs the Jackcess mutation.
 */
#include "tests/salvage/undelete_case.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/db/database.h"
#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/salvage/salvage_case.h"

namespace quelda_test {

namespace {

using Rows = std::map<std::string, std::vector<std::string>>;

// Per table of a dump (by quoted name), the names of its fixed-length
// columns ("column 002 "col2" type=... fixedLength=true ...").
std::map<std::string, std::set<std::string>> FixedColumns(const std::string& dump) {
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(dump);
  std::string line, table;
  while (std::getline(in, line)) {
    // Keeps the quotes, so the name matches the keys of RowsByTable: in table "Foo" the quotes
    // stand at 6 and 10, and 10 - 5 = 5 characters are taken. Column names below are stored
    // without theirs.
    if (line.rfind("table \"", 0) == 0) table = line.substr(6, line.rfind('"') - 5);
    size_t q = line.find('"');
    if (line.rfind("  column ", 0) != 0 || q == std::string::npos) continue;
    size_t e = line.find('"', q + 1);
    if (e != std::string::npos && line.find("fixedLength=true") != std::string::npos)
      out[table].insert(line.substr(q + 1, e - q - 1));
  }
  return out;
}

// A row's key as the deleters leave it: its fixed-length values (numbers,
// dates), which the Jackcess mutation never changes when it grows a row's
// Memo values; the whole row when it has none.
std::string Key(const std::string& row, const std::set<std::string>& fixed) {
  // With ID as the one fixed column, "row ID=3 | Body=abc" gives the key "ID=3" and a newline.
  // Rows with equal fixed values share a key.
  std::string key;
  size_t at = row.rfind("row ", 0) == 0 ? 4 : 0;
  while (at < row.size()) {
    size_t end = row.find(" | ", at);
    std::string field = row.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (fixed.count(field.substr(0, field.find('=')))) key += field + "\n";
    if (end == std::string::npos) break;
    at = end + 3;
  }
  return key.empty() ? row : key;
}

// The quoted name of the table a table's deleted rows come back in.
std::string DeletedRowsTable(const std::string& quoted) {
  return quoted.substr(0, quoted.size() - 1) + " (deleted rows)\"";
}

// Looks for the suffix without its closing parenthesis, so a name with something added after
// "rows" matches as well.
bool IsDeletedRowsTable(const std::string& quoted) {
  return quoted.find(" (deleted rows") != std::string::npos;
}

}  // namespace

// Picks the slots through the reader, then edits the raw bytes, so a row's own bytes stay in its
// page and just its slot changes. Returns the number of slots picked, or 0 when the file does not
// open.
uint64_t DeleteEveryThirdRow(const std::string& path) {
  std::unique_ptr<jet::Database> db;
  if (!jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) return 0;
  std::vector<jet::RowPointer> slots;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (!e.is_table() || e.name.rfind("MSys", 0) == 0 || (e.flags & 0x80000002u)) continue;
    jet::TableDef t;
    if (!db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) continue;
    // Counts anew for each table, so its first row is always picked: of 7 rows, those at 0, 3 and
    // 6.
    uint64_t k = 0;
    db->ScanRows(t, [&](const jet::LiveRow& r) {
      if (k++ % 3 == 0) slots.push_back(r.where);
      return jet::Status::OK();
    });
  }
  const jet::Format& f = db->format();
  const jet::PageCodec* codec = db->pager().codec();  // of an encoded file
  std::vector<unsigned char> bytes = ReadFile(path);
  for (const jet::RowPointer& rp : slots) {
    uint8_t* page = bytes.data() + size_t{rp.page} * f.page_size;
    // In an encoded file the flags can be set only on the decoded page, which is encoded again
    // before the next slot, perhaps on the same page, is handled.
    if (codec && !codec->Decode(rp.page, page, f.page_size).ok()) continue;
    // Slots are two-byte little-endian entries, so the + 1 reaches the high byte; OR leaves the
    // offset bits as they were, 0x0F becoming 0xCF.
    page[f.data_rows_off + 2 * rp.row + 1] |= 0xC0;  // the slot's deleted flags
    if (codec) codec->Encode(rp.page, page, f.page_size);
  }
  db.reset();
  WriteFile(path, bytes);
  return slots.size();
}

// Works on copies inside dir and does not write to path. A failure at any step sets error, skips
// the comparison and still reaches the cleanup at the end.
UndeleteResult RunUndeleteCase(const std::string& path, Deleter how, uint32_t seed,
                               const std::string& dir) {
  UndeleteResult r;
  auto start = std::chrono::steady_clock::now();
  const std::string compacted = dir + "/compacted.mdb", deleted = dir + "/deleted.mdb",
                    with = dir + "/with.mdb", without = dir + "/without.mdb";
  jet::Env* env = jet::Env::Default();
  jet::CompactOptions undelete;
  undelete.undelete = true;
  jet::Status s = jet::CompactDatabase(env, path, compacted);
  if (s.ok()) {
    CopyFile(compacted, deleted);
    if (how == Deleter::kSlots) {
      DeleteEveryThirdRow(deleted);
    } else {
      std::string out;
      if (RunCommand(ShellQuote(SourceDir() + "/../shared/oracle/oracle.sh") + " mutate " +
                         ShellQuote(deleted) + " " + std::to_string(seed) + " 2>&1",
                     &out) != 0)
        r.error = "the Jackcess mutation failed: " + out.substr(0, 200);
    }
  }
  // Each step runs only if those before it succeeded, so s keeps the first failure and a mutation
  // error is not overwritten.
  if (s.ok() && r.error.empty()) s = jet::CompactDatabase(env, deleted, with, undelete);
  if (s.ok() && r.error.empty()) s = jet::CompactDatabase(env, deleted, without);
  if (!s.ok()) r.error = s.ToString();
  if (r.error.empty()) {
    jet::CheckReport report;
    r.clean = jet::CheckFile(env, with, {}, &report).ok() && report.clean();
    // What mdb-reader is known to misread, in a table and in the table of
    // its deleted rows.
    std::vector<ReaderFault> faults = KnownReaderFaults(path);
    // The count is taken before the loop because the loop appends to the same vector.
    for (size_t i = 0, n = faults.size(); i < n; ++i)
      faults.push_back({faults[i].table + " (deleted rows)", faults[i].column});
    auto read = [&](const std::string& file) {
      return MaskReaderFaults(MdbReaderDump(file), faults);
    };
    const std::string dump = read(compacted);
    const std::map<std::string, std::set<std::string>> fixed = FixedColumns(dump);
    Rows before = RowsByTable(dump);
    Rows after = RowsByTable(read(deleted));
    Rows back = RowsByTable(read(with));
    Rows none = RowsByTable(read(without));
    for (const auto& [table, rows] : back)
      if (IsDeletedRowsTable(table)) r.undeleted += rows.size();
    for (const auto& [table, rows] : none)
      if (IsDeletedRowsTable(table)) r.without += rows.size();
    for (const auto& [table, rows] : before) {
      if (table.rfind("\"MSys", 0) == 0) continue;
      // A table missing from the later dump gets an empty list here, so all its rows count as
      // gone.
      std::vector<std::string>& now = after[table];
      static const std::set<std::string> kNone;
      const std::set<std::string>& fx = fixed.count(table) ? fixed.at(table) : kNone;
      std::set<std::string> keys;
      for (const std::string& row : now) keys.insert(Key(row, fx));
      std::vector<std::string> gone, same;
      // Needs both lists sorted. Duplicates are counted: {a, a, b} before and {a, b} after leaves
      // one a gone.
      std::set_difference(rows.begin(), rows.end(), now.begin(), now.end(),
                          std::back_inserter(gone));
      // Rows an update changed are not deleted ones: their key lives on.
      if (how == Deleter::kJackcess)
        gone.erase(std::remove_if(gone.begin(), gone.end(),
                                  [&](const std::string& g) { return keys.count(Key(g, fx)) > 0; }),
                   gone.end());
      const std::vector<std::string>& again = back[DeletedRowsTable(table)];
      // The whole text must match, so a row that came back with a changed value adds to undeleted
      // but not to back.
      std::set_intersection(gone.begin(), gone.end(), again.begin(), again.end(),
                            std::back_inserter(same));
      r.deleted += gone.size();
      r.back += same.size();
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Empties dir of everything, not just the four databases, so each case needs a directory of its
  // own.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(e.path());
  return r;
}

}  // namespace quelda_test
