// The forms ACE gives the values of two of its column kinds, which a
// column's type and length alone do not tell:
//   Date/Time Extended (type 0x14, 42 bytes): 19 digits of days since
//     0001-01-01, ':', 19 digits of time of day in 100 ns, ':', one digit
//     (the fraction's digits, 7), 0.
//   calculated column (extra flags 0xC0), in the variable area whatever its
//     type code says: 16 bytes (zero), the 4-byte length L of the data, L
//     bytes of the value in its result type's encoding, 3 bytes (zero).
//     A Memo result is a long value holding that form.
// A value is judged whole, wherever it is stored: a value in the row by
// its bytes there, a long value (inline in its row or in LVAL rows) by the
// bytes it reads to. The check and compaction judge by these two alone, so
// that no value compaction copies is one the check finds out of form.
#pragma once

#include <string>

#include "jet/format/tdef.h"
#include "jet/util/coding.h"

namespace jet {

// Whether c's kind gives its values a form of their own (above).
bool HasAceForm(const Column& c);

// "" when value (the bytes of a present value of c; a long value read
// whole) has the form c's kind asks for, or c's kind has none; else what
// is wrong with it.
std::string AceValueProblem(const Column& c, Bytes value);

}  // namespace jet
