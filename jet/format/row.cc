/*
 * Translates between the stored bytes of a row and its columns' values, with the table definition
 * giving the layout. DecodeRow works inward from both ends: the column count in front, the null
 * mask and the variable offsets at the back, then each column placed between them. It copies no
 * values: the fields it fills are offsets into the caller's row, of use only beside those bytes.
 * RowFormProblem looks again at a row DecodeRow has accepted, while EncodeRow builds the same
 * layout front to back, so a change to one side's arithmetic must be matched in the other.
 */
#include "jet/format/row.h"

#include <algorithm>
#include <string>

namespace jet {

// A Boolean takes no room, its value being its mask bit. A type for which TypeSize gives 0 takes
// the length in its column descriptor.
uint32_t FixedSize(const Column& c) {
  if (c.type == kColBoolean) return 0;
  uint32_t size = TypeSize(c.type);
  return size ? size : c.length;
}

Status DecodeRow(const Format& f, const TableDef& t, Bytes row, DecodedRow* out) {
  auto corrupt = [](const std::string& what) { return Status::Corrupt("row: " + what); };
  const uint32_t cs = f.row_count_size;
  const uint32_t len = static_cast<uint32_t>(row.size());
  if (len < cs + 1) return corrupt("shorter than its header");
  uint16_t c = cs == 1 ? row.at(0) : row.le16(0);
  // Rounded up to whole bytes: 8 columns take 1 mask byte, 9 take 2. The count is the row's own,
  // not the table's, as the row may be older than some columns.
  uint32_t m = (c + 7u) / 8;
  if (len < cs + m) return corrupt("shorter than its null mask");
  out->column_count = c;
  out->fields.assign(t.columns.size(), Field());
  const uint8_t* mask = row.data() + len - m;
  // The test against c comes first: it keeps the index inside the m mask bytes and makes a column
  // the row does not count read as null.
  auto bit = [&](uint16_t number) {
    return number < c && (mask[number / 8] & (1u << (number % 8))) != 0;
  };

  // Variable offsets: offsets[j] for j in 0..v (v = end of data), on the
  // stack unless there are many.
  uint32_t few[128];
  std::vector<uint32_t> many;
  uint32_t* offs = nullptr;
  // offs stays null when the table has no variable columns, which is how the end of the fixed area
  // is chosen further down.
  auto size_offs = [&](uint32_t count) {
    if (count > std::size(few)) many.resize(count);
    offs = count > std::size(few) ? many.data() : few;
  };
  uint32_t var_table_start = len - m;  // lowest byte of the var section
  uint16_t v = 0;
  if (t.var_columns > 0) {
    if (f.jet4()) {
      if (len < cs + m + 2) return corrupt("var count outside the row");
      v = row.le16(len - m - 2);
      // With len 40, m 1 and v 2, the count is at 37, offsets 0, 1 and 2 are at 35, 33 and 31, and
      // need is 9, so the section starts at 31. The sum is checked before var_table_start is
      // subtracted, which could otherwise wrap.
      uint64_t need = uint64_t{m} + 2 + 2 * (uint64_t{v} + 1);
      if (need + cs > len) return corrupt("var offsets outside the row");
      var_table_start = static_cast<uint32_t>(len - need);
      size_offs(v + 1u);
      for (uint32_t j = 0; j <= v; ++j) offs[j] = row.le16(len - m - 4 - 2 * j);
    } else {
      if (len < cs + m + 1) return corrupt("var count outside the row");
      const uint32_t e = len - 1;
      v = row.at(e - m);
      uint32_t jumps = (len - 1) / 256;
      uint64_t need = uint64_t{m} + 1 + jumps + (uint64_t{v} + 1);
      if (need + cs > len) return corrupt("var offsets outside the row");
      uint32_t col_ptr = e - m - jumps - 1;  // low byte of offset 0
      var_table_start = col_ptr - v;
      uint32_t usable = jumps;
      // With len 513, m 1 and v 3 there are 2 jump entries, col_ptr is 508 and the section starts
      // at 505. No offset can then reach 512, so the second entry says nothing and must not be
      // matched.
      if (jumps > 0 && (col_ptr - v) / 256 < jumps) --usable;  // a dummy last entry
      size_offs(v + 1u);
      uint32_t used = 0;
      for (uint32_t i = 0; i <= v; ++i) {
        while (used < usable && i == row.at(e - m - used - 1)) ++used;
        offs[i] = row.at(col_ptr - i) + 256 * used;
      }
    }
    // Offsets in range and never falling are what let the sizes below be plain differences, with
    // no wrap and no reach past the data.
    for (uint32_t j = 0; j <= v; ++j) {
      if (offs[j] < cs || offs[j] > var_table_start)
        return corrupt("a variable offset points outside the data area");
      if (j > 0 && offs[j] < offs[j - 1]) return corrupt("variable offsets go backwards");
    }
  }
  uint32_t fixed_end = offs == nullptr ? var_table_start : offs[0];
  out->var_count = v;
  out->fixed_end = fixed_end;

  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& col = t.columns[i];
    Field& fl = out->fields[i];
    if (col.type == kColBoolean) {
      fl.present = bit(col.number);
      continue;
    }
    if (!bit(col.number)) continue;
    if (col.fixed()) {
      uint32_t start = cs + col.fixed_offset, size = FixedSize(col);
      if (uint64_t{start} + size > fixed_end) {
        // A fixed column that lies beyond this row's fixed area was added
        // after the row was written: null.
        continue;
      }
      fl.present = true;
      fl.offset = start;
      fl.size = size;
    } else {
      // An index below v also has an entry after it, the last being the end of data, so the size
      // can be taken from the pair.
      if (col.var_index >= v) continue;
      fl.present = true;
      fl.offset = offs[col.var_index];
      fl.size = offs[col.var_index + 1] - offs[col.var_index];
    }
  }
  return Status::OK();
}

