// Long values: each value's chain walked and held to its column's map, no
// LVAL row used by two values, and the rows of a column's long-value pages
// that no value uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/page_accounting.h"
#include "jet/format/long_value.h"
#include "jet/format/tdef.h"
#include "jet/format/usage_map.h"

namespace jet::check {

// Row pointers of one file, a bit per (page, row) for the pages below a
// bound; the bits are made on first use.
class RowSet {
 public:
  explicit RowSet(uint32_t pages) : pages_(pages) {}
  bool Contains(RowPointer rp) const {
    return rp.page < pages_ && !bits_.empty() && (bits_[Word(rp)] >> (rp.row % 64) & 1);
  }
  // False when rp was there already; a page beyond the bound is never
  // held (true).
  bool Insert(RowPointer rp) {
    if (rp.page >= pages_) return true;
    if (bits_.empty()) bits_.assign(size_t{pages_} * kWordsPerPage, 0);
    uint64_t& w = bits_[Word(rp)];
    uint64_t bit = uint64_t{1} << (rp.row % 64);
    if (w & bit) return false;
    w |= bit;
    return true;
  }

 private:
  static constexpr size_t kWordsPerPage = 256 / 64;  // a row number is a byte
  static size_t Word(RowPointer rp) { return size_t{rp.page} * kWordsPerPage + rp.row / 64; }
  uint32_t pages_;
  std::vector<uint64_t> bits_;
};

// Row pointers (RowPointer::ToLE) of the pages below a bound, few of them:
// a flat hash set, for a run of rows checked on another thread.
class FewRows {
 public:
  explicit FewRows(uint32_t pages) : pages_(pages) {}
  bool Contains(RowPointer rp) const;
  // False when rp was there already; a page beyond the bound is never
  // held (true).
  bool Insert(RowPointer rp);
  const std::vector<uint32_t>& added() const { return added_; }  // in order

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  size_t Slot(uint32_t le) const;
  uint32_t pages_;
  bool has_empty_key_ = false;  // the one pointer whose ToLE is kEmpty
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> added_;
};

// What the check wants of a long-value page, taken in when a value's
// chain reads it, so that the pages of a long-value map need not be read
// again: whether it is a sound LVAL page (one DataPages::Read finds no
// fault in, every row slot inside the page) and which of its rows are
// live. Any thread may take pages in while no thread asks.
class LvPageFacts {
 public:
  explicit LvPageFacts(uint32_t pages) : state_(pages), live_(size_t{pages} * kWords) {}
  // Takes in page, read through pager, unless it is known already.
  void Learn(Pager& pager, uint32_t page);
  // Whether page was taken in and is sound; then live gets a bit per live row.
  bool Sound(uint32_t page, uint64_t live[4]) const;

 private:
  static constexpr size_t kWords = kMaxRowsPerPage / 64;
  enum : uint8_t { kUnknown, kSound, kUnsound };
  std::vector<std::atomic<uint8_t>> state_;
  std::vector<std::atomic<uint64_t>> live_;
};

class LongValueCheck {
 public:
  // The values of a run of rows checked on another thread, through a pager
  // and findings of its own, as if no value outside the run used a row:
  // Merge then tells whether that held.
  struct Run {
    Run(Pager& p, Findings& f, uint32_t pages) : pager(p), findings(f), used(pages) {}
    Pager& pager;
    Findings& findings;
    FewRows used;                  // LVAL rows the run's values use
    std::vector<uint32_t> looked;  // rows asked about beside those (RowPointer::ToLE)
    uint64_t walked = 0;           // LVAL rows walked
    uint64_t unshared = 0;         // of those, not yet counted in StartRuns's count
    LvRead read;                   // the chain of the value at hand
    // The budget of rows walked may run out in the run (or did before it):
    // it must be checked again.
    bool over_budget = false;
  };

  LongValueCheck(Pager& pager, PageOwners* owners, DataPages* pages, Findings* findings)
      : pager_(pager),
        owners_(owners),
        pages_(pages),
        findings_(findings),
        lv_rows_(pager.page_count()),
        facts_(pager.page_count()) {}

  // The value of column col in the row at here (field: its bytes in the
  // row); lv_map is the column's long-value map, null when it has none.
  // With run: on another thread, told to the run.
  void Value(const std::string& name, const Column& col, const UsageMap* lv_map, RowPointer here,
             Bytes field, Run* run = nullptr);
  // Before runs of values go to other threads: rows walked by all of them
  // together are counted in *shared, from the count so far; a run that
  // takes it past the budget is over_budget.
  void StartRuns(std::atomic<uint64_t>* shared);
  // Counts the rows run walked in StartRuns's count (done as they go, in
  // batches; due once more when the run ends).
  void Share(Run* run) const;
  // After the runs before it: true when run holds as checked (its values
  // meet no row a value before it used, the budget holds): its rows are
  // taken in. False: nothing is taken, and the run is to be checked again
  // here.
  bool Merge(const Run& run);

  // After the table's rows: the pages of a column's long-value map (those
  // no value's chain read soundly read now), and its rows no value uses.
  void Pages(const std::string& name, const std::string& column, const UsageMap& m,
             uint32_t owner) const;
  // The same in slices, for other threads: a slice reads pages [begin, end)
  // of m through pages, telling findings its problems, and adds up the rows
  // no value uses; once every slice is told, in order, PagesNote tells the
  // column's note. Reads only what the rows left, so it may run beside the
  // table's index checks.
  struct PagesTally {
    uint64_t unused = 0;
    std::vector<uint32_t> pages_with_unused;
  };
  void PagesSlice(const std::string& name, const std::string& column, const UsageMap& m,
                  size_t begin, size_t end, uint32_t owner, DataPages& pages, Findings& findings,
                  PagesTally* tally) const;
  static void PagesNote(const std::string& name, const std::string& column, const PagesTally& tally,
                        Findings& findings);

 private:
  // LVAL rows walked, in all, beyond which values are no longer followed.
  uint64_t Budget() const;

  Pager& pager_;
  PageOwners* owners_;
  DataPages* pages_;
  Findings* findings_;
  RowSet lv_rows_;     // LVAL rows some value uses
  LvPageFacts facts_;  // of the pages values' chains ran through
  uint64_t lv_rows_walked_ = 0;
  bool lv_budget_spent_ = false;
  std::atomic<uint64_t>* runs_walked_ = nullptr;  // StartRuns's
  bool spent_at_start_ = false;                   // lv_budget_spent_ when the runs began
  LvRead read_;                                   // the chain of the value at hand
};

}  // namespace jet::check
