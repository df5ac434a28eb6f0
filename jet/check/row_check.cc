#include "jet/check/row_check.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "jet/format/ace_value.h"
#include "jet/format/long_value.h"
#include "jet/keys/index_key.h"

namespace jet::check {

namespace {

constexpr int kMaxOverflowHops = 8;

// A table of fewer data pages is read on the caller's thread alone:
// threads cost more than they save.
constexpr size_t kPagesWorthRuns = 8;
// Pages a run reads at most.
constexpr size_t kMaxRunPages = 32;
// Key work a run does between countings in the count all runs share.
constexpr uint64_t kShareEvery = 1 << 16;

}  // namespace

void LiveRows::MakeRoom(size_t adding, size_t done, size_t pages, uint64_t counted) {
  const size_t need = where.size() + adding;
  if (need <= where.capacity()) return;
  size_t room = 2 * need;
  if (done > 0 && done < pages) {
    const double promised = static_cast<double>(need) * static_cast<double>(pages) / done;
    room = std::min(room, std::max(need + need / 8, static_cast<size_t>(promised * 1.0625)));
    // The definition's count, unless the pages read say otherwise.
    if (counted >= need && counted <= 2 * promised && counted >= promised / 2)
      room = static_cast<size_t>(counted);
  }
  where.reserve(room);
  for (std::vector<RowKey>& k : keys) k.reserve(room);
}

// The low byte of an entry is the row and the rest the page. Rows are counted one place beyond
// their page, then summed: 0x500, 0x502 and 0x701 give first_page_ 5 and counts 0, 2, 0, 1, which
// become 0, 2, 2, 3. Page 5 then has positions 0 and 1, page 6 is empty and page 7 has position 2.
void LiveRows::Index() {
  indexed_ = std::is_sorted(where.begin(), where.end());
  page_start_.clear();
  if (!indexed_ || where.empty()) return;
  first_page_ = where.front() >> 8;
  page_start_.assign((where.back() >> 8) - first_page_ + 2, 0);
  for (uint32_t le : where) ++page_start_[(le >> 8) - first_page_ + 1];
  for (size_t i = 1; i < page_start_.size(); ++i) page_start_[i] += page_start_[i - 1];
}

size_t LiveRows::Find(uint32_t le, const std::vector<RowKey>* keys) const {
  if (!indexed_) {
    auto it = std::lower_bound(where.begin(), where.end(), le);
    return it != where.end() && *it == le ? static_cast<size_t>(it - where.begin()) : SIZE_MAX;
  }
  uint32_t page = le >> 8;
  if (page < first_page_ || page - first_page_ + 1 >= page_start_.size()) return SIZE_MAX;
  const size_t begin = page_start_[page - first_page_], end = page_start_[page - first_page_ + 1];
  const uint8_t row = static_cast<uint8_t>(le & 0xFF);
  if (keys) {  // the rows of one page: their numbers tell them apart
    for (size_t k = begin; k < end; ++k)
      if ((*keys)[k].row == row) return k;
    return SIZE_MAX;
  }
  for (size_t k = begin; k < end; ++k)
    if (where[k] == le) return k;
  return SIZE_MAX;
}

// What a table's rows are checked with, the same on every thread.
struct RowCheck::Plan {
  const TableDef& t;
  const std::string& name;
  const UsageMap& owned;
  const std::vector<const UsageMap*>& lv_maps;
  uint32_t data_owner = 0;
  // Columns of each real index, as positions in t.columns.
  std::vector<std::vector<size_t>> index_cols;
  // Per real index: keys are verified.
  std::vector<uint8_t> verify_keys;
  // Columns of fixed-size types stored among the variable ones, whose
  // values' sizes are judged.
  std::vector<size_t> var_sized;
  // Per page of the file, whether it is listed in a long-value map of the
  // table (null when it has none).
  std::shared_ptr<const std::vector<uint8_t>> lv_pages;
};

// Pages [begin, end) of the table's map, read on another thread as if no
// row outside the run named a row its overflow pointers or long values
// name; what it found kept for Merge.
struct RowCheck::Run {
  Run(size_t b, size_t e, Pager& pager, uint32_t pages)
      : begin(b), end(e), findings(options, &report), overflow(pages), lv(pager, findings, pages) {}
  size_t begin, end;
  CheckOptions options;
  CheckReport report;
  Findings findings;
  LiveRows live;
  FewRows overflow;  // rows the run's overflow pointers name
  LongValueCheck::Run lv;
  uint64_t key_work = 0;
  uint64_t key_unshared = 0;  // of key_work, not yet counted in keys_ahead_
  bool over_budget = false;   // the key budget may run out in the run
};

// One thread's means of reading rows.
struct RowCheck::Reader {
  Pager* pager;
  DataPages* pages;
  Findings* findings;
  LiveRows* live;
  Run* run;  // null: the check's own thread, telling as it goes
  DecodedRow d;
  std::vector<uint8_t> key;
  LvRead value;
};

void RowCheck::Rows(const TableDef& t, const std::string& name, const UsageMap& owned,
                    const std::vector<const UsageMap*>& lv_maps, LiveRows* live) {
  Plan plan{t, name, owned, lv_maps, 0, {}, {}, {}, nullptr};
  for (size_t c = 0; c < t.columns.size(); ++c)
    if (!ValueSizeProblem(t.columns[c], UINT32_MAX).empty()) plan.var_sized.push_back(c);
  plan.data_owner = owners_->Add("the data pages of table " + name, name);
  plan.index_cols.resize(t.real_indexes.size());
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (const IndexColumn& ic : t.real_indexes[r].columns)
      if (const Column* c = t.ColumnByNumber(ic.number))
        plan.index_cols[r].push_back(static_cast<size_t>(c - t.columns.data()));
  // Keys are verified where the encoder knows the order: text in the
  // General sort order (collation 0x0409, Jet 4 version 0) only.
  plan.verify_keys.assign(t.real_indexes.size(), 1);
  const size_t coll_off = f_.jet4() ? 11 : 9;
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (size_t c : plan.index_cols[r]) {
      uint8_t type = t.columns[c].type;
      if (type != kColText && type != kColMemo) continue;
      Bytes desc =
          Bytes(t.bytes).Sub(t.columns_offset + c * f_.column_desc_size, f_.column_desc_size);
      if (desc.size() != f_.column_desc_size || desc.le16(coll_off) != 0x0409 ||
          (f_.jet4() && desc.at(13) != 0))
        plan.verify_keys[r] = 0;
    }
  // Reading ahead of the long values' rows takes in their pages alone.
  bool any_lv = false;
  auto worth = std::make_shared<std::vector<uint8_t>>();
  for (const UsageMap* m : lv_maps) {
    if (!m) continue;
    if (!any_lv) worth->assign(pager_.page_count(), 0);
    any_lv = true;
    for (uint32_t p : m->pages) (*worth)[p] = 1;
  }
  if (any_lv) plan.lv_pages = worth;
  overflow_targets_.clear();
  if (threads_ > 1 && owned.pages.size() >= kPagesWorthRuns) {
    Runs(plan, live);
  } else {
    pager_.LimitReadAhead(plan.lv_pages);
    Reader r{&pager_, pages_, findings_, live, nullptr, {}, {}, {}};
    for (size_t k = 0; k < owned.pages.size(); ++k) {
      if (k % kMaxRunPages == 0)
        pager_.Prefetch(owned.pages.data() + k, std::min(kMaxRunPages, owned.pages.size() - k));
      live->MakeRoom(kMaxRowsPerPage, k, owned.pages.size(), t.row_count);
      Page(plan, owned.pages[k], r);
    }
    pager_.LimitReadAhead(nullptr);
  }
  overflow_targets_.clear();
}

void RowCheck::Runs(const Plan& plan, LiveRows* live) {
  const size_t n = plan.owned.pages.size();
  const size_t per_run = std::clamp<size_t>(n / (size_t{threads_} * 4), 1, kMaxRunPages);
  const size_t count = (n + per_run - 1) / per_run;
  // Runs done and not yet told wait, a bounded number of them.
  const size_t window = 4 * size_t{threads_};
  std::vector<std::unique_ptr<Run>> done(count);
  size_t next = 0, told = 0;
  std::mutex mu;
  std::condition_variable done_cv, room_cv;
  keys_ahead_.store(key_work_);
  keys_spent_at_start_ = key_budget_spent_;
  long_values_->StartRuns(&lv_ahead_);
  const CheckOptions& options = findings_->options();
  const size_t workers = std::min<size_t>(threads_, count);
  const size_t cache = Pager::CacheShare(kWorkerCacheBytes, f_.page_size, workers);
  auto work = [&] {
    std::unique_ptr<Pager> pager = pager_.Fork(cache);
    pager->LimitReadAhead(plan.lv_pages);
    Reader r{pager.get(), nullptr, nullptr, nullptr, nullptr, {}, {}, {}};
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        room_cv.wait(lock, [&] { return next >= count || next < told + window; });
        if (next >= count) return;
        i = next++;
      }
      auto run = std::make_unique<Run>(i * per_run, std::min(n, (i + 1) * per_run), *pager,
                                       pager_.page_count());
      run->options.max_problems = options.max_problems;
      run->options.max_notes = options.max_notes;
      run->live.keys.resize(plan.t.real_indexes.size());
      DataPages pages = pages_->With(*pager, &run->findings);
      r.pages = &pages;
      r.findings = &run->findings;
      r.live = &run->live;
      r.run = run.get();
      pager->Prefetch(plan.owned.pages.data() + run->begin, run->end - run->begin);
      for (size_t k = run->begin; k < run->end; ++k)
        if (!Page(plan, plan.owned.pages[k], r)) break;
      ShareKeyWork(run.get());
      long_values_->Share(&run->lv);
      {
        std::lock_guard<std::mutex> lock(mu);
        done[i] = std::move(run);
      }
      done_cv.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  Reader mine{&pager_, pages_, findings_, live, nullptr, {}, {}, {}};
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<Run> run;
    {
      std::unique_lock<std::mutex> lock(mu);
      done_cv.wait(lock, [&] { return done[i] != nullptr; });
      run = std::move(done[i]);
    }
    if (!Merge(plan, *run, live))
      for (size_t k = run->begin; k < run->end; ++k) Page(plan, plan.owned.pages[k], mine);
    run.reset();
    {
      std::lock_guard<std::mutex> lock(mu);
      ++told;
    }
    room_cv.notify_all();
  }
  for (std::thread& w : threads) w.join();
}

