// Re-derives the sort orders' codes from the keys Access wrote into the
// corpus and compares them, character by character, with the engine's
// tables (jet/keys/index_codes_j3.cc, index_codes_j4.cc,
// index_codes_general.cc, generated from Jackcess's record of every
// character): where the two disagree, the corpus is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "jet/db/database.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/keys/index_codes.h"
#include "jet/keys/index_key.h"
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
      const jet::TextCode& code = jet::TextOrder::GeneralLegacy()[c];
      if (key.at(q) != 0x00 &&
          static_cast<size_t>((((key.at(q) << 8 | key.at(q + 1)) & 0x7FFF) - 7) / 4) == printable) {
        EXPECT_EQ(code.kind, jet::kTextUnprintable) << c;
        EXPECT_EQ(key.at(q + 2), 0x06) << c;
        EXPECT_EQ(key.at(q + 3), code.aux) << c;
        q += 4;
        continue;
      }
      // Primary: 08, 2B, 33, 34 and 37 open two-byte codes; the expansions
      // are two one-byte codes.
      size_t n = 1;
      if (expansions.count(c) || key.at(p) == 0x08 || key.at(p) == 0x2B || key.at(p) == 0x33 ||
          key.at(p) == 0x34 || key.at(p) == 0x37)
        n = 2;
      ASSERT_EQ(code.inline_len, n) << c;
      EXPECT_TRUE(std::equal(code.bytes, code.bytes + n, key.data() + p)) << c;
      p += n;
      uint8_t accent = a + printable < x ? key.at(a + printable) : 0x02;
      EXPECT_EQ(code.kind, accent == 0x02 ? jet::kTextSimple : jet::kTextInternational) << c;
      if (accent != 0x02) {
        EXPECT_EQ(code.extra_len, 1) << c;
        EXPECT_EQ(accent, code.bytes[n]) << c;
      }
      ++printable;
    }
    EXPECT_EQ(p, e);              // the primary codes are used up
    EXPECT_EQ(x - a, printable);  // one accent entry per printable character
    EXPECT_EQ(key.at(q), 0x00);   // every unprintable entry consumed
  });
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

// A Jet 4 / ACE ascending text key (flag byte to the closing 00) split into
// its sections.
struct TextKeyParts {
  std::vector<uint8_t> primary, accents;
  bool kana = false;
  std::vector<std::pair<size_t, uint8_t>> unprintable;  // position, code
};

