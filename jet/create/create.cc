// CreateDatabase: writes a new Jet 4 or ACE database from a description.
//
// Layout: page 0, page 1 (the global map), the definitions of the engine's
// tables and then of the described ones (so MSysObjects has page 2 and
// ids follow the order of the description), the pages holding usage-map
// rows, then table after table its data pages, long-value pages and index
// trees. Superseded long values go to pages of their own that end up free,
// and a dropped table is written whole and then given up: its pages are
// free, its definition pages marked 0x08 as Access leaves them.
#include "jet/create/create.h"

#include "jet/write/new_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "jet/create/create_values.h"
#include "jet/format/new_header.h"
#include "jet/format/header.h"
#include "jet/write/entry_buffer.h"
#include "jet/write/index_builder.h"
#include "jet/keys/index_key.h"
#include "jet/format/long_value.h"
#include "jet/write/lv_writer.h"
#include "jet/write/map_writer.h"
#include "jet/write/page_writer.h"
#include "jet/format/row.h"
#include "jet/write/system_tables.h"
#include "jet/format/tdef.h"
#include "jet/write/tdef_writer.h"

namespace jet {

namespace {

constexpr uint8_t kPageStaleTableDef = 0x08;
// The limit counts bytes of the converted value and is inclusive: 64 bytes stay in the row, 65 go
// to long-value pages. WriteTable applies it twice, so a value short enough to be inline also
// leaves no superseded copy when its row is rewritten.
constexpr size_t kInlineLongValue = 64;  // longest Memo/OLE value kept in its row

// Page 0 of a new database: the description's format and sort-order
// version, the General sort order, code page 1252, no password.
Status HeaderPage(const Format& f, const Description& d, std::vector<uint8_t>* page) {
  NewHeader h;
  h.format = &f;
  h.version_byte = d.version_byte;
  h.sort_version = d.sort_version;
  h.created = d.created;
  return EncodeNewHeader(h, page);
}

// One table to write: an engine table with its rows, or a described one.
struct Job {
  std::string name;
  // Encoded twice: Plan needs only its size in pages, while roots, counts and map pointers are
  // still unset; WriteTable fills those in and encodes it again into the pages reserved then.
  NewTableDef def;
  const TableDesc* desc = nullptr;   // described tables
  std::vector<SystemRow> rows;       // engine tables
  std::vector<ColumnDesc> columns;   // the engine tables' columns, for their values' checks
  std::vector<uint8_t> index_flags;  // per real index: kIndexUnique ... as asked
  std::vector<std::string> index_names;
  bool dropped = false;
  // First definition page, set by Plan. It doubles as the table's object id in the catalog, the
  // permissions and the navigation pane's list.
  uint32_t page = 0;
  // Positions in Creator's maps_, as are the slots below. A dropped table is given none, so these
  // stay 0 and must not be used for it.
  size_t owned_slot = 0, free_slot = 0;
  std::vector<size_t> index_slots;
  // One pair for each Memo or OLE column, in column order: the map of its long-value pages, then
  // the map of those with room left.
  std::vector<std::pair<size_t, size_t>> lv_slots;
};

// Turns a described table into the definition to encode. Index columns are matched to column
// numbers by exact name, which relies on ParseTable having refused an index that names no column
// of the table.
Status BuildUserDef(const TableDesc& t, Job* job) {
  job->name = t.name;
  // Points into the Description, which must therefore outlive the job; WriteTable reads the listed
  // rows and the ageing options through it.
  job->desc = &t;
  job->dropped = t.dropped;
  int autos = 0;
  for (const ColumnDesc& c : t.columns) {
    NewColumn n;
    n.name = c.name;
    n.type = c.type;
    if (c.autonumber) {
      n.flags |= kColFlagAutoNumber;
      ++autos;
    }
    if (c.type == kColText) {
      // The description counts characters, the definition bytes, at two bytes a character: the
      // default size 50 becomes 100, the largest, 255, becomes 510.
      n.length = static_cast<uint16_t>(2 * c.size);
      if (c.compress) n.extra_flags = 0x01;
    } else if (c.type == kColBinary) {
      n.length = c.size;
    }
    job->def.columns.push_back(n);
  }
  // WriteTable keeps a single counter and a single autonumber column per table, so a second one
  // cannot be numbered.
  if (autos > 1)
    return Status::Error(kInvalidArgument, "table '" + t.name + "' has two autonumber columns");
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    const IndexDesc& ix = t.indexes[i];
    NewRealIndex r;
    for (const IndexColumnDesc& c : ix.columns) {
      uint16_t num = 0;
      for (size_t k = 0; k < t.columns.size(); ++k)
        if (t.columns[k].name == c.column) num = static_cast<uint16_t>(k);
      r.columns.push_back({num, c.ascending});
    }
    uint8_t flags = 0;
    // A primary key is unique and required whatever the description says of those two options.
    // WriteTable acts on these flags when it adds entries, so they decide both what is stored and
    // what is refused.
    if (ix.primary || ix.unique) flags |= kIndexUnique;
    if (ix.ignore_nulls) flags |= kIndexIgnoreNulls;
    if (ix.primary || ix.required) flags |= kIndexRequired;
    r.flags = flags;
    job->def.real_indexes.push_back(r);
    // Each described index gets one real and one logical index under the same number, which is why
    // i appears twice. The last value marks the primary key.
    job->def.logical_indexes.push_back({ix.name, static_cast<uint32_t>(i), static_cast<uint32_t>(i),
                                        ix.primary ? uint8_t{1} : uint8_t{0}});
    job->index_flags.push_back(flags);
    job->index_names.push_back(ix.name);
  }
  return Status::OK();
}

// Writes one database, once. Plan reserves the definition and map pages and settles every table id
// first; WriteTable then appends the other pages table by table, collecting in maps_ and free_
// what the map pages must say.
class Creator {
 public:
  Creator(const Description& d, WritableFile* file, CreateStats* stats)
      : d_(d),
        f_(d.version == JetVersion::kAce ? Format::Ace() : Format::Jet4()),
        out_(file, f_, nullptr),
        stale_(f_, &out_),
        stats_(stats) {}

