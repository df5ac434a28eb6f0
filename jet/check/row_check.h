// A table's data pages and rows: every row decoded against the definition
// (overflow pointers followed), its long values handed on, and for each
// index what entry the row is due and what key its values give, for the
// index check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/long_value_check.h"
#include "jet/check/page_accounting.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"
#include "jet/format/usage_map.h"

namespace jet::check {

// The page caches of the pagers the check's worker threads read through,
// together, in bytes: each worker's pager has an equal share.
constexpr size_t kWorkerCacheBytes = 1u << 20;
// Worker threads at most, whatever the threads asked for: eight read a
// table about as fast as the file reads (bench/), while each costs memory
// (its share of the caches, its runs waiting to be told, its allocator's
// arena) and, on a machine busy otherwise, time.
constexpr unsigned kMostWorkers = 8;

// What a table's row told an index check: see the bits below.
struct RowKey {
  uint32_t hash = 0;  // a hash of the key the row's values encode to, where kKeyKnown is set
  uint8_t state = 0;  // kEntryDue and kSomeKeyNull bits, or kUnknownRow when it does not decode
  uint8_t row = 0;    // the row's number on its page, as in where: an entry is found by it
};

// What a table's rows told the index checks.
struct LiveRows {
  std::vector<uint32_t> where;  // RowPointer::ToLE of every live row, ascending
  // Per real index, parallel to where.
  std::vector<std::vector<RowKey>> keys;

  // Before `adding` more rows are added, `done` of the table's `pages`
  // data pages read: when where (and keys) must grow, they grow at once to
  // the rows the definition counts (counted) where the pages read so far
  // bear that out (it is within half and twice what they promise for all
  // the pages), else to what they promise (a little more) but at most
  // twice what they must hold: so that they neither end near twice the
  // rows nor grow on a count that damage made up.
  void MakeRoom(size_t adding, size_t done, size_t pages, uint64_t counted);
  // Once where is complete: makes Find quick.
  void Index();
  // The position in where of the row le (RowPointer::ToLE) names, or
  // SIZE_MAX when it is no live row. Given one index's keys, the row is
  // found by its number among its page's rows there, in the memory the
  // walk of that index reads next.
  size_t Find(uint32_t le, const std::vector<RowKey>* keys = nullptr) const;

 private:
  // With where ascending: for each page from first_page_ on, where its
  // rows begin in where (and, one further, where they end).
  bool indexed_ = false;
  uint32_t first_page_ = 0;
  std::vector<uint32_t> page_start_;
};
constexpr uint8_t kEntryDue = 1;     // not an ignore-null index's all-null key
constexpr uint8_t kSomeKeyNull = 2;  // a unique index lets such keys repeat
constexpr uint8_t kUnknownRow = 4;
constexpr uint8_t kKeyKnown = 8;  // the key could be encoded exactly

inline uint32_t KeyHash(Bytes b) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < b.size(); ++i) h = (h ^ b.at(i)) * 16777619u;
  return h;
}

class RowCheck {
 public:
  RowCheck(Pager& pager, const Format& f, PageOwners* owners, DataPages* pages,
           LongValueCheck* long_values, Findings* findings)
      : pager_(pager),
        f_(f),
        owners_(owners),
        pages_(pages),
        long_values_(long_values),
        findings_(findings) {}

  // Claims and reads the pages of owned as t's data pages and checks their
  // rows; lv_maps: each column's long-value map, or null. live gets a slot
  // per real index of t before the call.
  void Rows(const TableDef& t, const std::string& name, const UsageMap& owned,
            const std::vector<const UsageMap*>& lv_maps, LiveRows* live);
  // More than 1: the pages of a table go in runs to that many other
  // threads, each run told in order as if read here.
  void set_threads(unsigned threads) { threads_ = threads; }

 private:
  struct Plan;
  struct Run;
  struct Reader;

  // The rows of page p (the pages of a run: claims nothing, and stops,
  // false, once the run is to be checked again).
  bool Page(const Plan& plan, uint32_t p, Reader& r);
  // The runs, on other threads, told in order.
  void Runs(const Plan& plan, LiveRows* live);
  // A run's findings told and its rows taken in, or false (nothing taken)
  // when what it assumed of the rows before it does not hold.
  bool Merge(const Plan& plan, Run& run, LiveRows* live);
  // Charges the work of encoding a row's key to a budget proportional to
  // the file's size; false (keys go unverified) once it is spent.
  bool KeyWork(const TableDef& t, const RealIndex& ix, Bytes row, const DecodedRow& d, Run* run);
  uint64_t KeyBudget() const;
  // Counts a run's key work in keys_ahead_, marking it over budget when
  // that goes past the budget.
  void ShareKeyWork(Run* run);
  // ACE: the values of its column kinds that have a form of their own.
  void AceValues(const Plan& plan, RowPointer here, Bytes row, const DecodedRow& d, Reader& r);

  Pager& pager_;
  const Format& f_;
  PageOwners* owners_;
  DataPages* pages_;
  LongValueCheck* long_values_;
  Findings* findings_;
  uint64_t key_work_ = 0;
  bool key_budget_spent_ = false;
  unsigned threads_ = 1;
  std::unordered_set<uint32_t> overflow_targets_;  // of the table at hand
  // While runs are out: key work charged by all of them, and rows walked
  // by their long values.
  std::atomic<uint64_t> keys_ahead_{0}, lv_ahead_{0};
  bool keys_spent_at_start_ = false;
};

}  // namespace jet::check
