/*
 * Loads a table definition from its chain of pages and parses it into columns, indexes and
 * long-value maps. Read joins the pages into one buffer and hands it to DecodeFrom, which walks it
 * front to back with a running offset, since each section starts where the one before it ends. The
 * section and descriptor offsets it records count from the start of that joined buffer, kept in
 * bytes, not from a page. The lookups are linear searches that return pointers into the
 * definition's own vectors, so these hold only while the vectors are unchanged.
 */
#include "jet/format/tdef.h"

#include <set>

#include "jet/util/text.h"

namespace jet {

namespace {
constexpr uint32_t kMaxDefinitionPages = 128;
constexpr uint16_t kMaxColumns = 255;

std::string DecodeName(const Format& f, Bytes b) {
  return f.jet4() ? Ucs2ToUtf8(b) : Cp1252ToUtf8(b);
}
}  // namespace

// The first page counts whole and each further one gives 8 bytes to its header, matching how Read
// joins them. With 4096-byte pages, 4096 bytes need 1 page, 4097 to 8184 need 2, and 8185 need 3.
uint32_t TableDef::PagesFor(const Format& f, size_t n) {
  if (n <= f.page_size) return 1;
  size_t rest = n - f.page_size, per = f.page_size - 8;
  return static_cast<uint32_t>(1 + (rest + per - 1) / per);
}

Status TableDef::Read(Pager& pager, uint32_t page, TableDef* out) {
  const Format& f = pager.format();
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pages;
  std::set<uint32_t> seen;
  std::string where = "table definition at page " + std::to_string(page);
  uint32_t p = page;
  while (p != 0) {
    // Tested before the length cap, so that a loop is reported as a loop and not as a chain that
    // is too long.
    if (!seen.insert(p).second) return Status::Corrupt(where + ": its page chain loops");
    if (pages.size() >= kMaxDefinitionPages)
      return Status::Corrupt(where + ": its page chain is too long");
    PageBuf buf;
    Status s = pager.Read(p, &buf);
    if (!s.ok()) return Status::Corrupt(where + ": " + s.message());
    const std::vector<uint8_t>& pg = *buf;
    if (pg[0] != kPageTableDef)
      return Status::Corrupt(where + ": page " + std::to_string(p) + " is not a definition page");
    // The first page keeps its header, so that offsets in the joined buffer equal offsets on that
    // page. Later pages drop their first 8 bytes, which hold the page type and the link to the
    // next page and would split the sections.
    if (pages.empty())
      bytes.insert(bytes.end(), pg.begin(), pg.end());
    else
      bytes.insert(bytes.end(), pg.begin() + 8, pg.end());
    pages.push_back(p);
    p = GetLE32(&pg[4]);
  }
  JET_RETURN_IF_ERROR(DecodeFrom(f, std::move(bytes), page, out));
  // Set only now, because DecodeFrom starts by resetting *out and would wipe the list.
  out->pages = std::move(pages);
  return Status::OK();
}

// page is only recorded and named in messages; nothing is read from the file here. On a corrupt
// status *out may be partly filled and should not be used.
Status TableDef::DecodeFrom(const Format& f, std::vector<uint8_t> bytes, uint32_t page,
                            TableDef* out) {
  *out = TableDef();
  out->page = page;
  out->bytes = std::move(bytes);
  Bytes b(out->bytes);
  std::string where = "table definition at page " + std::to_string(page);
  auto corrupt = [&](const std::string& what) { return Status::Corrupt(where + ": " + what); };
  if (!b.Has(0, f.tdef_header_size)) return corrupt("shorter than its header");
  out->length = b.le32(8);
  out->row_count = b.le32(f.tdef_row_count_off);
  out->autonumber = b.le32(f.tdef_autonumber_off);
  if (f.ace()) out->complex_counter = b.le32(kAceComplexCounterOff);
  out->table_type = b.at(f.tdef_type_off);
  out->max_columns = b.le16(f.tdef_max_cols_off);
  out->var_columns = b.le16(f.tdef_var_cols_off);
  uint16_t num_cols = b.le16(f.tdef_num_cols_off);
  uint32_t num_lidx = b.le32(f.tdef_num_lidx_off);
  uint32_t num_ridx = b.le32(f.tdef_num_ridx_off);
  out->owned_map = RowPointer::FromLE(b.le32(f.tdef_owned_map_off));
  out->free_map = RowPointer::FromLE(b.le32(f.tdef_free_map_off));
  // These counts are 32-bit values straight from the file, so they are bounded before vectors are
  // sized by them.
  if (num_ridx > 1000 || num_lidx > 1000) return corrupt("impossible index counts");
  if (num_cols == 0) return corrupt("no columns");
  // Jet allows 255 columns a table; the bound also keeps the work per row
  // (decoding, keys) small whatever a hostile definition says.
  if (num_cols > kMaxColumns)
    return corrupt(std::to_string(num_cols) + " columns, more than Jet allows");

  size_t off = f.tdef_header_size;
  // Real-index statistics.
  if (!b.Has(off, size_t{num_ridx} * f.ridx_stats_size))
    return corrupt("index statistics cut short");
  // Sized once here because a real index is described in two places: its statistics now, and its
  // descriptor after the column names. Entry i of both belongs to the same index.
  out->real_indexes.resize(num_ridx);
  for (uint32_t i = 0; i < num_ridx; ++i) {
    RealIndex& ri = out->real_indexes[i];
    ri.stats_offset = off;
    ri.stat_rows = b.le32(off);
    ri.stat_distinct = b.le32(off + 4);
    off += f.ridx_stats_size;
  }
  // Column descriptors.
  out->columns_offset = off;
  if (!b.Has(off, size_t{num_cols} * f.column_desc_size)) return corrupt("columns cut short");
  out->columns.resize(num_cols);
  std::set<uint16_t> numbers;
  for (uint16_t i = 0; i < num_cols; ++i) {
    Column& c = out->columns[i];
    c.type = b.at(off);
    c.number = b.le16(off + f.col_number_off);
    c.var_index = b.le16(off + f.col_var_index_off);
    c.flags = b.at(off + f.col_flags_off);
    c.fixed_offset = b.le16(off + f.col_fixed_off_off);
    c.length = b.le16(off + f.col_length_off);
    // Several fields read the same bytes, and the column's type decides which of them means
    // something. Bytes 09 04 at offset 11 give precision 9 and scale 4, but also collation 0x0409;
    // a complex column's id covers offsets 11 to 14.
    if (f.jet4()) {
      c.extra_flags = b.at(off + 16);
      c.precision = b.at(off + 11);
      c.scale = b.at(off + 12);
      c.collation = b.le16(off + 11);
      c.sort_version = b.at(off + 14);
      if (f.ace() && c.type == kColComplex) c.complex_id = b.le32(off + 11);
    } else {
      c.collation = b.le16(off + 9);
    }
    // Numbers pick the null-mask bit, so two columns sharing one would share a bit. The bound
    // below keeps the bit inside the mask that EncodeRow sizes from max_columns.
    if (!numbers.insert(c.number).second) return corrupt("two columns share a number");
    if (c.number >= out->max_columns) return corrupt("a column number exceeds the column count");
    // ACE files may hold types of later versions: their values are carried
    // as stored, fixed or variable as the descriptor says.
    if (c.type == 0 || (!f.ace() && c.type > kColFixedBinary))
      return corrupt("a column of unknown type");
    off += f.column_desc_size;
  }
  // Column names.
  for (uint16_t i = 0; i < num_cols; ++i) {
    size_t len;
    if (f.jet4()) {
      uint16_t l;
      if (!b.U16(off, &l)) return corrupt("column names cut short");
      len = l;
    } else {
      uint8_t l;
      if (!b.U8(off, &l)) return corrupt("column names cut short");
      len = l;
    }
    off += f.name_len_size;
    if (!b.Has(off, len)) return corrupt("column names cut short");
    out->columns[i].name = DecodeName(f, b.Sub(off, len));
    off += len;
  }
  // Real-index descriptors.
  if (!b.Has(off, size_t{num_ridx} * f.ridx_desc_size)) return corrupt("indexes cut short");
  for (uint32_t i = 0; i < num_ridx; ++i) {
    RealIndex& ri = out->real_indexes[i];
    ri.desc_offset = off;
    // A descriptor has ten 3-byte slots, each a column number and a flag byte. 0xFFFF marks an
    // unused slot, which is skipped without ending the scan, so ri.columns holds just the used
    // ones in slot order.
    for (int k = 0; k < 10; ++k) {
      size_t co = off + f.ridx_cols_off + 3 * k;
      uint16_t num = b.le16(co);
      if (num == 0xFFFF) continue;
      if (!out->ColumnByNumber(num)) return corrupt("an index names a missing column");
      ri.columns.push_back({num, (b.at(co + 2) & 0x01) != 0});
    }
    ri.usage_map = RowPointer::FromLE(b.le32(off + f.ridx_map_off));
    ri.root = b.le32(off + f.ridx_root_off);
    ri.flags = b.at(off + f.ridx_flags_off);
    off += f.ridx_desc_size;
  }
  // Logical-index descriptors.
  if (!b.Has(off, size_t{num_lidx} * f.lidx_desc_size)) return corrupt("index entries cut short");
  out->logical_indexes.resize(num_lidx);
  for (uint32_t i = 0; i < num_lidx; ++i) {
    LogicalIndex& li = out->logical_indexes[i];
    li.desc_offset = off;
    li.number = b.le32(off + f.lidx_number_off);
    li.real = b.le32(off + f.lidx_real_off);
    li.rel_role = b.at(off + f.lidx_rel_type_off);
    li.rel_index = b.le32(off + f.lidx_rel_index_off);
    li.rel_table = b.le32(off + f.lidx_rel_table_off);
    li.kind = b.at(off + f.lidx_type_off);
    // real is a position in real_indexes. Refusing one out of range lets later code, such as a
    // user of PrimaryKeyRealIndex, index with it directly.
    if (li.real >= num_ridx) return corrupt("an index refers to a missing real index");
    off += f.lidx_desc_size;
  }
  // A second pass, since the names come only after the last descriptor and have no offset of their
  // own stored.
  for (uint32_t i = 0; i < num_lidx; ++i) {
    size_t len;
    if (f.jet4()) {
      uint16_t l;
      if (!b.U16(off, &l)) return corrupt("index names cut short");
      len = l;
    } else {
      uint8_t l;
      if (!b.U8(off, &l)) return corrupt("index names cut short");
      len = l;
    }
    off += f.name_len_size;
    if (!b.Has(off, len)) return corrupt("index names cut short");
    out->logical_indexes[i].name = DecodeName(f, b.Sub(off, len));
    off += len;
  }
  // Long-value column maps, up to the closing FF FF.
  out->lv_maps_offset = off;
  for (;;) {
    uint16_t col;
    if (!b.U16(off, &col)) return corrupt("long-value maps cut short");
    if (col == 0xFFFF) break;
    // An entry is 10 bytes: the column number, then two 4-byte row pointers. The closing mark is 2
    // bytes alone, so it has to be tested before the full length is asked for.
    if (!b.Has(off, 10)) return corrupt("long-value maps cut short");
    LongValueMap m;
    m.column = col;
    m.owned = RowPointer::FromLE(b.le32(off + 2));
    m.free = RowPointer::FromLE(b.le32(off + 6));
    m.offset = off;
    out->lv_maps.push_back(m);
    off += 10;
    if (out->lv_maps.size() > 4096) return corrupt("too many long-value maps");
  }
  // Done last because it needs both the column flags and the finished lv_maps: a calculated
  // variable column counts as a long-value result only if it has a map.
  if (f.ace())
    for (Column& c : out->columns)
      c.lv_result = c.calculated() && !c.fixed() && out->LvMapFor(c.number) != nullptr;
  return Status::OK();
}

// Compares names exactly, case included, and gives nullptr when none matches.
const Column* TableDef::FindColumn(const std::string& name) const {
  for (const Column& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Looks for the number stored in the descriptor, which need not be the column's position in
// columns.
const Column* TableDef::ColumnByNumber(uint16_t number) const {
  for (const Column& c : columns)
    if (c.number == number) return &c;
  return nullptr;
}

// nullptr means the column has no map; if a column were listed twice, the first entry would be
// used.
const LongValueMap* TableDef::LvMapFor(uint16_t column) const {
  for (const LongValueMap& m : lv_maps)
    if (m.column == column) return &m;
  return nullptr;
}

// Gives the position in real_indexes behind the first logical index marked as primary key, or -1
// when there is none, so test the sign before indexing.
int TableDef::PrimaryKeyRealIndex() const {
  for (const LogicalIndex& li : logical_indexes)
    if (li.primary_key()) return static_cast<int>(li.real);
  return -1;
}

}  // namespace jet
