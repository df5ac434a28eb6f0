// Key bytes of single values, and of whole keys built from a row, for each
// indexable type and both directions. Expected bytes are taken from keys
// Access wrote (noted "corpus") or follow the encoding rules by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/keys/index_key.h"

namespace {

// Reads two digits per byte, so "0d01" gives 13, 1. An empty string gives no bytes, which the
// tables use for null, Boolean and empty values. A last digit without a partner is ignored.
std::vector<uint8_t> FromHex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(std::stoi(h.substr(i, 2), nullptr, 16));
  return v;
}

// Writes lower-case digits, high half first. The expected keys are compared as strings, so they
// must be lower case too.
std::string ToHex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// Jet 4 text as UCS-2 little-endian bytes.
std::string Ucs2Hex(const std::u16string& s) {
  std::vector<uint8_t> v;
  // Each 16-bit unit is written low byte first: U+00E9 becomes "e900". A character above U+FFFF is
  // two units in a u16string and so gives four bytes.
  for (char16_t c : s) {
    v.push_back(static_cast<uint8_t>(c));
    v.push_back(static_cast<uint8_t>(c >> 8));
  }
  return ToHex(v);
}

// One value and the key it must give. For a Boolean, present is the value itself and no bytes are
// stored: true gives "7f00" and false "7fff". For the other types, present being false means null,
// and the key is the single byte 00, or ff when descending.
struct Case {
  const char* what;
  bool jet4;
  uint8_t type;
  bool ascending;
  bool present;
  std::string value;  // hex, as stored in the row
  std::string key;    // hex
};

