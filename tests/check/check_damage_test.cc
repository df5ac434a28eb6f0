// Structurally damaged copies of corpus files: `jet check` names the
// damaged object and exits 1, never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "jet/db/database.h"
#include "jet/format/index_page.h"
#include "jet/format/usage_map.h"
#include "tests/common/test_util.h"

namespace {

using quelda_test::BinDir;
using quelda_test::CorpusDir;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

// Searching backwards from position 0 can match at the start alone, so this is a prefix test:
// "MSysObjects" passes, "MyMSys" does not.
bool IsSystem(const std::string& name) {
  return name.rfind("MSys", 0) == 0;
}

// Pages of one file worth damaging, found through the engine.
struct Targets {
  uint32_t page_size = 0;
  const jet::Format* format = nullptr;
  std::string table;  // a user table with rows and a non-empty index
  // live_slot is the row number, on data_page, of the first live row a scan meets. map_page holds
  // the usage map of the table's own pages. Page 0 stands for "not found".
  uint32_t tdef = 0, data_page = 0, live_slot = 0, map_page = 0;
  std::string index;
  uint32_t leaf = 0;
  std::string lv_table;  // a table with a long-value page
  uint32_t lv_page = 0;
  std::string last_table;  // the owner of the highest page of any table but the catalog
  uint32_t last_page = 0;
  // A byte of a live row's value that an index's key is made from (a
  // fixed column), and the leaf holding that row's entry.
  std::string key_table, key_index;
  // An offset in the whole file, not in the page. It is 0 while no suitable row is known, and
  // FindTargets relies on that.
  size_t key_byte = 0;
  uint32_t key_leaf = 0;
};

// Appends the pages named by the table's own map, its long-value maps and its index maps. A map
// that cannot be read is left out. Repeats do no harm, as the caller wants just the highest page.
void Collect(jet::Database& db, const jet::TableDef& t, std::vector<uint32_t>* pages) {
  jet::UsageMap m;
  if (db.ReadUsageMap(t.owned_map, &m).ok())
    pages->insert(pages->end(), m.pages.begin(), m.pages.end());
  for (const jet::LongValueMap& lm : t.lv_maps)
    if (db.ReadUsageMap(lm.owned, &m).ok())
      pages->insert(pages->end(), m.pages.begin(), m.pages.end());
  for (const jet::RealIndex& ri : t.real_indexes)
    if (db.ReadUsageMap(ri.usage_map, &m).ok())
      pages->insert(pages->end(), m.pages.begin(), m.pages.end());
}

// Goes through the catalog once and picks the targets independently, so the index, the long-value
// page and the key byte may come from different tables. Missing targets are reported here, and the
// caller then passes the file over.
Targets FindTargets(const std::string& path) {
  Targets tg;
  std::unique_ptr<jet::Database> db;
  EXPECT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok()) << path;
  // EXPECT_TRUE does not leave the function, so a database that failed to open must be caught
  // here.
  if (!db) return tg;
  tg.format = &db->format();
  tg.page_size = db->format().page_size;
  uint64_t best_entries = 0;
  uint32_t catalog_last = 0;
  for (const jet::CatalogEntry& e : db->catalog()) {
    if (!e.is_table()) continue;
    jet::TableDef t;
    if (!db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) continue;
    // The definition pages come first and Collect adds the rest, so that top is the highest page
    // the table uses for anything.
    std::vector<uint32_t> pages = t.pages;
    Collect(*db, t, &pages);
    uint32_t top = pages.empty() ? 0 : *std::max_element(pages.begin(), pages.end());
    // The catalog's highest page is kept apart: the file will be cut at last_page, and the check
    // at the end makes sure the catalog lies below the cut.
    if (t.page == jet::kCatalogPage) {
      catalog_last = top;
    } else if (top > tg.last_page) {
      tg.last_page = top;
      tg.last_table = e.name;
    }
    jet::UsageMap lv;
    // The first long-value page found is taken, but one of a system table gives way to the first
    // one of a user table. After that it stays.
    for (const jet::LongValueMap& lm : t.lv_maps)
      if (tg.lv_page == 0 || (IsSystem(tg.lv_table) && !IsSystem(e.name)))
        if (db->ReadUsageMap(lm.owned, &lv).ok() && !lv.pages.empty()) {
          tg.lv_table = e.name;
          tg.lv_page = lv.pages.front();
        }
    // The index targets below come from user tables only, while the pages above may belong to
    // system tables too.
    if (IsSystem(e.name)) continue;
    for (size_t r = 0; r < t.real_indexes.size() && tg.key_table.empty(); ++r) {
      // The first column of the index is the one whose value will be changed, so it has to be of
      // fixed size and not Boolean.
      const jet::Column* c = t.ColumnByNumber(t.real_indexes[r].columns.front().number);
      if (!c || !c->fixed() || c->type == jet::kColBoolean) continue;
      size_t col = static_cast<size_t>(c - t.columns.data());
      jet::RowPointer at;
      db->ScanRows(t, [&](const jet::LiveRow& row) {
        jet::DecodedRow d;
        jet::PageBuf own;  // rows reached through an overflow pointer lie elsewhere
        // Once a byte is chosen, the remaining rows are passed over. A null value does not qualify
        // either, as there is no stored byte to change.
        if (tg.key_byte || !db->pager().Read(row.where.page, &own).ok() || own != row.page ||
            !jet::DecodeRow(*tg.format, t, row.bytes, &d).ok() || !d.fields[col].present)
          return jet::Status::OK();
        at = row.where;
        tg.key_byte = size_t{row.where.page} * tg.page_size +
                      static_cast<size_t>(row.bytes.data() - row.page->data()) +
                      d.fields[col].offset;
        return jet::Status::OK();
      });
      // Looks for the entry pointing to the chosen row, because the report is expected to name the
      // leaf where that entry stands.
      jet::IndexWalker w(db->pager(), t.real_indexes[r].root);
      while (tg.key_byte && w.Next())
        if (w.row() == at) {
          tg.key_leaf = w.page();
          tg.key_table = e.name;
          // Several logical indexes may share one real index. The first that refers to it gives
          // the name expected in the output.
          for (const jet::LogicalIndex& li : t.logical_indexes)
            if (li.real == r && tg.key_index.empty()) tg.key_index = li.name;
          break;
        }
      // The chosen row has no entry in this index. Clearing the byte lets the next index choose
      // afresh, as a value left here would make its scan skip each row.
      if (tg.key_table.empty()) tg.key_byte = 0;
    }
    for (size_t r = 0; r < t.real_indexes.size(); ++r) {
      jet::IndexWalker w(db->pager(), t.real_indexes[r].root);
      uint64_t n = 0;
      while (w.Next()) ++n;
      // The index with the most entries wins, and on a tie the earlier one stays. As best_entries
      // starts at 0, an empty index is not taken, nor is one whose walk ended in an error.
      if (n <= best_entries || !w.status().ok()) continue;
      std::vector<uint32_t> data;
      if (!db->OwnedPages(t, &data).ok() || data.empty()) continue;
      best_entries = n;
      tg.table = e.name;
      tg.tdef = t.page;
      tg.map_page = t.owned_map.page;
      // The walker has been through the whole index by now, so its list of leaves is filled and
      // the first one can be taken.
      tg.leaf = w.leaves().front().page;
      for (const jet::LogicalIndex& li : t.logical_indexes)
        if (li.real == r) {
          tg.index = li.name;
          break;
        }
      // A larger index may replace an earlier choice, perhaps in another table. Without this reset
      // the scan would keep the old table's page and row.
      tg.data_page = 0;
      db->ScanRows(t, [&](const jet::LiveRow& row) {
        if (tg.data_page == 0) {
          tg.data_page = row.where.page;
          tg.live_slot = row.where.row;
        }
        return jet::Status::OK();
      });
    }
  }
  EXPECT_FALSE(tg.table.empty()) << path << ": no user table with an index";
  EXPECT_NE(tg.lv_page, 0u) << path << ": no long-value page";
  EXPECT_FALSE(tg.key_table.empty()) << path << ": no index over a fixed column";
  // Cutting the file must leave the catalog whole, or the file does not open.
  EXPECT_LT(catalog_last, tg.last_page) << path;
  return tg;
}

