#include "jet/compact/row_order.h"

#include <vector>

#include "jet/format/data_page.h"
#include "jet/format/index_page.h"

namespace jet::compact {

namespace {

Status RowOrder(const Files& io, Salvage& salvage, const TablePlan& t,
                const std::vector<uint32_t>& pages, std::vector<uint32_t>* order) {
  Pager& pager = io.src.pager();
  std::vector<uint8_t> taken;  // bit per (page index, row)
  std::vector<uint32_t> index_of(pager.page_count(), UINT32_MAX);
  for (size_t i = 0; i < pages.size(); ++i) index_of[pages[i]] = static_cast<uint32_t>(i);
  taken.assign(pages.size() * 32, 0);
  auto take = [&](RowPointer rp) {
    if (rp.page >= index_of.size() || index_of[rp.page] == UINT32_MAX) return false;
    size_t bit = size_t{index_of[rp.page]} * 256 + rp.row;
    if (taken[bit / 8] & (1u << (bit % 8))) return false;
    taken[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    return true;
  };
  int pk = t.def.PrimaryKeyRealIndex();
  if (pk >= 0) {
    IndexWalker w(pager, t.def.real_indexes[pk].root);
    while (w.Next()) {
      LiveRow r;
      if (!io.src.FetchRow(w.row(), &r).ok()) continue;  // a dangling entry
      if (take(w.row())) order->push_back(w.row().ToLE());
    }
  }
  for (uint32_t p : pages) {
    PageBuf buf;
    DataPage dp;
    Status s = pager.Read(p, &buf);
    if (s.ok()) s = DataPage::DecodeFrom(io.f, Bytes(*buf), p, &dp);
    if (s.ok() && dp.owner() != t.def.page)
      s = Status::Corrupt("data page " + std::to_string(p) + " belongs to another table");
    if (!s.ok()) {
      salvage.Note(kCorrupt, t.name,
                   "a data page is unreadable and its rows are lost: " + s.message());
      continue;
    }
    for (uint16_t i = 0; i < dp.row_count() && i < 256; ++i) {
      RowSlot slot;
      if (!dp.Row(i, &slot).ok()) {
        salvage.Note(kCorrupt, t.name,
                     "row " + std::to_string(i) + " of page " + std::to_string(p) +
                         " lies outside its page and is lost");
        continue;
      }
      if (slot.deleted()) continue;
      RowPointer rp{p, static_cast<uint8_t>(i)};
      if (take(rp)) order->push_back(rp.ToLE());
    }
  }
  return Status::OK();
}

}  // namespace

Status PrepareOrder(const Files& io, Salvage& salvage, Progress& progress, TablePlan& t) {
  if (t.order_ready) return Status::OK();
  t.order_ready = true;
  if (t.synthetic) return Status::OK();
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  Status s = io.src.OwnedPages(t.def, &pages, &rebuilt);
  if (!s.ok()) return s;
  if (rebuilt)
    salvage.Note(kCorrupt, t.name,
                 "the map of the table's pages was damaged; its pages were found by their owner");
  JET_RETURN_IF_ERROR(RowOrder(io, salvage, t, pages, &t.order));
  progress.Add(pages.size());
  return Status::OK();
}

}  // namespace jet::compact
