// Index keys: the bytes stored before the row pointer of a leaf entry,
// computed from the values of the index's columns.
//
// A key is one encoded value per index column, in the index's column
// order. Each starts with a flag byte: 7F ascending / 80 descending for a
// value, 00 ascending / FF descending for a null. A descending value is
// its ascending bytes inverted (x ^ FF), except where noted below, so
// byte-wise comparison of keys gives the index order (entries with equal
// keys then sort by row pointer).
//
// Value bytes (ascending):
//   Boolean            00 True, FF False (a Boolean is never null in a key)
//   Byte               the byte
//   Integer, Long,     big-endian, top bit flipped
//   Currency, ACE
//   complex, BigInt
//   Single, Double,    IEEE big-endian; sign bit clear: flip it, set:
//   Date/Time          invert every byte
//   Numeric            sign byte FF positive / 00 negative, then the 16-byte
//                      magnitude big-endian, inverted when negative; Jet 4's
//                      descending form keeps the sign byte and inverts the
//                      magnitude of positive values instead, ACE's inverts
//                      the whole ascending form
//   GUID               the 16 bytes in textual order, as Binary
//   Binary, ACE        8-byte segments, each followed by 09 when more data
//   Date/Time Ext.     follows, else by the count of bytes used in that last
//                      zero-padded segment; descending inverts every byte
//                      except the 09 markers. An empty value is the flag
//                      byte alone (ACE files show it; Jet's show none)
//   Text, Memo         the General sort order of the format (first 255
//                      characters, trailing spaces of those dropped), see
//                      index_key.cc; ACE columns say in their descriptor
//                      whether they use Jet 4's order ("General legacy",
//                      sort-order version 0) or the General of Access 2010+
//                      (version 1); Jet 4 descending text ends FF 00
//   ACE calculated     not known (no file indexes them): the stored bytes as
//   columns, types of  Binary, marked inexact
//   later versions
//
// Checked against every index entry of the corpus; not shown there (so
// following the format reference only): Jet 4 descending text and Binary,
// Jet 4 Boolean, Integer, Currency, Single, Double, GUID and Numeric, Memo
// keys in either format, ACE Numeric and descending ACE text and BigInt.
//
// Text: the General orders' codes are known for every UTF-16 code unit
// (index_codes.h), so their keys are exact; a text key of any other
// collation or sort-order version (Access's per-language orders) is marked
// inexact.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/format/format.h"
#include "jet/format/pager.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"
#include "jet/util/coding.h"
#include "jet/util/status.h"

namespace jet {

// Appends the encoded value (flag byte included) of one column to out.
// value holds the column's bytes as stored in the row; for Memo the whole
// long value (not the 12-byte field); ignored for Booleans, whose value is
// present. Fails for a type that cannot be indexed (3001) or a value of the
// wrong size (3049). *exact (when given) is cleared when the bytes may differ from
// what Jet writes (see above), and left alone otherwise.
Status EncodeKeyValue(const Format& f, const Column& c, bool ascending, bool present, Bytes value,
                      std::vector<uint8_t>* out, bool* exact = nullptr);

// The key of a row's entry in the index: row is the row's bytes, decoded
// into d. pager reads Memo values (may be null when the index has no Memo
// column).
Status EncodeIndexKey(const Format& f, const TableDef& t, const RealIndex& ix, Bytes row,
                      const DecodedRow& d, Pager* pager, std::vector<uint8_t>* key,
                      bool* exact = nullptr);

// The same with each present Memo value given by memo (from the column and
// its 12-byte field in the row), for a caller that knows a value other
// than the one the field leads to.
using MemoValue = std::function<Status(const Column& c, Bytes field, std::vector<uint8_t>* value)>;
Status EncodeIndexKey(const Format& f, const TableDef& t, const RealIndex& ix, Bytes row,
                      const DecodedRow& d, const MemoValue& memo, std::vector<uint8_t>* key,
                      bool* exact = nullptr);

// Why the keys of index ix cannot all be formed as Access forms them, for
// a message ("column Name sorts text in the Cyrillic (1049) sort order,
// whose keys are not known"), or "" when every key of it can be.
std::string UnknownKeyForm(const Format& f, const TableDef& t, const RealIndex& ix);

// The name Access gives a sort order (collation id), as "Polish" for
// 1045; "" for an id it does not name.
std::string SortOrderName(uint16_t collation);

// Whether the row gets an entry in the index: always, except in an index
// that ignores nulls when every one of its columns is null.
bool IndexEntryHasKey(const TableDef& t, const RealIndex& ix, const DecodedRow& d);

// Whether some column of the row's key is null (a Yes/No never is): a
// unique index holds such a key more than once.
bool IndexKeyHasNull(const TableDef& t, const RealIndex& ix, const DecodedRow& d);

// The text part alone (no flag byte). Jet 3 text is Windows-1252 bytes;
// Jet 4 text is UCS-2 code units.
void AppendJet3TextKey(Bytes text, bool ascending, std::vector<uint8_t>* out);
void AppendJet4TextKey(const std::vector<uint16_t>& units, bool ascending,
                       std::vector<uint8_t>* out);
// ACE's General order of Access 2010 and later, laid out as Jet 4's.
void AppendGeneralTextKey(const std::vector<uint16_t>& units, bool ascending,
                          std::vector<uint8_t>* out);

}  // namespace jet
