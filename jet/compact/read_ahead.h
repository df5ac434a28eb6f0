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
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace jet::compact {

template <typename Item>
class ReadAhead {
 public:
  // make(i, item) fills item for index i: every member the caller reads
  // (items are reused, holding what an earlier index left).
  using Make = std::function<void(size_t i, Item* item)>;

  ReadAhead(size_t n, bool threaded, Make make) : n_(n), make_(std::move(make)) {
    if (threaded && n > 0) worker_ = std::thread([this] { Work(); });
  }
  ~ReadAhead() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    room_.notify_all();
    worker_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next item, in index order; at most n calls.
  Item& Next() {
    if (!worker_.joinable()) {
      current_.resize(1);
      make_(taken_++, &current_[0]);
      return current_[0];
    }
    if (at_ == current_.size()) {
      std::unique_lock<std::mutex> l(mu_);
      ready_.wait(l, [&] { return !queue_.empty(); });
      if (!current_.empty()) spare_.push_back(std::move(current_));
      current_ = std::move(queue_.front());
      queue_.pop_front();
      at_ = 0;
      l.unlock();
      room_.notify_one();
    }
    return current_[at_++];
  }

 private:
  // Small batches keep what is in flight (rows, their pages, their
  // values) within the processor's caches.
  static constexpr size_t kBatch = 64, kQueued = 4;

  void Work() {
    for (size_t i = 0; i < n_;) {
      std::vector<Item> batch;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      batch.resize(std::min(kBatch, n_ - i));
      for (Item& it : batch) make_(i++, &it);
      std::unique_lock<std::mutex> l(mu_);
      room_.wait(l, [&] { return stop_ || queue_.size() < kQueued; });
      if (stop_) return;
      queue_.push_back(std::move(batch));
      l.unlock();
      ready_.notify_one();
    }
  }

  size_t n_;
  Make make_;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<Item>> queue_;
  std::vector<std::vector<Item>> spare_;  // batches taken, for reuse
  bool stop_ = false;
  std::vector<Item> current_;
  size_t at_ = 0, taken_ = 0;
};

}  // namespace jet::compact