  // The order matters: writing the tables fills maps_ and free_, so the usage maps and the global
  // map can only follow them. The stale long values are finished before their pages are added to
  // the free list.
  Status Run() {
    JET_RETURN_IF_ERROR(Plan());
    for (Job& j : jobs_) JET_RETURN_IF_ERROR(WriteTable(j));
    JET_RETURN_IF_ERROR(stale_.Finish());
    free_.insert(free_.end(), stale_.pages().begin(), stale_.pages().end());
    JET_RETURN_IF_ERROR(WriteMapPages(f_, &out_, maps_));
    std::sort(free_.begin(), free_.end());
    JET_RETURN_IF_ERROR(WriteGlobalMap(f_, &out_, free_));
    std::vector<uint8_t> page0;
    JET_RETURN_IF_ERROR(HeaderPage(f_, d_, &page0));
    JET_RETURN_IF_ERROR(out_.Write(0, page0));
    stats_->pages = out_.page_count();
    stats_->free_pages = static_cast<uint32_t>(free_.size());
    return Status::OK();
  }

 private:
  // Settles page numbers before anything is written, because catalog rows hold the definition
  // pages of all tables and each definition holds pointers to its map rows. Engine tables come
  // first in jobs_, and the code below addresses the first four by position: catalog, permissions,
  // queries, relationships.
  Status Plan() {
    engine_ = EngineTables(f_, d_.sort_version);
    for (const SystemTable& s : engine_) {
      Job j;
      j.name = s.name;
      j.def = s.def;
      for (const NewRealIndex& r : j.def.real_indexes) j.index_flags.push_back(r.flags);
      for (size_t r = 0; r < j.def.real_indexes.size(); ++r) {
        std::string n;
        for (const NewLogicalIndex& l : j.def.logical_indexes)
          if (l.real == r) n = l.name;
        j.index_names.push_back(n);
      }
      jobs_.push_back(std::move(j));
    }
    for (const TableDesc& t : d_.tables) {
      Job j;
      JET_RETURN_IF_ERROR(BuildUserDef(t, &j));
      j.def.sort_version = d_.sort_version;
      jobs_.push_back(std::move(j));
    }
    // Taken before the job is added, so it is that job's index when the pane is wanted. Otherwise
    // it equals the number of jobs, and no comparison with a job's index matches it.
    const size_t pane = jobs_.size();  // Access's list of objects, when asked for
    if (d_.navigation_pane) {
      SystemTable t = NavigationPaneTable(d_.sort_version);
      Job j;
      j.name = t.name;
      j.def = t.def;
      jobs_.push_back(std::move(j));
    }
    // Reserves page 0 for the header and page 1 for the global map, which Run writes last; the
    // first engine table thus starts at page 2.
    out_.Allocate(2);
    std::vector<uint8_t> bytes;
    for (Job& j : jobs_) {
      JET_RETURN_IF_ERROR(EncodeTableDef(f_, j.def, &bytes));
      j.page = out_.Allocate(TableDef::PagesFor(f_, bytes.size()));
    }
    // Each map row also costs a two-byte entry in the page's row table, hence the + 2 in the
    // division below.
    const uint32_t row_size = 5 + f_.inline_map_bytes;
    const uint32_t per_page = (f_.page_size - f_.data_rows_off) / (row_size + 2);
    // Hands out the next map row. Its row number is known at once, but its page stays 0 until all
    // slots are counted. If a page held 50 rows, slot 120 would be row 20 of the third map page.
    auto slot = [&]() {
      size_t i = maps_.size();
      maps_.push_back({{0, static_cast<uint8_t>(i % per_page)}, {}});
      return i;
    };
    for (Job& j : jobs_) {
      // The pages of a dropped table end up free, so no usage map may claim them.
      if (j.dropped) continue;
      j.owned_slot = slot();
      j.free_slot = slot();
      for (size_t r = 0; r < j.def.real_indexes.size(); ++r) j.index_slots.push_back(slot());
      for (const NewColumn& c : j.def.columns)
        if (c.type == kColMemo || c.type == kColOle) {
          size_t a = slot();
          size_t b = slot();
          j.lv_slots.push_back({a, b});
        }
    }
    // Rounds up: at 50 rows a page, 100 slots need 149 / 50 = 2 pages and 101 slots need 150 / 50
    // = 3.
    uint32_t map_pages = static_cast<uint32_t>((maps_.size() + per_page - 1) / per_page);
    uint32_t first = out_.Allocate(map_pages);
    for (size_t i = 0; i < maps_.size(); ++i)
      maps_[i].where.page = first + static_cast<uint32_t>(i / per_page);
    // The catalog and the permissions, now that every id is known.
    for (size_t i = 0; i < engine_.size(); ++i) engine_[i].id = jobs_[i].page;
    std::vector<UserTable> users;
    for (size_t i = engine_.size(); i < jobs_.size(); ++i)
      if (!jobs_[i].dropped)
        users.push_back({jobs_[i].name, jobs_[i].page, i == pane ? kNavigationPaneFlags : 0});
    jobs_[0].rows = CatalogRows(f_, d_.created, engine_, users);
    jobs_[1].rows = PermissionRows(f_, engine_, users);
    // Has to follow the two assignments above, since it appends to the catalog rows that the first
    // of them replaces.
    AddAccessObjects(pane);
    return Status::OK();
  }

