// Long values (Memo and OLE columns).
//
// In the row, a 12-byte field:
//   0  4  bits 0-29 total length; bits 30-31 kind: 0x80 (in byte 3) inline,
//         0x40 one LVAL row, 0x00 a chain of LVAL rows
//   4  4  row pointer to the first LVAL row (0 for inline values)
//   8  4  unused (0)
//   12 .. inline kind: the value itself
// LVAL rows live on data pages whose owner field reads "LVAL". A single-kind
// value is its whole row; each piece of a chain starts with the row pointer
// of the next piece (0 = last), followed by data.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "jet/format/pager.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

constexpr uint8_t kLvInline = 0x80;
constexpr uint8_t kLvSingle = 0x40;
constexpr uint8_t kLvChain = 0x00;
constexpr uint32_t kLvHeaderSize = 12;

struct LvHeader {
  uint32_t length = 0;
  uint8_t kind = 0;
  RowPointer first;
  static Status DecodeFrom(Bytes field, LvHeader* out);
};

struct LvRead {
  // false before the read: the chain is walked and held to the length as
  // ever, but its bytes are not kept (value stays empty).
  bool keep_bytes = true;
  std::vector<uint8_t> value;
  std::vector<RowPointer> rows;  // the LVAL rows visited, in order
};

struct LvReadOptions {
  // Rows marked deleted are read too (what a deleted row's value left
  // behind), as long as their bytes overlap no live row of their page.
  bool deleted_rows = false;
  // LVAL rows (RowPointer::ToLE) that belong to other values: a value that
  // runs through one is not whole.
  const std::unordered_set<uint32_t>* taken = nullptr;
};

// Reads a whole long value. Every LVAL row must lie on an LVAL page; a chain
// must not loop and must add up to the stated length. On a corrupt chain the
// bytes read so far are left in out->value.
Status ReadLongValue(Pager& pager, Bytes field, LvRead* out, const LvReadOptions& options = {});

}  // namespace jet
