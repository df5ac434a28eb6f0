// Compaction: reads every table of the source and writes it anew.
//
// Layout of the output: page 0 (the source's header page, byte for byte),
// page 1 (the global free-page map), the definitions of all tables in the
// order of their old ids (so MSysObjects keeps page 2 and ids keep their
// order), the pages holding the usage-map rows, then table after table its
// data pages, its long-value pages and its index trees, and last any
// bitmap pages of large usage maps.
//
// Rows are copied byte for byte (deleted columns keep their place) with
// only the pointers inside them rewritten: long values move, and the
// system tables that store table ids (MSysObjects, MSysACEs, the
// navigation pane tables) get the new ids. Rows of a table with a primary
// key are written in primary-key order, as Access does. Index trees are
// rebuilt dense from their source entries, whose keys do not change (keys
// hold no page numbers); indexes over renumbered ids, and damaged ones,
// are rebuilt from the rows' values instead.
#include "jet/compact/compact.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "jet/db/database.h"
#include "jet/write/index_builder.h"
#include "jet/keys/index_key.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/write/lv_writer.h"
#include "jet/write/map_writer.h"
#include "jet/write/new_file.h"
#include "jet/write/page_writer.h"
#include "jet/format/row.h"
#include "jet/write/tdef_writer.h"
#include "jet/util/text.h"
#include "jet/format/usage_map.h"

