#include "jet/compact/long_values.h"

#include <algorithm>
#include <memory>

#include "jet/compact/read_ahead.h"
#include "jet/compact/convert_row.h"
#include "jet/format/ace_value.h"
#include "jet/format/long_value.h"
#include "jet/write/lv_writer.h"

namespace jet::compact {

namespace {

// ACE: whether the row is an attachment (a row of a table of values) whose
// file data does not read whole. Half its header and zlib stream opens in
// no program, and an attachment without its data is none: the row goes.
bool DamagedAttachment(Pager& pager, const TablePlan& t, const std::vector<size_t>& lv_cols,
                       Bytes row, const DecodedRow& d) {
  constexpr uint8_t kExtAttachmentField = 0x10;
  for (size_t c : lv_cols) {
    if (c == SIZE_MAX) continue;
    const Column& col = t.def.columns[c];
    const Field& fl = d.fields[c];
    if (col.type != kColOle || !(col.extra_flags & kExtAttachmentField) || !fl.present) continue;
    LvRead lv;
    if (!ReadLongValue(pager, row.Sub(fl.offset, fl.size), &lv).ok()) return true;
  }
  return false;
}

// What the reading side learns of one row, for the writing side.
struct RowValues {
  enum { kDropped, kDamagedAttachment, kRead } row = kDropped;
  // Per long-value map: the field absent or inline (kNone), not a long
  // value (kNotLong), read (kValue: value and status), or read whole but
  // out of its column's ACE form (kMalformed: what is wrong in problem).
  enum Field : uint8_t { kNone, kNotLong, kValue, kMalformed };
  std::vector<Field> field;
  std::vector<LvRead> value;
  std::vector<Status> status;
  std::vector<std::string> problem;
  DecodedRow decoded;  // the reading side's, kept for its buffers
};

// Reads row i of order and its long values through pager (the reading
// side: nothing here writes or notes).
void ReadRowValues(const Files& io, const OutputPlan& plan, const TablePlan& t,
                   const std::vector<size_t>& lv_cols, const std::vector<uint32_t>& order,
                   Pager& pager, size_t i, RowValues* out) {
  out->row = RowValues::kDropped;
  LiveRow r;
  DecodedRow& d = out->decoded;
  if (!FetchSourceRow(io.src, pager, t, RowPointer::FromLE(order[i]), &r).ok() ||
      !DecodeRow(io.f, t.def, r.bytes, &d).ok() || plan.Drops(t, order[i], r.bytes, d))
    return;
  if (DamagedAttachment(pager, t, lv_cols, r.bytes, d)) {
    out->row = RowValues::kDamagedAttachment;
    return;
  }
  out->row = RowValues::kRead;
  out->field.assign(lv_cols.size(), RowValues::kNone);
  out->value.resize(lv_cols.size());
  out->status.resize(lv_cols.size());
  out->problem.resize(lv_cols.size());
  for (size_t k = 0; k < lv_cols.size(); ++k) {
    if (lv_cols[k] == SIZE_MAX) continue;
    const Column& col = t.def.columns[lv_cols[k]];
    const Field& fl = d.fields[lv_cols[k]];
    if (!fl.present) continue;
    Bytes field = r.bytes.Sub(fl.offset, fl.size);
    LvHeader h;
    if (!LvHeader::DecodeFrom(field, &h).ok()) {
      out->field[k] = RowValues::kNotLong;
      continue;
    }
    // ACE copies: a value of a kind with a form is judged whole
    // (NullDroppedValues judges those in the row); an inline value
    // stays in its row as it is, once found sound.
    const bool judged = io.to.ace() && HasAceForm(col);
    if (h.kind == kLvInline && !judged) continue;
    out->field[k] = RowValues::kValue;
    LvReadOptions lo;
    lo.deleted_rows = t.deleted_rows;
    lo.taken = t.deleted_rows ? &t.taken_lv_rows : nullptr;
    LvRead& lv = out->value[k];
    out->status[k] = ReadLongValue(pager, field, &lv, lo);
    if (!out->status[k].ok() || !judged) continue;
    out->problem[k] = AceValueProblem(col, Bytes(lv.value));
    if (!out->problem[k].empty())
      out->field[k] = RowValues::kMalformed;
    else if (h.kind == kLvInline)
      out->field[k] = RowValues::kNone;
  }
}

// Brings the first pages of the long values of rows first .. first +
// count - 1 of order into pager, each run of them read at once: a batch's
// values lie on pages near one another, which the reading ahead of
// misses, page after page, would read beyond (into other readers' pages).
void PrefetchValues(const Files& io, const TablePlan& t, const std::vector<size_t>& lv_cols,
                    const std::vector<uint32_t>& order, size_t first, size_t count, Pager& pager) {
  std::vector<uint32_t> pages;
  LiveRow r;
  DecodedRow d;
  for (size_t i = first; i < first + count; ++i) {
    if (!FetchSourceRow(io.src, pager, t, RowPointer::FromLE(order[i]), &r).ok() ||
        !DecodeRow(io.f, t.def, r.bytes, &d).ok())
      continue;
    for (size_t c : lv_cols) {
      LvHeader h;
      if (c == SIZE_MAX || !d.fields[c].present ||
          !LvHeader::DecodeFrom(r.bytes.Sub(d.fields[c].offset, d.fields[c].size), &h).ok() ||
          h.kind == kLvInline)
        continue;
      pages.push_back(h.first.page);
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  pager.Prefetch(pages.data(), pages.size());
}

}  // namespace

// Reading a row's long values (following their chains of pages) costs
// more than writing them: up to this many threads read ahead, taking
// batches of rows in turn.
constexpr size_t kLongValueReaders = 3;

Status CopyLongValues(const Files& io, OutputPlan& plan, Salvage& salvage, const TablePlan& t,
                      const std::vector<uint32_t>& order, MovedLongValues* moved) {
  std::vector<size_t>& lv_cols = moved->columns;
  for (const LongValueMap& m : t.def.lv_maps) {
    size_t idx = SIZE_MAX;
    for (size_t c = 0; c < t.def.columns.size(); ++c)
      if (t.def.columns[c].number == m.column) idx = c;
    lv_cols.push_back(idx);
  }
  std::vector<uint32_t>& lv_ptr = moved->ptr;
  std::vector<uint32_t>& lv_len = moved->len;
  std::vector<uint8_t>& lv_kind = moved->kind;
  lv_ptr.assign(lv_cols.empty() ? 0 : order.size() * lv_cols.size(), 0);
  lv_len.assign(lv_ptr.size(), 0);
  lv_kind.assign(lv_ptr.size(), 0);
  moved->dropped.assign(order.size(), 0);
  moved->changed.assign(lv_cols.size(), 0);
  if (lv_cols.empty()) return Status::OK();
  std::vector<std::unique_ptr<LvWriter>> writers;
  for (size_t k = 0; k < lv_cols.size(); ++k) writers.emplace_back(new LvWriter(io.to, &io.out));
  std::unique_ptr<RowConverter> converter;
  if (t.converted) converter.reset(new RowConverter(io, t));
  // The reading runs ahead of the writing on pagers of its own. The
  // values of deleted rows are read one after another: which long-value
  // rows a value may take depends on those taken before.
  size_t workers = io.threads > 1 ? std::min<size_t>(io.threads - 1, kLongValueReaders) : 0;
  if (t.deleted_rows) workers = std::min<size_t>(workers, 1);
  std::vector<std::unique_ptr<Pager>> readers;
  for (size_t w = 0; w < workers; ++w)
    readers.push_back(io.src.pager().Fork(ReaderCachePages(io, workers)));
  auto pager_of = [&](size_t w) -> Pager& {
    return readers.empty() ? io.src.pager() : *readers[w];
  };
  ReadAhead<RowValues> ahead(
      order.size(), workers,
      [&](size_t i, RowValues* out, size_t w) {
        ReadRowValues(io, plan, t, lv_cols, order, pager_of(w), i, out);
      },
      [&](size_t first, size_t count, size_t w) {
        PrefetchValues(io, t, lv_cols, order, first, count, pager_of(w));
      });
  for (size_t i = 0; i < order.size(); ++i) {
    RowValues& rv = ahead.Next();
    if (rv.row == RowValues::kDropped) {
      moved->dropped[i] = 1;
      continue;
    }
    if (rv.row == RowValues::kDamagedAttachment) {
      salvage.Note(kCorrupt, t.name, "an attachment whose file data is damaged was dropped",
                   static_cast<int64_t>(i));
      moved->dropped[i] = 1;
      continue;
    }
    for (size_t k = 0; k < lv_cols.size(); ++k) {
      if (rv.field[k] == RowValues::kNone) continue;
      if (t.converted && t.out_columns[lv_cols[k]] == kLeftOut) continue;
      if (rv.field[k] == RowValues::kNotLong) {
        // Not a long-value field at all: kept, it would point anywhere.
        salvage.Note(kCorrupt, t.name,
                     "a value of column " + t.def.columns[lv_cols[k]].name +
                         " is not a readable long value and was dropped",
                     static_cast<int64_t>(i));
        lv_kind[i * lv_cols.size() + k] = kLvDropped;
        moved->changed[k] = 1;
        continue;
      }
      if (rv.field[k] == RowValues::kMalformed) {
        // Access computes a calculated value again anyway.
        salvage.Note(
            kCorrupt, t.name,
            "column " + t.def.columns[lv_cols[k]].name + ": " + rv.problem[k] + " was dropped",
            static_cast<int64_t>(i));
        lv_kind[i * lv_cols.size() + k] = kLvDropped;
        moved->changed[k] = 1;
        continue;
      }
      LvRead& lv = rv.value[k];
      const Status& rs = rv.status[k];
      const size_t at = i * lv_cols.size() + k;
      if (!rs.ok()) moved->changed[k] = 1;
      if (!rs.ok() && t.deleted_rows) {
        // Half a value would be a value the row never had.
        salvage.Note(kCorrupt, t.name,
                     "a deleted row's value of column " + t.def.columns[lv_cols[k]].name +
                         " is no longer whole and was left out: " + rs.message(),
                     static_cast<int64_t>(i));
        lv_kind[i * lv_cols.size() + k] = kLvDropped;
        continue;
      }
      const Column& col = t.def.columns[lv_cols[k]];
      if (!rs.ok() && (t.def.page == kCatalogPage || col.calculated())) {
        // Half a property or object block misleads whoever reads it
        // (readers take it apart field by field), and a calculated value
        // begins with the length of its data: the catalog's damaged long
        // values and calculated ones are dropped whole.
        salvage.Note(
            kCorrupt, t.name,
            "a long value of column " + col.name + " is damaged and was dropped: " + rs.message(),
            static_cast<int64_t>(i));
        lv_kind[i * lv_cols.size() + k] = kLvDropped;
        continue;
      }
      if (!rs.ok())
        salvage.Note(kCorrupt, t.name,
                     "a long value of column " + col.name + " is damaged; " +
                         std::to_string(lv.value.size()) +
                         " of its bytes were kept: " + rs.message(),
                     static_cast<int64_t>(i));
      uint8_t kind = kLvInline;  // nothing could be read: an empty value
      RowPointer first;
      if (converter) {
        bool drop = false;
        JET_RETURN_IF_ERROR(converter->LongValue(lv_cols[k], &lv.value, &drop));
        if (drop) {
          salvage.Note(kCorrupt, t.name,
                       "a value of column " + t.def.columns[lv_cols[k]].name +
                           " could not be converted to the new format and was dropped",
                       static_cast<int64_t>(i));
          lv_kind[i * lv_cols.size() + k] = kLvDropped;
          continue;
        }
      }
      if (!lv.value.empty()) JET_RETURN_IF_ERROR(writers[k]->Write(lv.value, &kind, &first));
      if (!rs.ok()) moved->kept[at] = lv.value;
      lv_ptr[at] = first.ToLE();
      lv_len[at] = static_cast<uint32_t>(lv.value.size());
      lv_kind[at] = kind;
    }
  }
  for (size_t k = 0; k < lv_cols.size(); ++k) {
    JET_RETURN_IF_ERROR(writers[k]->Finish());
    plan.maps[t.lv_slots[k].first].pages = writers[k]->pages();
    plan.maps[t.lv_slots[k].second].pages = writers[k]->free_pages();
  }
  return Status::OK();
}

MemoValue MovedLongValues::MemoOf(Pager& pager, const TableDef& def, size_t i) const {
  return [this, &pager, &def, i](const Column& c, Bytes field, std::vector<uint8_t>* value) {
    const size_t col = static_cast<size_t>(&c - def.columns.data());
    for (size_t k = 0; k < columns.size(); ++k) {
      auto it = columns[k] == col ? kept.find(i * columns.size() + k) : kept.end();
      if (it == kept.end()) continue;
      *value = it->second;
      return Status::OK();
    }
    LvRead lv;
    JET_RETURN_IF_ERROR(ReadLongValue(pager, field, &lv));
    *value = std::move(lv.value);
    return Status::OK();
  };
}

}  // namespace jet::compact
