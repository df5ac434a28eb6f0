#include "jet/check/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_set>

#include "jet/format/data_page.h"
#include "jet/keys/index_key.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/usage_map.h"

namespace jet {

namespace {

constexpr uint32_t kMaxRowsPerPage = 256;  // a row pointer's row is one byte
constexpr int kMaxOverflowHops = 8;
constexpr size_t kMaxIndexes = 32;  // Jet's limit per table

std::string Num(uint64_t n) {
  return std::to_string(n);
}
std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}
std::string RowAt(RowPointer rp) {
  return "row " + Num(rp.row) + " of page " + Num(rp.page);
}
std::string Plural(uint64_t n, const char* one, const char* many) {
  return Num(n) + " " + (n == 1 ? one : many);
}

// "pages 4-9, 12, 40-41" for an ascending list, at most `limit` runs.
std::string PageRuns(const std::vector<uint32_t>& pages, size_t limit = 8) {
  std::string s;
  size_t runs = 0, i = 0;
  while (i < pages.size()) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (runs == limit) {
      s += ", ...";
      break;
    }
    if (runs) s += ", ";
    s += Num(pages[i]);
    if (j > i) s += "-" + Num(pages[j]);
    ++runs;
    i = j + 1;
  }
  return (pages.size() == 1 ? "page " : "pages ") + s;
}

bool AllZero(const std::vector<uint8_t>& page) {
  return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
}

// Who a page belongs to. Usage-map pages are one shared owner: many maps
// live on one page.
struct Owner {
  std::string label;  // "the data pages of table Orders"
  std::string table, index;
};

// What a table's rows told the index checks.
struct LiveRows {
  std::vector<uint32_t> where;  // RowPointer::ToLE of every live row, ascending
  // Per real index, parallel to where: kEntryDue and kSomeKeyNull bits, or
  // kUnknownRow when the row does not decode.
  std::vector<std::vector<uint8_t>> key_state;
  // Per real index, parallel to where: a hash of the key the row's values
  // encode to, where kKeyKnown is set.
  std::vector<std::vector<uint32_t>> key_hash;
};
constexpr uint8_t kEntryDue = 1;     // not an ignore-null index's all-null key
constexpr uint8_t kSomeKeyNull = 2;  // a unique index lets such keys repeat
constexpr uint8_t kUnknownRow = 4;
constexpr uint8_t kKeyKnown = 8;  // the key could be encoded exactly

uint32_t KeyHash(Bytes b) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < b.size(); ++i) h = (h ^ b.at(i)) * 16777619u;
  return h;
}

class Checker {
 public:
  Checker(Database& db, const CheckOptions& options, CheckReport* report)
      : db_(db), pager_(db.pager()), f_(db.format()), opt_(options), rep_(report) {}

  void Run();

 private:
  void Problem(CheckKind kind, const std::string& table, const std::string& index, uint32_t page,
               std::string text) {
    ++rep_->problem_count;
    if (rep_->problems.size() < opt_.max_problems)
      rep_->problems.push_back({kind, table, index, page, std::move(text)});
  }
  void Note(CheckKind kind, const std::string& table, const std::string& index, uint32_t page,
            std::string text) {
    ++rep_->note_count;
    if (rep_->notes.size() < opt_.max_notes)
      rep_->notes.push_back({kind, table, index, page, std::move(text)});
  }

  uint32_t NewOwner(std::string label, std::string table, std::string index = "") {
    owners_.push_back({std::move(label), std::move(table), std::move(index)});
    return static_cast<uint32_t>(owners_.size());
  }
  // Records that page belongs to owner; false (and a problem) when another
  // owner has it already.
  bool Claim(uint32_t page, uint32_t owner);
  uint32_t OwnerOf(uint32_t page) const { return page < owner_of_.size() ? owner_of_[page] : 0; }

  // Reads the usage map at rp; claims the page holding its row and its
  // bitmap pages. False (after reporting) when it does not read.
  bool ReadMap(RowPointer rp, const std::string& what, const std::string& table,
               const std::string& index, UsageMap* out);
  void CheckMapPage(uint32_t page);
  // A free-space map must list only pages of the map it belongs to.
  void CheckFreeMap(RowPointer rp, const UsageMap& owned, const std::string& what,
                    const std::string& table);

  // Reads page and decodes it as a data page of the given owner field;
  // reports (as `table`, page) and returns false otherwise.
  bool ReadDataPage(uint32_t page, uint32_t want_owner, const std::string& table,
                    const std::string& what, PageBuf* buf, DataPage* dp);
  void CheckSlotTable(const DataPage& dp, uint32_t page, const std::string& table);
  std::string DescribeOwnerField(uint32_t owner) const;
  PageBuf PageOf(uint32_t page);
  // Live rows on page when it is a data page of a table whose map was read.
  uint32_t LiveRowsOfCheckedTable(uint32_t page);
  std::string DescribePage(uint32_t page);