using Bytes = std::vector<unsigned char>;

// Clears exactly one page: with 4096 bytes to a page, page 3 is the range from 12288 to 16383. The
// page must lie within the file.
void ZeroPage(Bytes* f, const Targets& tg, uint32_t page) {
  std::fill_n(f->begin() + size_t{page} * tg.page_size, tg.page_size, 0);
}

struct Damage {
  const char* name;
  // Changes the bytes of a fresh copy in place, at pages that FindTargets looked up in the intact
  // file.
  std::function<void(Bytes*, const Targets&)> apply;
  // What the output must say (the object named, and what is wrong with it).
  std::function<std::vector<std::string>(const Targets&)> says;
};

const Damage kDamages[] = {
    {"data page zeroed", [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, tg.data_page); },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.table + ", page " + std::to_string(tg.data_page)};
     }},
    {"long-value page zeroed", [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, tg.lv_page); },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.lv_table + ", page " + std::to_string(tg.lv_page)};
     }},
    {"index page zeroed", [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, tg.leaf); },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.table + ", index " + tg.index};
     }},
    {"table definition zeroed", [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, tg.tdef); },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.table + ", page " + std::to_string(tg.tdef)};
     }},
    {"usage-map page zeroed", [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, tg.map_page); },
     [](const Targets& tg) -> std::vector<std::string> { return {"table " + tg.table}; }},
    {"garbage over index entries",
     [](Bytes* f, const Targets& tg) {
       // A fixed seed gives the same garbage on each run, so a failure can be repeated.
       uint32_t x = 12345;
       size_t base = size_t{tg.leaf} * tg.page_size;
       // Starts at the first entry and leaves the page header as it was, so the page still looks
       // like an index page and the entries themselves have to be found bad.
       for (size_t i = tg.format->idx_first_entry_off; i < tg.page_size; ++i) {
         x = x * 1103515245 + 12345;
         (*f)[base + i] = static_cast<unsigned char>(x >> 16);
       }
     },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.table + ", index " + tg.index};
     }},
    {"row offset outside its page",
     [](Bytes* f, const Targets& tg) {
       // The page keeps a two-byte offset for each row, low byte first. Row 3 has its offset 6
       // bytes after the start of that table.
       size_t slot =
           size_t{tg.data_page} * tg.page_size + tg.format->data_rows_off + 2 * tg.live_slot;
       // The top three bits stay as they were and the lower 13, which hold the offset, are
       // replaced. 0x1FF0 is 8176, more than a page of 2048 or 4096 bytes has.
       uint16_t v = static_cast<uint16_t>(((*f)[slot] | ((*f)[slot + 1] << 8)) & 0xE000);
       v |= 0x1FF0;  // past the end of a page of either size
       (*f)[slot] = static_cast<unsigned char>(v);
       (*f)[slot + 1] = static_cast<unsigned char>(v >> 8);
     },
     [](const Targets& tg) -> std::vector<std::string> {
       return {"table " + tg.table + ", page " + std::to_string(tg.data_page)};
     }},
    {"indexed value changed in its row",
     [](Bytes* f, const Targets& tg) { (*f)[tg.key_byte] ^= 0x01; },
     [](const Targets& tg) -> std::vector<std::string> {
       // One bit of one row's value was flipped and the index left alone, so a single entry no
       // longer matches its row. The text names the leaf holding it.
       return {"table " + tg.key_table + ", index " + tg.key_index,
               "page " + std::to_string(tg.key_leaf) +
                   ": 1 entry has a key that its row's values do not give"};
     }},
    {"catalog definition zeroed",
     [](Bytes* f, const Targets& tg) { ZeroPage(f, tg, jet::kCatalogPage); },
     [](const Targets&) -> std::vector<std::string> { return {"table MSysObjects"}; }},
    {"file cut short",
     [](Bytes* f, const Targets& tg) { f->resize(size_t{tg.last_page} * tg.page_size); },
     [](const Targets& tg) -> std::vector<std::string> { return {"table " + tg.last_table}; }},
};