namespace jet {

namespace {

// Columns of system tables that hold object ids, tables' among them.
struct IdColumn {
  const char* table;
  const char* column;
};
const IdColumn kIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysNavPaneObjectIDs", "Id"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
    // MSysNavPaneGroupCategories.SelectedObjectID is not one: the files
    // hold small numbers there (6, 7, 11) that name no object.
};

struct TablePlan {
  std::string name;
  TableDef def;
  uint32_t new_page = 0;
  size_t owned_slot = 0, free_slot = 0;
  std::vector<size_t> index_slots;                  // per real index
  std::vector<std::pair<size_t, size_t>> lv_slots;  // per long-value map
  std::vector<size_t> id_columns;                   // columns holding object ids
  bool synthetic = false;                           // made here, with no source rows
  std::vector<std::vector<uint8_t>> extra_rows;     // rows added after the source's
  bool order_ready = false;
  std::vector<uint32_t> order;  // source rows in output order
  // The definition the output gets when deleted columns left room to
  // reclaim (reshaped), else the source's; same length, same offsets.
  bool reshaped = false;
  TableDef out_def;
  const TableDef& output_def() const { return reshaped ? out_def : def; }
  // Results, for the definition.
  uint32_t rows = 0;
  int64_t autonumber_max = 0;
  std::vector<uint32_t> index_roots;
  std::vector<std::pair<uint64_t, uint64_t>> index_stats;  // entries, distinct keys
};

// Row pointers of a table's source rows to their new places.
class RowMap {
 public:
  explicit RowMap(uint32_t page_count) : base_(page_count, kNone) {}
  void Set(RowPointer from, RowPointer to) {
    uint32_t& b = base_[from.page];
    if (b == kNone) {
      b = static_cast<uint32_t>(slots_.size());
      slots_.resize(slots_.size() + 256, kNone);
    }
    slots_[b + from.row] = to.ToLE();
  }
  bool Get(RowPointer from, RowPointer* to) const {
    if (from.page >= base_.size() || base_[from.page] == kNone) return false;
    uint32_t v = slots_[base_[from.page] + from.row];
    if (v == kNone) return false;
    *to = RowPointer::FromLE(v);
    return true;
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  std::vector<uint32_t> base_;
  std::vector<uint32_t> slots_;
};

// A definition without the room that deleted columns leave: the live
// columns renumbered in order, fixed columns packed from offset 0, the
// variable indexes consecutive, and every reference to a column number
// (indexes, long-value maps) renumbered to match. False when nothing is
// to be reclaimed.
bool Reshape(const Format& f, const TableDef& d, TableDef* out) {
  const size_t n = d.columns.size();
  std::vector<size_t> by_number(n), fixed, var;
  for (size_t i = 0; i < n; ++i) by_number[i] = i;
  std::sort(by_number.begin(), by_number.end(),
            [&](size_t a, size_t b) { return d.columns[a].number < d.columns[b].number; });
  std::vector<uint16_t> number(n);
  for (size_t r = 0; r < n; ++r) number[by_number[r]] = static_cast<uint16_t>(r);
  for (size_t i = 0; i < n; ++i) {
    const Column& c = d.columns[i];
    if (c.fixed() && c.type != kColBoolean) fixed.push_back(i);
    if (!c.fixed()) var.push_back(i);
  }
  std::sort(fixed.begin(), fixed.end(), [&](size_t a, size_t b) {
    return d.columns[a].fixed_offset < d.columns[b].fixed_offset;
  });
  std::sort(var.begin(), var.end(),
            [&](size_t a, size_t b) { return d.columns[a].var_index < d.columns[b].var_index; });
  std::vector<uint16_t> fixed_offset(n, 0), var_index(n, 0);
  uint32_t at = 0;
  bool holes = d.max_columns != n || d.var_columns != var.size();
  for (size_t i : fixed) {
    if (d.columns[i].fixed_offset != at) holes = true;
    fixed_offset[i] = static_cast<uint16_t>(at);
    at += FixedSize(d.columns[i]);
  }
  for (size_t k = 0; k < var.size(); ++k) var_index[var[k]] = static_cast<uint16_t>(k);
  for (size_t i = 0; i < n; ++i) {
    if (d.columns[i].fixed() && d.columns[i].type == kColBoolean)
      fixed_offset[i] = d.columns[i].fixed_offset;
    if (d.columns[i].fixed()) {  // the variable columns numbered before it
      uint16_t before = 0;
      for (size_t k : var)
        if (number[k] < number[i]) ++before;
      var_index[i] = before;
    }
  }
  if (!holes) return false;
  std::vector<uint8_t> b = d.bytes;
  PutLE16(&b[f.tdef_max_cols_off], static_cast<uint16_t>(n));
  PutLE16(&b[f.tdef_var_cols_off], static_cast<uint16_t>(var.size()));
  std::map<uint16_t, uint16_t> renumber;
  for (size_t i = 0; i < n; ++i) {
    size_t off = d.columns_offset + i * f.column_desc_size;
    renumber[d.columns[i].number] = number[i];
    PutLE16(&b[off + f.col_number_off], number[i]);
    PutLE16(&b[off + f.col_var_index_off], var_index[i]);
    PutLE16(&b[off + f.col_fixed_off_off], fixed_offset[i]);
  }
  for (const RealIndex& ri : d.real_indexes)
    for (int k = 0; k < 10; ++k) {
      uint8_t* slot = &b[ri.desc_offset + f.ridx_cols_off + 3 * k];
      uint16_t old = GetLE16(slot);
      if (old != 0xFFFF && renumber.count(old)) PutLE16(slot, renumber[old]);
    }
  for (const LongValueMap& m : d.lv_maps)
    if (renumber.count(m.column)) PutLE16(&b[m.offset], renumber[m.column]);
  return TableDef::DecodeFrom(f, std::move(b), d.page, out).ok();
}

// An order-independent digest of an index's entries (key and new row
// pointer): the XOR of a 64-bit hash of each.
struct IndexPrint {
  bool usable = true;  // false: some key cannot be computed exactly
  uint64_t sum = 0;
};

uint64_t EntryPrint(Bytes key, RowPointer to) {
  uint64_t h = 0xcbf29ce484222325ull ^ to.ToLE();
  for (size_t i = 0; i < key.size(); ++i) h = (h ^ key.at(i)) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// Computes, on a thread of its own while the rows are being written, the
// print of what each index of a table must hold: the keys of the rows'
// values with their new row pointers. Comparing it with the source tree's
// entries catches a key that no longer matches its row.
class KeyPrinter {
 public:
  KeyPrinter(const Format& f, const TableDef& t, std::vector<IndexPrint>* prints)
      : f_(f), t_(t), prints_(prints) {
    bool any = false;
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      for (const IndexColumn& ic : t.real_indexes[x].columns) {
        const Column* c = t.ColumnByNumber(ic.number);
        if (!c || c->type == kColMemo) (*prints)[x].usable = false;  // needs the pager
      }
      any = any || (*prints)[x].usable;
    }
    if (any) worker_ = std::thread([this] { Work(); });
  }
  ~KeyPrinter() { Finish(); }

  void Add(const LiveRow& r, RowPointer to) {
    if (!worker_.joinable()) return;
    batch_.push_back({r.page, static_cast<uint32_t>(r.bytes.data() - r.page->data()),
                      static_cast<uint32_t>(r.bytes.size()), to});
    if (batch_.size() >= kBatch) Push();
  }
  // Waits for the prints; afterwards *prints is final.
  void Finish() {
    if (!worker_.joinable()) return;
    Push();
    {
      std::lock_guard<std::mutex> g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

 private:
  struct Item {
    PageBuf page;
    uint32_t offset, size;
    RowPointer to;
  };
  static constexpr size_t kBatch = 512, kQueued = 8;

  void Push() {
    if (batch_.empty()) return;
    std::unique_lock<std::mutex> g(mu_);
    room_.wait(g, [&] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(batch_));
    batch_.clear();
    cv_.notify_all();
  }
  void Work() {
    DecodedRow d;
    std::vector<uint8_t> key;
    for (;;) {
      std::vector<Item> items;
      {
        std::unique_lock<std::mutex> g(mu_);
        cv_.wait(g, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        items = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_all();
      for (const Item& it : items) {
        Bytes row(it.page->data() + it.offset, it.size);
        if (!DecodeRow(f_, t_, row, &d).ok()) continue;
        for (size_t x = 0; x < t_.real_indexes.size(); ++x) {
          IndexPrint& p = (*prints_)[x];
          const RealIndex& ri = t_.real_indexes[x];
          if (!p.usable || !IndexEntryHasKey(t_, ri, d)) continue;
          bool exact = true;
          if (EncodeIndexKey(f_, t_, ri, row, d, nullptr, &key, &exact).ok() && exact)
            p.sum ^= EntryPrint(Bytes(key), it.to);
          else
            p.usable = false;
        }
      }
    }
  }

  const Format& f_;
  const TableDef& t_;
  std::vector<IndexPrint>* prints_;
  std::vector<Item> batch_;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_, room_;
  std::deque<std::vector<Item>> queue_;
  bool done_ = false;
};

class Compactor {
 public:
  static constexpr size_t kWriteBufferPages = 256;

  Compactor(Database* src, WritableFile* file, const CompactOptions& options, CompactStats* stats)
      : src_(src),
        f_(src->format()),
        out_(file, src->format(), src->header().db_key, kWriteBufferPages),
        options_(options),
        stats_(stats) {}

  Status Run() {
    JET_RETURN_IF_ERROR(Plan());
    // The catalog is written last, so that the entry of a table recording
    // what could not be saved can join it; its damage is found first.
    TablePlan& catalog = tables_[0];
    JET_RETURN_IF_ERROR(PrepareOrder(catalog));
    size_t errors_at = SIZE_MAX;
    for (size_t i = 1; i < tables_.size(); ++i) {
      if (tables_[i].name == kErrorTable) {
        errors_at = i;
        continue;
      }
      JET_RETURN_IF_ERROR(WriteTable(tables_[i]));
    }
    if (errors_at != SIZE_MAX) {  // an earlier repair's table: the new notes join it
      AddErrorRows(tables_[errors_at]);
      JET_RETURN_IF_ERROR(WriteTable(tables_[errors_at]));
    } else if (!stats_->salvage.empty()) {
      JET_RETURN_IF_ERROR(PlanErrorTable());
      AddErrorRows(tables_.back());
      JET_RETURN_IF_ERROR(WriteTable(tables_.back()));
      JET_RETURN_IF_ERROR(AddCatalogEntry(tables_[0], tables_.back()));
    }
    if (!HasCatalogEntry(kCatalogPage)) {
      Note(kCorrupt, "MSysObjects", "the catalog's own entry was lost and has been written again");
      JET_RETURN_IF_ERROR(AddCatalogEntry(tables_[0], tables_[0], 0x80000000u));
    }
    JET_RETURN_IF_ERROR(WriteTable(tables_[0]));
    JET_RETURN_IF_ERROR(WriteMapPages(f_, &out_, maps_));
    JET_RETURN_IF_ERROR(WriteDefinitions());
    JET_RETURN_IF_ERROR(WriteGlobalMap(f_, &out_, {}));
    JET_RETURN_IF_ERROR(out_.Write(0, src_->raw_page0()));
    JET_RETURN_IF_ERROR(out_.Flush());
    stats_->pages_after = out_.page_count();
    stats_->rows = rows_total_;
    stats_->bytes_after = uint64_t{out_.page_count()} * f_.page_size;
    return Status::OK();
  }

 private:
  void Note(int code, const std::string& table, const std::string& what, int64_t record = -1) {
    stats_->salvage.push_back({code, what, table, record});
  }
  void Progress(uint64_t pages) {
    done_ += pages;
    if (options_.progress) options_.progress(std::min(done_, total_), total_);
  }

  Status Plan() {
    total_ = src_->pager().page_count();
    // Without a single catalog entry no table can be named: nothing to save.
    if (src_->catalog().empty())
      return Status::Corrupt(
          "no entry of the catalog can be read: the database cannot be recovered");
    // Tables in order of their ids; the catalog itself is always one.
    std::map<uint32_t, std::string> ids;
    for (const CatalogEntry& e : src_->catalog())
      if (e.is_table() && e.id > 0 && (static_cast<uint32_t>(e.id) >> 24) == 0)
        ids.emplace(static_cast<uint32_t>(e.id), e.name);
    ids.emplace(kCatalogPage, "MSysObjects");
    // Table entries that name no table that can be written (a page number
    // no definition can have), or a table an earlier entry names, go.
    std::set<uint32_t> named;
    for (const CatalogEntry& e : src_->catalog()) {
      if (!e.is_table()) continue;
      uint32_t id = static_cast<uint32_t>(e.id);
      if (e.id <= 0 || (id >> 24) != 0 || !named.insert(id).second) {
        dropped_entries_.insert(e.row.ToLE());
        Note(kCorrupt, "MSysObjects",
             "the catalog entry of table " + e.name + " names no table of its own and was dropped");
      }
    }
    for (const auto& [id, name] : ids) {
      TablePlan t;
      t.name = name;
      if (id == kCatalogPage) {
        t.def = src_->catalog_def();
      } else {
        Status s = src_->ReadTableDef(id, &t.def);
        if (!s.ok()) {
          Note(kCorrupt, name,
               "the table's definition cannot be read; the table is lost: " + s.message());
          lost_ids_.insert(id);
          for (const CatalogEntry& e : src_->catalog())
            if (e.is_table() && static_cast<uint32_t>(e.id) == id)
              dropped_entries_.insert(e.row.ToLE());
          continue;
        }
      }
      MendLongValueMaps(&t);
      tables_.push_back(std::move(t));
    }
    // Page numbers: header, global map, definitions, usage-map pages.
    out_.Allocate(2);
    for (TablePlan& t : tables_) {
      t.new_page = out_.Allocate(TableDef::PagesFor(f_, t.def.bytes.size()));
      new_ids_[t.def.page] = t.new_page;
    }
    const uint32_t row_size = 5 + f_.inline_map_bytes;
    const uint32_t per_page = (f_.page_size - f_.data_rows_off) / (row_size + 2);
    auto slot = [&]() {
      size_t i = maps_.size();
      MapSlot m;
      m.where = {0, static_cast<uint8_t>(i % per_page)};
      maps_.push_back(m);
      return i;
    };
    for (TablePlan& t : tables_) {
      t.reshaped = Reshape(f_, t.def, &t.out_def);
      t.owned_slot = slot();
      t.free_slot = slot();
      for (size_t r = 0; r < t.def.real_indexes.size(); ++r) t.index_slots.push_back(slot());
      for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
        size_t a = slot();
        size_t b = slot();
        t.lv_slots.push_back({a, b});
      }
      for (const IdColumn& ic : kIdColumns) {
        // The catalog is known by its page, whatever its entry calls it.
        const std::string& name = t.def.page == kCatalogPage ? kCatalogName : t.name;
        if (name != ic.table) continue;
        for (size_t c = 0; c < t.def.columns.size(); ++c)
          if (t.def.columns[c].name == ic.column && t.def.columns[c].type == kColLong)
            t.id_columns.push_back(c);
      }
    }
    uint32_t map_pages = static_cast<uint32_t>((maps_.size() + per_page - 1) / per_page);
    uint32_t first_map_page = out_.Allocate(map_pages);
    for (size_t i = 0; i < maps_.size(); ++i)
      maps_[i].where.page = first_map_page + static_cast<uint32_t>(i / per_page);
    return Status::OK();
  }

  // The row in buf (source layout, pointers already rewritten) in the
  // table's reshaped layout.
  bool Reencode(const TablePlan& t, DecodedRow* d, std::vector<uint8_t>* buf) {
    if (!DecodeRow(f_, t.def, Bytes(*buf), d).ok()) return false;
    std::vector<FieldValue> values(t.def.columns.size());
    for (size_t c = 0; c < values.size(); ++c) {
      const Field& fl = d->fields[c];
      values[c].present = fl.present;
      if (fl.present && t.def.columns[c].type != kColBoolean)
        values[c].bytes.assign(buf->begin() + fl.offset, buf->begin() + fl.offset + fl.size);
    }
    std::vector<uint8_t> row;
    if (!EncodeRow(f_, t.out_def, values, &row).ok()) return false;
    *buf = std::move(row);
    return true;
  }

  static constexpr const char* kErrorTable = "MSysCompactError";
  inline static const std::string kCatalogName = "MSysObjects";
  static constexpr uint8_t kLvDropped = 0xFF;  // lv_kind: the value is dropped

  std::vector<uint8_t> TextBytes(const std::string& utf8) const {
    return f_.jet4() ? Utf8ToUcs2(utf8) : Utf8ToCp1252(utf8);
  }

  // A new table recording what could not be saved, as Access records it:
  // ErrorCode, ErrorDescription, ErrorRecid, ErrorTable. Its definition and
  // its page of usage maps go at the end of the file.
  Status PlanErrorTable() {
    NewTableDef nd;
    nd.columns = {
        {"ErrorCode", kColLong, 0x02, 0, 4},
        {"ErrorDescription", kColMemo, 0x02, 0x01, 0},
        {"ErrorRecid", kColBinary, 0x02, 0, 255},
        {"ErrorTable", kColText, 0x02, 0x01, static_cast<uint16_t>(f_.jet4() ? 510 : 255)}};
    nd.lv_maps.resize(1);
    std::vector<uint8_t> bytes;
    JET_RETURN_IF_ERROR(EncodeTableDef(f_, nd, &bytes));
    TablePlan t;
    t.name = kErrorTable;
    t.synthetic = true;
    t.order_ready = true;
    t.new_page = out_.Allocate(TableDef::PagesFor(f_, bytes.size()));
    JET_RETURN_IF_ERROR(TableDef::DecodeFrom(f_, std::move(bytes), t.new_page, &t.def));
    uint32_t map_page = out_.Allocate();
    auto slot = [&](uint8_t row) {
      maps_.push_back({{map_page, row}, {}});
      return maps_.size() - 1;
    };
    t.owned_slot = slot(0);
    t.free_slot = slot(1);
    t.lv_slots.push_back({slot(2), slot(3)});
    tables_.push_back(std::move(t));
    return Status::OK();
  }

  // The notes so far, as rows of the table t (in its own layout).
  void AddErrorRows(TablePlan& t) {
    const TableDef& def = t.output_def();
    const Column* cols[4] = {def.FindColumn("ErrorCode"), def.FindColumn("ErrorDescription"),
                             def.FindColumn("ErrorRecid"), def.FindColumn("ErrorTable")};
    for (const SalvageNote& n : stats_->salvage) {
      std::vector<FieldValue> values(def.columns.size());
      auto set = [&](const Column* c, std::vector<uint8_t> bytes) {
        if (!c) return;
        FieldValue& v = values[c - def.columns.data()];
        v.present = true;
        v.bytes = std::move(bytes);
      };
      std::vector<uint8_t> code(4);
      PutLE32(code.data(), static_cast<uint32_t>(n.code));
      if (cols[0] && cols[0]->type == kColLong) set(cols[0], code);
      if (cols[1] && cols[1]->type == kColMemo) {
        std::vector<uint8_t> text = TextBytes(n.description.substr(0, 1000));
        std::vector<uint8_t> field(kLvHeaderSize, 0);
        PutLE32(field.data(), static_cast<uint32_t>(text.size()) | (uint32_t{kLvInline} << 24));
        field.insert(field.end(), text.begin(), text.end());
        set(cols[1], field);
      }
      if (cols[2] && cols[2]->type == kColBinary && n.record >= 0) {
        std::vector<uint8_t> rec(4);
        PutLE32(rec.data(), static_cast<uint32_t>(n.record));
        set(cols[2], rec);
      }
      if (cols[3] && cols[3]->type == kColText) set(cols[3], TextBytes(n.table.substr(0, 255)));
      std::vector<uint8_t> row;
      if (EncodeRow(f_, def, values, &row).ok()) t.extra_rows.push_back(std::move(row));
    }
  }

  // Whether a catalog entry that will be written names the table id.
  bool HasCatalogEntry(uint32_t id) const {
    for (const CatalogEntry& e : src_->catalog())
      if (e.is_table() && static_cast<uint32_t>(e.id) == id) return true;
    return false;
  }

  // The catalog entry of the table t, beside the source's entries.
  Status AddCatalogEntry(TablePlan& catalog, const TablePlan& t, uint32_t flags = 0) {
    const TableDef& def = catalog.output_def();
    std::vector<FieldValue> values(def.columns.size());
    auto set = [&](const char* name, std::vector<uint8_t> bytes) {
      const Column* c = def.FindColumn(name);
      if (!c) return;
      FieldValue& v = values[c - def.columns.data()];
      v.present = true;
      v.bytes = std::move(bytes);
    };
    auto u32 = [](uint32_t x) {
      std::vector<uint8_t> b(4);
      PutLE32(b.data(), x);
      return b;
    };
    double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    std::vector<uint8_t> date(8);
    std::memcpy(date.data(), &now, 8);
    set("Id", u32(t.new_page));
    set("ParentId", u32(0x0F000001));  // the Tables container
    set("Name", TextBytes(t.name));
    set("Type", {kObjectTable, 0});
    set("DateCreate", date);
    set("DateUpdate", date);
    set("Flags", u32(flags));
    // The owner of the user's tables owns it too.
    for (const CatalogEntry& e : src_->catalog()) {
      if (!e.is_table() || e.name.rfind("MSys", 0) == 0) continue;
      LiveRow r;
      DecodedRow d;
      const Column* owner = def.FindColumn("Owner");
      if (!owner || !src_->FetchRow(e.row, &r).ok() || !DecodeRow(f_, def, r.bytes, &d).ok()) break;
      const Field& fl = d.fields[owner - def.columns.data()];
      if (fl.present) {
        Bytes b = r.bytes.Sub(fl.offset, fl.size);
        set("Owner", b.ToVector());
      }
      break;
    }
    std::vector<uint8_t> row;
    JET_RETURN_IF_ERROR(EncodeRow(f_, def, values, &row));
    catalog.extra_rows.push_back(std::move(row));
    return Status::OK();
  }

  // Rows that describe a table whose definition was lost (its catalog
  // entry, its permissions, its navigation-pane entries) go with it.
  // A definition's long-value maps must be one per Memo or OLE column;
  // when they are not, the list is written anew (the maps' places are
  // filled in with the rest of the definition).
  void MendLongValueMaps(TablePlan* t) {
    TableDef& d = t->def;
    std::vector<uint16_t> want;
    for (const Column& c : d.columns)
      if (c.long_value()) want.push_back(c.number);
    std::sort(want.begin(), want.end());
    std::vector<uint16_t> have;
    for (const LongValueMap& m : d.lv_maps) have.push_back(m.column);
    std::vector<uint16_t> sorted = have;
    std::sort(sorted.begin(), sorted.end());
    if (sorted == want) return;
    Note(
        kCorrupt, t->name,
        "the table's long-value maps did not match its Memo and OLE columns and were written anew");
    std::vector<uint8_t> b(d.bytes.begin(), d.bytes.begin() + d.lv_maps_offset);
    for (uint16_t col : want) {
      uint8_t e[10] = {};
      PutLE16(e, col);
      b.insert(b.end(), e, e + 10);
    }
    b.push_back(0xFF);
    b.push_back(0xFF);
    PutLE32(&b[8], static_cast<uint32_t>(b.size()));
    TableDef mended;
    if (TableDef::DecodeFrom(f_, std::move(b), d.page, &mended).ok()) {
      mended.pages = d.pages;
      d = std::move(mended);
    }
  }

  // Whether every index can take the row: a value of a fixed-size type
  // whose bytes are not of that size (possible where a definition stores
  // such a column among the variable ones) forms no key, and a row that
  // could not be indexed would leave an index rebuilt from the rows
  // incomplete.
  bool Indexable(const TablePlan& t, const DecodedRow& d) const {
    for (const RealIndex& ri : t.def.real_indexes)
      for (const IndexColumn& ic : ri.columns) {
        const Column* c = t.def.ColumnByNumber(ic.number);
        if (!c || c->type == kColBoolean) continue;
        const Field& fl = d.fields[c - t.def.columns.data()];
        uint16_t size = TypeSize(c->type);
        if (fl.present && size && fl.size != size) return false;
      }
    return true;
  }

  // Whether the keys of the indexes that are always rebuilt from the rows
  // (those over renumbered ids) can be formed from this row: a row that
  // could not be indexed would leave its table's indexes incomplete.
  bool KeysEncode(const TablePlan& t, Bytes row, const DecodedRow& d) {
    if (t.id_columns.empty()) return true;
    std::vector<uint8_t> key;
    for (const RealIndex& ri : t.def.real_indexes) {
      if (!HoldsIds(t, ri) || !IndexEntryHasKey(t.def, ri, d)) continue;
      if (!EncodeIndexKey(f_, t.def, ri, row, d, &src_->pager(), &key).ok()) return false;
    }
    return true;
  }

  // Rows left out of the output: those above, and catalog entries that
  // name no table of their own.
  bool Dropped(const TablePlan& t, uint32_t from, Bytes row, const DecodedRow& d) const {
    if (t.def.page == kCatalogPage && !t.synthetic && dropped_entries_.count(from)) return true;
    return RefersToLostTable(t, row, d);
  }

  bool RefersToLostTable(const TablePlan& t, Bytes row, const DecodedRow& d) const {
    if (lost_ids_.empty()) return false;
    for (size_t c : t.id_columns) {
      const Field& fl = d.fields[c];
      if (fl.present && fl.size == 4 && lost_ids_.count(GetLE32(row.data() + fl.offset)))
        return true;
    }
    return false;
  }

  // A table's new id. Ids of other objects pass unchanged; a dangling
  // table id (of a table deleted since) becomes an id no table of any file
  // can have, so that it never names a table of the new file, this one's
  // MSysCompactError included, whose page is only known at the end.
  uint32_t MapId(uint32_t id) const {
    auto it = new_ids_.find(id);
    if (it != new_ids_.end()) return it->second;
    if (id != 0 && (id >> 24) == 0) return kDanglingId;
    return id;
  }
  static constexpr uint32_t kDanglingId = 0x00FFFFFF;

  // The order rows are written in: primary-key order when the table has
  // a primary key whose tree reads cleanly, then every live row the key
  // did not reach, in page order.
  Status RowOrder(const TablePlan& t, const std::vector<uint32_t>& pages,
                  std::vector<uint32_t>* order) {
    Pager& pager = src_->pager();
    std::vector<uint8_t> taken;  // bit per (page index, row)
    std::vector<uint32_t> index_of(pager.page_count(), UINT32_MAX);
    for (size_t i = 0; i < pages.size(); ++i) index_of[pages[i]] = static_cast<uint32_t>(i);
    taken.assign(pages.size() * 32, 0);
    auto take = [&](RowPointer rp) {
      if (rp.page >= index_of.size() || index_of[rp.page] == UINT32_MAX) return false;
      size_t bit = size_t{index_of[rp.page]} * 256 + rp.row;
      if (taken[bit / 8] & (1u << (bit % 8))) return false;
      taken[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      return true;
    };
    int pk = t.def.PrimaryKeyRealIndex();
    if (pk >= 0) {
      IndexWalker w(pager, t.def.real_indexes[pk].root);
      while (w.Next()) {
        LiveRow r;
        if (!src_->FetchRow(w.row(), &r).ok()) continue;  // a dangling entry
        if (take(w.row())) order->push_back(w.row().ToLE());
      }
    }
    for (uint32_t p : pages) {
      PageBuf buf;
      DataPage dp;
      Status s = pager.Read(p, &buf);
      if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(*buf), p, &dp);
      if (s.ok() && dp.owner() != t.def.page)
        s = Status::Corrupt("data page " + std::to_string(p) + " belongs to another table");
      if (!s.ok()) {
        Note(kCorrupt, t.name, "a data page is unreadable and its rows are lost: " + s.message());
        continue;
      }
      for (uint16_t i = 0; i < dp.row_count() && i < 256; ++i) {
        RowSlot slot;
        if (!dp.Row(i, &slot).ok()) {
          Note(kCorrupt, t.name,
               "row " + std::to_string(i) + " of page " + std::to_string(p) +
                   " lies outside its page and is lost");
          continue;
        }
        if (slot.deleted()) continue;
        RowPointer rp{p, static_cast<uint8_t>(i)};
        if (take(rp)) order->push_back(rp.ToLE());
      }
    }
    return Status::OK();
  }

  // Finds the table's live rows and the order they are written in.
  Status PrepareOrder(TablePlan& t) {
    if (t.order_ready) return Status::OK();
    t.order_ready = true;
    if (t.synthetic) return Status::OK();
    std::vector<uint32_t> pages;
    bool rebuilt = false;
    Status s = src_->OwnedPages(t.def, &pages, &rebuilt);
    if (!s.ok()) return s;
    if (rebuilt)
      Note(kCorrupt, t.name,
           "the map of the table's pages was damaged; its pages were found by their owner");
    JET_RETURN_IF_ERROR(RowOrder(t, pages, &t.order));
    Progress(pages.size());
    return Status::OK();
  }

  Status WriteTable(TablePlan& t) {
    Pager& pager = src_->pager();
    JET_RETURN_IF_ERROR(PrepareOrder(t));
    std::vector<uint32_t> order = std::move(t.order);

    // Long values first, so that the rows can point at their new places.
    std::vector<size_t> lv_cols;  // column index per long-value map
    for (const LongValueMap& m : t.def.lv_maps) {
      size_t idx = SIZE_MAX;
      for (size_t c = 0; c < t.def.columns.size(); ++c)
        if (t.def.columns[c].number == m.column) idx = c;
      lv_cols.push_back(idx);
    }
    std::vector<uint32_t> lv_ptr(lv_cols.empty() ? 0 : order.size() * lv_cols.size(), 0);
    std::vector<uint32_t> lv_len(lv_ptr.size(), 0);
    std::vector<uint8_t> lv_kind(lv_ptr.size(), 0);
    std::vector<uint8_t> dropped(order.size(), 0);
    if (!lv_cols.empty()) {
      std::vector<std::unique_ptr<LvWriter>> writers;
      for (size_t k = 0; k < lv_cols.size(); ++k) writers.emplace_back(new LvWriter(f_, &out_));
      DecodedRow d;
      for (size_t i = 0; i < order.size(); ++i) {
        LiveRow r;
        if (!src_->FetchRow(RowPointer::FromLE(order[i]), &r).ok() ||
            !DecodeRow(f_, t.def, r.bytes, &d).ok() || Dropped(t, order[i], r.bytes, d)) {
          dropped[i] = 1;
          continue;
        }
        for (size_t k = 0; k < lv_cols.size(); ++k) {
          if (lv_cols[k] == SIZE_MAX) continue;
          const Field& fl = d.fields[lv_cols[k]];
          if (!fl.present) continue;
          Bytes field = r.bytes.Sub(fl.offset, fl.size);
          LvHeader h;
          if (!LvHeader::DecodeFrom(field, &h).ok()) {
            // Not a long-value field at all: kept, it would point anywhere.
            Note(kCorrupt, t.name,
                 "a value of column " + t.def.columns[lv_cols[k]].name +
                     " is not a readable long value and was dropped",
                 static_cast<int64_t>(i));
            lv_kind[i * lv_cols.size() + k] = kLvDropped;
            continue;
          }
          if (h.kind == kLvInline) continue;
          LvRead lv;
          Status rs = ReadLongValue(pager, field, &lv);
          if (!rs.ok())
            Note(kCorrupt, t.name,
                 "a long value of column " + t.def.columns[lv_cols[k]].name + " is damaged; " +
                     std::to_string(lv.value.size()) + " of its bytes were kept: " + rs.message(),
                 static_cast<int64_t>(i));
          uint8_t kind = kLvInline;  // nothing could be read: an empty value
          RowPointer first;
          if (!rs.ok() && t.def.page == kCatalogPage) {
            // Half a property or object block misleads whoever reads it
            // (readers take it apart field by field): the catalog's damaged
            // long values are dropped whole.
            lv_kind[i * lv_cols.size() + k] = kLvDropped;
            continue;
          }
          if (!lv.value.empty()) JET_RETURN_IF_ERROR(writers[k]->Write(lv.value, &kind, &first));
          size_t at = i * lv_cols.size() + k;
          lv_ptr[at] = first.ToLE();
          lv_len[at] = static_cast<uint32_t>(lv.value.size());
          lv_kind[at] = kind;
        }
      }
      for (size_t k = 0; k < lv_cols.size(); ++k) {
        JET_RETURN_IF_ERROR(writers[k]->Finish());
        maps_[t.lv_slots[k].first].pages = writers[k]->pages();
        maps_[t.lv_slots[k].second].pages = writers[k]->free_pages();
      }
    }

    // The rows.
    RowMap row_map(pager.page_count());
    DataPageBuilder page(f_, t.new_page);
    uint32_t page_no = 0;
    bool open = false;
    std::vector<uint32_t> data_pages, free_pages;
    auto flush = [&]() -> Status {
      if (!open) return Status::OK();
      if (page.free_space() >= 500) free_pages.push_back(page_no);
      open = false;
      return out_.Write(page_no, page.page());
    };
    const Column* autonumber = nullptr;
    size_t autonumber_idx = 0;
    for (size_t c = 0; c < t.def.columns.size(); ++c)
      if (t.def.columns[c].autonumber()) {
        autonumber = &t.def.columns[c];
        autonumber_idx = c;
      }
    std::vector<uint8_t> buf;
    DecodedRow d;
    std::vector<uint64_t> keyed(t.def.real_indexes.size(), 0);  // rows each index must hold
    std::vector<IndexPrint> prints(t.def.real_indexes.size());
    for (size_t r = 0; r < prints.size(); ++r)
      prints[r].usable = !HoldsIds(t, t.def.real_indexes[r]);
    KeyPrinter printer(f_, t.def, &prints);
    for (size_t i = 0; i < order.size(); ++i) {
      if (dropped[i]) continue;
      RowPointer from = RowPointer::FromLE(order[i]);
      LiveRow r;
      if (!src_->FetchRow(from, &r).ok() || !DecodeRow(f_, t.def, r.bytes, &d).ok()) {
        Note(kCorrupt, t.name, "a row that does not decode was dropped", static_cast<int64_t>(i));
        continue;
      }
      if (Dropped(t, order[i], r.bytes, d)) continue;
      buf.assign(r.bytes.data(), r.bytes.data() + r.bytes.size());
      for (size_t k = 0; k < lv_cols.size(); ++k) {
        size_t at = i * lv_cols.size() + k;
        if (lv_ptr[at] == 0 && lv_kind[at] == 0) continue;
        const Field& fl = d.fields[lv_cols[k]];
        if (lv_kind[at] == kLvDropped) {  // the value becomes null: its null-mask bit cleared
          uint16_t number = t.def.columns[lv_cols[k]].number;
          size_t mask = buf.size() - (d.column_count + 7u) / 8;
          buf[mask + number / 8] &= static_cast<uint8_t>(~(1u << (number % 8)));
          continue;
        }
        uint8_t* p = buf.data() + fl.offset;
        PutLE32(p, (lv_len[at] & 0x3FFFFFFF) | (uint32_t{lv_kind[at]} << 24));
        PutLE32(p + 4, lv_ptr[at]);
      }
      for (size_t c : t.id_columns) {
        const Field& fl = d.fields[c];
        if (!fl.present || fl.size != 4) continue;
        PutLE32(buf.data() + fl.offset, MapId(GetLE32(buf.data() + fl.offset)));
      }
      if (autonumber && d.fields[autonumber_idx].present)
        t.autonumber_max =
            std::max<int64_t>(t.autonumber_max, FieldInt(r.bytes, d.fields[autonumber_idx]));
      if (!Indexable(t, d) || !KeysEncode(t, Bytes(buf), d)) {
        Note(kCorrupt, t.name, "a row whose index keys cannot be formed was dropped",
             static_cast<int64_t>(i));
        continue;
      }
      if (t.reshaped && !Reencode(t, &d, &buf)) {
        Note(kCorrupt, t.name, "a row that does not fit its table's columns was dropped",
             static_cast<int64_t>(i));
        continue;
      }
      if (buf.size() > DataPageBuilder::MaxRow(f_)) {
        Note(kCorrupt, t.name, "a row longer than a page was dropped", static_cast<int64_t>(i));
        continue;
      }
      if (!open || !page.Fits(buf.size())) {
        JET_RETURN_IF_ERROR(flush());
        page.Reset(t.new_page);
        page_no = out_.Allocate();
        data_pages.push_back(page_no);
        open = true;
      }
      uint8_t row = page.Add(buf.data(), buf.size());
      row_map.Set(from, {page_no, row});
      ++t.rows;
      for (size_t x = 0; x < t.def.real_indexes.size(); ++x)
        if (IndexEntryHasKey(t.def, t.def.real_indexes[x], d)) ++keyed[x];
      printer.Add(r, {page_no, row});
    }
    printer.Finish();
    std::vector<RowPointer> extra_at;
    for (const std::vector<uint8_t>& row : t.extra_rows) {
      if (!open || !page.Fits(row.size())) {
        JET_RETURN_IF_ERROR(flush());
        page.Reset(t.new_page);
        page_no = out_.Allocate();
        data_pages.push_back(page_no);
        open = true;
      }
      extra_at.push_back({page_no, page.Add(row.data(), row.size())});
      ++t.rows;
    }
    JET_RETURN_IF_ERROR(flush());
    maps_[t.owned_slot].pages = data_pages;
    maps_[t.free_slot].pages = free_pages;

    // Index trees.
    for (size_t r = 0; r < t.def.real_indexes.size(); ++r) {
      IndexBuilder b(f_, &out_, t.new_page);
      const RealIndex& ri = t.def.real_indexes[r];
      GatheredIndex gathered;
      IndexState state = t.extra_rows.empty()
                             ? CheckSourceIndex(t, ri, row_map, keyed[r], prints[r], &gathered)
                             : IndexState::kRekey;
      if (state == IndexState::kDamaged)
        Note(kCorrupt, t.name,
             "index " + IndexName(t.def, r) +
                 " was damaged and has been rebuilt from the table's rows");
      if (state == IndexState::kSound)
        JET_RETURN_IF_ERROR(RebuildIndex(t, ri, row_map, gathered, &b));
      else
        JET_RETURN_IF_ERROR(IndexFromRows(t, ri, order, row_map, extra_at, &b));
      JET_RETURN_IF_ERROR(b.Finish());
      maps_[t.index_slots[r]].pages = b.pages();
      t.index_roots.push_back(b.root());
      t.index_stats.push_back({b.entries(), b.distinct_keys()});
    }
    rows_total_ += t.rows;
    return Status::OK();
  }

  // The names of the logical indexes over real index r.
  static std::string IndexName(const TableDef& t, size_t r) {
    std::string n;
    for (const LogicalIndex& li : t.logical_indexes)
      if (li.real == r) n += (n.empty() ? "" : "/") + li.name;
    return n.empty() ? "#" + std::to_string(r) : n;
  }

  // Whether an index's keys hold a column of renumbered table ids.
  bool HoldsIds(const TablePlan& t, const RealIndex& ri) const {
    for (const IndexColumn& ic : ri.columns)
      for (size_t k : t.id_columns)
        if (t.def.columns[k].number == ic.number) return true;
    return false;
  }

  // Whether the source tree can be carried over (sound: it reads to the
  // end, in order, and names exactly the rows the index must hold), or its
  // keys must be computed again from the rows: because it is damaged, or
  // because it holds renumbered ids where they cannot be patched in place.
  enum class IndexState { kSound, kRekey, kDamaged };
  // A sound index's entries as the check walked them (key length, new row
  // pointer, key), so that the tree need not be read twice.
  struct GatheredIndex {
    std::vector<uint8_t> bytes;
    bool complete = false;
    uint64_t lost = 0;  // entries naming rows that were not saved
  };
  static constexpr size_t kGatherLimit = 64u << 20;
  IndexState CheckSourceIndex(const TablePlan& t, const RealIndex& ri, const RowMap& row_map,
                              uint64_t keyed, const IndexPrint& print, GatheredIndex* g) {
    uint64_t sum = 0;
    if (HoldsIds(t, ri)) return IndexState::kRekey;
    IndexWalker w(src_->pager(), ri.root);
    std::vector<uint8_t> prev_key;
    RowPointer prev_row;
    uint64_t mapped = 0, seen = 0;
    RowPointer to;
    g->complete = true;
    while (w.Next()) {
      Bytes k = w.key();
      if (seen++ > 0 && CompareEntries(Bytes(prev_key), prev_row, k, w.row()) >= 0)
        return IndexState::kDamaged;
      prev_key.assign(k.data(), k.data() + k.size());
      prev_row = w.row();
      if (!row_map.Get(w.row(), &to)) {
        ++g->lost;
        continue;
      }
      ++mapped;
      sum ^= EntryPrint(k, to);
      if (!g->complete) continue;
      if (g->bytes.size() > kGatherLimit) {  // too large to keep: walked again later
        g->complete = false;
        g->bytes = std::vector<uint8_t>();
        continue;
      }
      uint8_t head[6];
      PutLE16(head, static_cast<uint16_t>(k.size()));
      PutLE32(head + 2, to.ToLE());
      g->bytes.insert(g->bytes.end(), head, head + 6);
      g->bytes.insert(g->bytes.end(), k.data(), k.data() + k.size());
    }
    Progress(w.pages().size());
    // A key that no longer matches its row's values (a changed byte that
    // left the order intact) shows in the sums.
    bool keys_match = !print.usable || sum == print.sum;
    return w.status().ok() && mapped == keyed && keys_match ? IndexState::kSound
                                                            : IndexState::kDamaged;
  }

  // Rebuilds an index from the rows as written: each row's key computed
  // from its values (with renumbered ids), sorted in memory.
  Status IndexFromRows(const TablePlan& t, const RealIndex& ri, const std::vector<uint32_t>& order,
                       const RowMap& row_map, const std::vector<RowPointer>& extra_at,
                       IndexBuilder* b) {
    std::vector<std::pair<std::vector<uint8_t>, RowPointer>> all;
    std::vector<uint8_t> buf, key;
    DecodedRow d;
    // Rows added here are in the output's layout, and so is their index.
    const TableDef& out = t.output_def();
    const RealIndex& out_ri = out.real_indexes[&ri - t.def.real_indexes.data()];
    for (size_t i = 0; i < t.extra_rows.size(); ++i) {
      Bytes row(t.extra_rows[i]);
      if (!DecodeRow(f_, out, row, &d).ok() || !IndexEntryHasKey(out, out_ri, d)) continue;
      key.clear();
      if (!EncodeIndexKey(f_, out, out_ri, row, d, nullptr, &key).ok()) continue;
      all.push_back({key, extra_at[i]});
    }
    for (uint32_t le : order) {
      RowPointer from = RowPointer::FromLE(le), to;
      if (!row_map.Get(from, &to)) continue;
      LiveRow r;
      if (!src_->FetchRow(from, &r).ok()) continue;
      buf.assign(r.bytes.data(), r.bytes.data() + r.bytes.size());
      if (!DecodeRow(f_, t.def, Bytes(buf), &d).ok()) continue;
      for (size_t c : t.id_columns) {
        const Field& fl = d.fields[c];
        if (fl.present && fl.size == 4)
          PutLE32(buf.data() + fl.offset, MapId(GetLE32(buf.data() + fl.offset)));
      }
      if (!IndexEntryHasKey(t.def, ri, d)) continue;
      key.clear();
      if (!EncodeIndexKey(f_, t.def, ri, Bytes(buf), d, &src_->pager(), &key).ok()) continue;
      all.push_back({key, to});
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      int c = CompareBytes(a.first.data(), a.first.size(), b.first.data(), b.first.size());
      return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [k, rp] : all) JET_RETURN_IF_ERROR(b->Add(Bytes(k), rp));
    return Status::OK();
  }

  // Carries a sound source tree over: its entries in order, each row
  // pointer replaced by the row's new place, from the entries gathered
  // while checking it or, for a very large index, from a second walk.
  // Within a run of equal keys the new pointers decide the order, so each
  // run is sorted before it is added.
  Status RebuildIndex(const TablePlan& t, const RealIndex& ri, const RowMap& row_map,
                      const GatheredIndex& g, IndexBuilder* b) {
    std::vector<uint8_t> run_key;
    std::vector<RowPointer> run;
    auto flush_run = [&]() -> Status {
      std::sort(run.begin(), run.end());
      for (const RowPointer& rp : run) JET_RETURN_IF_ERROR(b->Add(Bytes(run_key), rp));
      run.clear();
      return Status::OK();
    };
    auto add = [&](Bytes key, RowPointer to) -> Status {
      if (!run.empty() && !(key == Bytes(run_key))) JET_RETURN_IF_ERROR(flush_run());
      if (run.empty()) run_key.assign(key.data(), key.data() + key.size());
      run.push_back(to);
      return Status::OK();
    };
    if (g.complete) {
      for (size_t at = 0; at < g.bytes.size();) {
        size_t n = GetLE16(&g.bytes[at]);
        RowPointer to = RowPointer::FromLE(GetLE32(&g.bytes[at + 2]));
        JET_RETURN_IF_ERROR(add(Bytes(&g.bytes[at + 6], n), to));
        at += 6 + n;
      }
    } else {
      IndexWalker w(src_->pager(), ri.root);
      RowPointer to;
      while (w.Next())
        if (row_map.Get(w.row(), &to)) JET_RETURN_IF_ERROR(add(w.key(), to));
    }
    if (g.lost)
      Note(kCorrupt, t.name,
           "index " + IndexName(t.def, &ri - t.def.real_indexes.data()) + ": " +
               std::to_string(g.lost) + " entries named rows that were not saved");
    return flush_run();
  }

  Status WriteDefinitions() {
    for (TablePlan& t : tables_) {
      std::vector<uint8_t> b = t.output_def().bytes;
      PutLE32(&b[f_.tdef_row_count_off], t.rows);
      for (const Column& c : t.def.columns)
        if (c.autonumber())
          PutLE32(&b[f_.tdef_autonumber_off],
                  static_cast<uint32_t>(std::max<int64_t>(0, t.autonumber_max)));
      PutLE32(&b[f_.tdef_owned_map_off], maps_[t.owned_slot].where.ToLE());
      PutLE32(&b[f_.tdef_free_map_off], maps_[t.free_slot].where.ToLE());
      for (size_t r = 0; r < t.def.real_indexes.size(); ++r) {
        const RealIndex& ri = t.def.real_indexes[r];
        PutLE32(&b[ri.stats_offset], static_cast<uint32_t>(t.index_stats[r].first));
        PutLE32(&b[ri.stats_offset + 4], static_cast<uint32_t>(t.index_stats[r].second));
        PutLE32(&b[ri.desc_offset + f_.ridx_map_off], maps_[t.index_slots[r]].where.ToLE());
        PutLE32(&b[ri.desc_offset + f_.ridx_root_off], t.index_roots[r]);
        // Jet 4 keeps a page hint here that would be stale: cleared.
        if (f_.jet4()) PutLE32(&b[ri.desc_offset + 42], 0);
      }
      for (const LogicalIndex& li : t.def.logical_indexes)
        if (li.rel_table != 0)
          PutLE32(&b[li.desc_offset + f_.lidx_rel_table_off], MapId(li.rel_table));
      for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
        const LongValueMap& m = t.def.lv_maps[k];
        PutLE32(&b[m.offset + 2], maps_[t.lv_slots[k].first].where.ToLE());
        PutLE32(&b[m.offset + 6], maps_[t.lv_slots[k].second].where.ToLE());
      }
      JET_RETURN_IF_ERROR(WriteTableDefPages(f_, &out_, t.new_page, b));
    }
    return Status::OK();
  }

  Database* src_;
  const Format& f_;
  PageFile out_;
  const CompactOptions& options_;
  CompactStats* stats_;
  std::vector<TablePlan> tables_;
  std::unordered_map<uint32_t, uint32_t> new_ids_;
  std::set<uint32_t> lost_ids_;
  std::set<uint32_t> dropped_entries_;  // catalog rows (row pointers) left out
  std::vector<MapSlot> maps_;
  uint64_t done_ = 0, total_ = 0, rows_total_ = 0;
};

}  // namespace

Status CompactDatabase(Env* env, const std::string& source, const std::string& destination,
                       const CompactOptions& options, CompactStats* stats) {
  CompactStats local;
  if (!stats) stats = &local;
  *stats = CompactStats();
  JET_RETURN_IF_ERROR(CheckNewFilePath(env, destination));
  std::unique_ptr<Database> db;
  OpenOptions oo;
  oo.lock = true;
  JET_RETURN_IF_ERROR(Database::Open(env, source, oo, &db));
  // Until every ACE structure that stores a table id is renumbered, a copy
  // of an ACE file would lose its complex columns: refused, untouched.
  if (db->format().ace())
    return Status::Error(kUnrecognized,
                         "unrecognized database format: ACE (.accdb) files cannot be compacted yet");
  stats->pages_before = db->pager().page_count();
  stats->bytes_before = db->pager().file_size();
  return WriteNewFile(env, destination, [&](WritableFile* file) {
    Compactor c(db.get(), file, options, stats);
    return c.Run();
  });
}

}  // namespace jet
