/*
 * Turns each row written into the index entries it must have and XORs them into one IndexPrint per
 * usable index. Rows collect in batch_; Push moves a full batch through a bounded queue, guarded
 * by mu_, to the Work threads, or digests it on the spot when there are none. Each thread writes
 * only to its own Digester, so hashing takes no lock. Finish must run before the prints are read:
 * it drains the queue, joins the threads, then merges and seals the partial prints.
 */
#include "jet/compact/key_print.h"

#include <algorithm>

#include "jet/format/row.h"
#include "jet/keys/index_key.h"

namespace jet::compact {

// prints must already hold an element for each real index of t.
KeyPrinter::KeyPrinter(const Format& f, const TableDef& t, Pager& pager,
                       std::vector<IndexPrint>* prints, bool threaded)
    : f_(f), t_(t), pager_(pager), prints_(prints) {
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    if (!(*prints)[x].usable) continue;
    bool memo = false;
    for (const IndexColumn& ic : t.real_indexes[x].columns) {
      const Column* c = t.ColumnByNumber(ic.number);
      memo = memo || (c && c->long_value() && c->type != kColOle);
    }
    (memo ? memo_indexes_ : thread_indexes_).push_back(x);
  }
  local_.prints.resize(prints->size());
  if (thread_indexes_.empty() || !threaded) return;
  // Every digester is made before any thread starts: the threads hold
  // pointers into the list.
  digesters_.resize(kDigesters);
  for (Digester& dg : digesters_) dg.prints.resize(prints->size());
  for (Digester& dg : digesters_) workers_.emplace_back([this, &dg] { Work(&dg); });
}

void KeyPrinter::Print(size_t x, Bytes row, const DecodedRow& d, RowPointer to, Pager* pager,
                       std::vector<uint8_t>* key, std::vector<IndexPrint>* out) {
  IndexPrint& p = (*out)[x];
  const RealIndex& ri = t_.real_indexes[x];
  if (!IndexEntryHasKey(t_, ri, d)) return;
  bool exact = true;
  if (EncodeIndexKey(f_, t_, ri, row, d, pager, key, &exact).ok() && exact)
    p.sum ^= EntryPrint(Bytes(*key), to);
  else
    p.unknown.push_back(to.ToLE());
}

void KeyPrinter::Finish() {
  // The destructor calls this again; a second merge would XOR the sums back out.
  if (finished_) return;
  finished_ = true;
  if (workers_.empty()) {
    Digest(batch_.items, &local_);
    batch_.clear();
  } else {
    Push();
    {
      std::lock_guard<std::mutex> g(mu_);
      // Set under mu_, so a worker about to wait cannot miss the wakeup.
      done_ = true;
    }
    cv_.notify_all();
    for (std::thread& w : workers_) w.join();
  }
  // The partial prints joined: sums by XOR, the rows of unknown keys
  // gathered and sorted, whoever digested them.
  auto join = [&](const std::vector<IndexPrint>& part) {
    for (size_t x = 0; x < part.size(); ++x) {
      (*prints_)[x].sum ^= part[x].sum;
      (*prints_)[x].unknown.insert((*prints_)[x].unknown.end(), part[x].unknown.begin(),
                                   part[x].unknown.end());
    }
  };
  join(local_.prints);
  for (const Digester& dg : digesters_) join(dg.prints);
  for (IndexPrint& p : *prints_) p.Seal();
}

void IndexPrint::Seal() {
  if (unknown.empty()) return;
  const auto [lo, hi] = std::minmax_element(unknown.begin(), unknown.end());
  const uint64_t span = uint64_t{*hi} - *lo + 1;
  // With 10 rows, a span of 640 takes ten 64-bit words, 80 bytes against the list's 40; at 641 the
  // list is sorted instead.
  if (span > 64 * uint64_t{unknown.size()}) {
    std::sort(unknown.begin(), unknown.end());
    return;
  }
  from_ = *lo;
  span_ = static_cast<uint32_t>(span);
  bits_.assign((span + 63) / 64, 0);
  for (uint32_t le : unknown) {
    const uint32_t v = le - from_;
    // An offset of 130 sets bit 2 of word 2.
    bits_[v >> 6] |= uint64_t{1} << (v & 63);
  }
  unknown = std::vector<uint32_t>();
}

void KeyPrinter::Push() {
  if (batch_.empty()) return;
  if (workers_.empty()) {
    Digest(batch_.items, &local_);
    batch_.clear();
    return;
  }
  std::unique_lock<std::mutex> g(mu_);
  // Holds the caller back at 8 waiting batches, which bounds the source pages they keep in memory.
  room_.wait(g, [&] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(batch_));
  batch_.clear();
  cv_.notify_one();
}

void KeyPrinter::Work(Digester* dg) {
  for (;;) {
    Batch items;
    {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [&] { return !queue_.empty() || done_; });
      // Tested before done_ matters, so batches queued ahead of Finish are still digested.
      if (queue_.empty()) return;
      items = std::move(queue_.front());
      queue_.pop_front();
    }
    room_.notify_all();
    Digest(items.items, dg);
  }
}

void KeyPrinter::Digest(const std::vector<Item>& items, Digester* dg) {
  for (const Item& it : items) {
    Bytes row(it.row, it.size);
    if (!DecodeRow(f_, t_, row, &dg->d).ok()) continue;
    // No pager is needed: indexes over Memo columns never get into thread_indexes_.
    for (size_t x : thread_indexes_) Print(x, row, dg->d, it.to, nullptr, &dg->key, &dg->prints);
  }
}

}  // namespace jet::compact