bool SplitTextKey(jet::Bytes k, TextKeyParts* out) {
  if (k.size() < 3 || k.at(0) != 0x7F || k.at(k.size() - 1) != 0x00) return false;
  size_t i = 1, end = k.size() - 1;
  while (i < end && k.at(i) != 0x01) out->primary.push_back(k.at(i++));
  if (i++ == end) return false;
  while (i < end && k.at(i) != 0x01) out->accents.push_back(k.at(i++));
  if (i == end) return true;
  if (i + 2 > end || k.at(i + 1) != 0x01) return false;
  i += 2;
  const uint8_t kana[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
  if (i + 5 <= end && std::equal(kana, kana + 5, k.data() + i)) {
    out->kana = true;
    i += 5;
  }
  if (i == end) return true;
  if (k.at(i++) != 0x01 || (end - i) % 4 != 0) return false;
  for (; i < end; i += 4) {
    if (k.at(i + 2) != 0x06) return false;
    size_t pos = (((k.at(i) << 8) | k.at(i + 1)) & 0x7FFF) - 7;
    out->unprintable.push_back({pos / 4, k.at(i + 3)});
  }
  return true;
}

struct TextSample {
  std::vector<uint16_t> units;  // as keyed: at most 255, trailing spaces dropped
  TextKeyParts parts;
};

// Every text part of every leaf entry whose column has sort-order version 1,
// from the ACE files of the corpus. The other columns' parts are encoded
// (their forms are checked by corpus_keys_test); a text part runs to its 00.
void GeneralOrderSamples(std::vector<TextSample>* out) {
  for (const std::string& rel : quelda_test::AceCorpusFiles()) {
    std::unique_ptr<jet::Database> db;
    EXPECT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok());
    if (!db) continue;
    const jet::Format& f = db->format();
    for (const jet::CatalogEntry& ce : db->catalog()) {
      jet::TableDef t;
      if (!ce.is_table() || !db->ReadTableDef(ce.id, &t).ok()) continue;
      for (const jet::RealIndex& ix : t.real_indexes) {
        auto text = [&](const jet::Column* c) {
          return c->type == jet::kColText || c->type == jet::kColMemo;
        };
        bool general = false;
        for (const jet::IndexColumn& ic : ix.columns) {
          const jet::Column* c = t.ColumnByNumber(ic.number);
          general |= text(c) && c->sort_version == 1 && ic.ascending;
        }
        if (!general) continue;
        jet::IndexWalker w(db->pager(), ix.root);
        while (w.Next()) {
          jet::LiveRow r;
          jet::DecodedRow d;
          ASSERT_TRUE(db->FetchRow(w.row(), &r).ok());
          ASSERT_TRUE(jet::DecodeRow(f, t, r.bytes, &d).ok());
          jet::Bytes key = w.key();
          size_t at = 0;
          for (const jet::IndexColumn& ic : ix.columns) {
            const jet::Column* c = t.ColumnByNumber(ic.number);
            const jet::Field& fl = d.fields[c - t.columns.data()];
            if (!text(c) || !fl.present) {
              jet::RealIndex one = ix;
              one.columns = {ic};
              std::vector<uint8_t> part;
              ASSERT_TRUE(jet::EncodeIndexKey(f, t, one, r.bytes, d, &db->pager(), &part).ok());
              at += part.size();
              continue;
            }
            size_t end = at + 1;
            while (end < key.size() && key.at(end) != 0x00) ++end;
            TextSample s;
            ASSERT_TRUE(SplitTextKey(key.Sub(at, end + 1 - at), &s.parts)) << rel;
            at = end + 1;
            jet::Bytes v = r.bytes.Sub(fl.offset, fl.size);
            jet::LvRead lv;
            if (c->type == jet::kColMemo) {
              ASSERT_TRUE(jet::ReadLongValue(db->pager(), v, &lv).ok());
              v = jet::Bytes(lv.value);
            }
            s.units = jet::Jet4TextUnits(v);
            if (s.units.size() > 255) s.units.resize(255);
            while (!s.units.empty() && s.units.back() == ' ') s.units.pop_back();
            if (c->sort_version == 1) out->push_back(std::move(s));
          }
        }
      }
    }
  }
}

// The other case of an ASCII or Latin-1 letter (0 for none).
uint16_t CasePartner(uint16_t u) {
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return u + 0x20;
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return u - 0x20;
  return 0;
}

// A character's code as the corpus's keys show it.
struct DerivedCode {
  bool unprintable = false;
  std::vector<uint8_t> primary;
  uint8_t accent = 0;  // 0: none
  uint8_t code = 0;    // unprintable ones
  bool kana = false;   // adds the flags section, with flags of 3 only
};

