#include "jet/check/table_check.h"

#include <vector>

namespace jet::check {

namespace {

constexpr size_t kMaxIndexes = 32;  // Jet's limit per table

}  // namespace

void TableCheck::Table(const std::string& name, uint32_t page) {
  TableDef t;
  Status s = db_.ReadTableDef(page, &t);
  uint32_t def_owner = owners_->Add("the definition of table " + name, name);
  if (!s.ok()) {
    owners_->Claim(page, def_owner);
    findings_->Problem(CheckKind::kTableDef, name, "", page, s.message());
    return;
  }
  for (uint32_t p : t.pages) owners_->Claim(p, def_owner);
  if (t.real_indexes.size() > kMaxIndexes || t.logical_indexes.size() > kMaxIndexes) {
    // Beyond what Jet writes; checking them would cost work per row that
    // grows with a count read from the file.
    findings_->Problem(CheckKind::kTableDef, name, "", page,
                       Num(t.logical_indexes.size()) + " indexes (" + Num(t.real_indexes.size()) +
                           " real), more than Jet allows (32): they were not checked");
    t.real_indexes.clear();
    t.logical_indexes.clear();
  }

  UsageMap owned;
  bool have_owned = maps_->Read(t.owned_map, "its map of data pages", name, "", &owned);
  if (have_owned) {
    tables_->mapped.insert(page);
    maps_->CheckFree(t.free_map, owned, "its map of data pages with free space", name);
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
      findings_->Problem(
          CheckKind::kTableDef, name, "", page,
          "a long-value map names column " + cname + ", which is not a Memo or OLE column");
      continue;
    }
    std::string what = "the long-value map of column " + cname;
    if (!maps_->Read(lm.owned, what, name, "", &lv_maps[k])) continue;
    maps_->CheckFree(lm.free, lv_maps[k], "the free-space long-value map of column " + cname, name);
    lv_by_column[static_cast<size_t>(col - t.columns.data())] = &lv_maps[k];
    lv_owners[k] = owners_->Add("the long values of column " + cname + " of table " + name, name);
    for (uint32_t p : lv_maps[k].pages) owners_->Claim(p, lv_owners[k]);
  }

  LiveRows live;
  live.key_state.resize(t.real_indexes.size());
  live.key_hash.resize(t.real_indexes.size());
  if (have_owned) {
    rows_->Rows(t, name, owned, lv_by_column, &live);
    live.Index();
    findings_->report().rows += live.where.size();
    uint64_t found = live.where.size();
    if (t.row_count == found) tables_->counted.insert(page);
    if (t.row_count != found) {
      std::string text = "its definition records " + Plural(t.row_count, "row", "rows") + ", " +
                         Num(found) + " found";
      // Access leaves the count of some system tables behind their rows.
      if (t.row_count < found)
        findings_->Note(CheckKind::kRowCount, name, "", page, text);
      else
        findings_->Problem(CheckKind::kRowCount, name, "", page, text);
    }
  }
  for (size_t k = 0; k < t.lv_maps.size(); ++k) {
    if (lv_owners[k] == 0) continue;
    long_values_->Pages(name, t.ColumnByNumber(t.lv_maps[k].column)->name, lv_maps[k],
                        lv_owners[k]);
  }
  for (size_t r = 0; r < t.real_indexes.size(); ++r) {
    if (have_owned) indexes_->Index(t, name, r, live);
  }
}

}  // namespace jet::check