  void CheckCatalog(std::vector<std::pair<std::string, uint32_t>>* tables);
  void CheckTable(const std::string& name, uint32_t page);
  void CheckRows(const TableDef& t, const std::string& name, const UsageMap& owned,
                 const std::vector<const UsageMap*>& lv_maps, LiveRows* live);
  void CheckLongValue(const std::string& name, const Column& col, const UsageMap* lv_map,
                      RowPointer here, Bytes field);
  void CheckLvPages(const std::string& name, const std::string& column, const UsageMap& m,
                    uint32_t owner);
  // Charges the work of encoding a row's key to a budget proportional to
  // the file's size; false (keys go unverified) once it is spent.
  bool KeyWork(const TableDef& t, const RealIndex& ix, Bytes row, const DecodedRow& d);
  void CheckIndex(const TableDef& t, const std::string& name, size_t r, const LiveRows& live);
  void CheckAccounting();

  Database& db_;
  Pager& pager_;
  const Format& f_;
  const CheckOptions& opt_;
  CheckReport* rep_;

  std::vector<Owner> owners_;       // owner ids are 1-based indexes
  std::vector<uint32_t> owner_of_;  // per page, 0 = nobody
  uint32_t map_pages_owner_ = 0;
  std::vector<uint8_t> map_page_checked_;
  std::map<uint32_t, std::string> maps_read_;  // map row pointer -> what it is
  std::map<uint32_t, std::string> table_ids_;  // tdef page -> table name
  std::set<uint32_t> tables_mapped_;           // tables whose data-page map reads
  std::unordered_set<uint32_t> lv_rows_;       // LVAL rows some value uses
  uint64_t lv_rows_walked_ = 0;
  uint64_t key_work_ = 0;
  bool key_budget_spent_ = false;
  bool lv_budget_spent_ = false;
};

bool Checker::Claim(uint32_t page, uint32_t owner) {
  if (page >= owner_of_.size()) return false;
  uint32_t& cur = owner_of_[page];
  if (cur == 0 || cur == owner) {
    cur = owner;
    return true;
  }
  const Owner& a = owners_[cur - 1];
  const Owner& b = owners_[owner - 1];
  Problem(CheckKind::kPage, b.table, b.index, page,
          "belongs both to " + a.label + " and to " + b.label);
  return false;
}

std::string Checker::DescribeOwnerField(uint32_t owner) const {
  if (owner == kLvalOwner) return "long values";
  if (owner == 0) return "usage maps";
  auto it = table_ids_.find(owner);
  if (it != table_ids_.end()) return "table " + it->second;
  return "owner " + Num(owner) + " (no such table)";
}

PageBuf Checker::PageOf(uint32_t page) {
  PageBuf buf;
  pager_.Read(page, &buf);
  return buf;
}

uint32_t Checker::LiveRowsOfCheckedTable(uint32_t page) {
  PageBuf buf = PageOf(page);
  DataPage dp;
  if (!buf || !DataPage::DecodeFrom(f_, Bytes(*buf), page, &dp).ok()) return 0;
  if (!tables_mapped_.count(dp.owner())) return 0;
  uint32_t rows = 0;
  for (uint16_t i = 0; i < std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage); ++i) {
    RowSlot slot;
    if (dp.Row(i, &slot).ok() && !slot.deleted()) ++rows;
  }
  return rows;
}

std::string Checker::DescribePage(uint32_t page) {
  PageBuf buf;
  if (!pager_.Read(page, &buf).ok()) return "a page that cannot be read";
  if (AllZero(*buf)) return "a blank page";
  uint8_t type = (*buf)[0];
  switch (type) {
    case kPageData:
      return "a data page of " + DescribeOwnerField(GetLE32(&(*buf)[4]));
    case kPageTableDef:
      return "a table definition page";
    case kPageIndexNode:
    case kPageIndexLeaf:
      return "an index page of " + DescribeOwnerField(GetLE32(&(*buf)[4]));
    case kPageUsageBitmap:
      return "a usage-map bitmap page";
    default:
      return "a page of type " + Hex2(type);
  }
}

bool Checker::ReadDataPage(uint32_t page, uint32_t want_owner, const std::string& table,
                           const std::string& what, PageBuf* buf, DataPage* dp) {
  Status s = pager_.Read(page, buf);
  if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(**buf), page, dp);
  if (!s.ok()) {
    std::string is = "it is " + DescribePage(page);
    // A data page whose slot table is broken: the decoder says how.
    if (buf->get() && (**buf)[0] == kPageData) is = s.message();
    Problem(CheckKind::kDataPage, table, "", page, "listed as " + what + " but " + is);
    return false;
  }
  if (dp->owner() != want_owner) {
    Problem(CheckKind::kDataPage, table, "", page,
            "listed as " + what + " but it is a data page of " + DescribeOwnerField(dp->owner()));
    return false;
  }
  CheckSlotTable(*dp, page, table);
  return true;
}

void Checker::CheckSlotTable(const DataPage& dp, uint32_t page, const std::string& table) {
  if (dp.row_count() > kMaxRowsPerPage)
    Problem(CheckKind::kDataPage, table, "", page,
            Num(dp.row_count()) + " row slots, more than a row pointer can address (256)");
  // More free space than there is would let a writer put a row over the
  // slot table or another row; less only wastes room.
  uint32_t computed = dp.ComputedFreeSpace();
  if (dp.free_space() != computed) {
    std::string text = "its header records " + Num(dp.free_space()) +
                       " bytes free, its rows leave " + Num(computed);
    if (dp.free_space() > computed)
      Problem(CheckKind::kDataPage, table, "", page, text);
    else
      Note(CheckKind::kDataPage, table, "", page, text);
  }
}

