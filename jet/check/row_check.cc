#include "jet/check/row_check.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "jet/check/key_batches.h"
#include "jet/format/ace_value.h"
#include "jet/format/long_value.h"
#include "jet/keys/index_key.h"

namespace jet::check {

namespace {

constexpr int kMaxOverflowHops = 8;

// A table of fewer data pages has its keys encoded on the caller's thread:
// threads cost more than they save.
constexpr size_t kPagesWorthBatches = 16;

}  // namespace

void LiveRows::Index() {
  indexed_ = std::is_sorted(where.begin(), where.end());
  page_start_.clear();
  if (!indexed_ || where.empty()) return;
  first_page_ = where.front() >> 8;
  page_start_.assign((where.back() >> 8) - first_page_ + 2, 0);
  for (uint32_t le : where) ++page_start_[(le >> 8) - first_page_ + 1];
  for (size_t i = 1; i < page_start_.size(); ++i) page_start_[i] += page_start_[i - 1];
}

size_t LiveRows::Find(uint32_t le) const {
  if (!indexed_) {
    auto it = std::lower_bound(where.begin(), where.end(), le);
    return it != where.end() && *it == le ? static_cast<size_t>(it - where.begin()) : SIZE_MAX;
  }
  uint32_t page = le >> 8;
  if (page < first_page_ || page - first_page_ + 1 >= page_start_.size()) return SIZE_MAX;
  for (size_t k = page_start_[page - first_page_]; k < page_start_[page - first_page_ + 1]; ++k)
    if (where[k] == le) return k;
  return SIZE_MAX;
}

void RowCheck::Rows(const TableDef& t, const std::string& name, const UsageMap& owned,
                    const std::vector<const UsageMap*>& lv_maps, LiveRows* live) {
  uint32_t data_owner = owners_->Add("the data pages of table " + name, name);
  // Columns of each real index, as positions in t.columns.
  std::vector<std::vector<size_t>> index_cols(t.real_indexes.size());
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (const IndexColumn& ic : t.real_indexes[r].columns)
      if (const Column* c = t.ColumnByNumber(ic.number))
        index_cols[r].push_back(static_cast<size_t>(c - t.columns.data()));
  // Keys are verified where the encoder knows the order: text in the
  // General sort order (collation 0x0409, Jet 4 version 0) only.
  std::vector<uint8_t> verify_keys(t.real_indexes.size(), 1);
  const size_t coll_off = f_.jet4() ? 11 : 9;
  for (size_t r = 0; r < t.real_indexes.size(); ++r)
    for (size_t c : index_cols[r]) {
      uint8_t type = t.columns[c].type;
      if (type != kColText && type != kColMemo) continue;
      Bytes desc =
          Bytes(t.bytes).Sub(t.columns_offset + c * f_.column_desc_size, f_.column_desc_size);
      if (desc.size() != f_.column_desc_size || desc.le16(coll_off) != 0x0409 ||
          (f_.jet4() && desc.at(13) != 0))
        verify_keys[r] = 0;
    }
  std::unordered_set<uint32_t> overflow_targets;
  std::vector<uint8_t> key;
  // With threads to spare, keys are encoded on them while the rows are
  // read; what is wanted of each key is decided here, in order.
  std::unique_ptr<KeyBatches> batches;
  if (threads_ > 1 && !t.real_indexes.empty() && owned.pages.size() >= kPagesWorthBatches)
    batches = std::make_unique<KeyBatches>(pager_, f_, t, threads_ - 1);

  for (uint32_t p : owned.pages) {
    if (!owners_->Claim(p, data_owner)) continue;
    PageBuf buf;
    DataPage dp;
    if (!pages_->Read(p, t.page, name, "a data page of the table", &buf, &dp)) continue;
    uint16_t slots = std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage);
    for (uint16_t i = 0; i < slots; ++i) {
      RowPointer here{p, static_cast<uint8_t>(i)};
      RowSlot slot;
      Status s = dp.Row(i, &slot);
      if (!s.ok()) {
        findings_->Problem(CheckKind::kRow, name, "", p, s.message());
        continue;
      }
      if (slot.deleted()) continue;  // deleted, or an overflow target reached by its pointer
      Bytes bytes = slot.bytes;
      PageBuf target_buf;
      if (slot.lookup()) {
        // An overflow pointer: the row lives in a slot of another page of the
        // table, flagged deleted so that scans skip it.
        bool ok = false;
        std::string why;
        for (int hop = 0; hop < kMaxOverflowHops; ++hop) {
          if (bytes.size() < 4) {
            why = "its overflow pointer is cut short";
            break;
          }
          RowPointer to = RowPointer::FromLE(bytes.le32(0));
          DataPage tp;
          RowSlot ts;
          if (!owned.Contains(to.page)) {
            why = "its overflow pointer names " + RowAt(to) + ", outside the table's pages";
            break;
          }
          s = pager_.Read(to.page, &target_buf);
          if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(*target_buf), to.page, &tp);
          if (s.ok() && to.row >= tp.row_count()) s = Status::Corrupt("no such row");
          if (s.ok()) s = tp.Row(to.row, &ts);
          if (!s.ok()) {
            why = "its overflow pointer names " + RowAt(to) + ": " + s.message();
            break;
          }
          if (!overflow_targets.insert(to.ToLE()).second) {
            why = "its overflow pointer names " + RowAt(to) + ", which another pointer names too";
            break;
          }
          if (!ts.deleted()) {
            why = "its overflow pointer names " + RowAt(to) + ", a row of its own";
            break;
          }
          bytes = ts.bytes;
          if (!ts.lookup()) {
            ok = true;
            break;
          }
        }
        if (!ok) {
          findings_->Problem(
              CheckKind::kRow, name, "", p,
              "row " + Num(i) + ": " + (why.empty() ? "its overflow pointers loop" : why));
          continue;
        }
      }
      DecodedRow d;
      s = DecodeRow(f_, t, bytes, &d);
      live->where.push_back(here.ToLE());
      if (!s.ok()) {
        findings_->Problem(CheckKind::kRow, name, "", p, "row " + Num(i) + ": " + s.message());
        for (auto& ks : live->key_state) ks.push_back(kUnknownRow);
        for (auto& kh : live->key_hash) kh.push_back(0);
        continue;
      }
      uint32_t wanted = 0;  // indexes whose keys the batches encode
      for (size_t r = 0; r < t.real_indexes.size(); ++r) {
        // Booleans are never null in a key.
        bool any_present = false, any_null = false;
        for (size_t c : index_cols[r]) {
          bool present = d.fields[c].present || t.columns[c].type == kColBoolean;
          any_present |= present;
          any_null |= !present;
        }
        bool due = any_present || !t.real_indexes[r].ignore_nulls();
        uint8_t state = (due ? kEntryDue : 0) | (any_null ? kSomeKeyNull : 0);
        bool exact = true;
        key.clear();
        if (verify_keys[r] && KeyWork(t, t.real_indexes[r], bytes, d)) {
          if (batches)
            wanted |= uint32_t{1} << r;
          else if (EncodeIndexKey(f_, t, t.real_indexes[r], bytes, d, &pager_, &key, &exact).ok() &&
                   exact)
            state |= kKeyKnown;
        }
        live->key_state[r].push_back(state);
        live->key_hash[r].push_back(state & kKeyKnown ? KeyHash(Bytes(key)) : 0);
      }
      if (wanted)
        batches->Add(slot.lookup() ? target_buf : buf, bytes, d, live->where.size() - 1, wanted,
                     live);
      for (size_t c = 0; c < t.columns.size(); ++c) {
        const Column& col = t.columns[c];
        if (!col.long_value() || !d.fields[c].present) continue;
        long_values_->Value(name, col, lv_maps[c], here,
                            bytes.Sub(d.fields[c].offset, d.fields[c].size));
      }
      if (f_.ace()) AceValues(t, name, here, bytes, d);
    }
  }
  if (batches) batches->Finish(live);
}

