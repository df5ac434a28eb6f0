/*
 * Encodes index keys on worker threads so that index entries can later be compared with their rows
 * by hash. Rows gather into a batch, which passes through a queue to a worker and comes back with
 * its hashes. The queues, the in-flight count and the closing flag are shared under one mutex,
 * while LiveRows is written only by the thread calling Add or Finish. Finish must run before the
 * hashes are relied on.
 */
#include "jet/check/key_batches.h"

#include "jet/keys/index_key.h"

namespace jet::check {

KeyBatches::KeyBatches(const Pager& pager, const Format& f, const TableDef& t, unsigned workers)
    : f_(f), t_(t), filling_(std::make_unique<Batch>()) {
  // All pagers exist before the first thread starts, because the threads index this vector and
  // growing it would move its elements.
  for (unsigned i = 0; i < workers; ++i) pagers_.push_back(pager.Fork());
  // Each thread reads Memo values through a pager of its own.
  for (unsigned i = 0; i < workers; ++i)
    threads_.emplace_back([this, i] { Work(pagers_[i].get()); });
}

KeyBatches::~KeyBatches() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& th : threads_) th.join();
}

void KeyBatches::Work(Pager* pager) {
  std::vector<uint8_t> key;
  for (;;) {
    std::unique_ptr<Batch> b;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_cv_.wait(lock, [&] { return closing_ || !queued_.empty(); });
      // Closing alone does not end a worker: batches still queued are worked off first.
      if (queued_.empty()) return;
      b = std::move(queued_.front());
      queued_.pop_front();
    }
    for (Job& j : b->jobs) {
      for (uint32_t r = 0; r < t_.real_indexes.size(); ++r) {
        if (!(j.indexes >> r & 1)) continue;
        bool exact = true;
        key.clear();
        // A key that fails to encode or is not exact leaves kKeyKnown unset, so its entry is not
        // judged by key.
        if (EncodeIndexKey(f_, t_, t_.real_indexes[r], j.row, j.d, pager, &key, &exact)
                .ok() &&
            exact)
          b->known.push_back({j.pos, r, KeyHash(Bytes(key))});
      }
      // The row's bytes may lie in this page, so it is let go only after the last key is encoded.
      j.page.reset();
    }
    b->jobs.clear();
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_.push_back(std::move(b));
      // Lowered under the same lock as the push, so a count of 0 means every result is in done_.
      --in_flight_;
    }
    done_cv_.notify_all();
  }
}

void KeyBatches::TakeDone(LiveRows* live) {
  for (const std::unique_ptr<Batch>& b : done_)
    for (const Result& k : b->known) {
      live->key_state[k.r][k.pos] |= kKeyKnown;
      live->key_hash[k.r][k.pos] = k.hash;
    }
  done_.clear();
}

void KeyBatches::Submit() {
  if (filling_->jobs.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queued_.push_back(std::move(filling_));
    ++in_flight_;
  }
  work_cv_.notify_one();
  filling_ = std::make_unique<Batch>();
}

void KeyBatches::Add(PageBuf page, Bytes row, DecodedRow d, size_t pos, uint32_t indexes,
                     LiveRows* live) {
  filling_->jobs.push_back({std::move(page), row, std::move(d), pos, indexes});
  if (filling_->jobs.size() < kBatchRows) return;
  Submit();
  std::unique_lock<std::mutex> lock(mu_);
  // A bounded number of batches waits: the pages they hold are memory.
  done_cv_.wait(lock, [&] { return in_flight_ <= 2 * threads_.size(); });
  TakeDone(live);
}

// The last batch is usually short of kBatchRows, so it is submitted here.
void KeyBatches::Finish(LiveRows* live) {
  Submit();
  std::unique_lock<std::mutex> lock(mu_);
  done_cv_.wait(lock, [&] { return in_flight_ == 0; });
  TakeDone(live);
}

}  // namespace jet::check