void Checker::CheckMapPage(uint32_t page) {
  if (page >= map_page_checked_.size() || map_page_checked_[page]) return;
  map_page_checked_[page] = 1;
  Claim(page, map_pages_owner_);
  if (page == 1) return;  // the free-page map's page, checked with it
  PageBuf buf;
  DataPage dp;
  ReadDataPage(page, 0, "", "a page of usage maps", &buf, &dp);
}

bool Checker::ReadMap(RowPointer rp, const std::string& what, const std::string& table,
                      const std::string& index, UsageMap* out) {
  auto seen = maps_read_.find(rp.ToLE());
  if (seen != maps_read_.end()) {
    Problem(CheckKind::kUsageMap, table, index, rp.page,
            what + " is stored in " + RowAt(rp) + ", which is " + seen->second + " already");
    return false;
  }
  maps_read_[rp.ToLE()] = what + (table.empty() ? "" : " of table " + table);
  Status s = db_.ReadUsageMap(rp, out);
  if (!s.ok()) {
    Problem(CheckKind::kUsageMap, table, index, rp.page, what + " does not read: " + s.message());
    return false;
  }
  CheckMapPage(rp.page);
  if (!out->bitmap_pages.empty()) {
    uint32_t bitmaps = NewOwner("a bitmap page of " + maps_read_[rp.ToLE()], table, index);
    for (uint32_t b : out->bitmap_pages) Claim(b, bitmaps);
  }
  if (out->beyond_file > 0)
    Problem(CheckKind::kUsageMap, table, index, rp.page,
            what + " names " + Plural(out->beyond_file, "page", "pages") +
                " beyond the end of the file (" + Plural(pager_.page_count(), "page", "pages") +
                ")");
  return true;
}

void Checker::CheckFreeMap(RowPointer rp, const UsageMap& owned, const std::string& what,
                           const std::string& table) {
  if (rp.null()) return;  // no free-space map
  UsageMap m;
  if (!ReadMap(rp, what, table, "", &m)) return;
  std::vector<uint32_t> stray;
  for (uint32_t p : m.pages)
    if (!owned.Contains(p)) stray.push_back(p);
  if (!stray.empty())
    Problem(CheckKind::kUsageMap, table, "", rp.page,
            what + " lists " + PageRuns(stray) + ", which are not among the pages it describes");
}

void Checker::Run() {
  const uint32_t n = pager_.page_count();
  rep_->pages = n;
  owner_of_.assign(n, 0);
  map_page_checked_.assign(n, 0);
  map_pages_owner_ = NewOwner("the pages of usage maps", "");

  uint64_t size = pager_.file_size();
  if (size % f_.page_size != 0)
    Problem(CheckKind::kFile, "", "", n,
            "the file ends " + Num(size % f_.page_size) + " bytes into page " + Num(n) +
                ": it is not a whole number of " + Num(f_.page_size) + "-byte pages");

  Claim(0, NewOwner("the header page", ""));
  if (n > 1) Claim(1, NewOwner("the free-page map", ""));

  std::vector<std::pair<std::string, uint32_t>> tables;
  CheckCatalog(&tables);
  for (const auto& [name, page] : tables) table_ids_[page] = name;
  for (const auto& [name, page] : tables) CheckTable(name, page);
  CheckAccounting();
}

void Checker::CheckCatalog(std::vector<std::pair<std::string, uint32_t>>* tables) {
  const uint32_t n = pager_.page_count();
  std::map<uint32_t, std::string> by_page;
  bool has_catalog = false;
  for (const CatalogEntry& e : db_.catalog()) {
    if (!e.is_table()) continue;
    uint32_t id = static_cast<uint32_t>(e.id);
    if (id < kCatalogPage || id >= n || (id == kCatalogPage && has_catalog)) {
      Problem(CheckKind::kCatalog, e.name, "", kNoPage,
              "its catalog entry (" + RowAt(e.row) + ") names definition page " + Num(id) +
                  (id >= n ? ", beyond the end of the file" : ", which is not one"));
      continue;
    }
    auto [it, fresh] = by_page.emplace(id, e.name);
    if (!fresh) {
      Problem(CheckKind::kCatalog, e.name, "", id,
              "its catalog entry names the definition of table " + it->second + " too");
      continue;
    }
    if (id == kCatalogPage) has_catalog = true;
    tables->push_back({e.name, id});
  }
  if (!has_catalog) {
    Note(CheckKind::kCatalog, "MSysObjects", "", kCatalogPage,
         "the catalog has no entry for itself");
    tables->insert(tables->begin(), {"MSysObjects", kCatalogPage});
  }
  rep_->tables = static_cast<uint32_t>(tables->size());
}

