/*
 * Turns a table definition into one byte string and spreads it over a chain of pages.
 * EncodeTableDef gives each column its place in a row, works out the name order, then appends the
 * sections in a fixed sequence: header, real-index counts, column descriptors and names, real
 * indexes, logical indexes and names, long-value maps. Descriptors carry the original numbers, so
 * sorting changes only where they stand. WriteTableDefPages cuts the result into pages and puts
 * each page's own header in its first eight bytes.
 */
#include "jet/write/tdef_writer.h"

#include <algorithm>
#include <numeric>

#include "jet/util/text.h"

namespace jet {

namespace {

constexpr uint32_t kJet4Magic = 1625;       // tdef 0x0C, column and logical-index descriptors
constexpr uint32_t kJet4IndexMagic = 1923;  // real-index descriptors
constexpr uint16_t kCodePage = 1252;

void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Case-insensitive order of ASCII-folded names, as Access sorts them.
bool NameLess(const std::string& a, const std::string& b) {
  // Folding goes to upper case, which decides where punctuation falls: '_' (95) sorts after 'B'
  // (66), so "ab" comes before "a_b". Bytes above 127 are compared as unsigned and sort after all
  // ASCII.
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

// The length prefix counts bytes, not characters: "Id" has length 4 in UCS-2 with a two-byte
// prefix, and length 2 in the Jet 3 form with a one-byte prefix.
void PutName(const Format& f, const std::string& name, std::vector<uint8_t>* b) {
  if (f.jet4()) {
    std::vector<uint8_t> u = Utf8ToUcs2(name);
    Put16(b, static_cast<uint16_t>(u.size()));
    b->insert(b->end(), u.begin(), u.end());
  } else {
    std::vector<uint8_t> c = Utf8ToCp1252(name);
    b->push_back(static_cast<uint8_t>(c.size()));
    b->insert(b->end(), c.begin(), c.end());
  }
}

}  // namespace

bool IsFixedType(uint8_t type) {
  switch (type) {
    case kColBoolean:
    case kColByte:
    case kColInteger:
    case kColLong:
    case kColCurrency:
    case kColSingle:
    case kColDouble:
    case kColDateTime:
    case kColGuid:
    case kColNumeric:
    case kColFixedBinary:
    case kColBigInt:
      return true;
    default:
      return false;
  }
}

namespace {

// The variable flag overrides the type, so a Numeric column can be stored either way.
bool StoredFixed(const NewColumn& c) {
  return IsFixedType(c.type) && !c.variable;
}

// The bytes a fixed column takes: its type's size, or its length for the
// fixed binary type.
uint16_t FixedBytes(const NewColumn& c) {
  uint16_t size = TypeSize(c.type);
  return size ? size : c.length;
}

}  // namespace

Status EncodeTableDef(const Format& f, const NewTableDef& t, std::vector<uint8_t>* out) {
  const size_t nc = t.columns.size();
  if (nc == 0 || nc > 255) return Status::Error(kInvalidArgument, "a table needs 1 to 255 columns");
  if (t.real_indexes.size() > 32 || t.logical_indexes.size() > 32)
    return Status::Error(kInvalidArgument, "a table has at most 32 indexes");
  // Places: fixed offsets and variable indexes in column-number order.
  std::vector<uint16_t> fixed_off(nc, 0), var_index(nc, 0);
  // For the columns Long, Text, Long the fixed offsets are 0, 0, 4 and the variable indexes 0, 0,
  // 1: the last Long has one variable column before it, and the Text's offset is unused.
  uint16_t fixed = 0, vars = 0;
  for (size_t i = 0; i < nc; ++i) {
    const NewColumn& c = t.columns[i];
    if (StoredFixed(c)) {
      var_index[i] = vars;  // Access records the variable columns before it
      // A Boolean takes no bytes in the row, so the next fixed column gets the same offset.
      if (c.type != kColBoolean) {
        fixed_off[i] = fixed;
        fixed = static_cast<uint16_t>(fixed + FixedBytes(c));
      }
    } else {
      var_index[i] = vars++;
    }
  }
  // Holds column numbers in the order their descriptors are written. Jet 3 keeps the declared
  // order; later formats sort by name, and the stable sort leaves equal names as declared.
  std::vector<size_t> order(nc);
  std::iota(order.begin(), order.end(), 0);
  if (f.jet4())
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return NameLess(t.columns[a].name, t.columns[b].name);
    });
  std::vector<size_t> lorder(t.logical_indexes.size());
  std::iota(lorder.begin(), lorder.end(), 0);
  std::stable_sort(lorder.begin(), lorder.end(), [&](size_t a, size_t b) {
    return NameLess(t.logical_indexes[a].name, t.logical_indexes[b].name);
  });