void RowCheck::AceValues(const TableDef& t, const std::string& name, RowPointer here, Bytes row,
                         const DecodedRow& d) {
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const Column& col = t.columns[c];
    const Field& fl = d.fields[c];
    if (!fl.present || !HasAceForm(col)) continue;
    Bytes v = row.Sub(fl.offset, fl.size);
    LvRead lv;
    if (col.long_value()) {
      if (!ReadLongValue(pager_, v, &lv).ok()) continue;  // the long-value check's to report
      v = Bytes(lv.value);
    }
    std::string why = AceValueProblem(col, v);
    if (!why.empty())
      findings_->Problem(CheckKind::kRow, name, "", here.page,
                         "row " + Num(here.row) + ", column " + col.name + ": " + why);
  }
}

bool RowCheck::KeyWork(const TableDef& t, const RealIndex& ix, Bytes row, const DecodedRow& d) {
  if (key_budget_spent_) return false;
  uint64_t work = 1 + ix.columns.size() * t.columns.size();
  for (const IndexColumn& ic : ix.columns) {
    const Column* c = t.ColumnByNumber(ic.number);
    if (!c || c->type != kColMemo) continue;
    const Field& fl = d.fields[static_cast<size_t>(c - t.columns.data())];
    LvHeader h;
    if (fl.present && LvHeader::DecodeFrom(row.Sub(fl.offset, fl.size), &h).ok()) work += h.length;
  }
  key_work_ += work;
  // A sound file needs a small multiple of its size: each key is encoded
  // once from values stored once.
  if (key_work_ > 64 * pager_.file_size() + (uint64_t{1} << 26)) {
    key_budget_spent_ = true;
    findings_->Note(
        CheckKind::kIndex, "", "", kNoPage,
        "index keys were verified only in part: the rest would take more work than the file's "
        "size justifies");
    return false;
  }
  return true;
}

}  // namespace jet::check