bool RowCheck::Merge(const Plan& plan, Run& run, LiveRows* live) {
  if (run.over_budget || key_budget_spent_ != keys_spent_at_start_ ||
      key_work_ + run.key_work > KeyBudget())
    return false;
  for (uint32_t le : run.overflow.added())
    if (overflow_targets_.count(le)) return false;
  if (!long_values_->Merge(run.lv)) return false;  // the last test: it takes the run's rows in
  key_work_ += run.key_work;
  overflow_targets_.insert(run.overflow.added().begin(), run.overflow.added().end());
  // The run claimed nothing: its pages that nobody else has are the table's.
  for (size_t k = run.begin; k < run.end; ++k) {
    uint32_t p = plan.owned.pages[k];
    if (owners_->Of(p) == 0) owners_->Claim(p, plan.data_owner);
  }
  findings_->Replay(run.report);
  live->MakeRoom(run.live.where.size(), run.begin, plan.owned.pages.size(), plan.t.row_count);
  live->where.insert(live->where.end(), run.live.where.begin(), run.live.where.end());
  for (size_t r = 0; r < live->keys.size(); ++r)
    live->keys[r].insert(live->keys[r].end(), run.live.keys[r].begin(), run.live.keys[r].end());
  return true;
}

bool RowCheck::Page(const Plan& plan, uint32_t p, Reader& r) {
  const TableDef& t = plan.t;
  const std::string& name = plan.name;
  Findings& findings = *r.findings;
  Run* run = r.run;
  if (run ? !owners_->Claimable(p, plan.data_owner, findings) : !owners_->Claim(p, plan.data_owner))
    return true;
  PageBuf buf;
  DataPage dp;
  if (!r.pages->Read(p, t.page, name, "a data page of the table", &buf, &dp)) return true;
  uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
  for (uint16_t i = 0; i < slots; ++i) {
    if (run && (run->over_budget || run->lv.over_budget)) return false;
    RowPointer here{p, static_cast<uint8_t>(i)};
    RowSlot slot;
    Status s = dp.Row(i, &slot);
    if (!s.ok()) {
      findings.Problem(CheckKind::kRow, name, "", p, s.message());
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
        if (!plan.owned.Contains(to.page)) {
          why = "its overflow pointer names " + RowAt(to) + ", outside the table's pages";
          break;
        }
        s = r.pager->Read(to.page, &target_buf);
        if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(*target_buf), to.page, &tp);
        if (s.ok() && to.row >= tp.row_count()) s = Status::Corrupt("no such row");
        if (s.ok()) s = tp.Row(to.row, &ts);
        if (!s.ok()) {
          why = "its overflow pointer names " + RowAt(to) + ": " + s.message();
          break;
        }
        bool first = run ? run->overflow.Insert(to) : overflow_targets_.insert(to.ToLE()).second;
        if (!first) {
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
        findings.Problem(
            CheckKind::kRow, name, "", p,
            "row " + Num(i) + ": " + (why.empty() ? "its overflow pointers loop" : why));
        continue;
      }
    }
    DecodedRow& d = r.d;
    s = DecodeRow(f_, t, bytes, &d);
    LiveRows& live = *r.live;
    live.where.push_back(here.ToLE());
    if (!s.ok()) {
      findings.Problem(CheckKind::kRow, name, "", p, "row " + Num(i) + ": " + s.message());
      for (auto& keys : live.keys) keys.push_back({0, kUnknownRow, here.row});
      continue;
    }
    if (std::string why = RowFormProblem(f_, t, bytes, d); !why.empty())
      findings.Problem(CheckKind::kRow, name, "", p, "row " + Num(i) + ": " + why);
    for (size_t c : plan.var_sized)
      if (d.fields[c].present)
        if (std::string why = ValueSizeProblem(t.columns[c], d.fields[c].size); !why.empty())
          findings.Problem(CheckKind::kRow, name, "", p,
                           "row " + Num(i) + ", column " + t.columns[c].name + ": " + why);
    for (size_t x = 0; x < t.real_indexes.size(); ++x) {
      // Booleans are never null in a key.
      bool any_present = false, any_null = false;
      for (size_t c : plan.index_cols[x]) {
        bool present = d.fields[c].present || t.columns[c].type == kColBoolean;
        any_present |= present;
        any_null |= !present;
      }
      bool due = any_present || !t.real_indexes[x].ignore_nulls();
      uint8_t state = (due ? kEntryDue : 0) | (any_null ? kSomeKeyNull : 0);
      bool exact = true;
      r.key.clear();
      if (plan.verify_keys[x] && KeyWork(t, t.real_indexes[x], bytes, d, run) &&
          EncodeIndexKey(f_, t, t.real_indexes[x], bytes, d, r.pager, &r.key, &exact).ok() && exact)
        state |= kKeyKnown;
      live.keys[x].push_back({state & kKeyKnown ? KeyHash(Bytes(r.key)) : 0, state, here.row});
    }
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const Column& col = t.columns[c];
      if (!col.long_value() || !d.fields[c].present) continue;
      long_values_->Value(name, col, plan.lv_maps[c], here,
                          bytes.Sub(d.fields[c].offset, d.fields[c].size),
                          run ? &run->lv : nullptr);
    }
    if (f_.ace()) AceValues(plan, here, bytes, d, r);
  }
  return true;
}