void Checker::CheckTable(const std::string& name, uint32_t page) {
  TableDef t;
  Status s = db_.ReadTableDef(page, &t);
  uint32_t def_owner = NewOwner("the definition of table " + name, name);
  if (!s.ok()) {
    Claim(page, def_owner);
    Problem(CheckKind::kTableDef, name, "", page, s.message());
    return;
  }
  for (uint32_t p : t.pages) Claim(p, def_owner);
  if (t.real_indexes.size() > kMaxIndexes || t.logical_indexes.size() > kMaxIndexes) {
    // Beyond what Jet writes; checking them would cost work per row that
    // grows with a count read from the file.
    Problem(CheckKind::kTableDef, name, "", page,
            Num(t.logical_indexes.size()) + " indexes (" + Num(t.real_indexes.size()) +
                " real), more than Jet allows (32): they were not checked");
    t.real_indexes.clear();
    t.logical_indexes.clear();
  }

  UsageMap owned;
  bool have_owned = ReadMap(t.owned_map, "its map of data pages", name, "", &owned);
  if (have_owned) {
    tables_mapped_.insert(page);
    CheckFreeMap(t.free_map, owned, "its map of data pages with free space", name);
  }

  // Long-value columns: their maps first, so that values can be checked
  // against them as the rows go by.
  std::vector<UsageMap> lv_maps(t.lv_maps.size());
  std::vector<const UsageMap*> lv_by_column(t.columns.size(), nullptr);
  std::vector<uint32_t> lv_owners(t.lv_maps.size(), 0);
  for (size_t k = 0; k < t.lv_maps.size(); ++k) {
    const LongValueMap& lm = t.lv_maps[k];
    const Column* col = t.ColumnByNumber(lm.column);
    std::string cname = col ? col->name : "#" + Num(lm.column);
    if (!col || !col->long_value()) {
      Problem(CheckKind::kTableDef, name, "", page,
              "a long-value map names column " + cname + ", which is not a Memo or OLE column");
      continue;
    }
    std::string what = "the long-value map of column " + cname;
    if (!ReadMap(lm.owned, what, name, "", &lv_maps[k])) continue;
    CheckFreeMap(lm.free, lv_maps[k], "the free-space long-value map of column " + cname, name);
    lv_by_column[static_cast<size_t>(col - t.columns.data())] = &lv_maps[k];
    lv_owners[k] = NewOwner("the long values of column " + cname + " of table " + name, name);
    for (uint32_t p : lv_maps[k].pages) Claim(p, lv_owners[k]);
  }

  LiveRows live;
  live.key_state.resize(t.real_indexes.size());
  live.key_hash.resize(t.real_indexes.size());
  if (have_owned) {
    CheckRows(t, name, owned, lv_by_column, &live);
    rep_->rows += live.where.size();
    uint64_t found = live.where.size();
    if (t.row_count != found) {
      std::string text = "its definition records " + Plural(t.row_count, "row", "rows") + ", " +
                         Num(found) + " found";
      // Access leaves the count of some system tables behind their rows.
      if (t.row_count < found)
        Note(CheckKind::kRowCount, name, "", page, text);
      else
        Problem(CheckKind::kRowCount, name, "", page, text);
    }
  }
  for (size_t k = 0; k < t.lv_maps.size(); ++k) {
    if (lv_owners[k] == 0) continue;
    CheckLvPages(name, t.ColumnByNumber(t.lv_maps[k].column)->name, lv_maps[k], lv_owners[k]);
  }
  for (size_t r = 0; r < t.real_indexes.size(); ++r) {
    if (have_owned) CheckIndex(t, name, r, live);
  }
}