// Re-derives the General table from the samples: unprintable characters
// from the entries no other character explains, then primary codes by
// aligning each key on the characters already known (codes of two or four
// bytes; of several alignments, the one where letters agree with their other
// case), then accent codes and the kana mark.
std::map<uint16_t, DerivedCode> DeriveGeneralTable(const std::vector<TextSample>& samples) {
  std::map<uint16_t, std::vector<uint8_t>> primary;
  std::map<uint16_t, uint8_t> unprintable;
  auto known = [&](uint16_t u) { return primary.count(u) || unprintable.count(u); };
  for (bool changed = true; changed;) {
    changed = false;
    for (const TextSample& s : samples) {
      std::vector<uint16_t> printable, unknown;
      size_t unprintable_known = 0, known_bytes = 0;
      for (uint16_t u : s.units) {
        if (unprintable.count(u)) {
          ++unprintable_known;
          continue;
        }
        printable.push_back(u);
        if (primary.count(u))
          known_bytes += primary[u].size();
        else
          unknown.push_back(u);
      }
      std::set<uint16_t> distinct(unknown.begin(), unknown.end());
      if (s.parts.unprintable.size() == unprintable_known + 1 && unknown.size() == 1) {
        std::multiset<uint8_t> codes;
        for (const auto& e : s.parts.unprintable) codes.insert(e.second);
        for (uint16_t u : s.units)
          if (unprintable.count(u)) codes.erase(codes.find(unprintable[u]));
        unprintable[unknown[0]] = *codes.begin();
        changed = true;
        continue;
      }
      if (s.parts.unprintable.size() != unprintable_known || distinct.empty() ||
          distinct.size() > 6 || known_bytes > s.parts.primary.size())
        continue;
      const std::vector<uint16_t> chars(distinct.begin(), distinct.end());
      std::vector<std::map<uint16_t, std::vector<uint8_t>>> fits, partner_fits;
      for (unsigned bits = 0; bits < (1u << chars.size()); ++bits) {
        std::map<uint16_t, size_t> len;
        for (size_t i = 0; i < chars.size(); ++i) len[chars[i]] = (bits >> i & 1) ? 4 : 2;
        std::map<uint16_t, std::vector<uint8_t>> got;
        size_t at = 0;
        bool ok = true;
        for (uint16_t u : printable) {
          size_t n = primary.count(u) ? primary[u].size() : len[u];
          if (at + n > s.parts.primary.size()) {
            ok = false;
            break;
          }
          std::vector<uint8_t> code(s.parts.primary.begin() + at, s.parts.primary.begin() + at + n);
          at += n;
          if (primary.count(u)) continue;
          if (got.count(u) && got[u] != code) ok = false;
          got[u] = code;
        }
        if (!ok || at != s.parts.primary.size()) continue;
        fits.push_back(got);
        bool partners = true;
        for (const auto& [u, code] : got)
          if (primary.count(CasePartner(u)) && primary[CasePartner(u)] != code) partners = false;
        if (partners) partner_fits.push_back(got);
      }
      const auto* pick = fits.size() == 1           ? &fits[0]
                         : partner_fits.size() == 1 ? &partner_fits[0]
                                                    : nullptr;
      if (!pick) continue;
      for (const auto& [u, code] : *pick) primary[u] = code;
      changed = true;
    }
  }
  std::map<uint16_t, DerivedCode> table;
  std::set<uint16_t> with_kana, without_kana;
  for (const TextSample& s : samples) {
    size_t i = 0;
    for (uint16_t u : s.units) {
      (s.parts.kana ? with_kana : without_kana).insert(u);
      if (!known(u)) {
        ADD_FAILURE() << "no code derived for U+" << std::hex << u;
        continue;
      }
      DerivedCode g;
      if (unprintable.count(u)) {
        g.unprintable = true;
        g.code = unprintable[u];
      } else {
        g.primary = primary[u];
        uint8_t accent = i < s.parts.accents.size() ? s.parts.accents[i] : 0x02;
        if (accent != 0x02) g.accent = accent;
        ++i;
      }
      auto [it, fresh] = table.emplace(u, g);
      EXPECT_TRUE(fresh ||
                  (it->second.unprintable == g.unprintable && it->second.accent == g.accent))
          << "two accent codes for U+" << std::hex << u;
    }
  }
  for (uint16_t u : with_kana)
    if (!without_kana.count(u)) table[u].kana = true;
  return table;
}

TEST(CodeTablesTest, GeneralTableMatchesTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  std::vector<TextSample> samples;
  GeneralOrderSamples(&samples);
  ASSERT_GT(samples.size(), 5000u);
  std::map<uint16_t, DerivedCode> derived = DeriveGeneralTable(samples);
  EXPECT_EQ(derived.size(), 141u);  // the characters the corpus shows
  for (const auto& [u, g] : derived) {
    const jet::TextCode& t = jet::TextOrder::General()[u];
    if (g.unprintable) {
      EXPECT_EQ(t.kind, jet::kTextUnprintable) << std::hex << u;
      EXPECT_EQ(t.aux, g.code) << std::hex << u;
      continue;
    }
    EXPECT_EQ(std::vector<uint8_t>(t.bytes, t.bytes + t.inline_len), g.primary) << std::hex << u;
    const bool flagged = t.kind == jet::kTextInternationalExt;
    EXPECT_EQ(flagged, g.kana) << std::hex << u;
    if (flagged) {
      EXPECT_EQ(t.aux, 3) << std::hex << u;
    }
    if (g.accent) {
      EXPECT_TRUE(t.kind == jet::kTextInternational || flagged) << std::hex << u;
      ASSERT_EQ(t.extra_len, 1) << std::hex << u;
      EXPECT_EQ(t.bytes[t.inline_len], g.accent) << std::hex << u;
    } else {
      EXPECT_EQ(t.extra_len, 0) << std::hex << u;
    }
  }
}

}  // namespace
