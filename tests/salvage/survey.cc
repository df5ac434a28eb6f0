/*
 * Opens a database with the engine's own reader and records which pages each table occupies and
 * which pages and long-value rows each live row is read from. SurveyDatabase handles the catalog
 * first and then each table whose definition can be read, filling one TableSurvey at a time
 * through SurveyTable. LinkComplexValues has to run last, because it merges the dependencies of
 * rows already surveyed, matching them to column values by scan position. When the open fails, the
 * survey comes back with its error set and no tables.
 */
#include "tests/salvage/survey.h"

#include <algorithm>
#include <memory>

#include "jet/compact/complex_tables.h"
#include "jet/format/data_page.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/usage_map.h"

namespace quelda_test {

namespace {

void SortUnique(std::vector<uint32_t>* v) {
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
}

// The page holding the map's row is added before the map is read, so it stays listed even if that
// read fails. Free maps are passed with a null `listed`: the pages they occupy count, the pages
// they name do not. Duplicates are left for the caller to remove.
void AddMap(jet::Database& db, jet::RowPointer rp, std::vector<uint32_t>* map_pages,
            std::vector<uint32_t>* listed) {
  if (rp.null()) return;
  map_pages->push_back(rp.page);
  jet::UsageMap m;
  if (!db.ReadUsageMap(rp, &m).ok()) return;
  map_pages->insert(map_pages->end(), m.bitmap_pages.begin(), m.bitmap_pages.end());
  if (listed) listed->insert(listed->end(), m.pages.begin(), m.pages.end());
}

// The pages a row's bytes are read from: its slot's page and, for an
// overflow row, the pages its pointers lead to.
std::vector<uint32_t> RowPages(jet::Database& db, jet::RowPointer rp) {
  std::vector<uint32_t> pages;
  jet::RowPointer at = rp;
  // The bound of eight reads ends the walk even when the pointers form a loop. A page that cannot
  // be read or decoded ends it too, and the pages found so far are kept.
  for (int hops = 0; hops < 8; ++hops) {
    jet::PageBuf buf;
    jet::DataPage dp;
    jet::RowSlot slot;
    if (!db.pager().Read(at.page, &buf).ok() ||
        !jet::DataPage::DecodeFrom(db.format(), jet::Bytes(*buf), at.page, &dp).ok() ||
        at.row >= dp.row_count() || !dp.Row(at.row, &slot).ok())
      break;
    pages.push_back(at.page);
    // Without the lookup flag the slot holds the row itself, so there is nothing further to
    // follow. A pointer needs four bytes, and a deleted slot ends the walk once a pointer has been
    // followed.
    if (!slot.lookup() || (hops > 0 && slot.deleted()) || slot.bytes.size() < 4) break;
    at = jet::RowPointer::FromLE(slot.bytes.le32(0));
  }
  return pages;
}

void SurveyTable(jet::Database& db, const jet::TableDef& t, const std::string& name,
                 TableSurvey* out) {
  out->name = name;
  out->tdef = t.page;
  out->tdef_pages = t.pages;
  out->owned_map_page = t.owned_map.page;
  out->row_count_field = t.row_count;
  AddMap(db, t.owned_map, &out->map_pages, &out->data_pages);
  AddMap(db, t.free_map, &out->map_pages, nullptr);
  for (const jet::LongValueMap& lm : t.lv_maps) {
    AddMap(db, lm.owned, &out->map_pages, &out->lv_pages);
    AddMap(db, lm.free, &out->map_pages, nullptr);
  }
  for (const jet::RealIndex& ri : t.real_indexes) {
    AddMap(db, ri.usage_map, &out->map_pages, nullptr);
    jet::IndexWalker w(db.pager(), ri.root);
    // The body is empty because the walker collects the page lists as it advances; they are
    // complete only after the last Next().
    while (w.Next()) {
    }
    std::vector<uint32_t> leaves;
    for (const auto& l : w.leaves()) leaves.push_back(l.page);
    // The walker's pages include its leaves, so whatever is not among the leaves is an inner node.
    for (uint32_t p : w.pages())
      (std::find(leaves.begin(), leaves.end(), p) != leaves.end() ? out->leaves : out->nodes)
          .push_back(p);
  }
  SortUnique(&out->data_pages);
  SortUnique(&out->lv_pages);
  SortUnique(&out->leaves);
  SortUnique(&out->nodes);
  SortUnique(&out->map_pages);

  db.ScanRows(t, [&](const jet::LiveRow& r) {
    // A row is recorded even if it cannot be decoded, which keeps `rows` in step with the scan
    // order that LinkComplexValues indexes by.
    RowDeps deps;
    deps.where = r.where;
    deps.pages = RowPages(db, r.where);
    jet::DecodedRow d;
    if (jet::DecodeRow(db.format(), t, r.bytes, &d).ok()) {
      for (size_t i = 0; i < t.columns.size(); ++i) {
        const jet::Field& f = d.fields[i];
        if (!t.columns[i].long_value() || !f.present || f.size < jet::kLvHeaderSize) continue;
        jet::LvRead lv;
        jet::ReadLongValue(db.pager(), r.bytes.Sub(f.offset, f.size), &lv);
        for (jet::RowPointer rp : lv.rows) {
          deps.lv_rows.push_back(rp);
          deps.pages.push_back(rp.page);
        }
        if (lv.rows.size() >= 2) out->chains.push_back(lv.rows);
      }
    }
    // Sorting loses the reading order, so the row's own page is found through `where`, not through
    // pages[0]. The long-value rows keep their order.
    SortUnique(&deps.pages);
    out->rows.push_back(std::move(deps));
    return jet::Status::OK();
  });
}

// Each live row's value of column `pick` (by name, or the first column
// with extra flags 0x08 when pick is empty), in scan order; -1 for none.
std::vector<int64_t> ColumnValues(jet::Database& db, const jet::TableDef& t,
                                  const std::string& pick) {
  std::vector<int64_t> out;
  const jet::Column* col = nullptr;
  for (const jet::Column& c : t.columns)
    if (pick.empty() ? (c.extra_flags & 0x08) != 0 : c.name == pick) col = &c;
  db.ScanRows(t, [&](const jet::LiveRow& r) {
    jet::DecodedRow d;
    // A missing column, an undecodable row, an absent value or one that is not four bytes long all
    // leave -1. It is still pushed, so that entry i belongs to scanned row i.
    int64_t v = -1;
    if (col && jet::DecodeRow(db.format(), t, r.bytes, &d).ok()) {
      const jet::Field& f = d.fields[col - t.columns.data()];
      if (f.present && f.size == 4) v = jet::GetLE32(r.bytes.data() + f.offset);
    }
    out.push_back(v);
    return jet::Status::OK();
  });
  return out;
}

// ACE: an owner row reads its complex values from rows of the tables of
// values, so it depends on what they depend on.
void LinkComplexValues(jet::Database& db, Survey* s) {
  // The pointers returned stay valid because no table is added to the survey while linking.
  auto find = [&](uint32_t tdef) -> TableSurvey* {
    for (TableSurvey& t : s->tables)
      if (t.tdef == tdef) return &t;
    return nullptr;
  };
  for (const jet::compact::ComplexColumnRow& row : jet::compact::ReadComplexColumnRows(db)) {
    TableSurvey *owner = find(row.owner), *values = find(row.values);
    jet::TableDef od, vd;
    if (!owner || !values || !db.ReadTableDef(row.owner, &od).ok() ||
        !db.ReadTableDef(row.values, &vd).ok())
      continue;
    owner->values_tables.push_back(values->name);
    std::vector<int64_t> held = ColumnValues(db, od, row.column), of = ColumnValues(db, vd, "");
    // Joins the two tables by value. With held = {7, -1, 9} and of = {7, 7, 9}, owner row 0 takes
    // on the dependencies of value rows 0 and 1, owner row 1 gets none, and owner row 2 takes
    // those of value row 2.
    for (size_t i = 0; i < held.size() && i < owner->rows.size(); ++i)
      for (size_t k = 0; k < of.size() && k < values->rows.size(); ++k) {
        if (held[i] < 0 || of[k] != held[i]) continue;
        RowDeps& d = owner->rows[i];
        const RowDeps& v = values->rows[k];
        d.pages.insert(d.pages.end(), v.pages.begin(), v.pages.end());
        d.lv_rows.insert(d.lv_rows.end(), v.lv_rows.begin(), v.lv_rows.end());
        SortUnique(&d.pages);
      }
  }
}

}  // namespace

Survey SurveyDatabase(const std::string& path) {
  Survey s;
  std::unique_ptr<jet::Database> db;
  jet::Status st = jet::Database::Open(jet::Env::Default(), path, {}, &db);
  if (!st.ok()) {
    s.error = st.ToString();
    return s;
  }
  s.format = &db->format();
  s.page_size = db->format().page_size;
  s.page_count = db->pager().page_count();
  s.file_size = db->pager().file_size();
  s.db_key = db->header().db_key;
  s.catalog = db->catalog();
  for (const jet::CatalogEntry& e : s.catalog) s.catalog_pages.push_back(RowPages(*db, e.row));
  // Slot 0 is reserved for the catalog, which catalog_table() relies on; the loop below skips the
  // catalog's own entry so that it is not surveyed twice.
  s.tables.emplace_back();
  SurveyTable(*db, db->catalog_def(), "MSysObjects", &s.tables[0]);
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (!e.is_table() || e.id == static_cast<int32_t>(jet::kCatalogPage)) continue;
    jet::TableDef t;
    // Linked tables have catalog rows but no definition.
    if (e.id <= 0 || !db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) continue;
    s.tables.emplace_back();
    SurveyTable(*db, t, e.name, &s.tables.back());
  }
  if (db->format().ace()) LinkComplexValues(*db, &s);
  return s;
}

}  // namespace quelda_test