void Checker::CheckRows(const TableDef& t, const std::string& name, const UsageMap& owned,
                        const std::vector<const UsageMap*>& lv_maps, LiveRows* live) {
  uint32_t data_owner = NewOwner("the data pages of table " + name, name);
  // Columns of each real index, as positions in t.columns.
  std::vector<std::vector<size_t>> index_cols(t.real_indexes.size());
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (const IndexColumn& ic : t.real_indexes[r].columns)
      if (const Column* c = t.ColumnByNumber(ic.number))
        index_cols[r].push_back(static_cast<size_t>(c - t.columns.data()));
  // Keys are verified where the encoder knows the order: text in the
  // General sort order (collation 0x0409, Jet 4 version 0) only.
  std::vector<uint8_t> verify_keys(t.real_indexes.size(), 1);
  const size_t coll_off = f_.jet4() ? 11 : 9;
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (size_t c : index_cols[r]) {
      uint8_t type = t.columns[c].type;
      if (type != kColText && type != kColMemo) continue;
      Bytes desc =
          Bytes(t.bytes).Sub(t.columns_offset + c * f_.column_desc_size, f_.column_desc_size);
      if (desc.size() != f_.column_desc_size || desc.le16(coll_off) != 0x0409 ||
          (f_.jet4() && desc.at(13) != 0))
        verify_keys[r] = 0;
    }
  std::unordered_set<uint32_t> overflow_targets;
  std::vector<uint8_t> key;

  for (uint32_t p : owned.pages) {
    if (!Claim(p, data_owner)) continue;
    PageBuf buf;
    DataPage dp;
    if (!ReadDataPage(p, t.page, name, "a data page of the table", &buf, &dp)) continue;
    uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
    for (uint16_t i = 0; i < slots; ++i) {
      RowPointer here{p, static_cast<uint8_t>(i)};
      RowSlot slot;
      Status s = dp.Row(i, &slot);
      if (!s.ok()) {
        Problem(CheckKind::kRow, name, "", p, s.message());
        continue;
      }
      if (slot.deleted()) continue;  // deleted, or an overflow target reached by its pointer
      Bytes bytes = slot.bytes;
      PageBuf target_buf;
      if (slot.lookup()) {
        // An overflow pointer: the row lives in a slot of another page of the
        // table, flagged deleted so that scans skip it.
        bool ok = false;
        std::string why;
        for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
          if (bytes.size() < 4) {
            why = "its overflow pointer is cut short";
            break;
          }
          RowPointer to = RowPointer::FromLE(bytes.le32(0));
          DataPage tp;
          RowSlot ts;
          if (!owned.Contains(to.page)) {
            why = "its overflow pointer names " + RowAt(to) + ", outside the table's pages";
            break;
          }
          s = pager_.Read(to.page, &target_buf);
          if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(*target_buf), to.page, &tp);
          if (s.ok() && to.row >= tp.row_count()) s = Status::Corrupt("no such row");
          if (s.ok()) s = tp.Row(to.row, &ts);
          if (!s.ok()) {
            why = "its overflow pointer names " + RowAt(to) + ": " + s.message();
            break;
          }
          if (!overflow_targets.insert(to.ToLE()).second) {
            why = "its overflow pointer names " + RowAt(to) + ", which another pointer names too";
            break;
          }
          if (!ts.deleted()) {
            why = "its overflow pointer names " + RowAt(to) + ", a row of its own";
            break;
          }
          bytes = ts.bytes;
          if (!ts.lookup()) {
            ok = true;
            break;
          }
        }
        if (!ok) {
          Problem(CheckKind::kRow, name, "", p,
                  "row " + Num(i) + ": " + (why.empty() ? "its overflow pointers loop" : why));
          continue;
        }
      }
      DecodedRow d;
      s = DecodeRow(f_, t, bytes, &d);
      live->where.push_back(here.ToLE());
      if (!s.ok()) {
        Problem(CheckKind::kRow, name, "", p, "row " + Num(i) + ": " + s.message());
        for (auto& ks : live->key_state) ks.push_back(kUnknownRow);
        for (auto& kh : live->key_hash) kh.push_back(0);
        continue;
      }
      for (size_t r = 0; r < t.real_indexes.size(); ++r) {
        // Booleans are never null in a key.
        bool any_present = false, any_null = false;
        for (size_t c : index_cols[r]) {
          bool present = d.fields[c].present || t.columns[c].type == kColBoolean;
          any_present |= present;
          any_null |= !present;
        }
        bool due = any_present || !t.real_indexes[r].ignore_nulls();
        uint8_t state = (due ? kEntryDue : 0) | (any_null ? kSomeKeyNull : 0);
        bool exact = true;
        key.clear();
        if (verify_keys[r] && KeyWork(t, t.real_indexes[r], bytes, d) &&
            EncodeIndexKey(f_, t, t.real_indexes[r], bytes, d, &pager_, &key, &exact).ok() && exact)
          state |= kKeyKnown;
        live->key_state[r].push_back(state);
        live->key_hash[r].push_back(state & kKeyKnown ? KeyHash(Bytes(key)) : 0);
      }
      for (size_t c = 0; c < t.columns.size(); ++c) {
        const Column& col = t.columns[c];
        if (!col.long_value() || !d.fields[c].present) continue;
        CheckLongValue(name, col, lv_maps[c], here,
                       bytes.Sub(d.fields[c].offset, d.fields[c].size));
      }
    }
  }
}

bool Checker::KeyWork(const TableDef& t, const RealIndex& ix, Bytes row, const DecodedRow& d) {
  if (key_budget_spent_) return false;
  uint64_t work = 1 + ix.columns.size() * t.columns.size();
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c || c->type != kColMemo) continue;
    const Field& fl = d.fields[static_cast<size_t>(c - t.columns.data())];
    LvHeader h;
    if (fl.present && LvHeader::DecodeFrom(row.Sub(fl.offset, fl.size), &h).ok()) work += h.length;
  }
  key_work_ += work;
  // A sound file needs a small multiple of its size: each key is encoded
  // once from values stored once.
  if (key_work_ > 64 * pager_.file_size() + (uint64_t{1} << 26)) {
    key_budget_spent_ = true;
    Note(CheckKind::kIndex, "", "", kNoPage,
         "index keys were verified only in part: the rest would take more work than the file's "
         "size justifies");
    return false;
  }
  return true;
}

void Checker::CheckLongValue(const std::string& name, const Column& col, const UsageMap* lv_map,
                             RowPointer here, Bytes field) {
  ++rep_->long_values;
  std::string where = RowAt(here) + ", column " + col.name + ": ";
  LvHeader h;
  Status s = LvHeader::DecodeFrom(field, &h);
  if (!s.ok()) {
    Problem(CheckKind::kLongValue, name, "", here.page, where + s.message());
    return;
  }
  if (h.kind == kLvInline) return;
  if (lv_budget_spent_) return;
  if (lv_rows_.count(h.first.ToLE())) {
    Problem(CheckKind::kLongValue, name, "", here.page,
            where + "its long value starts at " + RowAt(h.first) + ", which another value uses");
    return;
  }
  LvRead lv;
  s = ReadLongValue(pager_, field, &lv);
  // A sound file visits each LVAL row once; rows shared between values
  // are reported, and the walk stops before it can grow quadratic.
  lv_rows_walked_ += lv.rows.size();
  if (lv_rows_walked_ > 2 * uint64_t{kMaxRowsPerPage} * pager_.page_count() + 1024) {
    lv_budget_spent_ = true;
    Problem(CheckKind::kLongValue, name, "", here.page,
            "long values share so many rows that the rest were not followed");
  }
  size_t good = lv.rows.size() - (s.ok() || lv.rows.empty() ? 0 : 1);
  bool misplaced = false;
  for (size_t k = 0; k < good; ++k) {
    RowPointer rp = lv.rows[k];
    if (!lv_rows_.insert(rp.ToLE()).second) {
      Problem(CheckKind::kLongValue, name, "", here.page,
              where + "its long value runs into " + RowAt(rp) + ", which another value uses");
      return;
    }
    if (!misplaced && (!lv_map || !lv_map->Contains(rp.page))) {
      misplaced = true;
      Problem(CheckKind::kLongValue, name, "", rp.page,
              where + "its long value lies on page " + Num(rp.page) +
                  (lv_map ? ", which the column's long-value map does not list"
                          : ", and the column has no long-value map"));
    }
  }
  if (!s.ok()) Problem(CheckKind::kLongValue, name, "", here.page, where + s.message());
}