  // Access's containers, the queries, forms, reports, macros, modules and
  // relationships, numbered as Access numbers its objects; the list of
  // objects of the navigation pane (the job at `pane`) when asked for.
  void AddAccessObjects(size_t pane) {
    // The reference holds because nothing below adds to jobs_.
    std::vector<SystemRow>& catalog = jobs_[0].rows;
    // One counter numbers containers, queries, objects and relationships in that order. Without
    // containers the queries start at kAccessFirstId itself, so adding the pane or a first object
    // shifts the ids after it.
    int32_t next = kAccessFirstId;
    std::vector<std::pair<std::string, int32_t>> containers;
    if (d_.navigation_pane || !d_.objects.empty())
      for (const std::string& c : AccessContainers()) {
        containers.push_back({c, next});
        catalog.push_back(CatalogRow(f_, next++, RootId(), c, 3, d_.created));
      }
    // The codes are those ParseObjects assigns to forms, reports and macros; its module code,
    // -32761, takes the last branch. The containers exist whenever there is an object to place,
    // because the condition above tests for that.
    auto container = [&](int16_t type) {
      const char* name = type == -32768   ? "Forms"
                         : type == -32764 ? "Reports"
                         : type == -32766 ? "Scripts"
                                          : "Modules";
      for (const auto& [c, id] : containers)
        if (c == name) return id;
      return int32_t{0};
    };
    std::vector<SystemRow> listed;  // the navigation pane's rows
    for (size_t i = 0; i < engine_.size(); ++i)
      listed.push_back(NavigationPaneRow(static_cast<int32_t>(jobs_[i].page), jobs_[i].name, 1));
    // Includes the navigation pane's own table, which is a job like the others by now.
    for (size_t i = engine_.size(); i < jobs_.size(); ++i)
      if (!jobs_[i].dropped)
        listed.push_back(NavigationPaneRow(static_cast<int32_t>(jobs_[i].page), jobs_[i].name, 1));
    for (const QueryDesc& q : d_.queries) {
      const int32_t id = next++;
      catalog.push_back(CatalogRow(f_, id, TablesContainerId(), q.name, 5, d_.created));
      // The id ties these rows to the query's catalog entry, so both must use the same one.
      std::vector<SystemRow> rows = SelectQueryRows(f_, id, q.table, q.columns);
      jobs_[2].rows.insert(jobs_[2].rows.end(), rows.begin(), rows.end());
      listed.push_back(NavigationPaneRow(id, q.name, 5));
    }
    for (const ObjectDesc& o : d_.objects) {
      const int32_t id = next++;
      catalog.push_back(CatalogRow(f_, id, container(o.type), o.name, o.type, d_.created));
      listed.push_back(NavigationPaneRow(id, o.name, o.type));
    }
    for (const RelationshipDesc& r : d_.relationships) {
      catalog.push_back(CatalogRow(f_, next++, RelationshipsContainerId(), r.name, 8, d_.created));
      std::vector<SystemRow> rows = RelationshipRows(r.name, r.table, r.referenced, r.columns);
      jobs_[3].rows.insert(jobs_[3].rows.end(), rows.begin(), rows.end());
    }
    // The list is built in either case but kept only here; without a navigation pane, pane lies
    // past the end of jobs_.
    if (d_.navigation_pane) jobs_[pane].rows = std::move(listed);
  }

