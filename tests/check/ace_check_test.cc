// ACE's own structures damaged in copies of corpus files: `jet check`
// names the complex column, table or value concerned; values of rows
// deleted since, which other programs leave, are only noted.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check/check.h"
#include "jet/db/database.h"
#include "tests/common/test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;
using quelda_test::CorpusDir;

// Where in the file the first present value of a column lies (0: none).
size_t ValueAt(jet::Database& db, const std::string& table, const std::string& column,
               size_t skip = 0) {
  // at doubles as the found flag: the scan writes it only while it is 0, so later rows, and later
  // catalog entries of the same name, leave the first hit alone.
  size_t at = 0;
  for (const jet::CatalogEntry& e : db.catalog()) {
    jet::TableDef t;
    // An entry whose definition cannot be read is passed over like one with another name, so the
    // caller sees 0 rather than an error.
    if (e.name != table || !db.ReadTableDef(e.id, &t).ok()) continue;
    const jet::Column* c = t.FindColumn(column);
    if (!c) return 0;
    db.ScanRows(t, [&](const jet::LiveRow& r) {
      jet::DecodedRow d;
      JET_RETURN_IF_ERROR(jet::DecodeRow(db.format(), t, r.bytes, &d));
      // c points into t.columns, so the subtraction gives the column's index, which is also its
      // place in d.fields.
      const jet::Field& fl = d.fields[c - t.columns.data()];
      // The order of the tests matters: skip counts down only on present values while nothing has
      // been found. With skip 1 the first present value lowers it to 0 and the second is taken.
      // The hit itself wraps skip round, but at is then nonzero and skip is not read again. The
      // offset adds page start, row start within the page and field offset, for example 5 * 4096 +
      // 3000 + 2 = 23482.
      if (at == 0 && fl.present && skip-- == 0)
        at = size_t{r.where.page} * db.format().page_size +
             static_cast<size_t>(r.bytes.data() - r.page->data()) + fl.offset;
      return jet::Status::OK();
    });
  }
  return at;
}

// Where a table's definition page lies, and a column's descriptor in it.
size_t DefinitionAt(jet::Database& db, const std::string& table, const std::string& column = "") {
  for (const jet::CatalogEntry& e : db.catalog()) {
    jet::TableDef t;
    if (e.name != table || !db.ReadTableDef(e.id, &t).ok()) continue;
    size_t at = size_t{t.page} * db.format().page_size;
    if (column.empty()) return at;
    // Descriptors are 25 bytes apart, so the third starts 50 bytes past columns_offset. The sum is
    // a plain file offset, which holds only for a descriptor on the definition's first page.
    for (size_t i = 0; i < t.columns.size(); ++i)
      if (t.columns[i].name == column) return at + t.columns_offset + i * 25;
  }
  return 0;
}

// One damage and the item it must produce. where runs against the intact file; change then gets a
// pointer to that byte in a copy held in memory.
struct AceDamage {
  const char* what;
  const char* file;
  // The byte offset to change (0: the case does not apply) and the change.
  std::function<size_t(jet::Database&)> where;
  // May write past the byte it is given: PutLE32 changes four.
  std::function<void(unsigned char*)> change;
  bool problem;  // a problem (else a note; the changed value may still upset an index)
  jet::CheckKind kind;
  // A part of the expected item's text, not the whole of it.
  const char* says;
};

