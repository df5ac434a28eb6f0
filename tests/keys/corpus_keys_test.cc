// Every leaf entry of every real index in the corpus (Jet and ACE files) is
// re-encoded from its row and compared byte for byte with the key Access
// (or, in bloated/, the library that wrote the file) stored; every row that
// should have an entry has exactly one.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "jet/db/database.h"
#include "jet/keys/index_key.h"
#include "jet/format/index_page.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::AceCorpusFiles;
using quelda_test::CorpusDir;
using quelda_test::CorpusFiles;

// Counts for one file or one column kind. An entry that is inexact is never also counted as
// mismatched, so checked minus the other two is the number proved equal.
struct Tally {
  size_t checked = 0, mismatched = 0, inexact = 0;
};

std::string Hex(jet::Bytes b) {
  std::string s;
  char t[3];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, "%02x", b.at(i));
    s += t;
  }
  return s;
}

// The result becomes part of the label under which column tallies are kept. A code without a case
// falls through to "type" and its number, for example 0x48 gives "type72". The test's last loop
// recognises such labels by that lower-case word, so no named type may start with it.
std::string TypeName(uint8_t type) {
  switch (type) {
    case jet::kColBoolean:
      return "Boolean";
    case jet::kColByte:
      return "Byte";
    case jet::kColInteger:
      return "Integer";
    case jet::kColLong:
      return "Long";
    case jet::kColCurrency:
      return "Currency";
    case jet::kColSingle:
      return "Single";
    case jet::kColDouble:
      return "Double";
    case jet::kColDateTime:
      return "DateTime";
    case jet::kColBinary:
      return "Binary";
    case jet::kColText:
      return "Text";
    case jet::kColMemo:
      return "Memo";
    case jet::kColGuid:
      return "GUID";
    case jet::kColNumeric:
      return "Numeric";
    case jet::kColComplex:
      return "Complex";
    case jet::kColBigInt:
      return "BigInt";
    case jet::kColDateTimeExt:
      return "DateTimeExt";
    default:
      return "type" + std::to_string(type);
  }
}

// The key one live row is expected to have in one index. ends and part_exact hold one element per
// index column, and part j runs from ends[j - 1] (0 for the first) up to ends[j]. exact is true
// only if every part is exact. The key is built even when has_key is false.
struct RowKey {
  std::vector<uint8_t> key;
  std::vector<size_t> ends;  // where each column's part of key ends
  std::vector<bool> part_exact;
  bool exact = true;
  bool has_key = true;
};

// The key built column by column, remembering where each part ends.
jet::Status EncodeByColumn(jet::Database& db, const jet::TableDef& t, const jet::RealIndex& ix,
                           const jet::LiveRow& r, const jet::DecodedRow& d, RowKey* out) {
  for (const jet::IndexColumn& ic : ix.columns) {
    // Narrowing a copy of the index to a single column makes EncodeIndexKey return just that
    // column's part, with the index's other settings kept. A Long followed by a Boolean gives
    // parts of 5 and 2 bytes, so ends becomes 5, 7.
    jet::RealIndex one = ix;
    one.columns = {ic};
    std::vector<uint8_t> part;
    bool exact = true;
    JET_RETURN_IF_ERROR(
        jet::EncodeIndexKey(db.format(), t, one, r.bytes, d, &db.pager(), &part, &exact));
    out->part_exact.push_back(exact);
    out->exact = out->exact && exact;
    out->key.insert(out->key.end(), part.begin(), part.end());
    out->ends.push_back(out->key.size());
  }
  return jet::Status::OK();
}

