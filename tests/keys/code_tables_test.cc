// Re-derives the General sort order tables (jet/keys/index_codes_j3.cc,
// jet/keys/index_codes_j4.cc) from the corpus keys they were taken from, and
// compares them entry by entry.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "jet/db/database.h"
#include "jet/keys/index_codes.h"
#include "jet/format/index_page.h"
#include "jet/util/text.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::CorpusDir;

// Calls fn(text value, stored key) for each leaf entry of the first index
// of the table whose single column is Text.
void ForTextEntries(const std::string& rel, const std::string& table,
                    const std::function<void(jet::Bytes, jet::Bytes)>& fn) {
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok());
  for (const jet::CatalogEntry& ce : db->catalog()) {
    if (!ce.is_table() || ce.name != table) continue;
    jet::TableDef t;
    ASSERT_TRUE(db->ReadTableDef(ce.id, &t).ok());
    for (const jet::RealIndex& ix : t.real_indexes) {
      if (ix.columns.size() != 1 || !ix.columns[0].ascending) continue;
      const jet::Column* c = t.ColumnByNumber(ix.columns[0].number);
      if (!c || c->type != jet::kColText) continue;
      size_t k = static_cast<size_t>(c - t.columns.data());
      jet::IndexWalker w(db->pager(), ix.root);
      while (w.Next()) {
        jet::LiveRow r;
        ASSERT_TRUE(db->FetchRow(w.row(), &r).ok());
        jet::DecodedRow d;
        ASSERT_TRUE(jet::DecodeRow(db->format(), t, r.bytes, &d).ok());
        fn(r.bytes.Sub(d.fields[k].offset, d.fields[k].size), w.key());
      }
      ASSERT_TRUE(w.status().ok());
      return;
    }
  }
  FAIL() << rel << ": no text index on " << table;
}

// testIndexCodesV1997.mdb, Table14: one row "a" c "a" per byte c; its key
// is 7F 60 <primary of c> 60, then 00 or the nibbles 0 2 <accent of c> 0.
TEST(CodeTablesTest, Jet3TableMatchesTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  std::set<int> seen;
  ForTextEntries("jet3/testIndexCodesV1997.mdb", "Table14", [&](jet::Bytes v, jet::Bytes key) {
    if (v.size() != 3) return;
    uint8_t c = v.at(1);
    size_t tail = 1;
    while (tail < key.size() && key.at(tail) >= 0x10) ++tail;
    ASSERT_GE(tail, 4u) << int(c);
    const jet::Jet3Code& code = jet::kJet3Codes[c];
    EXPECT_EQ(key.at(2), code.primary0) << int(c);
    EXPECT_EQ(tail == 5 ? key.at(3) : 0, code.primary1) << int(c);
    EXPECT_EQ(tail - 3, code.primary1 ? 2u : 1u) << int(c);
    uint8_t accent = 0;
    if (key.at(tail) != 0x00) {
      ASSERT_EQ(key.at(tail), 0x02) << int(c);  // nibbles 0 2: the leading "a"
      accent = key.at(tail + 1) >> 4;
    }
    EXPECT_EQ(accent, code.accent) << int(c);
    seen.insert(c);
  });
  EXPECT_EQ(seen.size(), 254u);  // all but 0x00 and 0x1A
  EXPECT_TRUE(jet::kJet3Codes['a'].significant);
  EXPECT_FALSE(jet::kJet3Codes['-'].significant);
}

// testUnicodeCompV2003.mdb, "Table": one value holds U+0001..U+00FF in
// order. Its key: primary codes, 01, one accent entry per printable
// character, 01 01 01, then per unprintable character its position (the
// number of printable characters before it) and code.
TEST(CodeTablesTest, Jet4TableMatchesTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  bool found = false;
  ForTextEntries("jet4/testUnicodeCompV2003.mdb", "Table", [&](jet::Bytes v, jet::Bytes key) {
    std::vector<uint16_t> u = jet::Jet4TextUnits(v);
    if (u.size() != 255) return;
    for (size_t i = 0; i < u.size(); ++i) ASSERT_EQ(u[i], i + 1);
    found = true;
    size_t p = 1, e = 1;
    while (key.at(e) != 0x01) ++e;
    size_t a = e + 1, x = a;
    while (key.at(x) != 0x01) ++x;
    size_t q = x + 3;  // unprintable entries
    size_t printable = 0;
    const std::set<uint16_t> expansions = {0xC6, 0xDE, 0xDF, 0xE6, 0xFE};
    for (uint16_t c = 1; c <= 0xFF; ++c) {
      const jet::Jet4Code& code = jet::kJet4Codes[c];
      if (key.at(q) != 0x00 && (((key.at(q) << 8 | key.at(q + 1)) & 0x7FFF) - 7) / 4 == printable) {
        EXPECT_EQ(code.kind, jet::kJ4Unprintable) << c;
        EXPECT_EQ(key.at(q + 2), 0x06) << c;
        EXPECT_EQ(key.at(q + 3), code.unprintable) << c;
        q += 4;
        continue;
      }
      // Primary: 08, 2B, 33, 34 and 37 open two-byte codes; the expansions
      // are two one-byte codes.
      size_t n = 1;
      if (expansions.count(c) || key.at(p) == 0x08 || key.at(p) == 0x2B || key.at(p) == 0x33 ||
          key.at(p) == 0x34 || key.at(p) == 0x37)
        n = 2;
      EXPECT_EQ(key.at(p), code.primary0) << c;
      EXPECT_EQ(n == 2 ? key.at(p + 1) : 0, code.primary1) << c;
      p += n;
      uint8_t accent = a + printable < x ? key.at(a + printable) : 0x02;
      EXPECT_EQ(code.kind, accent == 0x02 ? jet::kJ4Simple : jet::kJ4Accent) << c;
      if (accent != 0x02) EXPECT_EQ(accent, code.accent) << c;
      ++printable;
    }
    EXPECT_EQ(p, e);              // the primary codes are used up
    EXPECT_EQ(x - a, printable);  // one accent entry per printable character
    EXPECT_EQ(key.at(q), 0x00);   // every unprintable entry consumed
  });
  EXPECT_TRUE(found);
}

}  // namespace
