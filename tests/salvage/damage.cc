/*
 * Breaks a database file held in memory in one named way, at a place picked by a seed, and reports
 * what was hit and what can no longer be expected back. ApplyDamage takes a Survey of the same
 * bytes, gathers the pages, rows or catalog entries that the kind can strike, draws among them
 * through Rng and changes the file in place. Edits of single fields go through EditPage, which
 * lifts the page encoding around them, while Wreck overwrites the stored bytes directly. The
 * survey is not updated along the way, so it describes the file only up to the damage.
 */
#include "tests/salvage/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>

#include "jet/crypto/page_codec.h"
#include "jet/format/data_page.h"
#include "jet/format/header.h"
#include "jet/format/index_page.h"
#include "jet/format/long_value.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"

namespace quelda_test {

namespace {

struct Name {
  DamageKind kind;
  const char* name;
};

// The one list behind AllDamageKinds, DamageName and ParseDamageName. A kind left out here is not
// in the list of all kinds, is named "?" and cannot be parsed. Names must stay distinct, since
// parsing stops at the first match.
const Name kNames[] = {
    {DamageKind::kDataPage, "data page"},
    {DamageKind::kLongValuePage, "long-value page"},
    {DamageKind::kIndexLeaf, "index leaf"},
    {DamageKind::kIndexNode, "index node"},
    {DamageKind::kIndexEntry, "index entry"},
    {DamageKind::kTableDef, "table definition"},
    {DamageKind::kTableDefMore, "definition continuation"},
    {DamageKind::kUsageMap, "usage map"},
    {DamageKind::kCatalogDef, "catalog definition"},
    {DamageKind::kCatalogData, "catalog data page"},
    {DamageKind::kCatalogMap, "catalog usage map"},
    {DamageKind::kTruncation, "truncation"},
    {DamageKind::kRowOffset, "row offset"},
    {DamageKind::kRowLength, "row length"},
    {DamageKind::kLongValueBroken, "long-value chain broken"},
    {DamageKind::kLongValueLoop, "long-value chain loop"},
    {DamageKind::kHeaderFields, "header fields"},
    {DamageKind::kIdColumnsOverlap, "id columns overlapping"},
    {DamageKind::kUnkeyableIndex, "index over an OLE column"},
    {DamageKind::kCatalogColumnType, "catalog column type"},
    {DamageKind::kCatalogSelfType, "catalog's own entry type"},
    {DamageKind::kCatalogColumnCalculated, "catalog column marked calculated"},
    {DamageKind::kHeaderPage, "header page"},
    {DamageKind::kCatalogAllData, "catalog data pages"},
    {DamageKind::kCalculatedLength, "calculated value length"},
    {DamageKind::kCatalogPageOwner, "catalog page owner"},
    {DamageKind::kComplexCounter, "complex value counter"},
    {DamageKind::kComplexColumnsEntryType, "complex columns entry type"},
    {DamageKind::kUniqueKeyRepeated, "unique key repeated"},
    {DamageKind::kDataPageOwner, "data page owner"},
    {DamageKind::kLinkToLostDefinition, "link to a lost definition"},
};

// splitmix64: a small, well-mixed generator; the same seed gives the same
// damage on every machine.
class Rng {
 public:
  // The seed is multiplied and shifted by a constant before use, so neighbouring small seeds start
  // from states far apart.
  explicit Rng(uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (x_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. For n = 0 it gives 0 without drawing, which avoids a division by
  // zero but is no valid index: callers check for an empty list first.
  uint32_t Below(size_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }

 private:
  uint64_t x_;
};

using File = std::vector<uint8_t>;

// The widening to size_t comes before the multiplication, so the offset does not wrap at 32 bits
// in a large file. There is no bounds check here, and the pointer goes stale as soon as the file
// vector is resized.
uint8_t* PageAt(const Survey& s, File* f, uint32_t page) {
  return f->data() + size_t{page} * s.page_size;
}

// Undoes (decode) or redoes the page encoding of an encoded file's page.
void Encoding(const Survey& s, bool decode, uint32_t page, uint8_t* p) {
  // A key of 0 marks a file whose pages are not encoded, and the page is then left as it is. A
  // codec failure ends the whole test run, since going on would damage the file in a way that
  // nobody asked for.
  if (!s.db_key) return;
  auto codec = jet::MakeJetRc4Codec(s.db_key);
  jet::Status st =
      decode ? codec->Decode(page, p, s.page_size) : codec->Encode(page, p, s.page_size);
  if (!st.ok()) std::abort();
}

// Edits page through fn on its decoded image (pages of an encoded file are
// decoded first and encoded again after).
void EditPage(const Survey& s, File* f, uint32_t page, const std::function<void(uint8_t*)>& fn) {
  // fn works on the file's own bytes, not on a copy, so it must not resize the file. Bytes that fn
  // leaves alone come back as they were after the second Encoding, so a fn that returns early
  // leaves the page unchanged.
  uint8_t* p = PageAt(s, f, page);
  Encoding(s, true, page, p);
  fn(p);
  Encoding(s, false, page, p);
}

// Zeroes (even seeds) or fills with garbage (odd seeds) one page.
std::string Wreck(const Survey& s, File* f, uint32_t page, uint32_t seed, Rng& rng) {
  // Writes over the stored bytes without Encoding. In an encoded file the page therefore decodes
  // to something other than zeros. The zeroing branch draws nothing from rng, the garbage branch
  // draws once per byte.
  uint8_t* p = PageAt(s, f, page);
  if (seed % 2 == 0) {
    std::fill_n(p, s.page_size, 0);
    return "page " + std::to_string(page) + " zeroed";
  }
  for (uint32_t i = 0; i < s.page_size; ++i) p[i] = static_cast<uint8_t>(rng.Next());
  return "page " + std::to_string(page) + " filled with garbage";
}

// A page that may be damaged and the table it is reported under. The pointer leads into the
// survey's tables, so the survey must outlive it.
struct Target {
  uint32_t page;
  const TableSurvey* table;
};

// Collects the pages that of picks from each table, in survey order; entry 0 of s.tables is the
// catalog. Since of returns a reference, the lambdas passed in declare "-> auto&": without it they
// would return a copy of the list, and the reference would point to a dead temporary.
std::vector<Target> Pages(
    const Survey& s, bool with_catalog,
    const std::function<const std::vector<uint32_t>&(const TableSurvey&)>& of) {
  std::vector<Target> out;
  for (size_t i = with_catalog ? 0 : 1; i < s.tables.size(); ++i)
    for (uint32_t p : of(s.tables[i])) out.push_back({p, &s.tables[i]});
  return out;
}

// A prefix test: rfind with start 0 can match only at the beginning of the name. It is
// case-sensitive.
bool IsSystem(const std::string& name) {
  return name.rfind("MSys", 0) == 0;
}

// Seeds 2 and 3 (mod 4) aim at user tables when the file has any target in
// one, so the damage does not fall on system tables alone.
bool PreferUser(uint32_t seed) {
  // Uses the seed's second bit, while Wreck uses its lowest one, so four seeds in a row cover the
  // combinations: 0 zeroes any table, 1 fills any with garbage, 2 zeroes a user table, 3 fills a
  // user table with garbage.
  return (seed / 2) % 2 == 1;
}

// Keeps the candidates whose table, as given by table_of, is a user table, in their old order.
// When there are none it returns the full list, so a preference never turns a possible damage into
// an impossible one.
template <typename T, typename TableOf>
std::vector<T> UserFirst(std::vector<T> v, uint32_t seed, TableOf table_of) {
  if (!PreferUser(seed)) return v;
  std::vector<T> user;
  for (const T& x : v)
    if (!IsSystem(table_of(x)->name)) user.push_back(x);
  return user.empty() ? v : user;
}

// The same for Targets, which carry their table with them. The call inside has three arguments and
// so reaches the template, not this overload again.
std::vector<Target> UserFirst(std::vector<Target> v, uint32_t seed) {
  return UserFirst(std::move(v), seed, [](const Target& t) { return t.table; });
}

// Puts the table down as one whose rows are not expected back. Nothing filters repeats, so a
// caller that loops over a table's pages has to stop after the first call.
void LoseTable(const TableSurvey& t, Damage* d) {
  d->lost_tables.push_back(t.name);
}

// A live, non-overflow row slot of a table's data page.
struct Slot {
  uint32_t page;
  uint16_t index;
  const TableSurvey* table;
};

// Lists the slots by table, page and row number, leaving out the catalog (entry 0). Each page is
// decoded in a copy, so the file stays untouched. Pages past the end of the file or that do not
// decode are passed over, as are deleted rows and lookup slots, whose bytes are not the row
// itself.
std::vector<Slot> LiveSlots(const Survey& s, File* f) {
  std::vector<Slot> out;
  for (size_t i = 1; i < s.tables.size(); ++i) {
    for (uint32_t p : s.tables[i].data_pages) {
      if (p >= s.page_count) continue;
      std::vector<uint8_t> page(PageAt(s, f, p), PageAt(s, f, p) + s.page_size);
      Encoding(s, true, p, page.data());
      jet::DataPage dp;
      if (!jet::DataPage::DecodeFrom(*s.format, jet::Bytes(page), p, &dp).ok()) continue;
      for (uint16_t r = 0; r < dp.row_count(); ++r) {
        jet::RowSlot slot;
        if (dp.Row(r, &slot).ok() && !slot.deleted() && !slot.lookup())
          out.push_back({p, r, &s.tables[i]});
      }
    }
  }
  return out;
}

// Points the chain piece at rp to next.
void SetNextPiece(const Survey& s, File* f, jet::RowPointer rp, jet::RowPointer next) {
  // A piece begins with the 4-byte pointer to the next one, and only that is overwritten.
  // slot.bytes is a view into p, so the write through the const_cast lands in the page that
  // EditPage encodes again. A piece that does not read, or is shorter than 4 bytes, is left alone.
  EditPage(s, f, rp.page, [&](uint8_t* p) {
    jet::DataPage dp;
    jet::RowSlot slot;
    if (!jet::DataPage::DecodeFrom(*s.format, jet::Bytes(p, s.page_size), rp.page, &dp).ok() ||
        rp.row >= dp.row_count() || !dp.Row(rp.row, &slot).ok() || slot.bytes.size() < 4)
      return;
    jet::PutLE32(const_cast<uint8_t*>(slot.bytes.data()), next.ToLE());
  });
}

// A table's definition as the engine decodes it from the file's pages
// (false when it does not decode), and the writing of bytes into it at an
// offset of the concatenated definition: the first page whole, each
// continuation page after its 8-byte header.
bool ReadDefinition(const Survey& s, File* f, const TableSurvey& t, jet::TableDef* def) {
  // Works on copies, so encoded pages stay encoded in the file. Offsets that the decoded
  // definition reports, such as columns_offset, count in this joined buffer, and PatchDefinition
  // turns them back into pages. With 4096-byte pages, two definition pages give 4096 + 4088 = 8184
  // bytes.
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < t.tdef_pages.size(); ++k) {
    uint32_t p = t.tdef_pages[k];
    if (p >= s.page_count) return false;
    std::vector<uint8_t> page(PageAt(s, f, p), PageAt(s, f, p) + s.page_size);
    Encoding(s, true, p, page.data());
    bytes.insert(bytes.end(), page.begin() + (k ? 8 : 0), page.end());
  }
  return jet::TableDef::DecodeFrom(*s.format, std::move(bytes), t.tdef, def).ok();
}

// Goes byte by byte because a value may straddle two pages. With 4096-byte pages, a 2-byte value
// at offset 4095 has its first byte at the end of page 0 of the definition and its second at byte
// 8 of page 1. Offset 8190 gives k = 1 + 4094 / 4088 = 2 and at = 8 + 6 = 14. Bytes past the last
// definition page are dropped.
void PatchDefinition(const Survey& s, File* f, const TableSurvey& t, size_t offset,
                     const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t at = offset + i, k = 0;
    if (at >= s.page_size) {
      k = 1 + (at - s.page_size) / (s.page_size - 8);
      at = 8 + (at - s.page_size) % (s.page_size - 8);
    }
    if (k >= t.tdef_pages.size()) return;
    EditPage(s, f, t.tdef_pages[k], [&](uint8_t* p) { p[at] = bytes[i]; });
  }
}

// The live row at rp: its page decoded into *page, its bytes there in *row.
bool ReadRow(const Survey& s, File* f, jet::RowPointer rp, std::vector<uint8_t>* page,
             jet::Bytes* row) {
  // *row is a view into *page, so the caller must keep page alive and unchanged while it uses row.
  // Subtracting page->data() from row->data() gives the row's place in the page. Deleted rows are
  // refused, which matters for pointers taken from other rows.
  if (rp.page >= s.page_count) return false;
  page->assign(PageAt(s, f, rp.page), PageAt(s, f, rp.page) + s.page_size);
  Encoding(s, true, rp.page, page->data());
  jet::DataPage dp;
  jet::RowSlot slot;
  if (!jet::DataPage::DecodeFrom(*s.format, jet::Bytes(*page), rp.page, &dp).ok() ||
      rp.row >= dp.row_count() || !dp.Row(rp.row, &slot).ok() || slot.deleted())
    return false;
  *row = slot.bytes;
  return true;
}

// Calls visit(slot, row pointer, definition, page, row, decoded row) for
// each live row that decodes against its table's definition (each
// definition read once).
template <typename Visit>
void ForDecodedLiveRows(const Survey& s, File* f, Visit visit) {
  // Holds definitions by survey table. One that does not decode is kept with its columns cleared,
  // and that empty list both skips the table's rows and prevents another attempt for each of them.
  std::map<const TableSurvey*, jet::TableDef> defs;
  for (const Slot& sl : LiveSlots(s, f)) {
    auto it = defs.find(sl.table);
    if (it == defs.end()) {
      it = defs.emplace(sl.table, jet::TableDef()).first;
      if (!ReadDefinition(s, f, *sl.table, &it->second)) it->second.columns.clear();
    }
    const jet::TableDef& def = it->second;
    const jet::RowPointer rp{sl.page, static_cast<uint8_t>(sl.index)};
    // These live for one row only, and row points into page. A visitor must copy the bytes it
    // wants to keep or note their offsets in the page.
    std::vector<uint8_t> page;
    jet::Bytes row;
    jet::DecodedRow d;
    if (def.columns.empty() || !ReadRow(s, f, rp, &page, &row) ||
        !jet::DecodeRow(*s.format, def, row, &d).ok())
      continue;
    // d.fields runs parallel to def.columns, so visitors use a column's position in the definition
    // as the index of its field.
    visit(sl, rp, def, page, row, d);
  }
}

// ACE: where a live row keeps the length of a calculated value's data
// (bytes 16-19 of its form), by the value's storage: in the row (0), an
// inline long value (1), a long value in LVAL rows (2).
struct CalculatedLength {
  // The page that holds the length. For storage 2 this is a long-value page, while row still names
  // the table's row that owns the value.
  uint32_t page;
  size_t at;  // in the page
  jet::RowPointer row;
  const TableSurvey* table;
  std::string column;
};

// Fills one list per storage, each in the order of the live rows. Values shorter than 23 bytes are
// left out, so the four length bytes at 16 to 19 lie inside the value that gets edited.
void CalculatedLengths(const Survey& s, File* f, std::vector<CalculatedLength> (*out)[3]) {
  ForDecodedLiveRows(s, f, [&](const Slot& sl, jet::RowPointer rp, const jet::TableDef& def,
                               const std::vector<uint8_t>& page, jet::Bytes row,
                               const jet::DecodedRow& d) {
    std::vector<uint8_t> lv_page;
    jet::Bytes lv_row;
    for (size_t c = 0; c < def.columns.size(); ++c) {
      const jet::Column& col = def.columns[c];
      const jet::Field& fl = d.fields[c];
      if (!col.calculated() || !fl.present) continue;
      // The field's place in the page, not in the row: with a row starting at byte 3000 and a
      // field at offset 40 of it, at is 3040 and the length stands at byte 3056.
      const size_t at = static_cast<size_t>(row.data() - page.data()) + fl.offset;
      if (!col.long_value()) {
        if (fl.size >= 23) (*out)[0].push_back({sl.page, at + 16, rp, sl.table, col.name});
        continue;
      }
      jet::LvHeader h;
      // The field of a long-value column holds a header first. An inline value follows that header
      // in the same row, and for other kinds the header's first pointer leads to the row with the
      // data.
      if (!jet::LvHeader::DecodeFrom(row.Sub(fl.offset, fl.size), &h).ok()) continue;
      if (h.kind == jet::kLvInline) {
        if (fl.size >= jet::kLvHeaderSize + 23)
          (*out)[1].push_back({sl.page, at + jet::kLvHeaderSize + 16, rp, sl.table, col.name});
        continue;
      }
      // A chain's pieces begin with the pointer to the next.
      const size_t skip = h.kind == jet::kLvChain ? 4 : 0;
      // Uses its own page buffer: row and page still belong to the table's row and are needed for
      // the columns that follow. Only the first piece of a chain is read, as the length lies near
      // its start.
      if (ReadRow(s, f, h.first, &lv_page, &lv_row) && lv_row.size() >= skip + 23)
        (*out)[2].push_back({h.first.page,
                             static_cast<size_t>(lv_row.data() - lv_page.data()) + skip + 16, rp,
                             sl.table, col.name});
    }
  });
}

// ACE: where a live row keeps a value of a complex column (a 4-byte
// number, not 0).
struct ComplexValue {
  jet::RowPointer row;
  size_t at;  // in the page
  uint32_t value;
  const TableSurvey* table;
  std::string column;
};

// Collects the values with both their row and their place in the page, so a later edit can
// overwrite one without decoding the row again.
std::vector<ComplexValue> ComplexValues(const Survey& s, File* f) {
  std::vector<ComplexValue> out;
  ForDecodedLiveRows(s, f, [&](const Slot& sl, jet::RowPointer rp, const jet::TableDef& def,
                               const std::vector<uint8_t>& page, jet::Bytes row,
                               const jet::DecodedRow& d) {
    for (size_t c = 0; c < def.columns.size(); ++c) {
      const jet::Field& fl = d.fields[c];
      if (def.columns[c].type != jet::kColComplex || !fl.present || fl.size != 4) continue;
      uint32_t v = jet::GetLE32(row.data() + fl.offset);
      if (v != 0)
        out.push_back({rp, static_cast<size_t>(row.data() - page.data()) + fl.offset, v, sl.table,
                       def.columns[c].name});
    }
  });
  return out;
}

// Where live rows keep the value of a unique index's only column, when
// that column is fixed-width (and not a Yes/No, which a row holds in its
// null mask): per table and index, in page order.
struct KeyValue {
  // The row, the place and a copy of one key. The bytes are copied because the page they come from
  // is gone once the visitor returns.
  jet::RowPointer row;
  size_t at;  // in the page
  std::vector<uint8_t> bytes;
};
struct UniqueColumn {
  const TableSurvey* table;
  // Holds the name of the indexed column, not of the index; it goes into the report's text.
  std::string index;
  std::vector<KeyValue> values;
};

std::vector<UniqueColumn> UniqueColumns(const Survey& s, File* f) {
  // Keyed by table and position among the real indexes, so two unique indexes over the same column
  // stay separate entries.
  std::map<std::pair<const TableSurvey*, size_t>, UniqueColumn> found;
  ForDecodedLiveRows(
      s, f,
      [&](const Slot& sl, jet::RowPointer rp, const jet::TableDef& def,
          const std::vector<uint8_t>& page, jet::Bytes row, const jet::DecodedRow& d) {
        for (size_t r = 0; r < def.real_indexes.size(); ++r) {
          const jet::RealIndex& ri = def.real_indexes[r];
          if (!ri.unique() || ri.columns.size() != 1) continue;
          const jet::Column* c = def.ColumnByNumber(ri.columns[0].number);
          if (!c || !c->fixed() || c->type == jet::kColBoolean) continue;
          // c points into def.columns, and its distance from the start is the column's position,
          // which is also the index of its field.
          const jet::Field& fl = d.fields[c - def.columns.data()];
          if (!fl.present || fl.size == 0) continue;
          UniqueColumn& u = found[{sl.table, r}];
          u.table = sl.table;
          u.index = c->name;
          u.values.push_back({rp, static_cast<size_t>(row.data() - page.data()) + fl.offset,
                              row.Sub(fl.offset, fl.size).ToVector()});
        }
      });
  std::vector<UniqueColumn> out;
  for (auto& [key, u] : found)
    if (u.values.size() >= 2) out.push_back(std::move(u));
  return out;
}

// Low byte first, as PatchDefinition needs it: 0x1234 becomes 34 12.
std::vector<uint8_t> Le16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::string Where(const Target& t, const char* kind) {
  return " (" + std::string(kind) + " of " + t.table->name + ")";
}

// Gives data page t another owner in its header: the definition page of a
// table other than its own and the catalog (even seeds), or a page no
// table has (odd seeds).
void ClaimPage(const Survey& s, File* f, const Target& t, uint32_t seed, Rng& rng, Damage* d) {
  // An owner well past the last page: with 50 pages in the file it is 1050. Odd seeds keep it.
  uint32_t owner = s.page_count + 1000;
  // Draws among the tables after the catalog until one differs from the page's own. There must be
  // such a table or the loop does not end: for a catalog page one table besides the catalog is
  // enough, for another table's page there must be two. The callers check this before they call.
  if (seed % 2 == 0) {
    const TableSurvey* other = t.table;
    while (other == t.table) other = &s.tables[1 + rng.Below(s.tables.size() - 1)];
    owner = other->tdef;
  }
  // The owner is the 4-byte number at byte 4 of a data page. The rows stay as they are; only the
  // page's claim to a table changes.
  EditPage(s, f, t.page, [&](uint8_t* p) { jet::PutLE32(p + 4, owner); });
  d->applicable = true;
  d->pages.push_back(t.page);
  d->what = "page " + std::to_string(t.page) + Where(t, "data page") + ": owner set to " +
            std::to_string(owner);
}

// Edits the catalog row of entry e on its page's decoded image through
// edit(row bytes, the row decoded against def), which says whether it
// changed them; false when the row does not read or edit changed nothing.
bool EditCatalogRow(const Survey& s, File* f, const jet::TableDef& def, const jet::CatalogEntry& e,
                    const std::function<bool(uint8_t*, const jet::DecodedRow&)>& edit) {
  // edit gets a pointer to the row's bytes inside the decoded page, and the offsets in the decoded
  // row count from that pointer. It should check a field's presence and size before it writes,
  // since it can reach the neighbouring bytes too. Lookup slots are refused because their bytes
  // are not the entry itself.
  if (e.row.page >= s.page_count) return false;
  bool edited = false;
  EditPage(s, f, e.row.page, [&](uint8_t* p) {
    jet::DataPage dp;
    jet::RowSlot slot;
    jet::DecodedRow row;
    if (!jet::DataPage::DecodeFrom(*s.format, jet::Bytes(p, s.page_size), e.row.page, &dp).ok() ||
        !dp.Row(e.row.row, &slot).ok() || slot.lookup() ||
        !jet::DecodeRow(*s.format, def, slot.bytes, &row).ok())
      return;
    edited = edit(const_cast<uint8_t*>(slot.bytes.data()), row);
  });
  return edited;
}

}  // namespace

// Built once, on the first call, in the order of kNames. The reference stays valid for the rest of
// the run.
const std::vector<DamageKind>& AllDamageKinds() {
  static const std::vector<DamageKind> all = [] {
    std::vector<DamageKind> v;
    for (const Name& n : kNames) v.push_back(n.kind);
    return v;
  }();
  return all;
}

const char* DamageName(DamageKind kind) {
  for (const Name& n : kNames)
    if (n.kind == kind) return n.name;
  return "?";
}

// Takes exact names only. On failure *kind keeps the value it had.
bool ParseDamageName(const std::string& name, DamageKind* kind) {
  for (const Name& n : kNames)
    if (name == n.name) {
      *kind = n.kind;
      return true;
    }
  return false;
}

// Applies one damage of the given kind and describes it. d.applicable stays false when the file
// offers nothing to strike. The seed acts in two ways: through rng it picks the place, and
// directly, by its remainder, it picks the variant of the damage. The same survey, kind, seed and
// bytes give the same result.
Damage ApplyDamage(const Survey& s, DamageKind kind, uint32_t seed, File* f) {
  Damage d;
  // Mixing in the kind makes different kinds draw different numbers under the same seed. The
  // product may wrap, which is well defined for unsigned numbers.
  Rng rng(seed * 131 + static_cast<uint32_t>(kind));
  const TableSurvey& catalog = s.catalog_table();
  // Declared outside the lambda because wreck_one returns a pointer into it. With a local list,
  // the callers that read t->table afterwards would follow a dangling pointer. A second call of
  // wreck_one replaces the list and ends the life of the first pointer.
  std::vector<Target> chosen;
  // Wrecks one page out of all and fills in the report. It returns the page struck, or nullptr
  // with d untouched when the list is empty, so cases that record more, such as a lost table, do
  // so only after a hit.
  auto wreck_one = [&](const std::vector<Target>& all, const char* what) -> const Target* {
    chosen = UserFirst(all, seed);
    const std::vector<Target>& targets = chosen;
    if (targets.empty()) return nullptr;
    const Target& t = targets[rng.Below(targets.size())];
    d.applicable = true;
    d.pages.push_back(t.page);
    d.what = Wreck(s, f, t.page, seed, rng) + Where(t, what);
    return &t;
  };

  switch (kind) {
    // The catalog's own data pages are left out here; they have kinds of their own with a
    // different expected outcome.
    case DamageKind::kDataPage:
      wreck_one(Pages(
                    s, false, [](const TableSurvey& t) -> auto& { return t.data_pages; }),
                "data page");
      break;
    // Unlike data pages, the catalog's long-value pages count as targets here, as do its index
    // pages in the next cases. Seeds 2 and 3 (mod 4) still turn to user tables where these have
    // such pages.
    case DamageKind::kLongValuePage:
      wreck_one(Pages(
                    s, true, [](const TableSurvey& t) -> auto& { return t.lv_pages; }),
                "long-value page");
      break;
    case DamageKind::kIndexLeaf:
      wreck_one(Pages(
                    s, true, [](const TableSurvey& t) -> auto& { return t.leaves; }),
                "index leaf");
      break;
    case DamageKind::kIndexNode:
      wreck_one(Pages(
                    s, true, [](const TableSurvey& t) -> auto& { return t.nodes; }),
                "index node");
      break;
    case DamageKind::kIndexEntry: {
      std::vector<Target> leaves =
          UserFirst(Pages(
                        s, true, [](const TableSurvey& t) -> auto& { return t.leaves; }),
                    seed);
      if (leaves.empty()) break;
      const Target& t = leaves[rng.Below(leaves.size())];
      // Stays 0 when the page does not decode or holds no entry bytes, and the case then ends as
      // not applicable.
      uint32_t at = 0;
      uint8_t before = 0, after = 0;
      EditPage(s, f, t.page, [&](uint8_t* p) {
        jet::IndexPage ip;
        if (!jet::IndexPage::DecodeFrom(*s.format, jet::Bytes(p, s.page_size), t.page, &ip).ok() ||
            ip.used_bytes == 0)
          return;
        // Picks a byte within the used part of the entries, so the flipped bit falls into entry
        // data and not into the header or free space. The XOR with one set bit always changes the
        // byte: 65 with bit 3 flipped becomes 73.
        at = s.format->idx_first_entry_off + rng.Below(ip.used_bytes);
        before = p[at];
        p[at] = after = static_cast<uint8_t>(before ^ (1u << rng.Below(8)));
      });
      if (!at) break;
      d.applicable = true;
      d.what = "page " + std::to_string(t.page) + Where(t, "index leaf") + ": byte " +
               std::to_string(at) + " " + std::to_string(before) + " -> " + std::to_string(after);
      break;
    }
    // Strikes the first page of a definition, without which the table's columns are unknown, so
    // the table is put down as lost. The catalog is skipped, as its definition has a kind of its
    // own.
    case DamageKind::kTableDef: {
      std::vector<Target> targets;
      for (size_t i = 1; i < s.tables.size(); ++i)
        targets.push_back({s.tables[i].tdef, &s.tables[i]});
      if (const Target* t = wreck_one(targets, "definition")) LoseTable(*t->table, &d);
      break;
    }
    case DamageKind::kTableDefMore: {
      std::vector<Target> targets;
      // Starts at 1, because page 0 of each list is the definition's first page, which kTableDef
      // covers. Tables whose definition fits one page offer no target.
      for (size_t i = 1; i < s.tables.size(); ++i)
        for (size_t k = 1; k < s.tables[i].tdef_pages.size(); ++k)
          targets.push_back({s.tables[i].tdef_pages[k], &s.tables[i]});
      if (const Target* t = wreck_one(targets, "definition continuation")) LoseTable(*t->table, &d);
      break;
    }
    case DamageKind::kUsageMap: {
      // Page 1 is a target in every file and is reported under the catalog. Map pages of other
      // tables join it unless the catalog's maps lie on them too: wrecking such a shared page
      // would also hit the catalog. A page shared by several tables is listed once for each, which
      // makes it likelier to be drawn.
      std::vector<Target> targets{{1, &catalog}};
      for (const Target& t : Pages(
               s, false, [](const TableSurvey& t) -> auto& { return t.map_pages; }))
        if (std::find(catalog.map_pages.begin(), catalog.map_pages.end(), t.page) ==
            catalog.map_pages.end())
          targets.push_back(t);
      wreck_one(targets, "usage maps");
      break;
    }
    case DamageKind::kCatalogDef: {
      std::vector<Target> targets;
      for (uint32_t p : catalog.tdef_pages) targets.push_back({p, &catalog});
      // The catalog's rows survive it: they are read through the standard
      // definition.
      wreck_one(targets, "definition");
      break;
    }
    case DamageKind::kCatalogData: {
      std::vector<Target> targets;
      for (uint32_t p : catalog.data_pages) targets.push_back({p, &catalog});
      wreck_one(targets, "data page");
      // With a single data page, wrecking it takes all the catalog's rows. With two or more, the
      // entries on the other pages are still there.
      d.catalog_gone = catalog.data_pages.size() <= 1;
      break;
    }
    case DamageKind::kCatalogPageOwner: {
      // Even seeds: the definition page of another table; odd seeds: a
      // page no table has.
      if (catalog.data_pages.empty() || s.tables.size() < 2) break;
      ClaimPage(s, f, {catalog.data_pages[rng.Below(catalog.data_pages.size())], &catalog}, seed,
                rng, &d);
      d.catalog_gone = catalog.data_pages.size() <= 1;
      break;
    }
    case DamageKind::kDataPageOwner: {
      std::vector<Target> data =
          UserFirst(Pages(
                        s, false, [](const TableSurvey& t) -> auto& { return t.data_pages; }),
                    seed);
      // Needs three tables: the catalog, the page's own table and another that can be named as
      // owner. With fewer, ClaimPage would draw forever for even seeds.
      if (data.empty() || s.tables.size() < 3) break;
      ClaimPage(s, f, data[rng.Below(data.size())], seed, rng, &d);
      break;
    }
    case DamageKind::kLinkToLostDefinition: {
      // Makes two catalog entries carry the same id: that of a user table whose definition page is
      // zeroed, and a later one that is turned into a link. A reader that goes by the id alone
      // would mix up the two.
      jet::TableDef def;
      if (!ReadDefinition(s, f, catalog, &def)) break;
      const jet::Column* id_col = def.FindColumn("Id");
      const jet::Column* type_col = def.FindColumn("Type");
      if (!id_col || !type_col) break;
      // The first user table, and after its entry the last of another
      // kind in which no entry lies (the others' paths stay as they were).
      auto holds_none = [&](const jet::CatalogEntry& c) {
        for (const jet::CatalogEntry& e : s.catalog)
          if (e.parent_id == c.id) return false;
        return true;
      };
      const jet::CatalogEntry* table = nullptr;
      const jet::CatalogEntry* container = nullptr;
      for (const jet::CatalogEntry& e : s.catalog) {
        // This test stands before the one that sets table, so a container can only be an entry
        // after the table's. It has no stop, so the last fitting entry wins.
        if (table && !e.is_table() && !e.owns_definition() && holds_none(e)) container = &e;
        if (e.is_table() && !IsSystem(e.name) && !table) table = &e;
      }
      const TableSurvey* lost = nullptr;
      for (const TableSurvey& t : s.tables)
        if (table && static_cast<int32_t>(t.tdef) == table->id) lost = &t;
      if (!container || !lost) break;
      d.applicable = EditCatalogRow(s, f, def, *container, [&](uint8_t* bytes, const jet::DecodedRow& row) {
        const jet::Field& id = row.fields[id_col - def.columns.data()];
        const jet::Field& type = row.fields[type_col - def.columns.data()];
        // The sizes are checked so that the two writes below stay within their own fields. Both
        // checks come before the first write, so the row is never changed by half.
        if (!id.present || id.size != 4 || !type.present || type.size != 2) return false;
        jet::PutLE32(bytes + id.offset, lost->tdef);
        jet::PutLE16(bytes + type.offset, 4);
        return true;
      });
      // The entry is edited before the definition is zeroed, so when the edit fails the case ends
      // with the definition still whole.
      if (!d.applicable) break;
      std::fill_n(PageAt(s, f, lost->tdef), s.page_size, 0);
      d.pages.push_back(lost->tdef);
      d.pages.push_back(container->row.page);  // the entry is written anew
      LoseTable(*lost, &d);
      d.what = "definition of " + lost->name + " (page " + std::to_string(lost->tdef) +
               ") zeroed, and the later entry of " + container->name +
               " given its id and an ODBC link's Type";
      break;
    }
    case DamageKind::kCatalogAllData: {
      if (catalog.data_pages.empty()) break;
      for (uint32_t p : catalog.data_pages) {
        // The generator runs on from page to page, so garbage differs between them. The text Wreck
        // returns is dropped in favour of one line for all pages.
        Wreck(s, f, p, seed, rng);
        d.pages.push_back(p);
      }
      d.applicable = true;
      d.catalog_gone = true;
      d.what = "every data page of MSysObjects (" + std::to_string(catalog.data_pages.size()) +
               ") " + (seed % 2 ? "filled with garbage" : "zeroed");
      break;
    }
    case DamageKind::kHeaderPage: {
      d.applicable = true;
      d.pages.push_back(0);
      // The key of an encoded file is read from the header, so wrecking that page takes the key
      // with it. A file without a key loses nothing of the kind.
      d.key_lost = s.db_key != 0;
      d.what = Wreck(s, f, 0, seed, rng) + " (the header)";
      break;
    }
    case DamageKind::kCatalogMap: {
      std::vector<Target> targets;
      // Page 0 stands for "no such page" here, since it is the header and cannot hold a map.
      if (catalog.owned_map_page) targets.push_back({catalog.owned_map_page, &catalog});
      wreck_one(targets, "usage maps");
      break;
    }
    case DamageKind::kTruncation: {
      // Cut before a page in use (anything past the catalog's definition).
      std::vector<uint32_t> used;
      for (const TableSurvey& t : s.tables)
        for (const auto* v :
             {&t.tdef_pages, &t.data_pages, &t.lv_pages, &t.leaves, &t.nodes, &t.map_pages})
          for (uint32_t p : *v)
            if (p > jet::kCatalogPage && p < s.page_count) used.push_back(p);
      std::sort(used.begin(), used.end());
      // The same page can appear in several tables' lists, map pages above all. Without removing
      // repeats such pages would be drawn more often.
      used.erase(std::unique(used.begin(), used.end()), used.end());
      if (used.empty()) break;
      uint32_t cut = used[rng.Below(used.size())];
      // Even seeds cut exactly at a page boundary, odd seeds leave half of the cut page. With
      // 4096-byte pages and cut = 10, the file keeps 40960 or 43008 bytes. In both cases page 10
      // counts as damaged, as the list of pages below starts at cut.
      size_t bytes = size_t{cut} * s.page_size + (seed % 2 ? s.page_size / 2 : 0);
      f->resize(bytes);
      d.applicable = true;
      d.what = "file cut to " + std::to_string(bytes) + " bytes (before page " +
               std::to_string(cut) + " of " + std::to_string(s.page_count) + ")";
      for (uint32_t p = cut; p < s.page_count; ++p) d.pages.push_back(p);
      for (size_t i = 1; i < s.tables.size(); ++i)
        for (uint32_t p : s.tables[i].tdef_pages)
          if (p >= cut) {
            LoseTable(s.tables[i], &d);
            break;
          }
      // The catalog is gone when none of its data pages is left, or when any page of its
      // definition is cut off. For an empty list of data pages all_of is true as well.
      d.catalog_gone = std::all_of(catalog.data_pages.begin(), catalog.data_pages.end(),
                                   [&](uint32_t p) { return p >= cut; }) ||
                       std::any_of(catalog.tdef_pages.begin(), catalog.tdef_pages.end(),
                                   [&](uint32_t p) { return p >= cut; });
      break;
    }
    case DamageKind::kRowOffset:
    case DamageKind::kRowLength: {
      std::vector<Slot> slots =
          UserFirst(LiveSlots(s, f), seed, [](const Slot& x) { return x.table; });
      if (slots.empty()) break;
      const Slot& sl = slots[rng.Below(slots.size())];
      uint16_t before = 0, after = 0;
      // Both kinds change the 2-byte slot of a row in the page's row table and not the row's own
      // bytes. They differ only in how the new start is chosen.
      bool offset = kind == DamageKind::kRowOffset;
      uint32_t delta = 1 + rng.Below(16);
      EditPage(s, f, sl.page, [&](uint8_t* p) {
        uint8_t* at = p + s.format->data_rows_off + 2 * sl.index;
        before = jet::GetLE16(at);
        // The slot's low bits are the row's start and the rest are flags. The flags are put back
        // unchanged, so the row still counts as live and only its place is wrong.
        uint16_t start = before & jet::kSlotOffsetMask, flags = before & ~jet::kSlotOffsetMask;
        if (offset)
          start = seed % 2 ? 2 : static_cast<uint16_t>(s.page_size + 0x100);
        else
          start = static_cast<uint16_t>(seed % 2 ? start + delta : start - delta);
        after = static_cast<uint16_t>(flags | (start & jet::kSlotOffsetMask));
        jet::PutLE16(at, after);
      });
      d.applicable = true;
      d.pages.push_back(sl.page);
      d.what = "page " + std::to_string(sl.page) + " (data page of " + sl.table->name + "), row " +
               std::to_string(sl.index) + ": slot " + std::to_string(before) + " -> " +
               std::to_string(after);
      break;
    }
    case DamageKind::kLongValueBroken:
    case DamageKind::kLongValueLoop: {
      // Pairs of pointers into the survey, so choosing among the chains copies no list of pieces.
      std::vector<std::pair<const TableSurvey*, const std::vector<jet::RowPointer>*>> chains;
      for (const TableSurvey& t : s.tables)
        for (const auto& c : t.chains) chains.push_back({&t, &c});
      chains = UserFirst(chains, seed, [](const auto& x) { return x.first; });
      if (chains.empty()) break;
      auto [table, chain] = chains[rng.Below(chains.size())];
      jet::RowPointer first = chain->front(), next;
      // A break is made at the first piece, so what follows it can no longer be reached. A loop is
      // made at the last piece, which is led back to the first: 1, 2, 3, 1 and so on, with no end
      // mark to stop at.
      jet::RowPointer piece = first;
      if (kind == DamageKind::kLongValueLoop) {
        piece = chain->back();
        next = first;
      } else if (seed % 2) {
        next = {first.page, 0xF0};  // no such row
      } else {
        next = {s.page_count + 7, 0};  // past the end of the file
      }
      SetNextPiece(s, f, piece, next);
      d.applicable = true;
      // The value is recorded by its first piece even when another one was edited, since that is
      // the pointer by which a row refers to it.
      d.lv_rows.push_back(first);
      d.what = "long value of " + table->name + " at page " + std::to_string(first.page) + " row " +
               std::to_string(first.row) + " (" + std::to_string(chain->size()) +
               " pieces): piece at page " + std::to_string(piece.page) + " row " +
               std::to_string(piece.row) + " now leads to page " + std::to_string(next.page) +
               " row " + std::to_string(next.row);
      break;
    }
    case DamageKind::kHeaderFields: {
      std::vector<Target> data = Pages(
          s, false, [](const TableSurvey& t) -> auto& { return t.data_pages; });
      std::vector<Target> leaves = Pages(
          s, true, [](const TableSurvey& t) -> auto& { return t.leaves; });
      uint32_t variant = seed % 4;
      // The order of these fallbacks matters: variants 3 and 1 fall back on 0, so the check of 0
      // comes last. Seed 7 in a file without leaves and data pages goes from 3 to 0 to 2. Variant
      // 2 needs no target, which is why applicable can be set right after.
      if (variant == 3 && leaves.empty()) variant = 0;
      if (variant == 1 && s.tables.size() < 2) variant = 0;
      if (variant == 0 && data.empty()) variant = 2;
      d.applicable = true;
      if (variant == 0) {
        const Target& t = data[rng.Below(data.size())];
        uint16_t v = static_cast<uint16_t>(rng.Next());
        // Bytes 2 and 3 of a data page hold its free space. The rows are untouched, and the new
        // value is random, so it may be too large or too small.
        EditPage(s, f, t.page, [&](uint8_t* p) { jet::PutLE16(p + 2, v); });
        d.what = "page " + std::to_string(t.page) + Where(t, "data page") +
                 ": free-space field set to " + std::to_string(v);
      } else if (variant == 1) {
        std::vector<const TableSurvey*> tables;
        for (size_t i = 1; i < s.tables.size(); ++i) tables.push_back(&s.tables[i]);
        const TableSurvey& t = *tables[rng.Below(tables.size())];
        // At least 1000 and at most 1999 above the stored count, so the new number cannot happen
        // to be the old one.
        uint32_t v = t.row_count_field + 1000 + rng.Below(1000);
        EditPage(s, f, t.tdef,
                 [&](uint8_t* p) { jet::PutLE32(p + s.format->tdef_row_count_off, v); });
        d.what = "table " + t.name + ": definition's row count set to " + std::to_string(v);
      } else if (variant == 2) {
        // Appending moves nothing that is already there: all pages keep their numbers and only the
        // file's length is odd.
        for (uint32_t i = 0; i < s.page_size / 2; ++i)
          f->push_back(static_cast<uint8_t>(rng.Next()));
        d.what = "half a page of garbage appended (length not a multiple of the page size)";
      } else {
        const Target& t = leaves[rng.Below(leaves.size())];
        // Any page from 3 to the last, so the header, page 1 and the catalog's definition are not
        // named. With 20 pages that is 3 to 19. The page need not be a leaf and may be the leaf
        // itself, which makes a loop of one.
        uint32_t v = 3 + rng.Below(s.page_count - 3);
        EditPage(s, f, t.page, [&](uint8_t* p) { jet::PutLE32(p + s.format->idx_next_off, v); });
        d.what = "page " + std::to_string(t.page) + Where(t, "index leaf") +
                 ": next-leaf link set to page " + std::to_string(v);
      }
      break;
    }
    case DamageKind::kIdColumnsOverlap: {
      jet::TableDef def;
      if (!ReadDefinition(s, f, catalog, &def)) break;
      const jet::Column* id = def.FindColumn("Id");
      const jet::Column* parent = def.FindColumn("ParentId");
      if (!id || !parent || !id->fixed() || !parent->fixed()) break;
      // Even seeds lay ParentId exactly over Id, so both read the same. Odd seeds shift it by 2
      // bytes: with Id at byte 0, ParentId starts at 2 and takes in the upper half of Id. Only the
      // descriptor changes, the rows keep their bytes.
      uint16_t at = static_cast<uint16_t>(id->fixed_offset + (seed % 2 ? 2 : 0));
      PatchDefinition(s, f, catalog,
                      def.columns_offset +
                          (parent - def.columns.data()) * s.format->column_desc_size +
                          s.format->col_fixed_off_off,
                      Le16(at));
      d.applicable = true;
      // Every entry's ParentId reads otherwise, and with it the path by
      // which the oracles name an entry wherever a system table refers to
      // one; user tables hold no such references.
      for (const TableSurvey& t : s.tables)
        if (IsSystem(t.name)) d.lost_tables.push_back(t.name);
      d.what = "catalog definition: ParentId placed at byte " + std::to_string(at) +
               " of the fixed columns, over Id at byte " + std::to_string(id->fixed_offset);
      break;
    }
    case DamageKind::kUnkeyableIndex: {
      // Tables with an index and an OLE column (the catalog has both).
      // The OLE column by its place: a candidate may be copied, and a
      // pointer into its definition would not follow.
      struct Candidate {
        const TableSurvey* table;
        jet::TableDef def;
        size_t ole;
      };
      std::vector<Candidate> all;
      for (const TableSurvey& t : s.tables) {
        // SIZE_MAX stands for "no OLE column found". When a table has several, the loop below
        // keeps the last.
        Candidate c{&t, {}, SIZE_MAX};
        if (!ReadDefinition(s, f, t, &c.def) || c.def.real_indexes.empty()) continue;
        for (size_t k = 0; k < c.def.columns.size(); ++k)
          if (c.def.columns[k].type == jet::kColOle) c.ole = k;
        if (c.ole != SIZE_MAX) all.push_back(std::move(c));
      }
      all = UserFirst(std::move(all), seed, [](const Candidate& c) { return c.table; });
      if (all.empty()) break;
      const Candidate& c = all[rng.Below(all.size())];
      const jet::RealIndex& ri = c.def.real_indexes[rng.Below(c.def.real_indexes.size())];
      // An index without columns has no last one, and size() - 1 would wrap around to a huge
      // number.
      if (ri.columns.empty()) break;
      size_t slot = ri.columns.size() - 1;  // the index's last column
      // A real index lists its columns in slots of 3 bytes, the first two being the column's
      // number. Only those are replaced and the third byte stays. For an index of two columns slot
      // is 1, so the write goes 3 bytes past the start of the list.
      PatchDefinition(s, f, *c.table, ri.desc_offset + s.format->ridx_cols_off + 3 * slot,
                      Le16(c.def.columns[c.ole].number));
      d.applicable = true;
      d.what = "definition of " + c.table->name + ": an index's column " +
               std::to_string(slot + 1) + " made OLE column " + c.def.columns[c.ole].name;
      break;
    }
    case DamageKind::kCatalogColumnType: {
      jet::TableDef def;
      if (!ReadDefinition(s, f, catalog, &def)) break;
      // Even seeds make the text column Name a one-byte number, odd seeds make Id a currency
      // value. The type is the first byte of a column's descriptor, so one byte is patched.
      const jet::Column* c = def.FindColumn(seed % 2 ? "Id" : "Name");
      if (!c) break;
      uint8_t type = seed % 2 ? jet::kColCurrency : jet::kColByte;
      PatchDefinition(s, f, catalog,
                      def.columns_offset + (c - def.columns.data()) * s.format->column_desc_size,
                      {type});
      d.applicable = true;
      // With the wrong type, names or ids no longer read as they were stored, so the catalog is
      // put down as gone although its data pages are untouched.
      d.catalog_gone = true;
      d.what = "catalog definition: column " + c->name + " given type " + std::to_string(type);
      break;
    }
    case DamageKind::kCatalogColumnCalculated: {
      jet::TableDef def;
      if (!s.format->jet4() || !ReadDefinition(s, f, catalog, &def)) break;
      static const char* const kColumns[] = {"Id", "ParentId", "DateCreate"};
      const jet::Column* c = def.FindColumn(kColumns[seed % 3]);
      if (!c) break;
      // A Jet 4 column descriptor keeps its extra flags at byte 16.
      PatchDefinition(s, f, catalog,
                      def.columns_offset + (c - def.columns.data()) * s.format->column_desc_size + 16,
                      {static_cast<uint8_t>(c->extra_flags | jet::kColExtCalculated)});
      d.applicable = true;
      d.what = "catalog definition: column " + c->name + " marked as calculated";
      break;
    }
    case DamageKind::kCalculatedLength: {
      if (!s.format->ace()) break;
      std::vector<CalculatedLength> spots[3];
      CalculatedLengths(s, f, &spots);
      static const char* const kStorage[] = {"in its row", "an inline long value",
                                             "a long value in LVAL rows"};
      size_t storage = seed % 3;
      // Looks for a storage that has values, starting from the one the seed names. For seed 1 with
      // values only in rows, it tries 1, then 2, then 0 and stops there. If all three are empty it
      // ends after a full round, and the check below leaves the case as not applicable.
      for (size_t k = 0; k < 3 && spots[storage].empty(); ++k) storage = (seed + k + 1) % 3;
      const std::vector<CalculatedLength>& v = spots[storage];
      if (v.empty()) break;
      const CalculatedLength& x = v[rng.Below(v.size())];
      uint32_t before = 0;
      EditPage(s, f, x.page, [&](uint8_t* p) {
        before = jet::GetLE32(p + x.at);
        // The length now claims 4 bytes more than were stored, while the field around it keeps its
        // size.
        jet::PutLE32(p + x.at, before + 4);
      });
      d.applicable = true;
      // The table's row is recorded, also when the edited page is a long-value page, because that
      // row is where the damage shows.
      d.rows.push_back(x.row);
      d.what = "table " + x.table->name + ", row " + std::to_string(x.row.row) + " of page " +
               std::to_string(x.row.page) + ", column " + x.column + " (" + kStorage[storage] +
               "): the length of the calculated value's data " + std::to_string(before) + " -> " +
               std::to_string(before + 4);
      break;
    }
    case DamageKind::kComplexCounter: {
      if (!s.format->ace()) break;
      std::vector<ComplexValue> v =
          UserFirst(ComplexValues(s, f), seed, [](const ComplexValue& x) { return x.table; });
      if (v.empty()) break;
      const ComplexValue& x = v[rng.Below(v.size())];
      uint32_t counter = 0;
      // Reads the counter in the first page of the table's definition for both variants and clears
      // it only for even seeds. Rows with complex values then hold numbers above the counter.
      EditPage(s, f, x.table->tdef, [&](uint8_t* p) {
        counter = jet::GetLE32(p + jet::kAceComplexCounterOff);
        if (seed % 2 == 0) jet::PutLE32(p + jet::kAceComplexCounterOff, 0);
      });
      d.applicable = true;
      if (seed % 2 == 0) {
        d.what = "table " + x.table->name + ": its counter of complex values " +
                 std::to_string(counter) + " -> 0";
        break;
      }
      // Odd seeds leave the counter and lift one row's value far above it: a counter of 5 gives
      // 2359301. Here a row is changed, so it is recorded, while the even variant touches the
      // definition alone.
      const uint32_t raised = counter + 0x240000;
      EditPage(s, f, x.row.page, [&](uint8_t* p) { jet::PutLE32(p + x.at, raised); });
      d.rows.push_back(x.row);
      d.what = "table " + x.table->name + ", row " + std::to_string(x.row.row) + " of page " +
               std::to_string(x.row.page) + ", complex column " + x.column + ": value " +
               std::to_string(x.value) + " -> " + std::to_string(raised) + " (the counter is " +
               std::to_string(counter) + ")";
      break;
    }
    case DamageKind::kUniqueKeyRepeated: {
      std::vector<UniqueColumn> v =
          UserFirst(UniqueColumns(s, f), seed, [](const UniqueColumn& u) { return u.table; });
      if (v.empty()) break;
      const UniqueColumn& u = v[rng.Below(v.size())];
      // to is at least 1 and from is below it, so the two rows always differ and the later one
      // takes the key of the earlier. With five values, to = 3 leaves 0, 1 or 2 for from.
      const size_t to = 1 + rng.Below(u.values.size() - 1), from = rng.Below(to);
      const KeyValue& a = u.values[from];
      const KeyValue& b = u.values[to];
      EditPage(s, f, b.row.page,
               [&](uint8_t* p) { std::copy(a.bytes.begin(), a.bytes.end(), p + b.at); });
      d.applicable = true;
      // Only the overwritten row is recorded; the one the key came from is unchanged.
      d.rows.push_back(b.row);
      d.what = "table " + u.table->name + ", row " + std::to_string(b.row.row) + " of page " +
               std::to_string(b.row.page) + ": its " + u.index +
               " (a unique index's column) made that of row " + std::to_string(a.row.row) +
               " of page " + std::to_string(a.row.page);
      break;
    }
    case DamageKind::kCatalogSelfType:
    case DamageKind::kComplexColumnsEntryType: {
      // kCatalogSelfType: the entry naming page 2 as a table: its Type
      // becomes a link's (even seeds) or a value of no kind (odd), so that
      // it names the catalog's definition without being the catalog's
      // entry. kComplexColumnsEntryType: MSysComplexColumns' entry given
      // an ODBC link's Type.
      const bool complex = kind == DamageKind::kComplexColumnsEntryType;
      if (complex && !s.format->ace()) break;
      jet::TableDef def;
      if (!ReadDefinition(s, f, catalog, &def)) break;
      const jet::Column* type = def.FindColumn("Type");
      const jet::CatalogEntry* self = nullptr;
      for (const jet::CatalogEntry& e : s.catalog)
        if (e.is_table() && (complex ? e.name == "MSysComplexColumns"
                                     : e.id == static_cast<int32_t>(jet::kCatalogPage)))
          self = &e;
      if (!type || !self) break;
      // Reads as complex first, then the seed: 4 for MSysComplexColumns whatever the seed,
      // otherwise 8193 for odd seeds and 6 for even ones.
      uint16_t value = complex ? 4 : seed % 2 ? 0x2001 : 6;
      d.applicable = EditCatalogRow(s, f, def, *self, [&](uint8_t* bytes, const jet::DecodedRow& row) {
        const jet::Field& fl = row.fields[type - def.columns.data()];
        if (!fl.present || fl.size != 2) return false;
        jet::PutLE16(bytes + fl.offset, value);
        return true;
      });
      d.pages.push_back(self->row.page);  // the entry is written anew
      d.what = std::string(complex ? "MSysComplexColumns' entry (" : "the catalog's own entry (") +
               std::to_string(self->row.page) + ":" +
               std::to_string(self->row.row) + ") given Type " + std::to_string(value);
      break;
    }
  }
  return d;
}

}  // namespace quelda_test