void Checker::CheckLvPages(const std::string& name, const std::string& column, const UsageMap& m,
                           uint32_t owner) {
  uint64_t unused = 0;
  std::vector<uint32_t> pages_with_unused;
  for (uint32_t p : m.pages) {
    PageBuf buf;
    DataPage dp;
    if (OwnerOf(p) != owner) continue;  // claimed by something else: reported already
    if (!ReadDataPage(p, kLvalOwner, name, "a long-value page of column " + column, &buf, &dp))
      continue;
    uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
    bool any = false;
    for (uint16_t i = 0; i < slots; ++i) {
      RowSlot slot;
      if (!dp.Row(i, &slot).ok()) {
        Problem(CheckKind::kLongValue, name, "", p,
                "long-value row " + Num(i) + " lies outside the page");
        continue;
      }
      if (slot.deleted()) continue;
      if (!lv_rows_.count(RowPointer{p, static_cast<uint8_t>(i)}.ToLE())) {
        ++unused;
        any = true;
      }
    }
    if (any) pages_with_unused.push_back(p);
  }
  if (unused > 0)
    Note(CheckKind::kLongValue, name, "", pages_with_unused.front(),
         "column " + column + ": " + Plural(unused, "long-value row", "long-value rows") +
             " that no value uses, on " + PageRuns(pages_with_unused));
}