void RowCheck::AceValues(const Plan& plan, RowPointer here, Bytes row, const DecodedRow& d,
                         Reader& r) {
  const TableDef& t = plan.t;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const Column& col = t.columns[c];
    const Field& fl = d.fields[c];
    if (!fl.present || !HasAceForm(col)) continue;
    Bytes v = row.Sub(fl.offset, fl.size);
    if (col.long_value()) {
      if (!ReadLongValue(*r.pager, v, &r.value).ok()) continue;  // the long-value check's to report
      v = Bytes(r.value.value);
    }
    std::string why = AceValueProblem(col, v);
    if (!why.empty())
      r.findings->Problem(CheckKind::kRow, plan.name, "", here.page,
                          "row " + Num(here.row) + ", column " + col.name + ": " + why);
  }
}

void RowCheck::ShareKeyWork(Run* run) {
  if (keys_ahead_.fetch_add(run->key_unshared) + run->key_unshared > KeyBudget())
    run->over_budget = true;
  run->key_unshared = 0;
}

uint64_t RowCheck::KeyBudget() const {
  // A sound file needs a small multiple of its size: each key is encoded
  // once from values stored once.
  return 64 * pager_.file_size() + (uint64_t{1} << 26);
}

bool RowCheck::KeyWork(const TableDef& t, const RealIndex& ix, Bytes row, const DecodedRow& d,
                       Run* run) {
  if (run ? keys_spent_at_start_ : key_budget_spent_) return false;
  uint64_t work = 1 + ix.columns.size() * t.columns.size();
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c || c->type != kColMemo) continue;
    const Field& fl = d.fields[static_cast<size_t>(c - t.columns.data())];
    LvHeader h;
    if (fl.present && LvHeader::DecodeFrom(row.Sub(fl.offset, fl.size), &h).ok()) work += h.length;
  }
  if (run) {
    run->key_work += work;
    run->key_unshared += work;
    if (run->key_unshared >= kShareEvery) ShareKeyWork(run);
    return !run->over_budget;  // else to be checked again, with the exact count
  }
  key_work_ += work;
  if (key_work_ > KeyBudget()) {
    key_budget_spent_ = true;
    findings_->Note(
        CheckKind::kIndex, "", "", kNoPage,
        "index keys were verified only in part: the rest would take more work than the file's "
        "size justifies");
    return false;
  }
  return true;
}

}  // namespace jet::check