  std::vector<uint8_t>& b = *out;
  // Any earlier contents of out are dropped here. A check that fails further down leaves it partly
  // built, so it is usable only after an OK status.
  b.assign(f.tdef_header_size, 0);
  b[0] = kPageTableDef;
  b[1] = 0x01;
  if (f.jet4()) {
    PutLE32(&b[0x0C], kJet4Magic);
    b[0x18] = 1;
  }
  PutLE32(&b[f.tdef_row_count_off], t.row_count);
  PutLE32(&b[f.tdef_autonumber_off], t.autonumber);
  b[f.tdef_type_off] = t.table_type;
  PutLE16(&b[f.tdef_max_cols_off], static_cast<uint16_t>(nc));
  PutLE16(&b[f.tdef_var_cols_off], vars);
  PutLE16(&b[f.tdef_num_cols_off], static_cast<uint16_t>(nc));
  PutLE32(&b[f.tdef_num_lidx_off], static_cast<uint32_t>(t.logical_indexes.size()));
  PutLE32(&b[f.tdef_num_ridx_off], static_cast<uint32_t>(t.real_indexes.size()));
  PutLE32(&b[f.tdef_owned_map_off], t.owned_map.ToLE());
  PutLE32(&b[f.tdef_free_map_off], t.free_map.ToLE());

  for (const NewRealIndex& ri : t.real_indexes) {
    Put32(&b, ri.rows);
    Put32(&b, ri.distinct);
    if (f.jet4()) Put32(&b, 0);
  }
  for (size_t i : order) {
    const NewColumn& c = t.columns[i];
    std::vector<uint8_t> d(f.column_desc_size, 0);
    // The fixed bit is worked out from how the column is stored, whatever the caller's flags say,
    // so it cannot contradict the offsets computed above.
    uint8_t flags = static_cast<uint8_t>((c.flags | 0x02) & ~kColFlagFixed);
    if (StoredFixed(c)) flags |= kColFlagFixed;
    // A Boolean is described with length 1 although it takes no room in the row.
    uint16_t length = StoredFixed(c) ? (c.type == kColBoolean ? 1 : FixedBytes(c)) : c.length;
    d[0] = c.type;
    PutLE16(&d[f.col_number_off], static_cast<uint16_t>(i));
    PutLE16(&d[f.col_var_index_off], var_index[i]);
    if (f.jet4()) {
      PutLE32(&d[1], kJet4Magic);
      PutLE16(&d[9], static_cast<uint16_t>(i));
      if (c.type == kColNumeric) {
        d[11] = c.precision;
        d[12] = c.scale;
      } else {
        PutLE16(&d[11], c.collation);
      }
      // The sort-order version, on every column (Decimal's too): the
      // column's own, else the table's.
      d[14] = c.sort_version ? c.sort_version : t.sort_version;
      d[16] = c.extra_flags;
    } else {
      PutLE16(&d[5], static_cast<uint16_t>(i));
      PutLE16(&d[9], c.collation);
      PutLE16(&d[11], kCodePage);
    }
    d[f.col_flags_off] = flags;
    PutLE16(&d[f.col_fixed_off_off], fixed_off[i]);
    PutLE16(&d[f.col_length_off], length);
    b.insert(b.end(), d.begin(), d.end());
  }
  for (size_t i : order) PutName(f, t.columns[i].name, &b);
  // Real indexes are not sorted: logical indexes refer to them by position, and the counts written
  // earlier are in this same order.
  for (const NewRealIndex& ri : t.real_indexes) {
    if (ri.columns.empty() || ri.columns.size() > 10)
      return Status::Error(kInvalidArgument, "an index has 1 to 10 columns");
    std::vector<uint8_t> d(f.ridx_desc_size, 0);
    if (f.jet4()) PutLE32(&d[0], kJet4IndexMagic);
    // All ten column slots are written; 0xFFFF marks an unused one, since 0 is a valid column
    // number.
    for (size_t k = 0; k < 10; ++k) {
      uint8_t* slot = &d[f.ridx_cols_off + 3 * k];
      if (k < ri.columns.size()) {
        if (ri.columns[k].number >= nc)
          return Status::Error(kInvalidArgument, "an index names a column the table lacks");
        PutLE16(slot, ri.columns[k].number);
        slot[2] = ri.columns[k].ascending ? 0x01 : 0x00;
      } else {
        PutLE16(slot, 0xFFFF);
      }
    }
    PutLE32(&d[f.ridx_map_off], ri.map.ToLE());
    PutLE32(&d[f.ridx_root_off], ri.root);
    d[f.ridx_flags_off] = static_cast<uint8_t>(ri.flags | (f.jet4() ? 0x80 : 0x00));
    b.insert(b.end(), d.begin(), d.end());
  }
  for (size_t i : lorder) {
    const NewLogicalIndex& li = t.logical_indexes[i];
    if (li.real >= t.real_indexes.size())
      return Status::Error(kInvalidArgument, "a logical index names a real index the table lacks");
    std::vector<uint8_t> d(f.lidx_desc_size, 0);
    if (f.jet4()) PutLE32(&d[0], kJet4Magic);
    PutLE32(&d[f.lidx_number_off], li.number);
    PutLE32(&d[f.lidx_real_off], li.real);
    d[f.lidx_rel_type_off] = li.rel_role;
    PutLE32(&d[f.lidx_rel_index_off], li.rel_index);
    PutLE32(&d[f.lidx_rel_table_off], li.rel_table);
    d[f.lidx_rel_table_off + 4] = li.cascade_update;
    d[f.lidx_rel_table_off + 5] = li.cascade_delete;
    d[f.lidx_type_off] = li.kind;
    b.insert(b.end(), d.begin(), d.end());
  }
  for (size_t i : lorder) PutName(f, t.logical_indexes[i].name, &b);
  // Long-value column maps, in descriptor order.
  std::vector<size_t> lv_cols;
  for (size_t i = 0; i < nc; ++i)
    if (t.columns[i].type == kColMemo || t.columns[i].type == kColOle) lv_cols.push_back(i);
  // lv_maps is either empty, which writes zero pointers, or holds one pair for each Memo or OLE
  // column in column-number order.
  if (!t.lv_maps.empty() && t.lv_maps.size() != lv_cols.size())
    return Status::Error(kInternal, "long-value maps do not match the long-value columns");
  // Entries go out in descriptor order but take their maps by column-number order. With Memo
  // columns Notes (0) and Body (1) in Jet 4, Body comes first and uses lv_maps[1], then Notes uses
  // lv_maps[0].
  for (size_t i : order) {
    auto it = std::find(lv_cols.begin(), lv_cols.end(), i);
    if (it == lv_cols.end()) continue;
    size_t k = static_cast<size_t>(it - lv_cols.begin());
    Put16(&b, static_cast<uint16_t>(i));
    Put32(&b, t.lv_maps.empty() ? 0 : t.lv_maps[k].first.ToLE());
    Put32(&b, t.lv_maps.empty() ? 0 : t.lv_maps[k].second.ToLE());
  }
  Put16(&b, 0xFFFF);
  // The total size, header and end mark included, is known only now.
  PutLE32(&b[8], static_cast<uint32_t>(b.size()));
  return Status::OK();
}