// Reports what DecodeRow passes over by reading the column as null. d must come from DecodeRow on
// this same row: the mask is found from its column count with no new check against the row's
// length.
std::string RowFormProblem(const Format& f, const TableDef& t, Bytes row, const DecodedRow& d) {
  const uint16_t c = d.column_count;
  if (c > t.max_columns)
    return "its column count " + std::to_string(c) + " is more than the table's " +
           std::to_string(t.max_columns);
  const uint32_t m = (c + 7u) / 8;
  const uint8_t* mask = row.data() + row.size() - m;
  for (const Column& col : t.columns) {
    if (!col.fixed() || col.type == kColBoolean || col.number >= c ||
        !(mask[col.number / 8] & (1u << (col.number % 8))))
      continue;
    if (uint64_t{f.row_count_size} + col.fixed_offset + FixedSize(col) > d.fixed_end)
      return "column " + col.name + " is marked present but lies beyond the row's fixed data";
  }
  return "";
}

std::string ValueSizeProblem(const Column& c, uint32_t size) {
  const uint16_t want = TypeSize(c.type);
  if (c.fixed() || want == 0 || c.calculated() || c.long_value() || c.type == kColDateTimeExt ||
      size == want)
    return "";
  return "a value of " + std::to_string(size) + " bytes, where its type takes " +
         std::to_string(want);
}

// values needs an entry for each column of t, and column numbers must be below max_columns, the
// count the mask is sized from; TableDef::DecodeFrom refuses others. On the length error *out
// already holds the overlong row.
Status EncodeRow(const Format& f, const TableDef& t, const std::vector<FieldValue>& values,
                 std::vector<uint8_t>* out) {
  const uint32_t cs = f.row_count_size;
  const uint16_t c = t.max_columns;
  const uint32_t m = (c + 7u) / 8;
  uint32_t fixed_size = 0;
  // The fixed area reaches the furthest end of a fixed column, whether or not it has a value here,
  // so null columns leave zeros in their place.
  for (const Column& col : t.columns)
    if (col.fixed() && col.type != kColBoolean)
      fixed_size = std::max(fixed_size, uint32_t{col.fixed_offset} + FixedSize(col));
  std::vector<uint8_t> mask(m, 0);
  std::vector<uint8_t> body(cs + fixed_size, 0);
  if (cs == 1)
    body[0] = static_cast<uint8_t>(c);
  else
    PutLE16(&body[0], c);
  uint16_t v = t.var_columns;
  std::vector<const std::vector<uint8_t>*> var(v, nullptr);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& col = t.columns[i];
    const FieldValue& fv = values[i];
    if (!fv.present) continue;
    mask[col.number / 8] |= static_cast<uint8_t>(1u << (col.number % 8));
    if (col.type == kColBoolean) continue;
    if (col.fixed()) {
      uint32_t size = FixedSize(col);
      // A value shorter than its column leaves zeros after it, and a longer one is cut, so the
      // neighbouring column is not overwritten.
      std::copy_n(fv.bytes.begin(), std::min<size_t>(size, fv.bytes.size()),
                  body.begin() + cs + col.fixed_offset);
    } else if (col.var_index < v) {
      var[col.var_index] = &fv.bytes;
    }
  }
  std::vector<uint32_t> offs(v + 1u);
  // A null variable column adds no bytes, so its offset equals the next one. An empty value looks
  // the same here, and only the mask bit tells them apart.
  for (uint16_t j = 0; j < v; ++j) {
    offs[j] = static_cast<uint32_t>(body.size());
    if (var[j]) body.insert(body.end(), var[j]->begin(), var[j]->end());
  }
  offs[v] = static_cast<uint32_t>(body.size());
  std::vector<uint8_t>& r = *out;
  r = body;
  if (v > 0 || t.var_columns > 0) {
    if (f.jet4()) {
      for (int j = v; j >= 0; --j) {
        uint8_t w[2];
        PutLE16(w, static_cast<uint16_t>(offs[j]));
        r.insert(r.end(), w, w + 2);
      }
      uint8_t w[2];
      PutLE16(w, v);
      r.insert(r.end(), w, w + 2);
    } else {
      // Length before the jump table: data, v + 1 offsets, var count, mask.
      uint32_t base = static_cast<uint32_t>(body.size()) + (v + 1u) + 1 + m;
      uint32_t jumps = 0;
      // The jump table counts towards the row length that sets its own size, so the size is sought
      // until it settles. From base 512 it goes 0, 1, 2: two entries make 514 bytes, and 513 / 256
      // is 2, as DecodeRow will compute.
      for (;;) {
        uint32_t next = (base + jumps - 1) / 256;
        if (next == jumps) break;
        jumps = next;
      }
      for (int j = v; j >= 0; --j) r.push_back(static_cast<uint8_t>(offs[j] & 0xFF));
      // Entries are stored last-first: entry k sits k bytes before the count.
      std::vector<uint8_t> jt(jumps, 0xFF);
      for (uint32_t k = 0; k < jumps; ++k)
        for (uint32_t i = 0; i <= v; ++i)
          if (offs[i] >= 256 * (k + 1)) {
            jt[k] = static_cast<uint8_t>(i);
            break;
          }
      for (int k = static_cast<int>(jumps) - 1; k >= 0; --k) r.push_back(jt[k]);
      r.push_back(static_cast<uint8_t>(v));
    }
  }
  r.insert(r.end(), mask.begin(), mask.end());
  if (r.size() > f.max_row_size)
    return Status::Error(kInvalidArgument, "the row is longer than a page can hold");
  return Status::OK();
}

}  // namespace jet