  // Works from the rows towards the definition: long values give the pointers a row stores,
  // placing the row gives the page and slot its index entries store, and the finished trees and
  // page lists give the roots, counts and maps the definition stores. The definition is therefore
  // written last, although its pages come before the others.
  Status WriteTable(Job& j) {
    std::vector<uint8_t> bytes;
    JET_RETURN_IF_ERROR(EncodeTableDef(f_, j.def, &bytes));
    TableDef td;
    // Decoding the bytes just encoded yields the TableDef that EncodeRow and EncodeKeyValue take.
    // Its columns may stand in another order than their numbers, so desc_of translates: if column
    // 2 is listed first, desc_of[2] is 0.
    JET_RETURN_IF_ERROR(TableDef::DecodeFrom(f_, bytes, j.page, &td));
    const size_t nc = j.def.columns.size();
    std::vector<size_t> desc_of(nc);  // column number -> position in td.columns
    for (size_t k = 0; k < td.columns.size(); ++k) desc_of[td.columns[k].number] = k;
    std::vector<size_t> lv_cols;  // column numbers of Memo/OLE columns
    for (size_t c = 0; c < nc; ++c)
      if (j.def.columns[c].type == kColMemo || j.def.columns[c].type == kColOle)
        lv_cols.push_back(c);
    std::vector<std::unique_ptr<LvWriter>> lv;
    // Each long-value column has its own pair of usage maps, so each needs a writer that keeps its
    // pages apart from the others'.
    for (size_t k = 0; k < lv_cols.size(); ++k) lv.emplace_back(new LvWriter(f_, &out_));
    std::vector<EntryBuffer> entries(j.def.real_indexes.size());
    std::vector<uint32_t> pages_used;  // every page of the table, for a dropped one
    int autonumber = -1;
    for (size_t c = 0; c < nc; ++c)
      if (j.def.columns[c].flags & kColFlagAutoNumber) autonumber = static_cast<int>(c);
    int64_t next_auto = 1, last_auto = 0;

    const TableDesc* desc = j.desc;
    const uint64_t listed = desc ? desc->rows.size() : j.rows.size();
    const uint64_t total = listed + (desc ? desc->generate : 0);
    std::unique_ptr<RowGenerator> gen;
    if (desc && desc->generate) gen.reset(new RowGenerator(*desc, desc->seed));
    // Ageing draws from a sequence of its own, so deciding which rows to delete or rewrite takes
    // no numbers away from the generator of row values.
    Rng ageing(desc ? desc->seed ^ 0xA6E1A6E1A6E1A6E1ull : 0);

    DataPageBuilder page(f_, j.page);
    uint32_t page_no = 0;
    bool open = false;
    std::vector<uint8_t> deleted_slots;
    std::vector<uint32_t> data_pages, free_pages;
    // Writes the page being filled, if there is one; a table without rows thus writes no data
    // page. Deleted rows keep their bytes and their offset: only the top two bits of the slot
    // entry are set, on a copy of the page, so an entry 0x0F80 becomes 0xCF80.
    auto flush = [&]() -> Status {
      if (!open) return Status::OK();
      open = false;
      if (page.free_space() >= 500) free_pages.push_back(page_no);
      if (deleted_slots.empty()) return out_.Write(page_no, page.page());
      std::vector<uint8_t> p = page.page();
      for (uint8_t r : deleted_slots) {
        uint8_t* s = &p[f_.data_rows_off + 2u * r];
        PutLE16(s, static_cast<uint16_t>(GetLE16(s) | 0xC000));
      }
      deleted_slots.clear();
      return out_.Write(page_no, p);
    };

    // raw is indexed by column number, values by position in td.columns. Only values has long
    // values replaced by their stored form; raw keeps the content.
    std::vector<FieldValue> raw(nc), values(nc);
    std::vector<uint8_t> row, key;
    uint32_t rows = 0;
    for (uint64_t i = 0; i < total; ++i) {
      // The row's values by column number.
      if (!desc) {
        raw = j.rows[i];
        raw.resize(nc);
      } else if (i < listed) {
        const Json& r = desc->rows[i];
        for (size_t c = 0; c < nc; ++c) {
          const Json* v = nullptr;
          // A listed array may be shorter than the table: [7] in a table of three columns gives 7
          // and two nulls. A column that an object does not mention is null as well.
          if (r.is_array()) {
            v = c < r.size() ? &r[c] : nullptr;
          } else {
            auto it = r.find(desc->columns[c].name);
            v = it == r.end() ? nullptr : &*it;
          }
          static const Json kNull;
          Status s = ConvertValue(desc->columns[c], v ? *v : kNull, &raw[c]);
          if (!s.ok())
            return Status::Error(s.code(), "table '" + j.name + "', row " + std::to_string(i + 1) +
                                               ": " + s.message());
        }
      } else {
        gen->Row(i - listed, &raw);
      }
      if (autonumber >= 0) {
        FieldValue& a = raw[autonumber];
        // Missing numbers continue after the highest so far: none, 10, none gives 1, 10, 11. A row
        // that is then deleted has used up its number. The 64-bit counters keep v + 1 from
        // overflowing at the largest Long.
        if (!a.present) {
          a.present = true;
          a.bytes.resize(4);
          PutLE32(a.bytes.data(), static_cast<uint32_t>(next_auto));
        }
        int64_t v = static_cast<int32_t>(GetLE32(a.bytes.data()));
        last_auto = std::max(last_auto, v);
        next_auto = std::max(next_auto, v + 1);
      }
      // A draw is made only when its fraction is above zero, and in this order, followed by the
      // length draw for each rewritten long value. Changing the order changes which rows a given
      // seed deletes or rewrites.
      bool deleted = desc && desc->delete_fraction > 0 && ageing.Unit() < desc->delete_fraction;
      bool rewritten = desc && desc->rewrite_fraction > 0 && ageing.Unit() < desc->rewrite_fraction;
      // Long values: inline, or on the column's LVAL pages (a deleted
      // row's on pages that end up free).
      for (size_t c = 0; c < nc; ++c) values[desc_of[c]] = raw[c];
      for (size_t k = 0; k < lv_cols.size(); ++k) {
        FieldValue& fv = values[desc_of[lv_cols[k]]];
        if (!fv.present) continue;
        const std::vector<uint8_t>& v = raw[lv_cols[k]].bytes;
        std::vector<uint8_t> field(kLvHeaderSize, 0);
        uint32_t len = static_cast<uint32_t>(v.size());
        // The length shares a 32-bit word with the kind, which is shifted left by 24 bits, so it
        // must leave the top bits clear.
        if (len > 0x3FFFFFFF) return Status::Error(kInvalidArgument, "a long value is too long");
        // For a value of 1000 bytes the old one has 500 to 1500. The pointer to it is discarded:
        // no row refers to it, and Run adds its pages to the free list.
        if (rewritten && v.size() > kInlineLongValue) {
          // The value as it was before its last change: longer or shorter.
          std::vector<uint8_t> old(v.size() / 2 + (ageing.Next() % (v.size() + 1)), 0x2A);
          uint8_t kind;
          RowPointer first;
          JET_RETURN_IF_ERROR(stale_.Write(old, &kind, &first));
        }
        if (v.size() <= kInlineLongValue) {
          PutLE32(field.data(), len | (uint32_t{kLvInline} << 24));
          field.insert(field.end(), v.begin(), v.end());
        } else {
          uint8_t kind;
          RowPointer first;
          JET_RETURN_IF_ERROR((deleted ? &stale_ : lv[k].get())->Write(v, &kind, &first));
          PutLE32(field.data(), len | (uint32_t{kind} << 24));
          PutLE32(field.data() + 4, first.ToLE());
          if (j.desc && !j.dropped && !deleted) ++stats_->long_values;
        }
        fv.bytes = std::move(field);
      }
      Status s = EncodeRow(f_, td, values, &row);
      if (!s.ok()) return Status::Error(s.code(), "table '" + j.name + "': " + s.message());
      // A data page is allocated only when a row needs it. The full page must be flushed before
      // Reset reuses the buffer, and the new number must be known before the index entries below
      // record it.
      if (!open || !page.Fits(row.size())) {
        JET_RETURN_IF_ERROR(flush());
        page.Reset(j.page);
        page_no = out_.Allocate();
        data_pages.push_back(page_no);
        open = true;
      }
      uint8_t slot = page.Add(row.data(), row.size());
      // The row keeps its space and slot, but gets no index entries and does not count in the
      // definition's row count.
      if (deleted) {
        deleted_slots.push_back(slot);
        ++stats_->deleted_rows;
        continue;
      }
      ++rows;
      // Index entries.
      for (size_t r = 0; r < j.def.real_indexes.size(); ++r) {
        const NewRealIndex& ri = j.def.real_indexes[r];
        key.clear();
        bool all_null = true, any_null = false, exact = true;
        // Keys are built from raw, since a long value in values is by now a header with a pointer
        // or the inline bytes. A Boolean column never counts as null in these tests, whatever its
        // presence flag says.
        for (const IndexColumn& ic : ri.columns) {
          const Column& col = td.columns[desc_of[ic.number]];
          const FieldValue& fv = raw[ic.number];
          bool present = fv.present || col.type == kColBoolean;
          all_null = all_null && !present;
          any_null = any_null || !present;
          JET_RETURN_IF_ERROR(
              EncodeKeyValue(f_, col, ic.ascending, fv.present, Bytes(fv.bytes), &key, &exact));
        }
        // Only a key whose columns are all null is left out: (null, 5) is still entered. A
        // required index of a described table refuses a row with even one null; engine tables are
        // not checked.
        if ((ri.flags & kIndexIgnoreNulls) && all_null) continue;
        if ((ri.flags & kIndexRequired) && any_null && j.desc)
          return Status::Error(kNullInKey, "table '" + j.name + "', index '" + j.index_names[r] +
                                               "': a row has a null key column");
        if (!exact && !j.dropped) ++stats_->inexact_keys;
        entries[r].Add(key, {page_no, slot});
      }
    }
    JET_RETURN_IF_ERROR(flush());
    if (j.desc && !j.dropped) stats_->rows += rows;
    // Must come before the writers' page lists are read, further down.
    for (auto& w : lv) JET_RETURN_IF_ERROR(w->Finish());

    // Index trees, one after another.
    for (size_t r = 0; r < j.def.real_indexes.size(); ++r) {
      NewRealIndex& ri = j.def.real_indexes[r];
      IndexBuilder b(f_, &out_, j.page);
      Status s = entries[r].Drain(ri.flags & kIndexUnique, j.index_names[r], &b);
      if (!s.ok()) return Status::Error(s.code(), "table '" + j.name + "': " + s.message());
      JET_RETURN_IF_ERROR(b.Finish());
      ri.root = b.root();
      ri.rows = static_cast<uint32_t>(b.entries());
      ri.distinct = static_cast<uint32_t>(b.distinct_keys());
      if (j.dropped)
        pages_used.insert(pages_used.end(), b.pages().begin(), b.pages().end());
      else
        maps_[j.index_slots[r]].pages = b.pages();
      if (!j.dropped) ri.map = maps_[j.index_slots[r]].where;
    }
    j.def.row_count = rows;
    j.def.autonumber = static_cast<uint32_t>(std::max<int64_t>(0, last_auto));
    // Every page of the table goes on the free list: index, data, long-value and definition pages.
    // The definition keeps its roots and counts but receives no map pointers, as Plan gave the
    // table no map rows.
    if (j.dropped) {
      pages_used.insert(pages_used.end(), data_pages.begin(), data_pages.end());
      for (auto& w : lv) pages_used.insert(pages_used.end(), w->pages().begin(), w->pages().end());
      JET_RETURN_IF_ERROR(EncodeTableDef(f_, j.def, &bytes));
      uint32_t n = TableDef::PagesFor(f_, bytes.size());
      for (uint32_t k = 0; k < n; ++k) pages_used.push_back(j.page + k);
      free_.insert(free_.end(), pages_used.begin(), pages_used.end());
      return WriteTableDefPages(f_, &out_, j.page, bytes, kPageStaleTableDef);
    }
    maps_[j.owned_slot].pages = std::move(data_pages);
    maps_[j.free_slot].pages = std::move(free_pages);
    j.def.owned_map = maps_[j.owned_slot].where;
    j.def.free_map = maps_[j.free_slot].where;
    j.def.lv_maps.clear();
    // Plan handed out lv_slots in column order with the same type test that built lv_cols, so
    // entry k means the same column in both. Changing one test means changing the other.
    for (size_t k = 0; k < lv_cols.size(); ++k) {
      maps_[j.lv_slots[k].first].pages = lv[k]->pages();
      maps_[j.lv_slots[k].second].pages = lv[k]->free_pages();
      j.def.lv_maps.push_back(
          {maps_[j.lv_slots[k].first].where, maps_[j.lv_slots[k].second].where});
    }
    JET_RETURN_IF_ERROR(EncodeTableDef(f_, j.def, &bytes));
    return WriteTableDefPages(f_, &out_, j.page, bytes);
  }