// A non-null key opens with 7f ascending or 80 descending, and descending value bytes are mostly
// the complement: byte 0d gives 7f0d and 80f2. Integers turn big-endian with the sign bit flipped,
// so that negatives sort first: stored 7081 is 8170, which becomes 0170. A negative Single or
// Double is complemented whole, while a positive one has just its sign bit flipped.
TEST(KeyValueTest, EncodesEachTypeInBothDirections) {
  // Binary and GUID values are cut into 8-byte segments. A segment with more to follow is closed
  // by 09; the last is padded with zeros and closed by its length, so nine bytes end in 09, seven
  // zeros and 01. Descending leaves the 09 between segments as it is but complements the final
  // length, 08 to f7. In "numeric word order" each 4-byte word is reversed while the words keep
  // their places. Descending Jet 4 text is complemented and then closed by an extra 00: 4a0100
  // becomes b5feff00.
  const Case cases[] = {
      {"null asc", false, jet::kColLong, true, false, "", "00"},
      {"null desc", false, jet::kColLong, false, false, "", "ff"},
      {"bool true asc", false, jet::kColBoolean, true, true, "", "7f00"},
      {"bool false asc", false, jet::kColBoolean, true, false, "", "7fff"},
      {"bool true desc", false, jet::kColBoolean, false, true, "", "80ff"},
      {"bool false desc", false, jet::kColBoolean, false, false, "", "8000"},
      {"byte asc (corpus)", false, jet::kColByte, true, true, "0d", "7f0d"},
      {"byte desc", false, jet::kColByte, false, true, "0d", "80f2"},
      {"integer negative (corpus)", false, jet::kColInteger, true, true, "7081", "7f0170"},
      {"integer desc", false, jet::kColInteger, false, true, "0100", "807ffe"},
      {"long 1 (corpus)", true, jet::kColLong, true, true, "01000000", "7f80000001"},
      {"long -1", true, jet::kColLong, true, true, "ffffffff", "7f7fffffff"},
      {"long 1 desc", true, jet::kColLong, false, true, "01000000", "807ffffffe"},
      {"currency negative (corpus)", false, jet::kColCurrency, true, true, "fc23c4f951b2ffff",
       "7f7fffb251f9c423fc"},
      {"single (corpus)", false, jet::kColSingle, true, true, "858afecf", "7f3001757a"},
      {"double negative (corpus)", false, jet::kColDouble, true, true, "333377c950d1ffc1",
       "7f3e002eaf3688cccc"},
      {"double 0", false, jet::kColDouble, true, true, "0000000000000000", "7f8000000000000000"},
      {"date 1.0 desc", true, jet::kColDateTime, false, true, "000000000000f03f",
       "80400fffffffffffff"},
      {"guid asc (corpus)", false, jet::kColGuid, true, true, "7b9bc40f56e62842aedcdf8bdf4c4a64",
       "7f0fc49b7be656422809aedcdf8bdf4c4a6408"},
      {"guid desc (corpus)", false, jet::kColGuid, false, true, "57a718d0a65d89419e30485031d4c252",
       "802fe758a8a259be760961cfb7afce2b3dadf7"},
      {"binary short", true, jet::kColBinary, true, true, "010203", "7f010203000000000003"},
      {"binary one segment", true, jet::kColBinary, true, true, "0102030405060708",
       "7f010203040506070808"},
      {"binary two segments", true, jet::kColBinary, true, true, "010203040506070809",
       "7f010203040506070809090000000000000001"},
      {"binary desc", true, jet::kColBinary, false, true, "010203040506070809",
       "80fefdfcfbfaf9f8f709f6fffffffffffffffe"},
      {"numeric 1", true, jet::kColNumeric, true, true, "0000000000000000000000000001000000",
       "7fff00000000000000000000000000000001"},
      {"numeric -1", true, jet::kColNumeric, true, true, "8000000000000000000000000001000000",
       "7f00fffffffffffffffffffffffffffffffe"},
      {"numeric 1 desc", true, jet::kColNumeric, false, true, "0000000000000000000000000001000000",
       "80fffffffffffffffffffffffffffffffffe"},
      {"numeric -1 desc", true, jet::kColNumeric, false, true, "8000000000000000000000000001000000",
       "800000000000000000000000000000000001"},
      {"numeric word order", true, jet::kColNumeric, true, true,
       "0004030201080706050c0b0a09100f0e0d", "7fff0102030405060708090a0b0c0d0e0f10"},
      {"j3 text accent (corpus)", false, jet::kColText, true, true, "61c061", "7f6060600230"},
      {"j3 text accents (corpus)", false, jet::kColText, true, true, "2dc1412dc1",
       "7f1e60601e60042400"},
      {"j3 text expansion (corpus)", false, jet::kColText, true, true, "61df61", "7f6076766000"},
      {"j3 text sharp s counts twice", false, jet::kColText, true, true, "dfe4", "7f767660022600"},
      {"j3 text desc", false, jet::kColText, false, true, "61c061", "809f9f9ffdcf"},
      {"j3 text empty", false, jet::kColText, true, true, "", "7f00"},
      {"j4 text accents (corpus)", true, jet::kColText, true, true, Ucs2Hex(u"d\u00e9j\u00e0"),
       "7f4f515b4a01020e020f00"},
      {"j4 text unprintable", true, jet::kColText, true, true, Ucs2Hex(u"a-"),
       "7f4a01010101800b068200"},
      {"j4 text above U+00FF (corpus)", true, jet::kColText, true, true,
       Ucs2Hex(u"\u0141\u00f3d\u017a"), "7f5e644f78011f0e020e00"},
      {"j4 text kana (corpus)", true, jet::kColText, true, true,
       Ucs2Hex(u"\u30c6\u30ad\u30b9\u30c8"), "7f7f1d7f0b7f147f1e010101ff0280ff8000"},
      {"j4 text ignored polytonic (corpus)", true, jet::kColText, true, true, Ucs2Hex(u"\u1f76a"),
       "7f4a0100"},
      {"j4 text trailing spaces", true, jet::kColText, true, true, Ucs2Hex(u"a  "), "7f4a0100"},
      {"j4 text compressed", true, jet::kColText, true, true, "fffe6f6e", "7f64620100"},
      {"j4 text desc", true, jet::kColText, false, true, Ucs2Hex(u"A"), "80b5feff00"},
      {"j4 text empty", true, jet::kColText, true, true, "", "7f0100"},
      {"memo uses text codes", true, jet::kColMemo, true, true, Ucs2Hex(u"a"), "7f4a0100"},
  };
  // A failed status ends the test, since there would be no key to look at; a wrong key is only
  // reported, so the remaining cases still run.
  for (const Case& c : cases) {
    jet::Column col;
    col.type = c.type;
    col.name = "c";
    std::vector<uint8_t> value = FromHex(c.value), out;
    bool exact = true;
    jet::Status s = jet::EncodeKeyValue(c.jet4 ? jet::Format::Jet4() : jet::Format::Jet3(), col,
                                        c.ascending, c.present, jet::Bytes(value), &out, &exact);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    EXPECT_EQ(ToHex(out), c.key) << c.what;
    // Every case in this table is one the encoder claims to reproduce exactly, so a correct key
    // marked inexact fails as well.
    EXPECT_TRUE(exact) << c.what;
  }
}

