#include "jet/check/table_check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jet::check {

namespace {

constexpr size_t kMaxIndexes = 32;  // Jet's limit per table
// A table of fewer rows and long-value pages than this is checked on the
// caller's thread alone: threads cost more than they save.
constexpr size_t kWorthAThread = 64;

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
  live.keys.resize(t.real_indexes.size());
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
  LongValuesAndIndexes(t, name, lv_maps, lv_owners, have_owned, live);
}

void TableCheck::LongValuesAndIndexes(const TableDef& t, const std::string& name,
                                      const std::vector<UsageMap>& lv_maps,
                                      const std::vector<uint32_t>& lv_owners, bool have_owned,
                                      const LiveRows& live) {
  auto column = [&](size_t k) -> const std::string& {
    return t.ColumnByNumber(t.lv_maps[k].column)->name;
  };
  const size_t n = have_owned ? t.real_indexes.size() : 0;
  size_t lv_pages_count = 0;
  for (size_t k = 0; k < t.lv_maps.size(); ++k)
    if (lv_owners[k] != 0) lv_pages_count += lv_maps[k].pages.size();
  if (threads_ < 2 || lv_pages_count + (n ? live.where.size() : 0) < kWorthAThread) {
    for (size_t k = 0; k < t.lv_maps.size(); ++k)
      if (lv_owners[k] != 0) long_values_->Pages(name, column(k), lv_maps[k], lv_owners[k]);
    for (size_t r = 0; r < n; ++r) indexes_->Index(t, name, r, live);
    return;
  }
  // Work from the file and the rows alone goes to other threads: each
  // index's walk, and the pages of the long-value maps in slices (they only
  // read what the rows left: the LVAL rows the values use, the owners of
  // pages claimed before the rows). This thread then claims and tells in
  // the single thread's order: long values first, then each index as it
  // is walked; an index whose walk runs into pages another owner has is
  // walked again here, claiming as it goes.
  struct Slice {
    size_t k, begin, end;  // pages [begin, end) of long-value map k
    CheckOptions options;
    CheckReport report;
    std::unique_ptr<Findings> findings;
    LongValueCheck::PagesTally tally;
  };
  const size_t per_slice = std::clamp<size_t>(lv_pages_count / (size_t{threads_} * 4), 1, 256);
  std::vector<Slice> slices;
  for (size_t k = 0; k < t.lv_maps.size(); ++k) {
    if (lv_owners[k] == 0) continue;
    for (size_t b = 0; b < lv_maps[k].pages.size(); b += per_slice)
      slices.push_back({k, b, std::min(lv_maps[k].pages.size(), b + per_slice), {}, {}, {}, {}});
  }
  for (Slice& slice : slices) {
    slice.options.max_problems = findings_->options().max_problems;
    slice.options.max_notes = findings_->options().max_notes;
    slice.findings = std::make_unique<Findings>(slice.options, &slice.report);
  }
  CheckReport index_report;
  std::vector<IndexWalk> walks(n);
  std::vector<uint8_t> walked(n, 0);
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<size_t> next{0};  // r < n: index r; n + i: slice i
  const size_t tasks = n + slices.size();
  const size_t workers = std::min<size_t>(threads_, tasks);
  const size_t cache = Pager::CacheShare(kWorkerCacheBytes, db_.format().page_size, workers);
  auto work = [&] {
    std::unique_ptr<Pager> pager = db_.pager().Fork(cache);
    for (size_t task; (task = next++) < tasks;) {
      if (task >= n) {
        Slice& slice = slices[task - n];
        DataPages pages(*pager, db_.format(), *tables_, slice.findings.get());
        long_values_->PagesSlice(name, column(slice.k), lv_maps[slice.k], slice.begin, slice.end,
                                 lv_owners[slice.k], pages, *slice.findings, &slice.tally);
        continue;
      }
      walks[task].Run(*pager, db_.format(), t, task, live, [](uint32_t) { return true; });
      std::lock_guard<std::mutex> lock(mu);
      walked[task] = 1;
      cv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  findings_->Hold(&index_report);
  for (size_t r = 0; r < n; ++r) {
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return walked[r] != 0; });
    }
    indexes_->Index(t, name, r, live, &walks[r]);
    walks[r] = IndexWalk();
  }
  for (std::thread& w : threads) w.join();
  findings_->Release();
  for (size_t i = 0; i < slices.size();) {
    const size_t k = slices[i].k;
    LongValueCheck::PagesTally tally;
    for (; i < slices.size() && slices[i].k == k; ++i) {
      findings_->Replay(slices[i].report);
      tally.unused += slices[i].tally.unused;
      tally.pages_with_unused.insert(tally.pages_with_unused.end(),
                                     slices[i].tally.pages_with_unused.begin(),
                                     slices[i].tally.pages_with_unused.end());
    }
    LongValueCheck::PagesNote(name, column(k), tally, *findings_);
  }
  findings_->Replay(index_report);
}

}  // namespace jet::check