TEST(CheckDamageTest, DamagedCopiesNameTheObjectAndExitOne) {
  SKIP_WITHOUT_CORPUS();
  std::string dir = quelda_test::MakeTempDir();
  size_t damaged_files = 0;
  for (const char* rel :
       {"jet3/test2V1997.mdb", "jet4/test2V2003.mdb", "jet4/indexTestV2000.mdb",
        "bloated/bloated-v2000-a.mdb", "ace/test2V2010.accdb", "ace/complexDataTestV2007.accdb"}) {
    std::string src = CorpusDir() + "/" + rel;
    Targets tg = FindTargets(src);
    // A file without the needed pages is passed over here but not counted, and the count after the
    // loop then fails the test.
    if (tg.table.empty() || tg.lv_page == 0 || tg.key_table.empty()) continue;
    ++damaged_files;
    Bytes original = quelda_test::ReadFile(src);
    for (const Damage& d : kDamages) {
      // Each damage starts from the original bytes, so the effects do not add up.
      Bytes f = original;
      d.apply(&f, tg);
      std::string path = dir + "/damaged.mdb";
      quelda_test::WriteFile(path, f);
      std::string out;
      int rc = RunCommand(BinDir() + "/jet check " + ShellQuote(path) + " 2>&1", &out);
      // Exit code 1 means that the file was read and problems were found. A crash, or a file
      // refused as unreadable, ends with another code.
      EXPECT_EQ(rc, 1) << rel << ", " << d.name << ":\n" << out;
      for (const std::string& want : d.says(tg))
        EXPECT_NE(out.find(want), std::string::npos)
            << rel << ", " << d.name << ": the output does not say \"" << want << "\":\n"
            << out;
    }
  }
  // The number of files listed above; change both together.
  EXPECT_EQ(damaged_files, 6u) << "files without the pages to damage";
}

}  // namespace

