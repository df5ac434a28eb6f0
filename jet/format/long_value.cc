/*
 * Reads a long value from its 12-byte field, taking the bytes from the field itself, from one LVAL
 * row or from a chain of them. ReadLongValue() decodes the header and follows the row pointers,
 * while FetchLvalRow() loads each row and refuses those on foreign pages, taken by another value
 * or deleted without leave. The visited rows are collected in out->rows, which also serves to find
 * loops.
 */
#include "jet/format/long_value.h"

#include <algorithm>
#include <set>
#include <string>

#include "jet/format/data_page.h"

namespace jet {

Status LvHeader::DecodeFrom(Bytes field, LvHeader* out) {
  if (field.size() < kLvHeaderSize)
    return Status::Corrupt("long value: its field is shorter than 12 bytes");
  uint32_t w = field.le32(0);
  out->length = w & 0x3FFFFFFF;
  // For w = 0x40000123 the length is 0x123 and the kind 0x40, the top two bits kept in place
  // within byte 3.
  out->kind = static_cast<uint8_t>((w >> 24) & 0xC0);
  out->first = RowPointer::FromLE(field.le32(4));
  if (out->kind == 0xC0) return Status::Corrupt("long value: unknown storage kind");
  // The size check above keeps the subtraction from wrapping; a 20-byte field can hold an inline
  // length of up to 8.
  if (out->kind == kLvInline && field.size() - kLvHeaderSize < out->length)
    return Status::Corrupt("long value: inline data shorter than its length");
  return Status::OK();
}

namespace {
Status FetchLvalRow(Pager& pager, RowPointer rp, const LvReadOptions& options, PageBuf* buf,
                    Bytes* row) {
  auto where = [&] {
    return "long value row at page " + std::to_string(rp.page) + " row " + std::to_string(rp.row);
  };
  Status s = pager.Read(rp.page, buf);
  if (!s.ok()) return Status::Corrupt(where() + ": " + s.message());
  DataPage dp;
  s = DataPage::DecodeFrom(pager.format(), Bytes(**buf), rp.page, &dp);
  if (!s.ok()) return Status::Corrupt(where() + ": " + s.message());
  if (dp.owner() != kLvalOwner) return Status::Corrupt(where() + ": not a long-value page");
  if (rp.row >= dp.row_count()) return Status::Corrupt(where() + ": no such row");
  RowSlot slot;
  s = dp.Row(rp.row, &slot);
  if (!s.ok()) return Status::Corrupt(where() + ": " + s.message());
  if (options.taken && options.taken->count(rp.ToLE()))
    return Status::Corrupt(where() + ": the row belongs to another value");
  if (slot.deleted()) {
    if (!options.deleted_rows) return Status::Corrupt(where() + ": the row is deleted");
    std::vector<bool> live(dp.row_count());
    for (uint16_t i = 0; i < dp.row_count(); ++i) {
      RowSlot other;
      live[i] = dp.Row(i, &other).ok() && !other.deleted();
    }
    if (slot.bytes.empty() || dp.Overlaps(rp.row, live))
      return Status::Corrupt(where() + ": the deleted row's bytes were used again");
  }
  *row = slot.bytes;
  return Status::OK();
}
}  // namespace

Status ReadLongValue(Pager& pager, Bytes field, LvRead* out, const LvReadOptions& options) {
  out->value.clear();
  out->rows.clear();
  LvHeader h;
  JET_RETURN_IF_ERROR(LvHeader::DecodeFrom(field, &h));
  if (h.kind == kLvInline) {
    Bytes v = field.Sub(kLvHeaderSize, h.length);
    out->value.assign(v.data(), v.data() + v.size());
    return Status::OK();
  }
  // No value is longer than the file holds.
  if (h.length > pager.file_size()) return Status::Corrupt("long value: longer than the file");
  const bool keep = out->keep_bytes;
  // The length field can claim up to 2^30 - 1 bytes; the file size test above bounds what is
  // reserved.
  if (keep) out->value.reserve(h.length);
  PageBuf buf;
  Bytes row;
  if (h.kind == kLvSingle) {
    // Listed before the fetch, so a row that fails is in out->rows too.
    out->rows.push_back(h.first);
    JET_RETURN_IF_ERROR(FetchLvalRow(pager, h.first, options, &buf, &row));
    if (row.size() < h.length) {
      if (keep) out->value.assign(row.data(), row.data() + row.size());
      return Status::Corrupt("long value: its row is shorter than its length");
    }
    // Bytes of the row beyond the length are ignored here, while a chain must match its length
    // exactly.
    if (keep) out->value.assign(row.data(), row.data() + h.length);
    return Status::OK();
  }
  size_t got = 0;  // bytes of the chain so far
  // Pieces seen: a short chain is searched in out->rows, a long one in a set.
  constexpr size_t kShortChain = 32;
  std::set<uint32_t> seen;
  RowPointer rp = h.first;
  // A null first pointer skips the loop, which makes a whole value only for length 0.
  while (!rp.null()) {
    bool again;
    if (out->rows.size() < kShortChain) {
      again = std::find(out->rows.begin(), out->rows.end(), rp) != out->rows.end();
    } else {
      // Runs once, at the 33rd piece: the 32 already listed go into the set, and from then on each
      // insert both tests and records.
      if (seen.empty())
        for (RowPointer r : out->rows) seen.insert(r.ToLE());
      again = !seen.insert(rp.ToLE()).second;
    }
    if (again) return Status::Corrupt("long value: its chain loops");
    out->rows.push_back(rp);
    JET_RETURN_IF_ERROR(FetchLvalRow(pager, rp, options, &buf, &row));
    if (row.size() < 4)
      return Status::Corrupt("long value: a chain piece is shorter than its header");
    size_t piece = row.size() - 4;
    // For length 10, rows of 10 and 8 bytes give pieces of 6 and 4 and end exactly. Tested before
    // the copy, so value does not outgrow the length.
    if (got + piece > h.length)
      return Status::Corrupt("long value: its chain is longer than its length");
    if (keep) out->value.insert(out->value.end(), row.data() + 4, row.data() + row.size());
    got += piece;
    rp = RowPointer::FromLE(row.le32(0));
  }
  if (got != h.length)
    return Status::Corrupt("long value: its chain ends after " + std::to_string(got) + " of " +
                           std::to_string(h.length) + " bytes");
  return Status::OK();
}

}  // namespace jet
