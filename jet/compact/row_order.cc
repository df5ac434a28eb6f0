#include "jet/compact/row_order.h"

#include <algorithm>
#include <map>
#include <string>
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
      // The ids are replaced in a copy, four bytes for four, so the offsets in d hold for the copy
      // as well.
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
  // Stable, so rows with equal keys stay in the order they came in.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return CompareBytes(a.first.data(), a.first.size(), b.first.data(), b.first.size()) < 0;
  });
  rows->clear();
  for (const auto& k : keyed) rows->push_back(k.second);
  rows->insert(rows->end(), rest.begin(), rest.end());
}

// What one data page of the table holds: a bit for each live row.
struct PageRows {
  bool read = false;
  bool lost = false;  // unreadable, or another table's by its header
  uint64_t live[4] = {};
};

// Reads data page p's rows into *pr; *lost: the notes of what cannot be
// read, in order.
void ScanPage(const Files& io, const TablePlan& t, uint32_t p, PageRows* pr,
              std::vector<std::string>* lost) {
  pr->read = true;
  Pager& pager = io.src.pager();
  PageBuf buf;
  DataPage dp;
  Status s = pager.Read(p, &buf);
  if (s.ok()) s = DataPage::DecodeFrom(io.f, Bytes(*buf), p, &dp);
  if (s.ok() && dp.owner() != t.def.page)
    s = Status::Corrupt("data page " + std::to_string(p) + " belongs to another table");
  if (!s.ok()) {
    pr->lost = true;
    lost->push_back("a data page is unreadable and its rows are lost: " + s.message());
    return;
  }
  for (uint16_t i = 0; i < dp.row_count() && i < 256; ++i) {
    RowSlot slot;
    if (!dp.Row(i, &slot).ok()) {
      lost->push_back("row " + std::to_string(i) + " of page " + std::to_string(p) +
                      " lies outside its page and is lost");
      continue;
    }
    if (!slot.deleted()) pr->live[i / 64] |= uint64_t{1} << (i % 64);
  }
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
  // Each page's rows are read once: where the key's walk first comes to
  // the page (while it is in the pager's cache), else after the walk.
  std::vector<PageRows> scanned(pages.size());
  std::map<size_t, std::vector<std::string>> lost;  // by index in pages
  int pk = t.def.PrimaryKeyRealIndex();
  if (pk >= 0) {
    IndexWalker w(pager, t.def.real_indexes[pk].root);
    while (w.Next()) {
      const uint32_t at = w.row().page < index_of.size() ? index_of[w.row().page] : UINT32_MAX;
      if (at != UINT32_MAX && !scanned[at].read) {
        std::vector<std::string> why;
        ScanPage(io, t, pages[at], &scanned[at], &why);
        if (!why.empty()) lost[at] = std::move(why);
      }
      // The rows are those of the pages the scan takes: the key's entries
      // for rows on a page turned away go with it, as the note says and as
      // every other reading of the table's rows has it.
      if (at != UINT32_MAX && scanned[at].lost) continue;
      LiveRow r;
      if (!io.src.FetchRow(w.row(), &r).ok()) continue;  // a dangling entry
      if (take(w.row())) order->push_back(w.row().ToLE());
    }
  }
  for (size_t k = 0; k < pages.size(); ++k) {
    const PageRows& pr = scanned[k];
    std::vector<std::string> now;
    if (!pr.read) ScanPage(io, t, pages[k], &scanned[k], &now);
    auto it = lost.find(k);
    for (const std::string& why : it == lost.end() ? now : it->second)
      salvage.Note(kCorrupt, t.name, why);
    for (unsigned word = 0; word < 4; ++word)
      for (uint64_t bits = pr.live[word]; bits != 0; bits &= bits - 1) {
        const unsigned row = word * 64 + static_cast<unsigned>(__builtin_ctzll(bits));
        RowPointer rp{pages[k], static_cast<uint8_t>(row)};
        if (take(rp)) order->push_back(rp.ToLE());
      }
  }
  // A primary key over ids (the catalog's) orders the new file by the new
  // ids, the rows its tree lacks (a damaged or empty tree) among them.
  if (pk >= 0 && t.HoldsIds(t.def.real_indexes[pk]))
    SortByNewKeys(io, plan, t, t.def.real_indexes[pk], order);
  return Status::OK();
}

}  // namespace

Status PrepareOrder(const Files& io, const OutputPlan& plan, Salvage& salvage, Progress& progress,
                    TablePlan& t) {
  if (t.order_ready) return Status::OK();
  // Set before the work, so a later call neither repeats the notes nor appends the rows again,
  // even after a failure.
  t.order_ready = true;
  // A synthetic table has no source pages to scan; its order is left as it stands.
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