// A node entry that no longer repeats its leaf's last entry misleads
// lookups while a scan still reads in order: only the tree check sees it.
TEST(CheckDamageTest, NodeEntryDisagreeingWithItsLeafIsNamed) {
  SKIP_WITHOUT_CORPUS();
  std::string src = CorpusDir() + "/jet3/testIndexCodesV1997.mdb";
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), src, {}, &db).ok());
  const jet::Format& f = db->format();
  std::string table;
  uint32_t node = 0;
  size_t first_end = 0;
  for (const jet::CatalogEntry& e : db->catalog()) {
    jet::TableDef t;
    if (!e.is_table() || !db->ReadTableDef(static_cast<uint32_t>(e.id), &t).ok()) continue;
    for (const jet::RealIndex& ri : t.real_indexes) {
      jet::PageBuf buf;
      jet::IndexPage ip;
      // Only the root page of an index is tried. It serves if it is a node with at least one
      // entry, that is, if the index has grown beyond a single leaf. The first such root in the
      // catalog is kept.
      if (node == 0 && db->pager().Read(ri.root, &buf).ok() &&
          jet::IndexPage::DecodeFrom(f, jet::Bytes(*buf), ri.root, &ip).ok() && !ip.leaf() &&
          ip.size() > 0) {
        node = ri.root;
        first_end = ip.ends[0];  // the first entry is stored whole
        table = e.name;
      }
    }
  }
  ASSERT_NE(node, 0u) << "no index with a node page";
  Bytes bytes = quelda_test::ReadFile(src);
  // first_end counts from the place of the first entry. If it is 20, the byte changed is at 15 in
  // that entry. The key and the page it leads to stay as they were, so only the row number
  // disagrees with the leaf.
  bytes[size_t{node} * f.page_size + f.idx_first_entry_off + first_end - 5] ^= 0x01;  // its row
  std::string path = quelda_test::MakeTempDir() + "/node.mdb";
  quelda_test::WriteFile(path, bytes);
  std::string out;
  EXPECT_EQ(RunCommand(BinDir() + "/jet check " + ShellQuote(path), &out), 1) << out;
  std::string want = "page " + std::to_string(node) +
                     ": 1 node entry differs from the last entry of the leaf it leads to";
  // The index's name was not kept during the search, so the text is matched up to the word before
  // it. The page number in the other text settles which index is meant.
  EXPECT_NE(out.find("table " + table + ", index "), std::string::npos) << out;
  EXPECT_NE(out.find(want), std::string::npos) << out;
}
