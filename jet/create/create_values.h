// Values of the rows jet create writes: listed values converted from JSON,
// and generated values, each as the bytes a row stores (Memo and OLE: the
// whole value; Text: UCS-2 or its compressed form).
#pragma once

#include <cstdint>
#include <vector>

#include "jet/create/create.h"
#include "jet/format/row.h"
#include "jet/util/json.h"
#include "jet/util/status.h"

namespace jet {

// Converts a listed value for column c; autonumber columns take null as
// "the next number" (left absent here).
Status ConvertValue(const ColumnDesc& c, const Json& v, FieldValue* out);

// Deterministic pseudo-random numbers (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
  // Uniform in [lo, hi].
  int64_t Range(int64_t lo, int64_t hi) {
    uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    return span == 0 ? static_cast<int64_t>(Next()) : lo + static_cast<int64_t>(Next() % span);
  }

 private:
  uint64_t s_;
};

// The generated values of a table's columns: each column draws from its
// own stream, so a value depends only on the seed, the column's position
// and the row number.
class RowGenerator {
 public:
  RowGenerator(const TableDesc& t, uint64_t seed);
  // Values of generated row i (0-based), by column position; autonumber
  // columns are left absent.
  void Row(uint64_t i, std::vector<FieldValue>* out);

 private:
  void Value(size_t c, uint64_t i, FieldValue* out);
  const TableDesc* t_;
  std::vector<Rng> rngs_;
  std::vector<uint16_t> units_;
};

}  // namespace jet
