#include "jet/compact/key_print.h"

#include <algorithm>

#include "jet/format/row.h"
#include "jet/keys/index_key.h"

namespace jet::compact {

KeyPrinter::KeyPrinter(const Format& f, const TableDef& t, std::vector<IndexPrint>* prints,
                       bool threaded)
    : f_(f), t_(t), prints_(prints), threaded_(threaded) {
  bool any = false;
  for (size_t x = 0; x < t.real_indexes.size(); ++x) {
    for (const IndexColumn& ic : t.real_indexes[x].columns) {
      const Column* c = t.ColumnByNumber(ic.number);
      if (!c || c->type == kColMemo) (*prints)[x].usable = false;  // needs the pager
    }
    any = any || (*prints)[x].usable;
  }
  any_ = any;
  if (any && threaded) worker_ = std::thread([this] { Work(); });
}

void KeyPrinter::Finish() {
  if (!any_) return;
  any_ = false;
  if (!threaded_) {
    Digest(batch_);
    batch_.clear();
    for (IndexPrint& p : *prints_) std::sort(p.unknown.begin(), p.unknown.end());
    return;
  }
  Push();
  {
    std::lock_guard<std::mutex> g(mu_);
    done_ = true;
  }
  cv_.notify_all();
  worker_.join();
  for (IndexPrint& p : *prints_) std::sort(p.unknown.begin(), p.unknown.end());
}

void KeyPrinter::Push() {
  if (batch_.empty()) return;
  if (!threaded_) {
    Digest(batch_);
    batch_.clear();
    return;
  }
  std::unique_lock<std::mutex> g(mu_);
  room_.wait(g, [&] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(batch_));
  batch_.clear();
  cv_.notify_all();
}

void KeyPrinter::Work() {
  for (;;) {
    std::vector<Item> items;
    {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [&] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;
      items = std::move(queue_.front());
      queue_.pop_front();
    }
    room_.notify_all();
    Digest(items);
  }
}

void KeyPrinter::Digest(const std::vector<Item>& items) {
  DecodedRow& d = d_;
  std::vector<uint8_t>& key = key_;
  for (const Item& it : items) {
    Bytes row(it.page->data() + it.offset, it.size);
    if (!DecodeRow(f_, t_, row, &d).ok()) continue;
    for (size_t x = 0; x < t_.real_indexes.size(); ++x) {
      IndexPrint& p = (*prints_)[x];
      const RealIndex& ri = t_.real_indexes[x];
      if (!p.usable || !IndexEntryHasKey(t_, ri, d)) continue;
      bool exact = true;
      if (EncodeIndexKey(f_, t_, ri, row, d, nullptr, &key, &exact).ok() && exact)
        p.sum ^= EntryPrint(Bytes(key), it.to);
      else
        p.unknown.push_back(it.to.ToLE());
    }
  }
}

}  // namespace jet::compact