// ACE: its column types, its Decimal rule, the empty Binary value and the
// General order of Access 2010+ (sort-order version 1); columns whose keys
// the encoder cannot order come out marked inexact.
struct AceCase {
  const char* what;
  uint8_t type;
  // For text, 1 selects the General order and 0 the legacy one. The letter a is the single code 4a
  // in the legacy order but the two bytes 0e02 in the General order.
  uint8_t sort_version;
  // Only the calculated column case sets this. Its Double type is then not encoded as a Double:
  // the stored byte is carried as a binary segment and the key is marked inexact.
  uint8_t extra_flags;
  bool ascending;
  std::string value;  // hex, as stored in the row
  std::string key;    // hex
  // Whether the encoder must vouch for the key. The bytes are compared in either case, so an
  // inexact result still has a fixed form.
  bool exact;
  // Last and with a default, so that only the Polish case needs to give it. That case yields the
  // same bytes as the legacy order for the letter a, yet must be marked inexact.
  uint16_t collation = jet::kGeneralCollation;
};

TEST(KeyValueTest, EncodesAceValues) {
  // The value is 42 bytes: 19 digits, a colon, 19 zeros, a colon, the digit 7 and a zero byte. It
  // is keyed in segments like Binary, so five full segments are each followed by 09, and the sixth
  // holds 37 and 00, six bytes of padding and the length 02.
  const std::string ext_date = ToHex(
      std::vector<uint8_t>({'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '7',
                            '3', '7', '5', '9', '2', ':', '0', '0', '0', '0', '0', '0', '0', '0',
                            '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ':', '7', 0}));
  // Descending decimals differ from the Jet 4 table: here the sign byte is complemented with the
  // rest, so 1 gives 8000 followed by ff bytes, where Jet 4 keeps the sign byte and gives 80ff. An
  // empty Binary value is just the opening byte, with no segment and no length. A type the encoder
  // does not know is carried as a binary segment: 01 becomes 01, seven zeros and the length 01.
  const AceCase cases[] = {
      {"complex (corpus)", jet::kColComplex, 0, 0, true, "01000000", "7f80000001", true},
      {"big integer (corpus)", jet::kColBigInt, 0, 0, true, "0100000000000000",
       "7f8000000000000001", true},
      {"big integer -1 desc", jet::kColBigInt, 0, 0, false, "ffffffffffffffff",
       "808000000000000000", true},
      {"extended date (corpus)", jet::kColDateTimeExt, 0, 0, true, ext_date,
       "7f3030303030303030093030303030373337093539323a3030303009303030303030303009303030"
       "303030303a09370000000000000002",
       true},
      {"extended date desc (corpus)", jet::kColDateTimeExt, 0, 0, false, ext_date,
       "80cfcfcfcfcfcfcfcf09cfcfcfcfcfc8ccc809cac6cdc5cfcfcfcf09cfcfcfcfcfcfcfcf09cfcfcf"
       "cfcfcfcfc509c8fffffffffffffffd",
       true},
      {"decimal 1 desc", jet::kColNumeric, 0, 0, false, "0000000000000000000000000001000000",
       "8000fffffffffffffffffffffffffffffffe", true},
      {"decimal -1 desc", jet::kColNumeric, 0, 0, false, "8000000000000000000000000001000000",
       "80ff00000000000000000000000000000001", true},
      {"empty binary (corpus)", jet::kColBinary, 0, 0, true, "", "7f", true},
      {"empty binary desc (corpus)", jet::kColBinary, 0, 0, false, "", "80", true},
      {"general text (corpus)", jet::kColText, 1, 0, true, Ucs2Hex(u"Tables"),
       "7f0e990e020e090e480e210e910100", true},
      {"general text unprintable (corpus)", jet::kColText, 1, 0, true, Ucs2Hex(u"\u0003Data"),
       "7f0e1a0e020e990e02010101018007060500", true},
      {"general text accent", jet::kColText, 1, 0, true, Ucs2Hex(u"caf\u00e9"),
       "7f0e0a0e020e230e2101020202"
       "0e00",
       true},
      // Keys Jackcess's encoder gives (its author's record of what Access
      // writes), one for each part of the layout the corpus shows little of.
      {"general text, K", jet::kColText, 1, 0, true, Ucs2Hex(u"Kafka"),
       "7f0e360e020e230e360e020100", true},
      {"general text, a surrogate pair", jet::kColText, 1, 0, true,
       Ucs2Hex(u"a\U0001F600b\U0001F601"), "7f0e02b03fb6fc0e09b03fb6fd01023f3f023f3f00", true},
      {"general text, a surrogate pair desc", jet::kColText, 1, 0, false,
       Ucs2Hex(u"a\U0001F600b\U0001F601"), "80f1fd4fc04903f1f64fc04902fefdc0c0fdc0c0ff00", true},
      {"general text, a modifier opening the extra codes", jet::kColText, 1, 0, true,
       Ucs2Hex(u"\u02B9a"), "7f0e02010c00", true},
      {"general text, a modifier on a placeholder", jet::kColText, 1, 0, true, Ucs2Hex(u"a\u02B9b"),
       "7f0e020e09010e00", true},
      {"general text, a two-byte extra code before an unprintable character", jet::kColText, 1, 0,
       true, Ucs2Hex(u"\u01E2x\u00E9\u0001"), "7f0e020e210ea60e21011717020e0101018017060300", true},
      {"general text, flags packed three to a byte", jet::kColText, 1, 0, true,
       Ucs2Hex(u"\u3041\u3042\u3041\u3041"), "7f7f027f027f027f02010101aea0ff0280ff8000", true},
      {"legacy text, the Polish sort order", jet::kColText, 0, 0, true, Ucs2Hex(u"a"), "7f4a0100",
       false, 1045},
      {"legacy text in ACE", jet::kColText, 0, 0, true, Ucs2Hex(u"a"), "7f4a0100", true},
      {"calculated column", jet::kColDouble, 0, 0xC0, true, "00", "7f000000000000000001", false},
      {"type of a later version", 0x48, 0, 0, true, "01", "7f010000000000000001", false},
  };
  for (const AceCase& c : cases) {
    jet::Column col;
    col.type = c.type;
    col.sort_version = c.sort_version;
    col.collation = c.collation;
    col.extra_flags = c.extra_flags;
    col.name = "c";
    std::vector<uint8_t> value = FromHex(c.value), out;
    bool exact = true;
    // The value is passed as present in all these cases, so nulls are covered by the Jet table
    // alone.
    jet::Status s = jet::EncodeKeyValue(jet::Format::Ace(), col, c.ascending, true,
                                        jet::Bytes(value), &out, &exact);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    // A case may leave its key empty to check only the status and the exact flag.
    if (!c.key.empty()) {
      EXPECT_EQ(ToHex(out), c.key) << c.what;
    }
    EXPECT_EQ(exact, c.exact) << c.what;
  }
  // Jet's own files show no empty Binary key.
  jet::Column bin;
  bin.type = jet::kColBinary;
  std::vector<uint8_t> out;
  // Starts as true so that the check below can only pass if the encoder itself clears it.
  bool exact = true;
  ASSERT_TRUE(
      jet::EncodeKeyValue(jet::Format::Jet4(), bin, true, true, jet::Bytes(), &out, &exact).ok());
  // The same empty value is exact in the ACE table above, so the flag depends on the format as
  // well as on the value. The call must still succeed.
  EXPECT_FALSE(exact);
}

// Characters past the 255th must not reach the key, so 300 letters and 255 letters give equal keys
// in both text encodings.
TEST(KeyValueTest, TextKeysUseAtMost255Characters) {
  std::vector<uint8_t> a(300, 'a'), b(255, 'a'), ka, kb;
  jet::AppendJet3TextKey(jet::Bytes(a), true, &ka);
  jet::AppendJet3TextKey(jet::Bytes(b), true, &kb);
  EXPECT_EQ(ka, kb);
  // One code byte for each of the 255 letters and one byte more. This also shows that the equality
  // above does not come from two empty or over-long keys.
  EXPECT_EQ(kb.size(), 256u);
  std::vector<uint16_t> ua(300, 'a'), ub(255, 'a');
  // The functions append to their output, so without clearing, the Jet 4 keys would be compared
  // with the Jet 3 bytes still in front.
  ka.clear();
  kb.clear();
  jet::AppendJet4TextKey(ua, true, &ka);
  jet::AppendJet4TextKey(ub, true, &kb);
  EXPECT_EQ(ka, kb);
}

// The two refusals carry different codes. A column type that cannot be indexed is an invalid
// argument, whatever its value; a Long with two bytes instead of four means the row data is
// corrupt.
TEST(KeyValueTest, RefusesUnindexableTypesAndWrongSizes) {
  jet::Column ole;
  ole.type = jet::kColOle;
  std::vector<uint8_t> out, two = {1, 2};
  EXPECT_EQ(jet::EncodeKeyValue(jet::Format::Jet4(), ole, true, true, jet::Bytes(two), &out).code(),
            jet::kInvalidArgument);
  jet::Column lng;
  lng.type = jet::kColLong;
  EXPECT_EQ(jet::EncodeKeyValue(jet::Format::Jet4(), lng, true, true, jet::Bytes(two), &out).code(),
            jet::kCorrupt);
}

// A table (Long 1, Text 2, Boolean 3) with a row laid out by hand: the key
// of a multi-column index concatenates the column values in index order.
class RowKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint8_t types[] = {jet::kColLong, jet::kColText, jet::kColBoolean};
    for (uint16_t i = 0; i < 3; ++i) {
      jet::Column c;
      c.type = types[i];
      // Column numbers start at 1 here, and an index names its columns by these numbers, not by
      // position in the vector.
      c.number = i + 1;
      c.name = "c" + std::to_string(i + 1);
      t_.columns.push_back(c);
    }
    row_ = {0x05, 0x00, 0x00, 0x00, 'b', 0x00};  // Long 5, Text "b" (UCS-2)
    d_.column_count = 3;
    // Each field is its presence, its offset in row_ and its length: the Long takes bytes 0 to 3
    // and the Text bytes 4 and 5. The Boolean has no bytes, and its false is the value False, not
    // a null. Changes to row_ must be matched here.
    d_.fields = {{true, 0, 4}, {true, 4, 2}, {false, 0, 0}};
  }
  // Builds an index definition from column numbers and directions, where true means ascending.
  // Nothing else is filled in, which is enough for encoding but not for walking stored pages.
  jet::RealIndex Index(std::vector<jet::IndexColumn> cols, uint8_t flags = 0) {
    jet::RealIndex ix;
    ix.columns = std::move(cols);
    ix.flags = flags;
    return ix;
  }
  jet::TableDef t_;
  std::vector<uint8_t> row_;
  jet::DecodedRow d_;
};

TEST_F(RowKeyTest, ConcatenatesColumnsInIndexOrder) {
  std::vector<uint8_t> key;
  // The order 2, 1, 3 differs from the table's, so a key built in table order would fail. Each
  // part keeps its own opening byte for its own direction.
  jet::RealIndex ix = Index({{2, false}, {1, true}, {3, true}});
  // No pager is given, as both stored values lie wholly inside row_.
  ASSERT_TRUE(
      jet::EncodeIndexKey(jet::Format::Jet4(), t_, ix, jet::Bytes(row_), d_, nullptr, &key).ok());
  // Text "b" descending, Long 5 ascending, Boolean False ascending.
  EXPECT_EQ(ToHex(key),
            "80b3feff00"
            "7f80000005"
            "7fff");
}

// A row is left out only if the index has the flag and all of its columns are null. The checks
// take one condition away at a time, changing d_ step by step, so their order matters. Each test
// gets a fresh fixture, so the changes do not carry over.
TEST_F(RowKeyTest, IgnoreNullsIndexSkipsRowsWhoseColumnsAreAllNull) {
  jet::RealIndex ix = Index({{1, true}, {2, true}}, jet::kIndexIgnoreNulls);
  EXPECT_TRUE(jet::IndexEntryHasKey(t_, ix, d_));
  d_.fields[0].present = false;
  EXPECT_TRUE(jet::IndexEntryHasKey(t_, ix, d_));  // one column still has a value
  d_.fields[1].present = false;
  EXPECT_FALSE(jet::IndexEntryHasKey(t_, ix, d_));
  ix.flags = 0;
  EXPECT_TRUE(jet::IndexEntryHasKey(t_, ix, d_));  // nulls are indexed
}

TEST_F(RowKeyTest, RefusesAnIndexOnAMissingColumn) {
  std::vector<uint8_t> key;
  // Number 9 is not among the table's columns 1 to 3. The definition contradicts itself, so the
  // encoder must report corruption and not build a key without the column.
  jet::RealIndex ix = Index({{9, true}});
  EXPECT_EQ(
      jet::EncodeIndexKey(jet::Format::Jet4(), t_, ix, jet::Bytes(row_), d_, nullptr, &key).code(),
      jet::kCorrupt);
}

}  // namespace
