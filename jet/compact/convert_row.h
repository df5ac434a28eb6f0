// A table's rows, long values and index keys in the new format.
//
// Each value is carried into its output column: Text and Memo re-encoded
// (Jet 3's code page to Unicode, compressed where the column allows it,
// or back, refused for characters the code page lacks), the catalog's
// property blobs rewritten in the new format's form, the built-in
// accounts' ids re-keyed for the new page 0, everything else as stored.
// Index keys are computed from the converted values in the new format's
// sort order, since the source's keys are of the other order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jet/compact/context.h"
#include "jet/compact/convert.h"
#include "jet/compact/plan.h"
#include "jet/format/row.h"
#include "jet/write/entry_buffer.h"

namespace jet::compact {

class RowConverter {
 public:
  RowConverter(const Files& io, const TablePlan& t);

  // The whole value of source long-value column col (index into t.def's
  // columns) in the new format. *drop is set when it is not what its
  // column holds (a property blob that does not decode) and goes.
  Status LongValue(size_t col, std::vector<uint8_t>* value, bool* drop) const;

  // A source row whose pointers and ids are rewritten in row, laid out as
  // t.source_layout() and decoded as d; src is the same row before its
  // long-value pointers were rewritten (memo keys read the source's values
  // through it).
  Status Row(Bytes src, Bytes row, const DecodedRow& d, std::vector<uint8_t>* out);

  // Adds the keys of the row Row() converted last, now at `at`, to the
  // entries of each real index of the output definition.
  Status Keys(RowPointer at, std::vector<EntryBuffer>* entries);

 private:
  enum class Kind : uint8_t { kCopy, kText, kMemo, kProperties, kAccount };
  Status Text(size_t col, Bytes stored, bool memo, std::vector<uint8_t>* out) const;
  // A long-value field (its inline value converted) for output column j.
  Status Field(size_t col, Bytes field, std::vector<uint8_t>* out) const;

  const Files& io_;
  const TablePlan& t_;
  const TableDef& out_;
  std::vector<Kind> kind_;          // per source column
  std::vector<size_t> source_of_;   // per output column: its source column (SIZE_MAX: none)
  std::vector<FieldValue> values_;  // the last row's output values
  Bytes last_src_;                  // valid until the next row
  const DecodedRow* last_d_ = nullptr;
  std::vector<uint8_t> key_;
  mutable std::vector<uint8_t> scratch_;  // a long value's new form, swapped in
};

// The index keys of a converted table's rows as they were written, on a
// thread of its own: the rows go over in batches, each decoded in the
// output's layout and keyed for every real index into entries. A table
// with an index over a Memo column, whose key needs the whole value, is
// keyed by RowConverter::Keys instead (Wanted says which).
class KeyWorker {
 public:
  KeyWorker(const Format& to, const TableDef& out, std::vector<EntryBuffer>* entries);
  ~KeyWorker() { Finish(); }
  static bool Wanted(const TableDef& out);

  // Queues a row; once a key could not be formed, the status of the first
  // (the worker stopped), so that the copy stops early.
  Status Add(const std::vector<uint8_t>& row, RowPointer at);
  // Waits for every key; the status of the first key that could not be
  // formed.
  Status Finish();

 private:
  struct Batch {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ends;
    std::vector<RowPointer> at;
  };
  static constexpr size_t kBatch = 512, kQueued = 8;
  void Push();
  void Work();

  const Format& to_;
  const TableDef& out_;
  std::vector<EntryBuffer>* entries_;
  Batch batch_;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_, room_;
  std::deque<Batch> queue_;
  bool done_ = false;
  std::atomic<bool> failed_{false};
  Status status_;
};

}  // namespace jet::compact