TEST(CorpusKeysTest, EveryStoredKeyIsReproducedFromItsRow) {
  SKIP_WITHOUT_CORPUS();
  std::map<std::string, Tally> by_type;  // "J3 Text desc"
  size_t total = 0, total_bad = 0, total_inexact = 0;
  size_t rows_without_entry = 0;  // all key columns null in an ignore-nulls index
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& rel : AceCorpusFiles()) files.push_back(rel);
  for (const std::string& rel : files) {
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), CorpusDir() + "/" + rel, {}, &db).ok());
    const jet::Format& f = db->format();
    const std::string ver = f.ace() ? "ACE " : f.jet4() ? "J4 " : "J3 ";
    Tally file;
    for (const jet::CatalogEntry& ce : db->catalog()) {
      if (!ce.is_table()) continue;
      jet::TableDef t;
      ASSERT_TRUE(db->ReadTableDef(ce.id, &t).ok()) << rel << " " << ce.name;
      if (t.real_indexes.empty()) continue;
      std::vector<jet::DecodedRow> rows;
      // Filled by the scan below and then looked up by the index walks, so the whole table is
      // encoded before any stored entry is read.
      std::map<jet::RowPointer, std::vector<RowKey>> keys;  // per row, per index
      jet::Status st = db->ScanRows(t, [&](const jet::LiveRow& r) {
        jet::DecodedRow d;
        JET_RETURN_IF_ERROR(jet::DecodeRow(f, t, r.bytes, &d));
        std::vector<RowKey>& per = keys[r.where];
        // One slot per real index, so per[i] belongs to t.real_indexes[i]; the walk relies on the
        // same numbering.
        per.resize(t.real_indexes.size());
        for (size_t i = 0; i < t.real_indexes.size(); ++i) {
          const jet::RealIndex& ix = t.real_indexes[i];
          per[i].has_key = jet::IndexEntryHasKey(t, ix, d);
          std::vector<uint8_t> whole;
          JET_RETURN_IF_ERROR(
              jet::EncodeIndexKey(f, t, ix, r.bytes, d, &db->pager(), &whole, nullptr));
          JET_RETURN_IF_ERROR(EncodeByColumn(*db, t, ix, r, d, &per[i]));
          // The offsets in ends can be applied to a stored key only if the joined parts equal the
          // key encoded in one go, so a difference ends the test here.
          if (whole != per[i].key) return jet::Status::Error(jet::kInternal, "key parts differ");
        }
        return jet::Status::OK();
      });
      ASSERT_TRUE(st.ok()) << rel << " " << ce.name << ": " << st.ToString();
      for (size_t i = 0; i < t.real_indexes.size(); ++i) {
        const jet::RealIndex& ix = t.real_indexes[i];
        // One label per index column, in the order of RowKey::ends, such as "ACE Text General
        // desc". The sort order is named only for Text and Memo in ACE files.
        std::vector<std::string> kinds;
        for (const jet::IndexColumn& ic : ix.columns) {
          const jet::Column* c = t.ColumnByNumber(ic.number);
          ASSERT_NE(c, nullptr);
          std::string order;
          if (f.ace() && (c->type == jet::kColText || c->type == jet::kColMemo))
            order = c->sort_version == 1 ? " General" : " legacy";
          kinds.push_back(ver + TypeName(c->type) + order + (ic.ascending ? " asc" : " desc"));
        }
        const std::string multi = ver + "multi-column key";
        // Entries met per row. Counting them, instead of just marking the row, lets the check
        // after the walk notice a row that is entered twice.
        std::map<jet::RowPointer, int> seen;
        jet::IndexWalker w(db->pager(), ix.root);
        while (w.Next()) {
          auto it = keys.find(w.row());
          // This has to stop the test, because the next line dereferences the iterator.
          ASSERT_NE(it, keys.end())
              << rel << " " << ce.name << " index " << i << ": entry for a row that is not live";
          const RowKey& rk = it->second[i];
          EXPECT_TRUE(rk.has_key) << rel << " " << ce.name << " index " << i
                                  << ": entry for a row that should have none";
          ++seen[w.row()];
          // Compares the full length as well, so surplus bytes at the end of a stored key show up
          // here even if each column's part matches.
          bool same = jet::Bytes(rk.key) == w.key();
          // Each column's part against the same bytes of the stored key.
          for (size_t j = 0; j < kinds.size(); ++j) {
            size_t from = j ? rk.ends[j - 1] : 0, n = rk.ends[j] - from;
            Tally& tl = by_type[kinds[j]];
            ++tl.checked;
            // An inexact part is counted but not compared, since its bytes are not claimed to be
            // what is stored.
            if (!rk.part_exact[j])
              ++tl.inexact;
            else if (!(w.key().Sub(from, n) == jet::Bytes(rk.key.data() + from, n)) ||
                     !w.key().Has(from, n))
              ++tl.mismatched;
          }
          // With a single column the whole key is that column's part and is already tallied, so
          // only longer keys get this extra label.
          if (ix.columns.size() > 1) {
            Tally& tl = by_type[multi];
            ++tl.checked;
            if (!rk.exact)
              ++tl.inexact;
            else if (!same)
              ++tl.mismatched;
          }
          ++file.checked;
          if (!rk.exact) {
            ++file.inexact;
          } else if (!same) {
            ++file.mismatched;
            // A non-fatal failure, so the walk goes on and one run reports every mismatched entry
            // it reaches.
            ADD_FAILURE() << rel << " " << ce.name << " index " << i << " row " << w.row().page
                          << ":" << int(w.row().row) << "\n  stored  " << Hex(w.key())
                          << "\n  encoded " << Hex(jet::Bytes(rk.key));
          }
        }
        // Next() returning false ends the loop both at the end of the index and on an error; the
        // status tells the two apart.
        ASSERT_TRUE(w.status().ok()) << rel << " " << ce.name << ": " << w.status().ToString();
        // The opposite direction from the walk: starting at the live rows, it finds entries that
        // are absent or doubled. The count is per row and index, so a row left out of two indexes
        // adds two to rows_without_entry.
        for (const auto& [rp, per] : keys) {
          int n = seen.count(rp) ? seen[rp] : 0;
          if (!per[i].has_key) ++rows_without_entry;
          EXPECT_EQ(n, per[i].has_key ? 1 : 0) << rel << " " << ce.name << " index " << i << " row "
                                               << rp.page << ":" << int(rp.row);
        }
      }
    }
    std::printf("%-48s %6zu entries, %zu mismatched, %zu inexact\n", rel.c_str(), file.checked,
                file.mismatched, file.inexact);
    total += file.checked;
    total_bad += file.mismatched;
    total_inexact += file.inexact;
  }
  std::printf("\n%-24s %8s %10s %8s\n", "column kind", "entries", "mismatched", "inexact");
  for (const auto& [k, tl] : by_type)
    std::printf("%-24s %8zu %10zu %8zu\n", k.c_str(), tl.checked, tl.mismatched, tl.inexact);
  std::printf("total %zu entries, %zu mismatched, %zu inexact; %zu rows rightly without entry\n",
              total, total_bad, total_inexact, rows_without_entry);
  // Every character in the corpus has a derived code; an inexact key here
  // would hide a mismatch. Only columns of types the encoder cannot order
  // (ACE types of later versions, carried as stored) have inexact keys.
  for (const auto& [k, tl] : by_type) {
    // The space before "type" matches the fallback names, as in "ACE type72 asc". Multi-column
    // keys are exempt because one such column makes the whole key inexact; their other columns are
    // still held to zero under their own labels.
    if (k.find(" type") == std::string::npos && k.find("multi") == std::string::npos) {
      EXPECT_EQ(tl.inexact, 0u) << k;
    }
  }
}

}  // namespace
