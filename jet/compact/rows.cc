#include "jet/compact/rows.h"

#include <algorithm>
#include <memory>

#include "jet/compact/read_ahead.h"
#include "jet/compact/convert_row.h"
#include "jet/format/ace_value.h"
#include "jet/format/long_value.h"
#include "jet/keys/index_key.h"
#include "jet/write/page_writer.h"

namespace jet::compact {

namespace {

// The row's values in the table's reshaped layout, each column's bytes as
// the source decodes them: columns a damaged definition lays over one
// another come apart.
bool Reencode(const Format& f, const TablePlan& t, const TableDef& layout, Bytes source,
              const DecodedRow& d, std::vector<uint8_t>* out) {
  std::vector<FieldValue> values(t.def.columns.size());
  for (size_t c = 0; c < values.size(); ++c) {
    const Field& fl = d.fields[c];
    values[c].present = fl.present;
    if (fl.present && t.def.columns[c].type != kColBoolean)
      values[c].bytes.assign(source.data() + fl.offset, source.data() + fl.offset + fl.size);
  }
  return EncodeRow(f, layout, values, out).ok();
}

// Whether every index can take the row (in def's layout, decoded into d):
// a value of a fixed-size type whose bytes are not of that size (possible
// where a definition stores such a column among the variable ones) forms
// no key, and a row that could not be indexed would leave an index
// rebuilt from the rows incomplete.
bool Indexable(const TableDef& def, const DecodedRow& d) {
  for (const RealIndex& ri : def.real_indexes)
    for (const IndexColumn& ic : ri.columns) {
      const Column* c = def.ColumnByNumber(ic.number);
      // An ACE calculated column holds its value wrapped, whatever its type.
      if (!c || c->type == kColBoolean || c->calculated()) continue;
      const Field& fl = d.fields[c - def.columns.data()];
      uint16_t size = TypeSize(c->type);
      if (fl.present && size && fl.size != size) return false;
    }
  return true;
}

// Whether the keys of the indexes that are always rebuilt from the rows
// (those over renumbered ids) can be formed from this row (in
// t.source_layout(), its long-value fields still the source's): a row
// that could not be indexed would leave its table's indexes incomplete.
bool KeysEncode(const Files& io, const TablePlan& t, Bytes row, const DecodedRow& d,
                const MemoValue& memo) {
  if (t.id_columns.empty()) return true;
  const TableDef& def = t.source_layout();
  std::vector<uint8_t> key;
  for (size_t x = 0; x < def.real_indexes.size(); ++x) {
    const RealIndex& ri = def.real_indexes[x];
    if (!t.HoldsIds(t.def.real_indexes[x]) || !IndexEntryHasKey(def, ri, d)) continue;
    if (!EncodeIndexKey(io.f, def, ri, row, d, memo, &key).ok()) return false;
  }
  return true;
}

// Whether each id the row holds takes the four bytes a new id is written
// to (the reader would read a shorter or longer value as an id all the
// same).
bool IdsFit(const TablePlan& t, const DecodedRow& d) {
  for (size_t c : t.id_columns)
    if (d.fields[c].present && d.fields[c].size != 4) return false;
  return true;
}

}  // namespace

bool OutputRow(const Format& f, const OutputPlan& plan, const TablePlan& t, Bytes source,
               const DecodedRow& d, std::vector<uint8_t>* buf, DecodedRow* out_d,
               std::string* out_of_form) {
  // A row out of form is written again from its values as this engine
  // reads them, so that every reader reads them so.
  std::string why = RowFormProblem(f, t.def, source, d);
  if (out_of_form) *out_of_form = why;
  if (t.reshaped || !why.empty()) {
    const TableDef& layout = t.source_layout();
    if (!Reencode(f, t, layout, source, d, buf) || !DecodeRow(f, layout, Bytes(*buf), out_d).ok())
      return false;
  } else {
    buf->assign(source.data(), source.data() + source.size());
    *out_d = d;
  }
  // In this layout no two columns share bytes: each id is rewritten on
  // its own.
  for (size_t c : t.id_columns) {
    const Field& fl = out_d->fields[c];
    if (!fl.present || fl.size != 4) continue;  // (WriteRows drops such rows)
    PutLE32(buf->data() + fl.offset, plan.MapId(GetLE32(buf->data() + fl.offset)));
  }
  return true;
}

std::vector<size_t> JudgedColumns(const Format& to, const TablePlan& t) {
  // By the copy's format: a Jet 4 column marked calculated (damage) is
  // one in an ACE copy, its values judged there. In every format, a
  // column of a fixed-size type stored among the variable ones: a value
  // of another size is one no reader reads alike.
  std::vector<size_t> judged;
  const TableDef& laid = t.source_layout();
  for (size_t c = 0; c < laid.columns.size(); ++c) {
    const Column& col = laid.columns[c];
    if ((to.ace() && !col.long_value() && HasAceForm(col)) ||
        !ValueSizeProblem(col, UINT32_MAX).empty())
      judged.push_back(c);
  }
  return judged;
}

void NullDroppedValues(const TablePlan& t, const MovedLongValues& lv, size_t i,
                       const std::vector<size_t>& judged, std::vector<uint8_t>* buf, DecodedRow* d,
                       std::vector<Dropped>* malformed) {
  const TableDef& laid = t.source_layout();
  auto make_null = [&](size_t c) {
    uint16_t number = laid.columns[c].number;
    size_t mask = buf->size() - (d->column_count + 7u) / 8;
    (*buf)[mask + number / 8] &= static_cast<uint8_t>(~(1u << (number % 8)));
    d->fields[c].present = false;
  };
  for (size_t c : judged) {
    const Field& fl = d->fields[c];
    if (!fl.present) continue;
    const Column& col = laid.columns[c];
    std::string why = HasAceForm(col) ? AceValueProblem(col, Bytes(*buf).Sub(fl.offset, fl.size))
                                      : ValueSizeProblem(col, fl.size);
    if (why.empty()) continue;
    make_null(c);
    if (malformed) malformed->push_back({c, std::move(why)});
  }
  for (size_t k = 0; k < lv.columns.size(); ++k)
    if (lv.columns[k] != SIZE_MAX && lv.kind[i * lv.columns.size() + k] == kLvDropped &&
        d->fields[lv.columns[k]].present)
      make_null(lv.columns[k]);
}

bool FitsIndexes(const Format& f, const TableDef& def, Bytes row) {
  DecodedRow d;
  if (!DecodeRow(f, def, row, &d).ok()) return false;
  std::vector<uint8_t> key;
  for (const RealIndex& ri : def.real_indexes)
    if (IndexEntryHasKey(def, ri, d) && !EncodeIndexKey(f, def, ri, row, d, nullptr, &key).ok())
      return false;
  return true;
}

Status WriteRows(const Files& io, OutputPlan& plan, Salvage& salvage, TablePlan& t,
                 const std::vector<uint32_t>& order, const MovedLongValues& lv,
                 WrittenRows* written) {
  const Format& f = io.f;
  RowMap& row_map = written->map;
  DataPageBuilder page(io.to, t.new_page);
  uint32_t page_no = 0;
  bool open = false;
  std::vector<uint32_t> data_pages, free_pages;
  auto flush = [&]() -> Status {
    if (!open) return Status::OK();
    if (page.free_space() >= 500) free_pages.push_back(page_no);
    open = false;
    return page.WriteTo(&io.out, page_no);
  };
  // Starts a new page when a row of `size` bytes does not fit the open one.
  auto make_room = [&](size_t size) -> Status {
    if (open && page.Fits(size)) return Status::OK();
    JET_RETURN_IF_ERROR(flush());
    page.Reset(t.new_page);
    page_no = io.out.Allocate();
    data_pages.push_back(page_no);
    open = true;
    return Status::OK();
  };
  const Column* autonumber = nullptr;
  size_t autonumber_idx = 0;
  for (size_t c = 0; c < t.def.columns.size(); ++c)
    if (t.def.columns[c].autonumber()) {
      autonumber = &t.def.columns[c];
      autonumber_idx = c;
    }
  // ACE: the complex columns, whose values the table's counter must cover.
  std::vector<size_t> complex_cols;
  for (size_t c = 0; io.to.ace() && c < t.def.columns.size(); ++c)
    if (t.def.columns[c].type == kColComplex) complex_cols.push_back(c);
  const Column* complex_top = nullptr;  // the column holding the highest value
  const std::vector<size_t>& lv_cols = lv.columns;
  const TableDef& laid = t.source_layout();
  std::vector<uint8_t> buf;
  DecodedRow od;  // the row as rewritten, in t.source_layout()
  std::vector<uint8_t> laid_out;  // reshaped and converted: od's row before its new pointers
  std::vector<uint64_t>& keyed = written->keyed;
  keyed.assign(t.def.real_indexes.size(), 0);
  std::vector<IndexPrint>& prints = written->prints;
  prints.assign(t.def.real_indexes.size(), IndexPrint());
  for (size_t r = 0; r < prints.size(); ++r)
    prints[r].usable = !t.converted && !t.HoldsIds(t.def.real_indexes[r]);
  KeyPrinter printer(f, t.def, io.src.pager(), &prints, io.threads > 1);
  std::unique_ptr<RowConverter> converter;
  std::unique_ptr<KeyWorker> keys;
  if (t.converted) {
    converter.reset(new RowConverter(io, t));
    written->entries.resize(t.output_def().real_indexes.size());
    if (KeyWorker::Wanted(t.output_def()))
      keys.reset(new KeyWorker(io.to, t.output_def(), &written->entries));
  }
  std::vector<uint8_t> converted;
  std::vector<Dropped> malformed;
  std::string out_of_form;
  const std::vector<size_t> judged = JudgedColumns(io.to, t);
  written->nulled.assign(t.def.columns.size(), 0);
  // The rows are fetched and decoded on a pager of their own, ahead of
  // the writing (one reader keeps up with the writing here; more only
  // cost handing rows over).
  std::unique_ptr<Pager> reader =
      io.threads > 1 ? io.src.pager().Fork(ReaderCachePages(io, 1)) : nullptr;
  struct Fetched {
    bool ok = false;
    LiveRow r;
    DecodedRow d;
  };
  ReadAhead<Fetched> ahead(order.size(), reader ? 1 : 0, [&](size_t i, Fetched* out, size_t) {
    Pager& pager = reader ? *reader : io.src.pager();
    out->ok = !lv.dropped[i] &&
              FetchSourceRow(io.src, pager, t, RowPointer::FromLE(order[i]), &out->r).ok() &&
              DecodeRow(f, t.def, out->r.bytes, &out->d).ok();
  });
  for (size_t i = 0; i < order.size(); ++i) {
    Fetched& fetched = ahead.Next();
    if (lv.dropped[i]) continue;
    RowPointer from = RowPointer::FromLE(order[i]);
    const LiveRow& r = fetched.r;
    DecodedRow& d = fetched.d;
    if (!fetched.ok) {
      salvage.Note(kCorrupt, t.name, "a row that does not decode was dropped",
                   static_cast<int64_t>(i));
      continue;
    }
    if (plan.Drops(t, order[i], r.bytes, d)) continue;
    if (autonumber && d.fields[autonumber_idx].present)
      t.autonumber_max =
          std::max<int64_t>(t.autonumber_max, FieldInt(r.bytes, d.fields[autonumber_idx]));
    if (!IdsFit(t, d)) {
      salvage.Note(kCorrupt, t.name, "a row whose ids cannot be renumbered was dropped",
                   static_cast<int64_t>(i));
      continue;
    }
    if (!OutputRow(f, plan, t, r.bytes, d, &buf, &od, &out_of_form)) {
      salvage.Note(kCorrupt, t.name, "a row that does not fit its table's columns was dropped",
                   static_cast<int64_t>(i));
      continue;
    }
    if (!out_of_form.empty())
      salvage.Note(kCorrupt, t.name,
                   "a row out of form (" + out_of_form + ") has been written again",
                   static_cast<int64_t>(i));
    malformed.clear();
    NullDroppedValues(t, lv, i, judged, &buf, &od, &malformed);
    for (const Dropped& m : malformed) {
      salvage.Note(kCorrupt, t.name,
                   "column " + laid.columns[m.column].name + ": " + m.why + " was dropped",
                   static_cast<int64_t>(i));
      // The source's entries for the value no longer fit the row: no index
      // over the column is carried over.
      written->nulled[m.column] = 1;
    }
    if (!Indexable(laid, od) ||
        !KeysEncode(io, t, Bytes(buf), od, lv.MemoOf(io.src.pager(), laid, i))) {
      salvage.Note(kCorrupt, t.name, "a row whose index keys cannot be formed was dropped",
                   static_cast<int64_t>(i));
      continue;
    }
    if (converter && t.reshaped) laid_out = buf;
    // The long values' new places, last: the keys above read the source's.
    for (size_t k = 0; k < lv_cols.size(); ++k) {
      size_t at = i * lv_cols.size() + k;
      if ((lv.ptr[at] == 0 && lv.kind[at] == 0) || lv.kind[at] == kLvDropped) continue;
      const Field& fl = od.fields[lv_cols[k]];
      uint8_t* p = buf.data() + fl.offset;
      PutLE32(p, (lv.len[at] & 0x3FFFFFFF) | (uint32_t{lv.kind[at]} << 24));
      PutLE32(p + 4, lv.ptr[at]);
    }
    if (converter) {
      // From the rewritten layout into the new format's; memo keys read the
      // source's long values through the row as it was before the pointers.
      Bytes src = t.reshaped ? Bytes(laid_out) : r.bytes;
      JET_RETURN_IF_ERROR(converter->Row(src, Bytes(buf), od, &converted));
      buf.swap(converted);
    }
    if (buf.size() > DataPageBuilder::MaxRow(io.to)) {
      salvage.Note(kCorrupt, t.name, "a row longer than a page was dropped",
                   static_cast<int64_t>(i));
      continue;
    }
    JET_RETURN_IF_ERROR(make_room(buf.size()));
    uint8_t row = page.Add(buf.data(), buf.size());
    row_map.Set(from, {page_no, row});
    ++t.rows;
    for (size_t c : complex_cols) {
      const Field& fl = d.fields[c];
      if (!fl.present || fl.size != 4 || GetLE32(r.bytes.data() + fl.offset) <= t.complex_max)
        continue;
      t.complex_max = GetLE32(r.bytes.data() + fl.offset);
      complex_top = &t.def.columns[c];
    }
    for (size_t x = 0; x < t.def.real_indexes.size(); ++x)
      if (IndexEntryHasKey(t.def, t.def.real_indexes[x], d)) ++keyed[x];
    printer.Add(r, d, {page_no, row});
    if (keys)
      JET_RETURN_IF_ERROR(keys->Add(buf, {page_no, row}));
    else if (converter)
      JET_RETURN_IF_ERROR(converter->Keys({page_no, row}, &written->entries));
  }
  printer.Finish();
  if (keys) JET_RETURN_IF_ERROR(keys->Finish());
  for (const std::vector<uint8_t>& row : t.extra_rows) {
    JET_RETURN_IF_ERROR(make_room(row.size()));
    written->extra_at.push_back({page_no, page.Add(row.data(), row.size())});
    ++t.rows;
  }
  JET_RETURN_IF_ERROR(flush());
  // A value beyond the counter (damage to either) would be given out
  // again to a new row: the counter is raised, and every value kept.
  if (complex_top && t.complex_max > t.output_def().complex_counter)
    salvage.Note(kCorrupt, t.name,
                 "complex column " + complex_top->name + " holds value " +
                     std::to_string(t.complex_max) +
                     ", beyond the table's counter of complex values (" +
                     std::to_string(t.output_def().complex_counter) + "), which was raised to it");
  plan.maps[t.owned_slot].pages = data_pages;
  plan.maps[t.free_slot].pages = free_pages;
  return Status::OK();
}

}  // namespace jet::compact
