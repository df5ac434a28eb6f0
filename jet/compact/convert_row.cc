#include "jet/compact/convert_row.h"

#include "jet/format/long_value.h"
#include "jet/format/property_blob.h"
#include "jet/keys/index_key.h"
#include "jet/util/text.h"

namespace jet::compact {

namespace {

// The columns holding account ids.
bool AccountColumn(const std::string& table, const Column& c) {
  return c.type == kColBinary && ((table == "MSysObjects" && c.name == "Owner") ||
                                  (table == "MSysACEs" && c.name == "SID"));
}

// The AccessVersion property (of MSysDb) tells readers, Access among them,
// which version's layout the file's Access objects follow: the new format's.
void StampAccessVersion(const Format& to, PropertyBlob* blob) {
  const std::string version = to.ace() ? "09.50" : to.jet4() ? "08.50" : "07.53";
  // Only maps without a name are searched, and only an existing text value is replaced; a blob
  // without the property does not gain one.
  for (PropertyMap& m : blob->maps) {
    if (!m.name.empty()) continue;
    for (PropertyValue& v : m.values)
      if (v.is_text() && v.name < blob->names.size() &&
          UnitsToUtf8(blob->names[v.name]) == "AccessVersion")
        v.text.assign(version.begin(), version.end());
  }
}

// Whether column `number`'s null-mask bit is set in row (decoded as d).
bool Present(Bytes row, const DecodedRow& d, uint16_t number) {
  // The null mask is the last (column_count + 7) / 8 bytes of the row. With 10 columns in a
  // 40-byte row it starts at byte 38, and column 9 is bit 0x02 of byte 39. A number at or past the
  // row's own column count is absent.
  size_t mask = row.size() - (d.column_count + 7u) / 8;
  return number < d.column_count && (row.at(mask + number / 8) & (1u << (number % 8))) != 0;
}

std::string Quote(const std::vector<uint16_t>& units) {
  std::string s = UnitsToUtf8(units);
  return "'" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "'";
}

}  // namespace

RowConverter::RowConverter(const Files& io, const TablePlan& t)
    : io_(io), t_(t), out_(t.output_def()) {
  const std::string table = t.def.page == kCatalogPage ? "MSysObjects" : t.name;
  kind_.assign(t.def.columns.size(), Kind::kCopy);
  source_of_.assign(out_.columns.size(), SIZE_MAX);
  for (size_t i = 0; i < t.def.columns.size(); ++i) {
    const Column& c = t.def.columns[i];
    // Text goes over as stored between Jet 4 and ACE, both Unicode.
    const bool recode = io.conv->widening() || io.conv->narrowing();
    if (c.type == kColText && recode) kind_[i] = Kind::kText;
    if (c.type == kColMemo && recode) kind_[i] = Kind::kMemo;
    // Property blobs are rewritten in every conversion, not just where text changes its encoding,
    // because their version stamp follows the target format.
    if (c.type == kColOle && table == "MSysObjects" && c.name == "LvProp")
      kind_[i] = Kind::kProperties;
    // With a zero account_xor the ids are already right, and the columns stay plain copies.
    if (io.conv->account_xor && AccountColumn(table, c)) kind_[i] = Kind::kAccount;
    // Real positions lie below kLeftOut, so this one test excludes both kLeftOut and SIZE_MAX.
    if (t.out_columns[i] < kLeftOut) source_of_[t.out_columns[i]] = i;
  }
}

// Called only when the encoding changes, so whatever is not widening is narrowing. Widening cannot
// fail here; narrowing fails at the first value with a character outside the code page.
Status RowConverter::Text(size_t col, Bytes stored, bool memo, std::vector<uint8_t>* out) const {
  if (io_.conv->widening()) {
    Cp1252ToJet4Text(stored, out_.columns[t_.out_columns[col]].compressible(), out);
    return Status::OK();
  }
  if (Jet4TextToCp1252(stored, out)) return Status::OK();
  return Status::Error(kInvalidArgument,
                       "table " + t_.name + ": column " + t_.def.columns[col].name + " holds " +
                           (memo ? "the memo " : "the text ") + Quote(Jet4TextUnits(stored)) +
                           ", whose characters Windows-1252, Jet 3's code page, lacks");
}

Status RowConverter::LongValue(size_t col, std::vector<uint8_t>* value, bool* drop) const {
  *drop = false;
  if (t_.out_columns[col] == kLeftOut) {
    *drop = true;
    return Status::OK();
  }
  if (t_.out_columns[col] == SIZE_MAX)
    return Status::Error(kInvalidArgument,
                         "table " + t_.name + ": column " + t_.def.columns[col].name +
                             " holds values the new format's table has no place for");
  switch (kind_[col]) {
    case Kind::kMemo:
      // The text is converted into scratch_ because value is still being read, and the swap lets
      // both buffers be reused. As scratch_ is changed by a const method, one RowConverter must
      // not serve two threads at once.
      JET_RETURN_IF_ERROR(Text(col, Bytes(*value), true, &scratch_));
      value->swap(scratch_);
      return Status::OK();
    case Kind::kProperties: {
      PropertyBlob blob;
      // The blob is read in the source's format and written in the target's. One that does not
      // decode is dropped, whereas one that decodes but cannot be encoded fails the conversion.
      if (!PropertyBlob::DecodeFrom(io_.f, Bytes(*value), &blob).ok()) {
        *drop = true;
        return Status::OK();
      }
      StampAccessVersion(*io_.conv->to, &blob);
      Status s = blob.EncodeFor(*io_.conv->to, value);
      if (!s.ok())
        return Status::Error(kInvalidArgument, "the properties of an object: " + s.message());
      return Status::OK();
    }
    default:
      return Status::OK();
  }
}

Status RowConverter::Field(size_t col, Bytes field, std::vector<uint8_t>* out) const {
  LvHeader h;
  // A field that holds a pointer, or whose header does not read, goes over unchanged: the pointer
  // was already rewritten in row, and there is no inline value to convert.
  if (!LvHeader::DecodeFrom(field, &h).ok() || h.kind != kLvInline ||
      (kind_[col] != Kind::kMemo && kind_[col] != Kind::kProperties)) {
    out->assign(field.data(), field.data() + field.size());
    return Status::OK();
  }
  std::vector<uint8_t> value = field.Sub(kLvHeaderSize, h.length).ToVector();
  bool drop = false;
  JET_RETURN_IF_ERROR(LongValue(col, &value, &drop));
  // A dropped inline value becomes a long value of length zero; the field itself stays present.
  if (drop) value.clear();
  out->assign(kLvHeaderSize, 0);
  // The header is made anew since conversion can change the length. The length goes in the low 24
  // bits and the kind in the top byte; the remaining header bytes are zero.
  PutLE32(out->data(), static_cast<uint32_t>(value.size()) | (uint32_t{kLvInline} << 24));
  out->insert(out->end(), value.begin(), value.end());
  return Status::OK();
}

Status RowConverter::Row(Bytes src, Bytes row, const DecodedRow& d, std::vector<uint8_t>* out) {
  last_src_ = src;
  last_d_ = &d;
  values_.resize(out_.columns.size());
  for (FieldValue& v : values_) {  // their buffers kept from row to row
    v.present = false;
    v.bytes.clear();
  }
  // The row is in the source's format, laid out as t.source_layout() (its
  // columns' numbers name their null-mask bits).
  const TableDef& laid = t_.source_layout();
  for (size_t i = 0; i < laid.columns.size(); ++i) {
    const Column& c = laid.columns[i];
    const jet::Field& fl = d.fields[i];
    size_t j = t_.out_columns[i];
    if (j == kLeftOut) continue;
    if (j == SIZE_MAX) {
      if (fl.present)
        return Status::Error(kInvalidArgument, "table " + t_.name + ": column " + c.name +
                                                   " holds values the new format's table has no "
                                                   "place for");
      continue;
    }
    FieldValue& v = values_[j];
    // A value the copy drops (a long value that does not read) has only its
    // null-mask bit cleared in row: the mask, not d, says what is present.
    v.present = fl.present && (c.type == kColBoolean || Present(row, d, c.number));
    if (!v.present || c.type == kColBoolean) continue;
    Bytes b = row.Sub(fl.offset, fl.size);
    switch (kind_[i]) {
      case Kind::kText:
        JET_RETURN_IF_ERROR(Text(i, b, false, &v.bytes));
        break;
      case Kind::kMemo:
      case Kind::kProperties:
        JET_RETURN_IF_ERROR(Field(i, b, &v.bytes));
        break;
      case Kind::kAccount:
        v.bytes.assign(b.data(), b.data() + b.size());
        if (v.bytes.size() == 2) {
          v.bytes[0] ^= static_cast<uint8_t>(io_.conv->account_xor >> 8);
          v.bytes[1] ^= static_cast<uint8_t>(io_.conv->account_xor);
        }
        break;
      case Kind::kCopy:
        v.bytes.assign(b.data(), b.data() + b.size());
        break;
    }
  }
  Status s = EncodeRow(*io_.conv->to, out_, values_, out);
  if (!s.ok())
    return Status::Error(kInvalidArgument, "table " + t_.name + ": a row of " +
                                               std::to_string(out->size()) +
                                               " bytes does not fit a row of the new format");
  return Status::OK();
}

Status RowConverter::Keys(RowPointer at, std::vector<EntryBuffer>* entries) {
  const Format& to = *io_.conv->to;
  for (size_t r = 0; r < out_.real_indexes.size(); ++r) {
    const RealIndex& ri = out_.real_indexes[r];
    bool any = !ri.ignore_nulls();
    for (const IndexColumn& ic : ri.columns) {
      const Column* c = out_.ColumnByNumber(ic.number);
      if (c && (c->type == kColBoolean || values_[c - out_.columns.data()].present)) any = true;
    }
    if (!any) continue;
    key_.clear();
    bool null = false;
    for (const IndexColumn& ic : ri.columns) {
      const Column* c = out_.ColumnByNumber(ic.number);
      const FieldValue& v = values_[c - out_.columns.data()];
      if (c->type != kColBoolean && !v.present) null = true;
      Bytes value(v.bytes);
      std::vector<uint8_t> whole;
      if (c->type == kColMemo && v.present) {
        // The whole memo: inline in the converted field, else read at its
        // source place and converted again.
        size_t sc = source_of_[c - out_.columns.data()];
        LvHeader h;
        if (LvHeader::DecodeFrom(value, &h).ok() && h.kind == kLvInline) {
          whole = value.Sub(kLvHeaderSize, h.length).ToVector();
        } else {
          const jet::Field& fl = last_d_->fields[sc];
          LvRead lv;
          ReadLongValue(io_.src.pager(), last_src_.Sub(fl.offset, fl.size), &lv);
          bool drop;
          whole = std::move(lv.value);
          JET_RETURN_IF_ERROR(LongValue(sc, &whole, &drop));
        }
        value = Bytes(whole);
      }
      JET_RETURN_IF_ERROR(EncodeKeyValue(to, *c, ic.ascending, v.present, value, &key_));
    }
    (*entries)[r].Add(key_, at, null);  // a unique index holds nulls more than once
  }
  return Status::OK();
}

KeyWorker::KeyWorker(const Format& to, const TableDef& out, std::vector<EntryBuffer>* entries)
    : to_(to), out_(out), entries_(entries) {
  worker_ = std::thread([this] { Work(); });
}

bool KeyWorker::Wanted(const TableDef& out) {
  for (const RealIndex& ri : out.real_indexes)
    for (const IndexColumn& ic : ri.columns) {
      const Column* c = out.ColumnByNumber(ic.number);
      // The worker sees only the finished row, which may hold just a pointer to a long value. A
      // table without indexes needs no worker either.
      if (!c || c->long_value()) return false;
    }
  return !out.real_indexes.empty();
}

Status KeyWorker::Add(const std::vector<uint8_t>& row, RowPointer at) {
  // The relaxed read is only a hint to stop early; status_ itself is read after Finish has joined
  // the thread.
  if (failed_.load(std::memory_order_relaxed)) return Finish();
  batch_.bytes.insert(batch_.bytes.end(), row.begin(), row.end());
  // Rows lie end to end and only their ends are kept: rows of 100 and 60 bytes give 100 and 160,
  // so the second starts at 100.
  batch_.ends.push_back(static_cast<uint32_t>(batch_.bytes.size()));
  batch_.at.push_back(at);
  if (batch_.at.size() >= kBatch) Push();
  return Status::OK();
}

void KeyWorker::Push() {
  if (batch_.at.empty()) return;
  std::unique_lock<std::mutex> g(mu_);
  // The copy waits while 8 batches, up to 4096 rows, are queued, which bounds memory if keying is
  // slower. Without failed_ in the condition it would wait forever on a worker that has stopped.
  room_.wait(g, [&] { return queue_.size() < kQueued || failed_; });
  if (!failed_) queue_.push_back(std::move(batch_));
  batch_ = Batch();
  cv_.notify_all();
}

Status KeyWorker::Finish() {
  // Once the thread is joined, further calls just return the same status; the destructor relies on
  // this after an explicit Finish.
  if (!worker_.joinable()) return status_;
  Push();
  {
    std::lock_guard<std::mutex> g(mu_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // going to sleep.
    done_ = true;
  }
  cv_.notify_all();
  worker_.join();
  return status_;
}

void KeyWorker::Work() {
  DecodedRow d;
  std::vector<uint8_t> key;
  for (;;) {
    Batch b;
    {
      std::unique_lock<std::mutex> g(mu_);
      cv_.wait(g, [&] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;
      b = std::move(queue_.front());
      queue_.pop_front();
    }
    room_.notify_all();
    uint32_t start = 0;
    for (size_t i = 0; i < b.at.size(); ++i) {
      Bytes row(b.bytes.data() + start, b.ends[i] - start);
      start = b.ends[i];
      Status s = DecodeRow(to_, out_, row, &d);
      for (size_t r = 0; s.ok() && r < out_.real_indexes.size(); ++r) {
        const RealIndex& ri = out_.real_indexes[r];
        if (!IndexEntryHasKey(out_, ri, d)) continue;
        s = EncodeIndexKey(to_, out_, ri, row, d, nullptr, &key);
        if (s.ok()) (*entries_)[r].Add(key, b.at[i], IndexKeyHasNull(out_, ri, d));
      }
      if (!s.ok()) {  // nothing more is wanted of it
        status_ = s;
        {
          std::lock_guard<std::mutex> g(mu_);
          failed_ = true;
          queue_.clear();
        }
        room_.notify_all();
        return;
      }
    }
  }
}

}  // namespace jet::compact
