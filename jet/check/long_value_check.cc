/*
 * Follows each long value's chain of LVAL rows, marks the rows it uses, and reports rows two
 * values share, pages outside the column's map and chains that do not read. Value marks rows
 * straight in lv_rows_, or, for a run on another thread, in the run's own FewRows, which Merge
 * later takes in whole or refuses. StartRuns must come before such runs. Chains also leave page
 * facts in facts_, so that PagesSlice, once the rows are done, can count unused rows without
 * reading sound pages again.
 */
#include "jet/check/long_value_check.h"

#include <algorithm>
#include <vector>

#include "jet/format/long_value.h"

namespace jet::check {

namespace {

constexpr size_t kPrefetch = 64;  // pages listed in a map read ahead at once
// Rows a run walks between countings in the count all runs share.
constexpr uint64_t kShareEvery = 4096;

}  // namespace

// Finds le's slot, or the empty one where it would go, by linear probing. The table must have
// slots and le must not be kEmpty. Its size is a power of two (64, then doubled), which the mask
// needs, and half the slots stay empty, so the loop ends.
size_t FewRows::Slot(uint32_t le) const {
  size_t mask = slots_.size() - 1;
  // The product's high bits mix all of le's.
  size_t i = static_cast<size_t>((uint64_t{le} * 0x9E3779B97F4A7C15u) >> 32) & mask;
  while (slots_[i] != kEmpty && slots_[i] != le) i = (i + 1) & mask;
  return i;
}

bool FewRows::Contains(RowPointer rp) const {
  if (rp.page >= pages_) return false;
  uint32_t le = rp.ToLE();
  // This pointer looks like an empty slot, so a flag holds it instead of the table.
  if (le == kEmpty) return has_empty_key_;
  return !slots_.empty() && slots_[Slot(le)] == le;
}

bool FewRows::Insert(RowPointer rp) {
  if (rp.page >= pages_) return true;
  uint32_t le = rp.ToLE();
  if (le == kEmpty) {
    if (has_empty_key_) return false;
    has_empty_key_ = true;
    added_.push_back(le);
    return true;
  }
  // With 32 keys in 64 slots, the next call finds 2 * 33 = 66 > 64 and doubles the table to 128.
  if (2 * (added_.size() + 1) > slots_.size()) {  // at most half full
    std::vector<uint32_t> old(std::max<size_t>(64, 2 * slots_.size()), kEmpty);
    old.swap(slots_);
    for (uint32_t k : added_)
      if (k != kEmpty) slots_[Slot(k)] = k;
  }
  size_t i = Slot(le);
  if (slots_[i] == le) return false;
  slots_[i] = le;
  added_.push_back(le);
  return true;
}

void LvPageFacts::Learn(Pager& pager, uint32_t page) {
  if (page >= state_.size() || state_[page].load(std::memory_order_relaxed) != kUnknown) return;
  // Two threads may learn a page at once: they store the same facts.
  PageBuf buf;
  DataPage dp;
  bool sound = pager.Read(page, &buf).ok() &&
               DataPage::DecodeFrom(pager.format(), Bytes(*buf), page, &dp).ok() &&
               dp.owner() == kLvalOwner && dp.row_count() <= kMaxRowsPerPage &&
               dp.free_space() == dp.ComputedFreeSpace();
  uint64_t live[kWords] = {};
  // Stops at the first slot that does not decode. The row_count() test above keeps i / 64 inside
  // live.
  for (uint16_t i = 0; sound && i < dp.row_count(); ++i) {
    RowSlot slot;
    sound = dp.Row(i, &slot).ok();
    if (sound && !slot.deleted()) live[i / 64] |= uint64_t{1} << (i % 64);
  }
  for (size_t w = 0; w < kWords; ++w)
    live_[size_t{page} * kWords + w].store(live[w], std::memory_order_relaxed);
  // Relaxed stores do not order the state after the live words, so Sound must wait until no thread
  // is learning pages.
  state_[page].store(sound ? kSound : kUnsound, std::memory_order_relaxed);
}

bool LvPageFacts::Sound(uint32_t page, uint64_t live[4]) const {
  if (page >= state_.size() || state_[page].load(std::memory_order_relaxed) != kSound) return false;
  for (size_t w = 0; w < kWords; ++w)
    live[w] = live_[size_t{page} * kWords + w].load(std::memory_order_relaxed);
  return true;
}

uint64_t LongValueCheck::Budget() const {
  // A sound file visits each LVAL row once; rows shared between values
  // are reported, and the walk stops before it can grow quadratic.
  return 2 * uint64_t{kMaxRowsPerPage} * pager_.page_count() + 1024;
}

// Seeds the count with the rows walked so far, so that runs hold a whole total against the budget.
// Runs read the copy spent_at_start_, since this thread may set lv_budget_spent_ while they work.
void LongValueCheck::StartRuns(std::atomic<uint64_t>* shared) {
  runs_walked_ = shared;
  shared->store(lv_rows_walked_);
  spent_at_start_ = lv_budget_spent_;
}

void LongValueCheck::Share(Run* run) const {
  // fetch_add gives the total before the addition, so unshared is added again to compare the new
  // one. A refused run's rows stay counted.
  if (runs_walked_->fetch_add(run->unshared) + run->unshared > Budget()) run->over_budget = true;
  run->unshared = 0;
}

// Makes every test before it changes anything, so a refusal leaves lv_rows_ and the row count as
// they were.
bool LongValueCheck::Merge(const Run& run) {
  // If the budget ran out here after the runs began, this run followed values that are no longer
  // to be followed.
  if (run.over_budget || lv_budget_spent_ != spent_at_start_ ||
      lv_rows_walked_ + run.walked > Budget())
    return false;
  for (uint32_t le : run.used.added())
    if (lv_rows_.Contains(RowPointer::FromLE(le))) return false;
  // The run took these rows to be unused. If an earlier value holds one, that answer was wrong,
  // even where the run never took the row itself, as when a chain's first row did not read.
  for (uint32_t le : run.looked)
    if (lv_rows_.Contains(RowPointer::FromLE(le))) return false;
  for (uint32_t le : run.used.added()) lv_rows_.Insert(RowPointer::FromLE(le));
  lv_rows_walked_ += run.walked;
  return true;
}

void LongValueCheck::Value(const std::string& name, const Column& col, const UsageMap* lv_map,
                           RowPointer here, Bytes field, Run* run) {
  Findings& out = run ? run->findings : *findings_;
  ++out.report().long_values;
  auto where = [&] { return RowAt(here) + ", column " + col.name + ": "; };
  LvHeader h;
  Status s = LvHeader::DecodeFrom(field, &h);
  if (!s.ok()) {
    out.Problem(CheckKind::kLongValue, name, "", here.page, where() + s.message());
    return;
  }
  if (h.kind == kLvInline) return;
  if (run ? spent_at_start_ : lv_budget_spent_) return;
  // A run answers from its own rows, and remembers what it asked.
  auto used = [&](RowPointer rp) {
    if (!run) return lv_rows_.Contains(rp);
    if (run->used.Contains(rp)) return true;
    run->looked.push_back(rp.ToLE());
    return false;
  };
  auto take = [&](RowPointer rp) { return run ? run->used.Insert(rp) : lv_rows_.Insert(rp); };
  // Asked before the chain is read, so a value that starts on a used row costs no walk.
  if (used(h.first)) {
    out.Problem(
        CheckKind::kLongValue, name, "", here.page,
        where() + "its long value starts at " + RowAt(h.first) + ", which another value uses");
    return;
  }
  LvRead& lv = run ? run->read : read_;
  lv.keep_bytes = false;  // the chain is what is checked here
  Pager& pager = run ? run->pager : pager_;
  s = ReadLongValue(pager, field, &lv);
  for (size_t k = 0; k < lv.rows.size(); ++k)
    if (k == 0 || lv.rows[k].page != lv.rows[k - 1].page) facts_.Learn(pager, lv.rows[k].page);
  if (run) {
    run->walked += lv.rows.size();
    run->unshared += lv.rows.size();
    if (run->unshared >= kShareEvery) Share(run);
    if (run->over_budget) return;  // to be checked again, with the exact count
  } else {
    lv_rows_walked_ += lv.rows.size();
    // Reported once: the value at hand is still checked to its end, and later ones return before
    // their chains are read.
    if (!lv_budget_spent_ && lv_rows_walked_ > Budget()) {
      lv_budget_spent_ = true;
      out.Problem(CheckKind::kLongValue, name, "", here.page,
                  "long values share so many rows that the rest were not followed");
    }
  }
  // When the read failed, the last row listed does not count as good: 5 rows give 4. An empty list
  // stays at 0 instead of wrapping round.
  size_t good = lv.rows.size() - (s.ok() || lv.rows.empty() ? 0 : 1);
  bool misplaced = false;
  for (size_t k = 0; k < good; ++k) {
    RowPointer rp = lv.rows[k];
    if (!take(rp)) {
      out.Problem(CheckKind::kLongValue, name, "", here.page,
                  where() + "its long value runs into " + RowAt(rp) + ", which another value uses");
      return;
    }
    if (!misplaced && (!lv_map || !lv_map->Contains(rp.page))) {
      misplaced = true;
      out.Problem(CheckKind::kLongValue, name, "", rp.page,
                  where() + "its long value lies on page " + Num(rp.page) +
                      (lv_map ? ", which the column's long-value map does not list"
                              : ", and the column has no long-value map"));
    }
  }
  if (!s.ok()) out.Problem(CheckKind::kLongValue, name, "", here.page, where() + s.message());
}

void LongValueCheck::Pages(const std::string& name, const std::string& column, const UsageMap& m,
                           uint32_t owner) const {
  PagesTally tally;
  PagesSlice(name, column, m, 0, m.pages.size(), owner, *pages_, *findings_, &tally);
  PagesNote(name, column, tally, *findings_);
}

// Adds to tally without clearing it. The table's values must all be checked and merged first, or a
// row not yet taken into lv_rows_ would count as unused.
void LongValueCheck::PagesSlice(const std::string& name, const std::string& column,
                                const UsageMap& m, size_t begin, size_t end, uint32_t owner,
                                DataPages& pages, Findings& out, PagesTally* tally) const {
  const std::string what = "a long-value page of column " + column;
  std::vector<uint32_t> want;
  for (size_t k = begin; k < end; ++k) {
    // Windows count from begin: a slice that begins at 100 reads ahead at k = 100, 164 and so on.
    if ((k - begin) % kPrefetch == 0) {  // the pages that follow and are still to read
      want.clear();
      uint64_t live[4];
      for (size_t j = k; j < std::min(end, k + kPrefetch); ++j)
        if (!facts_.Sound(m.pages[j], live)) want.push_back(m.pages[j]);
      pages.pager().Prefetch(want.data(), want.size());
    }
    uint32_t p = m.pages[k];
    PageBuf buf;
    DataPage dp;
    if (owners_->Of(p) != owner) continue;  // claimed by something else: reported already
    uint64_t live[4];
    if (facts_.Sound(p, live)) {  // read already, and nothing to tell of it but its rows
      bool any = false;
      for (uint32_t i = 0; i < kMaxRowsPerPage; ++i)
        if ((live[i / 64] >> (i % 64) & 1) &&
            !lv_rows_.Contains(RowPointer{p, static_cast<uint8_t>(i)})) {
          ++tally->unused;
          any = true;
        }
      if (any) tally->pages_with_unused.push_back(p);
      continue;
    }
    if (!pages.Read(p, kLvalOwner, name, what, &buf, &dp)) continue;
    uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
    bool any = false;
    for (uint16_t i = 0; i < slots; ++i) {
      RowSlot slot;
      // One bad slot does not end the page: the rows after it are still counted.
      if (!dp.Row(i, &slot).ok()) {
        out.Problem(CheckKind::kLongValue, name, "", p,
                    "long-value row " + Num(i) + " lies outside the page");
        continue;
      }
      if (slot.deleted()) continue;
      if (!lv_rows_.Contains(RowPointer{p, static_cast<uint8_t>(i)})) {
        ++tally->unused;
        any = true;
      }
    }
    if (any) tally->pages_with_unused.push_back(p);
  }
}

void LongValueCheck::PagesNote(const std::string& name, const std::string& column,
                               const PagesTally& tally, Findings& out) {
  // A count above 0 means PagesSlice listed at least one page, so front() has an element.
  if (tally.unused > 0)
    out.Note(CheckKind::kLongValue, name, "", tally.pages_with_unused.front(),
             "column " + column + ": " + Plural(tally.unused, "long-value row", "long-value rows") +
                 " that no value uses, on " + PageRuns(tally.pages_with_unused));
}

}  // namespace jet::check
