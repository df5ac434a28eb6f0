// Reading ahead of the writing: items 0 .. n-1 are made in order by one
// function (the reading and decoding side, which touches only its own
// pager and read-only state) and taken in the same order by the caller
// (the writing side). With a thread to spare the items are made on it, a
// few batches ahead; without, each is made when it is taken. Either way
// the caller sees the same items in the same order, so what is written
// does not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <algorithm>
#include <map>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace jet::compact {

template <typename Item>
class ReadAhead {
 public:
  // make(i, item, worker) fills item for index i: every member the caller
  // reads (items are reused, holding what an earlier index left). worker
  // (below the number of workers; 0 without any) names the worker making
  // it, so that each may read through a pager of its own; calls for
  // different indexes may run at once on different workers.
  using Make = std::function<void(size_t i, Item* item, size_t worker)>;
  // prepare(first, count, worker), when given, is called before items
  // first .. first + count - 1 are made, on the worker that makes them:
  // to bring what they will read into its pager at once. It changes
  // nothing the items hold.
  using Prepare = std::function<void(size_t first, size_t count, size_t worker)>;

  // workers: the threads making items (0: each is made when it is taken).
  ReadAhead(size_t n, size_t workers, Make make, Prepare prepare = nullptr)
      : n_(n), make_(std::move(make)), prepare_(std::move(prepare)) {
    if (n == 0) return;
    step_ = std::min(workers, (n + kBatch - 1) / kBatch);
    for (size_t w = 0; w < step_; ++w) workers_.emplace_back([this, w] { Work(w); });
  }
  ~ReadAhead() {
    if (workers_.empty()) return;
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next item, in index order; at most n calls.
  Item& Next() {
    if (workers_.empty()) {
      current_.resize(1);
      if (prepare_ && taken_ % kBatch == 0) prepare_(taken_, std::min(kBatch, n_ - taken_), 0);
      make_(taken_++, &current_[0], 0);
      return current_[0];
    }
    if (at_ == current_.size()) {
      std::unique_lock<std::mutex> l(mu_);
      ready_.wait(l, [&] { return made_.count(next_batch_) > 0; });
      if (!current_.empty()) spare_.push_back(std::move(current_));
      auto it = made_.find(next_batch_);
      current_ = std::move(it->second);
      made_.erase(it);
      ++next_batch_;
      at_ = 0;
      l.unlock();
      room_.notify_all();
    }
    return current_[at_++];
  }

 private:
  // Small batches keep what is in flight (rows, their pages, their
  // values) within the processor's caches: at most kInFlight batches, or
  // one more than the workers, are made and not yet taken.
  static constexpr size_t kBatch = 64, kInFlight = 4;

  // Worker w makes batches w, w + step_, w + 2 * step_, ...
  void Work(size_t w) {
    const size_t in_flight = std::max(kInFlight, step_ + 1);
    for (size_t b = w; b * kBatch < n_; b += step_) {
      std::vector<Item> batch;
      {
        std::unique_lock<std::mutex> l(mu_);
        room_.wait(l, [&] { return stop_ || b < next_batch_ + in_flight; });
        if (stop_) return;
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      const size_t first = b * kBatch;
      batch.resize(std::min(kBatch, n_ - first));
      if (prepare_) prepare_(first, batch.size(), w);
      for (size_t j = 0; j < batch.size(); ++j) make_(first + j, &batch[j], w);
      {
        std::lock_guard<std::mutex> l(mu_);
        made_.emplace(b, std::move(batch));
      }
      ready_.notify_one();
    }
  }

  size_t n_;
  size_t step_ = 0;  // the workers, each making every step_-th batch
  Make make_;
  Prepare prepare_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::map<size_t, std::vector<Item>> made_;  // by batch number
  std::vector<std::vector<Item>> spare_;      // batches taken, for reuse
  size_t next_batch_ = 0;                     // the batch the caller takes next
  bool stop_ = false;
  std::vector<Item> current_;
  size_t at_ = 0, taken_ = 0;
};

}  // namespace jet::compact
