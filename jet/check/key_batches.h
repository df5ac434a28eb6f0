// Index keys of a table's rows encoded on other threads, in batches, while
// the rows are still being read: the rows' keys are due only to the index
// checks, which begin once the rows are all read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "jet/check/row_check.h"
#include "jet/format/pager.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"

namespace jet::check {

class KeyBatches {
 public:
  // workers: threads of its own, at least 1.
  KeyBatches(const Pager& pager, const Format& f, const TableDef& t, unsigned workers);
  ~KeyBatches();
  KeyBatches(const KeyBatches&) = delete;
  KeyBatches& operator=(const KeyBatches&) = delete;

  // The row at position pos of live->where: its bytes (row, held by page)
  // decoded into d; its key is wanted for each real index whose bit is set
  // in indexes. Takes in the results of the batches done so far.
  void Add(PageBuf page, Bytes row, DecodedRow d, size_t pos, uint32_t indexes, LiveRows* live);
  // Waits for every batch; marks each key encoded exactly kKeyKnown, with
  // its hash.
  void Finish(LiveRows* live);

 private:
  struct Job {
    PageBuf page;
    Bytes row;
    DecodedRow d;
    size_t pos;
    uint32_t indexes;
  };
  struct Result {
    size_t pos;
    uint32_t r;
    uint32_t hash;
  };
  struct Batch {
    std::vector<Job> jobs;
    std::vector<Result> known;
  };
  static constexpr size_t kBatchRows = 256;

  void Work(Pager* pager);
  void Submit();
  void TakeDone(LiveRows* live);  // with mu_ held

  const Format& f_;
  const TableDef& t_;
  std::vector<std::unique_ptr<Pager>> pagers_;
  std::unique_ptr<Batch> filling_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<std::unique_ptr<Batch>> queued_, done_;
  size_t in_flight_ = 0;  // queued or being worked on
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace jet::check