  // The members are initialised in this order, and later ones need earlier ones: out_ takes f_,
  // and stale_ takes the address of out_.
  const Description& d_;
  const Format& f_;
  PageFile out_;
  LvWriter stale_;  // superseded long values, on pages that end up free
  CreateStats* stats_;
  std::vector<SystemTable> engine_;  // the engine's tables, first in jobs_
  std::vector<Job> jobs_;
  std::vector<MapSlot> maps_;
  std::vector<uint32_t> free_;
};

}  // namespace

// Refuses unsupported combinations before touching the disk, since a Description can also be
// filled in without ParseDescription. Then it clears leftovers of interrupted runs, checks the
// destination, and lets Creator write into the file that WriteNewFile supplies.
Status CreateDatabase(Env* env, const Description& d, const std::string& path, CreateStats* stats) {
  CreateStats local;
  if (!stats) stats = &local;
  *stats = CreateStats();
  if (path.empty()) return Status::Error(kInvalidPath, "no file name was given");
  // Jet 4 allows only version byte 1 with the legacy order. ACE allows 2 to 6, and sort version 1
  // only from 3 on: (2, 1) is refused, (3, 1) and (3, 0) pass.
  const bool jet4 = d.version == JetVersion::kJet4 && d.version_byte == 1 && d.sort_version == 0;
  const bool ace = d.version == JetVersion::kAce && d.version_byte >= 2 && d.version_byte <= 6 &&
                   d.sort_version <= (d.version_byte >= 3 ? 1 : 0);
  if (!jet4 && !ace)
    return Status::Error(kInvalidArgument, "only Jet 4 and ACE databases can be created");
  RemoveStaleTemps(env, path, &stats->removed_temps);
  JET_RETURN_IF_ERROR(CheckNewFilePath(env, path));
  return WriteNewFile(env, path, [&](WritableFile* file) {
    Creator c(d, file, stats);
    return c.Run();
  });
}

}  // namespace jet