// Numbers written by change come back in decimal in says: 0x00ABCDEF is 11259375.
const AceDamage kAceDamages[] = {
    {"a MSysComplexColumns row naming no table of values", "ace/complexDataTestV2010.accdb",
     [](jet::Database& db) { return ValueAt(db, "MSysComplexColumns", "FlatTableID"); },
     [](unsigned char* p) { jet::PutLE32(p, 0x00ABCDEF); }, true, jet::CheckKind::kComplex,
     "FlatTableID 11259375, which names no table"},
    {"a complex id no row of MSysComplexColumns has", "ace/complexDataTestV2010.accdb",
     [](jet::Database& db) { return DefinitionAt(db, "Table1", "attach-data") + 11; },
     [](unsigned char* p) { jet::PutLE32(p, 77); }, true, jet::CheckKind::kComplex,
     "complex column attach-data has complex id 77, which no row of MSysComplexColumns has"},
    {"a counter below the complex values given out", "ace/complexDataTestV2010.accdb",
     [](jet::Database& db) { return DefinitionAt(db, "Table1") + 0x1C; },
     [](unsigned char* p) { jet::PutLE32(p, 1); }, true, jet::CheckKind::kComplex,
     "beyond the table's counter of complex values (1)"},
    {"a value row of an owner row deleted since", "ace/complexDataTestV2010.accdb",
     [](jet::Database& db) {
       // rfind with position 0 can match only at the start of the name, so this is a prefix test.
       for (const jet::CatalogEntry& e : db.catalog())
         if (e.name.rfind("f_", 0) == 0 && e.name.find("multi-value-data") != std::string::npos)
           return ValueAt(db, e.name, "_multi-value-data");
       // Typed as size_t because both returns of the lambda must deduce the same type; a plain 0
       // would be an int.
       return size_t{0};
     },
     [](unsigned char* p) { jet::PutLE32(p, 999); }, false, jet::CheckKind::kComplex,
     "complex value (999) of column multi-value-data of table Table1 belong to rows no longer"},
    {"a calculated value whose length is wrong", "ace/calcFieldTestV2010.accdb",
     [](jet::Database& db) { return ValueAt(db, "Table1", "LastFirstLen") + 16; },
     [](unsigned char* p) { p[0] += 3; }, true, jet::CheckKind::kRow,
     "column LastFirstLen: a calculated value of 27 bytes that does not hold the length"},
    {"a Date/Time Extended value that is not digits", "ace/extDateTestV2019.accdb",
     [](jet::Database& db) { return ValueAt(db, "Table1", "DateExt") + 5; },
     [](unsigned char* p) { p[0] = 'x'; }, true, jet::CheckKind::kRow,
     "column DateExt: a Date/Time Extended value that is not 19 digits"},
};

TEST(AceCheckTest, DamagedAceStructuresAreNamed) {
  SKIP_WITHOUT_CORPUS();
  const std::string dir = quelda_test::MakeTempDir();
  for (const AceDamage& c : kAceDamages) {
    const std::string src = CorpusDir() + "/" + c.file;
    size_t at = 0;
    {
      // The Database goes out of scope with this block, so only the offset is carried on to the
      // damaged copy.
      std::unique_ptr<jet::Database> db;
      ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), src, {}, &db).ok()) << c.what;
      at = c.where(*db);
    }
    // A where that returns 0 stops the test here instead of changing the file's first byte.
    ASSERT_NE(at, 0u) << c.what << ": nothing to damage in " << c.file;
    Bytes f = quelda_test::ReadFile(src);
    // Only the bytes in memory change; the corpus file stays as it was.
    c.change(&f[at]);
    const std::string path = dir + "/damaged.accdb";
    quelda_test::WriteFile(path, f);
    jet::CheckReport report;
    ASSERT_TRUE(jet::CheckFile(jet::Env::Default(), path, {}, &report).ok()) << c.what;
    if (c.problem) {
      EXPECT_FALSE(report.clean()) << c.what;
    }
    bool found = false;
    // An item counts only in the expected list: for a note case c.problem is false, so the
    // comparison holds only while items is &report.notes. The right text among the problems would
    // not set found.
    for (const auto* items : {&report.problems, &report.notes})
      for (const jet::CheckItem& i : *items)
        found |= (items == &report.problems) == c.problem && i.kind == c.kind &&
                 i.text.find(c.says) != std::string::npos;
    // Both lists go into the failure message, so an item that landed in the wrong one can be seen.
    std::string all;
    for (const jet::CheckItem& i : report.problems) all += jet::FormatCheckItem(i) + "\n";
    for (const jet::CheckItem& i : report.notes) all += "note: " + jet::FormatCheckItem(i) + "\n";
    EXPECT_TRUE(found) << c.what << ": nothing says \"" << c.says << "\":\n" << all;
  }
}

}  // namespace