// The caller must have reserved the pages from first on as one run, because each page's link is
// simply the next number.
Status WriteTableDefPages(const Format& f, PageFile* out, uint32_t first,
                          const std::vector<uint8_t>& b, uint8_t type) {
  uint32_t n = TableDef::PagesFor(f, b.size());
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> page(f.page_size, 0);
    size_t take;
    // The first page takes b from its start, as the definition's header already has room for the
    // page header. Later pages begin with eight bytes of their own. With 4096-byte pages, 5000
    // bytes split into 4096 and 904.
    if (i == 0) {
      take = std::min<size_t>(b.size(), f.page_size);
      std::copy_n(b.begin(), take, page.begin());
    } else {
      take = std::min<size_t>(b.size() - at, f.page_size - 8);
      std::copy_n(b.begin() + at, take, page.begin() + 8);
    }
    at += take;
    size_t used = i == 0 ? take : take + 8;
    page[0] = type;
    page[1] = 0x01;
    if (f.jet4()) {
      // The free count is the unused tail less 8, and 0 when the tail is shorter: a page with 912
      // bytes used out of 4096 records 3176.
      PutLE16(&page[2],
              static_cast<uint16_t>(f.page_size - used >= 8 ? f.page_size - used - 8 : 0));
    } else {
      page[2] = 'V';
      page[3] = 'C';
    }
    PutLE32(&page[4], i + 1 < n ? first + i + 1 : 0);
    JET_RETURN_IF_ERROR(out->Write(first + i, page));
  }
  return Status::OK();
}

}  // namespace jet
