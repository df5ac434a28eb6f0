#include "jet/compact/row_order.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "jet/format/data_page.h"
#include "jet/format/index_page.h"
#include "jet/keys/index_key.h"

namespace jet::compact {

namespace {

// Sorts rows (row pointers, ToLE) by their keys in the index ri once the
// ids in them are renumbered: a primary key over ids orders the new file by
// the new ids. Rows whose key cannot be formed keep their place after the
// others.
void SortByNewKeys(const Files& io, const OutputPlan& plan, const TablePlan& t, const RealIndex& ri,
                   std::vector<uint32_t>* rows) {
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> keyed;
  std::vector<uint32_t> rest;
  std::vector<uint8_t> buf;
  DecodedRow d;
  for (uint32_t le : *rows) {
    LiveRow r;
    std::vector<uint8_t> key;
    if (io.src.FetchRow(RowPointer::FromLE(le), &r).ok() &&
        DecodeRow(io.f, t.def, r.bytes, &d).ok()) {
      buf.assign(r.bytes.data(), r.bytes.data() + r.bytes.size());
      for (size_t c : t.id_columns) {
        const Field& fl = d.fields[c];
        if (fl.present && fl.size == 4)
          PutLE32(buf.data() + fl.offset, plan.MapId(GetLE32(r.bytes.data() + fl.offset)));
      }
      if (EncodeIndexKey(io.f, t.def, ri, Bytes(buf), d, &io.src.pager(), &key).ok()) {
        keyed.push_back({std::move(key), le});
        continue;
      }
    }
    rest.push_back(le);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return CompareBytes(a.first.data(), a.first.size(), b.first.data(), b.first.size()) < 0;
  });
  rows->clear();
  for (const auto& k : keyed) rows->push_back(k.second);
  rows->insert(rows->end(), rest.begin(), rest.end());
}

Status RowOrder(const Files& io, const OutputPlan& plan, Salvage& salvage, const TablePlan& t,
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
    if (t.HoldsIds(t.def.real_indexes[pk]))
      SortByNewKeys(io, plan, t, t.def.real_indexes[pk], order);
  }
  std::vector<uint32_t> lost;  // pages turned away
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
      lost.push_back(p);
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
  // The rows are those of the pages the scan takes: the primary key's
  // entries for rows on a page turned away (another table's, by its
  // header) go with it, as the note says and as every other reading of
  // the table's rows has it.
  if (!lost.empty()) {
    std::sort(lost.begin(), lost.end());
    std::erase_if(*order, [&](uint32_t le) {
      return std::binary_search(lost.begin(), lost.end(), RowPointer::FromLE(le).page);
    });
  }
  return Status::OK();
}

}  // namespace

Status PrepareOrder(const Files& io, const OutputPlan& plan, Salvage& salvage, Progress& progress,
                    TablePlan& t) {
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
  JET_RETURN_IF_ERROR(RowOrder(io, plan, salvage, t, pages, &t.order));
  progress.Add(pages.size());
  return Status::OK();
}

}  // namespace jet::compact