void Checker::CheckIndex(const TableDef& t, const std::string& name, size_t r,
                         const LiveRows& live) {
  const RealIndex& ri = t.real_indexes[r];
  std::string label;
  for (const LogicalIndex& li : t.logical_indexes)
    if (li.real == r) label += (label.empty() ? "" : "/") + li.name;
  if (label.empty()) label = "#" + Num(r);
  ++rep_->indexes;
  uint32_t owner = NewOwner("index " + label + " of table " + name, name, label);
  auto problem = [&](uint32_t page, std::string text) {
    Problem(CheckKind::kIndex, name, label, page, std::move(text));
  };

  UsageMap m;
  bool have_map = ReadMap(ri.usage_map, "its page map", name, label, &m);
  if (have_map)
    for (uint32_t p : m.pages) Claim(p, owner);
  if (ri.root == 0 || ri.root >= pager_.page_count()) {
    problem(ri.root, "its root page " + Num(ri.root) + " lies outside the file");
    return;
  }
  if (OwnerOf(ri.root) != 0 && OwnerOf(ri.root) != owner) {
    problem(ri.root, "its root page belongs to " + owners_[OwnerOf(ri.root) - 1].label);
    return;
  }

  IndexWalker w(pager_, ri.root);
  size_t pages_seen = 0;
  bool stopped = false;
  std::vector<uint32_t> unmapped, foreign;
  // Takes in the pages the walk reached since the last call.
  auto take_pages = [&]() {
    for (; pages_seen < w.pages().size(); ++pages_seen) {
      uint32_t pg = w.pages()[pages_seen];
      uint32_t cur = OwnerOf(pg);
      if (cur != 0 && cur != owner) {
        problem(pg, "its tree runs into page " + Num(pg) + ", which belongs to " +
                        owners_[cur - 1].label);
        stopped = true;
        return;
      }
      Claim(pg, owner);
      if (have_map && !m.Contains(pg)) unmapped.push_back(pg);
      PageBuf buf;
      if (pager_.Read(pg, &buf).ok() &&
          ((*buf)[0] == kPageIndexNode || (*buf)[0] == kPageIndexLeaf) &&
          GetLE32(&(*buf)[4]) != t.page)
        foreign.push_back(pg);
    }
  };

  std::vector<uint8_t> hits(live.where.size(), 0);
  std::vector<uint8_t> prev_key;
  RowPointer prev_row;
  bool prev_strict = false;  // the previous entry's row has its whole key present
  uint64_t entries = 0, disorder = 0, dup_keys = 0, dangling = 0, twice = 0, wrong_key = 0;
  std::string first_disorder, first_dup, first_dangling, first_twice, first_wrong;
  uint32_t disorder_page = 0, dup_page = 0, dangling_page = 0, twice_page = 0, wrong_page = 0;
  while (!stopped && w.Next()) {
    take_pages();
    if (stopped) break;
    Bytes key = w.key();
    RowPointer row = w.row();
    auto it = std::lower_bound(live.where.begin(), live.where.end(), row.ToLE());
    bool is_live = it != live.where.end() && *it == row.ToLE();
    size_t k = static_cast<size_t>(it - live.where.begin());
    if (entries > 0) {
      int c = CompareEntries(Bytes(prev_key), prev_row, key, row);
      if (c >= 0) {
        if (disorder++ == 0) {
          first_disorder = "the entry for " + RowAt(row) + " sorts " +
                           (c == 0 ? "equal to" : "before") + " the one before it";
          disorder_page = w.page();
        }
      } else if (ri.unique() && Bytes(prev_key) == key && prev_strict &&
                 (is_live && live.key_state[r][k] == kEntryDue)) {
        if (dup_keys++ == 0) {
          first_dup = RowAt(prev_row) + " and " + RowAt(row);
          dup_page = w.page();
        }
      }
    }
    prev_key.assign(key.data(), key.data() + key.size());
    prev_row = row;
    prev_strict = is_live && live.key_state[r][k] == kEntryDue;
    ++entries;
    if (!is_live) {
      if (dangling++ == 0) {
        first_dangling = RowAt(row);
        dangling_page = w.page();
      }
      continue;
    }
    if ((live.key_state[r][k] & kKeyKnown) && KeyHash(key) != live.key_hash[r][k] &&
        wrong_key++ == 0) {
      first_wrong = RowAt(row);
      wrong_page = w.page();
    }
    if (hits[k] < 2) ++hits[k];
    if (hits[k] == 2 && twice++ == 0) {
      first_twice = RowAt(row);
      twice_page = w.page();
    }
  }
  take_pages();
  rep_->index_entries += entries;
  if (!w.status().ok()) {
    uint32_t at = w.pages().empty() ? ri.root : w.pages().back();
    problem(at, w.status().message());
  }
  if (disorder)
    problem(disorder_page,
            Plural(disorder, "entry", "entries") + " out of order (first: " + first_disorder + ")");
  if (dup_keys)
    problem(dup_page, "a unique index with " + Plural(dup_keys, "repeated key", "repeated keys") +
                          " (first: " + first_dup + ")");
  if (dangling)
    problem(dangling_page, Plural(dangling, "entry points", "entries point") +
                               " at no live row of the table (first: " + first_dangling + ")");
  if (wrong_key)
    problem(wrong_page, Plural(wrong_key, "entry has a key", "entries have keys") +
                            " that its row's values do not give (first: " + first_wrong + ")");
  if (twice)
    problem(twice_page, Plural(twice, "row has", "rows have") +
                            " more than one entry (first: " + first_twice + ")");
  if (!unmapped.empty())
    problem(unmapped.front(),
            "its tree holds " + PageRuns(unmapped) + ", missing from its page map");
  if (!foreign.empty())
    problem(foreign.front(), "its tree holds " + PageRuns(foreign) + ", owned by another table");

  bool complete = w.status().ok() && !stopped;
  if (!complete) return;  // what follows needs the whole tree
  // A node entry repeats the last entry of its child: lookups descend by it.
  uint64_t bad_nodes = 0;
  uint32_t bad_node_page = 0;
  for (uint32_t pg : w.pages()) {
    PageBuf buf, child_buf;
    IndexPage node, child;
    if (!pager_.Read(pg, &buf).ok() || (*buf)[0] != kPageIndexNode ||
        !IndexPage::DecodeFrom(f_, Bytes(*buf), pg, &node).ok())
      continue;
    for (size_t i = 0; i < node.size(); ++i) {
      uint32_t c = node.Child(i);
      if (!pager_.Read(c, &child_buf).ok() || (*child_buf)[0] != kPageIndexLeaf ||
          !IndexPage::DecodeFrom(f_, Bytes(*child_buf), c, &child).ok())
        continue;  // deeper levels: their last entry is their tail's
      bool same = child.size() > 0 && child.Key(child.size() - 1) == node.Key(i) &&
                  child.Row(child.size() - 1) == node.Row(i);
      if (!same && bad_nodes++ == 0) bad_node_page = pg;
    }
  }
  if (bad_nodes)
    problem(bad_node_page, Plural(bad_nodes, "node entry differs", "node entries differ") +
                               " from the last entry of the leaf it leads to");
  const auto& leaves = w.leaves();
  uint64_t bad_links = 0;
  uint32_t bad_link_page = 0;
  for (size_t i = 0; i < leaves.size(); ++i) {
    uint32_t want_prev = i ? leaves[i - 1].page : 0;
    uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1].page : 0;
    if (leaves[i].prev != want_prev || leaves[i].next != want_next) {
      if (bad_links++ == 0) bad_link_page = leaves[i].page;
    }
  }
  if (bad_links)
    problem(bad_link_page, Plural(bad_links, "leaf page has", "leaf pages have") +
                               " previous/next links that disagree with the tree's order");
  if (have_map) {
    std::vector<uint32_t> walked(w.pages().begin(), w.pages().end());
    std::sort(walked.begin(), walked.end());
    std::vector<uint32_t> extra;
    for (uint32_t p : m.pages)
      if (!std::binary_search(walked.begin(), walked.end(), p)) extra.push_back(p);
    // Pages left in the map after the tree shrank hold nothing anyone reads.
    if (!extra.empty())
      Note(CheckKind::kIndex, name, label, extra.front(),
           "its page map lists " + PageRuns(extra) + ", which its tree does not reach");
  }
  uint64_t missing = 0, null_entries = 0;
  uint32_t first_missing = 0, first_null = 0;
  for (size_t k = 0; k < live.where.size(); ++k) {
    uint8_t ks = live.key_state[r][k];
    if (ks & kUnknownRow) continue;
    if ((ks & kEntryDue) && hits[k] == 0 && missing++ == 0) first_missing = live.where[k];
    if (!(ks & kEntryDue) && hits[k] > 0 && null_entries++ == 0) first_null = live.where[k];
  }
  if (missing)
    problem(RowPointer::FromLE(first_missing).page,
            Plural(missing, "live row has", "live rows have") +
                " no entry (first: " + RowAt(RowPointer::FromLE(first_missing)) + ")");
  if (null_entries)
    problem(RowPointer::FromLE(first_null).page,
            "an index that ignores nulls has entries for " + Plural(null_entries, "row", "rows") +
                " whose key columns are all null (first: " + RowAt(RowPointer::FromLE(first_null)) +
                ")");
}

void Checker::CheckAccounting() {
  const uint32_t n = pager_.page_count();
  if (n < 2) return;
  UsageMap global;
  Status s = db_.ReadUsageMap({1, 0}, &global);
  if (!s.ok()) {
    Problem(CheckKind::kUsageMap, "", "", 1, "the free-page map does not read: " + s.message());
    return;
  }
  if (!global.bitmap_pages.empty()) {
    uint32_t bitmaps = NewOwner("a bitmap page of the free-page map", "");
    for (uint32_t b : global.bitmap_pages) Claim(b, bitmaps);
  }
  // Page 1 keeps a second map in row 1; its pages are the map's too.
  UsageMap second;
  if (db_.ReadUsageMap({1, 1}, &second).ok() && !second.bitmap_pages.empty()) {
    uint32_t bitmaps = NewOwner("a bitmap page of the second map on page 1", "");
    for (uint32_t b : second.bitmap_pages) Claim(b, bitmaps);
  }

  // The map speaks only for the pages it has bits for. Jackcess, for one,
  // moves an inline map's start past pages in use; bits past the end of the
  // file may read either way.
  std::map<std::string, std::vector<uint32_t>> unowned;  // by what the page holds
  std::map<uint32_t, std::vector<uint32_t>> freed;       // by owner
  for (uint32_t p = 2; p < n; ++p) {
    if (!global.Covers(p)) continue;
    bool free = global.Contains(p);
    uint32_t o = owner_of_[p];
    if (o != 0 && free) freed[o].push_back(p);
    if (o == 0 && !free) {
      uint32_t rows = LiveRowsOfCheckedTable(p);
      if (rows > 0) {
        const std::string& t = table_ids_[GetLE32(&(*PageOf(p))[4])];
        Problem(CheckKind::kPage, t, "", p,
                "holds " + Plural(rows, "live row", "live rows") +
                    " of the table, but its map of data pages does not list the page");
        continue;
      }
      unowned[DescribePage(p)].push_back(p);
    }
  }
  for (const auto& [o, pages] : freed) {
    const Owner& ow = owners_[o - 1];
    Problem(CheckKind::kPage, ow.table, ow.index, pages.front(),
            PageRuns(pages) + " of " + ow.label + (pages.size() == 1 ? " is" : " are") +
                " marked free in the free-page map");
  }
  // Pages marked used that nothing refers to: space Access has not given
  // back (debris of dropped tables and long values). Nothing reads them and
  // nothing allocates them, so they lose space, not data; compaction drops
  // them.
  for (const auto& [what, pages] : unowned)
    Note(CheckKind::kPage, "", "", pages.front(),
         Plural(pages.size(), "page", "pages") + " marked in use " +
             (pages.size() == 1 ? "belongs" : "belong") + " to no object: " + PageRuns(pages) +
             (pages.size() == 1 ? ", " : ", each ") + what);
}

}  // namespace

Status CheckDatabase(Database& db, const CheckOptions& options, CheckReport* report) {
  *report = CheckReport();
  Checker(db, options, report).Run();
  return Status::OK();
}

Status CheckFile(Env* env, const std::string& path, const CheckOptions& options,
                 CheckReport* report) {
  *report = CheckReport();
  std::unique_ptr<Database> db;
  Status s = Database::Open(env, path, OpenOptions(), &db);
  if (s.code() == kCorrupt) {  // the header is sound: the catalog is not
    report->problem_count = 1;
    report->problems.push_back({CheckKind::kCatalog, "MSysObjects", "", kNoPage, s.message()});
    return Status::OK();
  }
  JET_RETURN_IF_ERROR(s);
  return CheckDatabase(*db, options, report);
}

std::string FormatCheckItem(const CheckItem& item) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (!item.table.empty()) add("table " + item.table);
  if (!item.index.empty()) add("index " + item.index);
  if (item.page != kNoPage) add("page " + Num(item.page));
  return s.empty() ? item.text : s + ": " + item.text;
}

std::string CheckSummary(const CheckReport& r) {
  std::string s = r.clean() ? "ok: " : "";
  s += Plural(r.problem_count, "problem", "problems") + ", " +
       Plural(r.note_count, "note", "notes") + " (" + Plural(r.pages, "page", "pages") + ", " +
       Plural(r.tables, "table", "tables") + ", " + Plural(r.rows, "row", "rows") + ", " +
       Plural(r.long_values, "long value", "long values") + ", " +
       Plural(r.indexes, "index", "indexes") + " with " +
       Plural(r.index_entries, "entry", "entries") + ")";
  return s;
}

}  // namespace jet
