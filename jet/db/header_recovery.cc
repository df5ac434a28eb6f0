#include "jet/db/header_recovery.h"

#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "jet/crypto/page_codec.h"
#include "jet/format/data_page.h"
#include "jet/format/new_header.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"
#include "jet/util/coding.h"

namespace jet {

namespace {

constexpr uint32_t kJet4Magic = 1625;
constexpr uint32_t kCatalog = 2;
constexpr int32_t kMSysDbId = 0x10000000;
// Pages looked at: the first ones all, then as many spread over the rest.
constexpr uint32_t kDensePages = 2048, kSpreadPages = 2048;

// A way of reading the file: a format's page size and layout, and the key
// its pages are encoded with (0: none).
struct Reading {
  const Format* f;
  uint32_t key;
  std::shared_ptr<const PageCodec> codec;  // of the key; nullptr when none
};

// What the pages say when read one way.
struct Evidence {
  uint32_t pages = 0;
  uint32_t nonblank = 0, typed = 0, definitions = 0, catalog_data = 0;
  bool catalog_def = false, global_map = false;
  bool ace = false;
  uint8_t ace_version = 2;
  double created = 0;  // the catalog's MSysDb entry's DateCreate, when read
  std::map<uint32_t, uint32_t> sort_orders, code_pages, sort_versions;

  // Plainly a database read this way: its definitions, its catalog, and
  // most pages that hold anything look like the engine's pages.
  bool Plain() const {
    return pages >= 3 && definitions > 0 && (catalog_def || catalog_data > 0) &&
           uint64_t{typed} * 4 >= uint64_t{nonblank} * 3;
  }
};

bool ReadPage(const RandomAccessFile& file, const Reading& r, uint32_t n, std::vector<uint8_t>* p) {
  p->resize(r.f->page_size);
  if (!file.Read(uint64_t{n} * r.f->page_size, r.f->page_size, p->data()).ok()) return false;
  return !r.codec || r.codec->Decode(n, p->data(), p->size()).ok();
}

Reading ReadingOf(const Format& f, uint32_t key) {
  return {&f, key, key ? std::shared_ptr<const PageCodec>(MakeJetRc4Codec(key)) : nullptr};
}

bool Blank(const std::vector<uint8_t>& p) {
  for (uint8_t b : p)
    if (b) return false;
  return true;
}

// Whether a page's header reads as one of the engine's pages of format f:
// its type, the 0x01 after it, and the fields each type bounds.
bool LooksLikePage(const Format& f, Bytes p, uint32_t page_count) {
  if (p.at(1) != 0x01) return false;
  switch (p.at(0)) {
    case kPageData: {
      uint16_t rows = p.le16(f.data_row_count_off);
      if (f.data_rows_off + 2u * rows > f.page_size) return false;
      for (uint16_t i = 0; i < rows; ++i)
        if ((p.le16(f.data_rows_off + 2u * i) & kSlotOffsetMask) > f.page_size) return false;
      return true;
    }
    case kPageIndexNode:
    case kPageIndexLeaf:
      return p.le32(4) < page_count;
    case kPageTableDef:
    case kPageUsageBitmap:
    case 0x08:  // a definition or long-value page given up
    case 0x09:
      return true;
    default:
      return false;
  }
}

// The first page of a table definition: Jet 3 marks every definition page
// "VC", Jet 4 and ACE carry 1625 after the definition's length.
bool DefinitionSignature(const Format& f, Bytes p) {
  if (p.at(0) != kPageTableDef || p.at(1) != 0x01) return false;
  return f.jet4() ? p.le32(0x0C) == kJet4Magic : p.at(2) == 'V' && p.at(3) == 'C';
}

bool IsComplexColumnsTable(const TableDef& d) {
  std::set<std::string> names;
  for (const Column& c : d.columns) names.insert(c.name);
  return names == std::set<std::string>{"ColumnName", "ComplexID", "ComplexTypeObjectID",
                                        "ConceptualTableID", "FlatTableID"};
}

// What a definition's column descriptors say of the header's fields.
void AddDefinition(const Format& f, const TableDef& d, Evidence* e) {
  ++e->definitions;
  if (f.jet4() && IsComplexColumnsTable(d)) e->ace = true;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const Column& c = d.columns[i];
    if (!f.jet4()) {
      // Jet 3 descriptors: collation at 9-10 and code page at 11-12, on
      // every column whatever its type.
      Bytes desc =
          Bytes(d.bytes).Sub(d.columns_offset + i * f.column_desc_size, f.column_desc_size);
      ++e->sort_orders[desc.le16(9)];
      ++e->code_pages[desc.le16(11)];
      continue;
    }
    if (c.type >= kColComplex) e->ace = true;
    if (c.type == kColBigInt && e->ace_version < 5) e->ace_version = 5;
    if (c.type == kColDateTimeExt) e->ace_version = 6;
    if (c.calculated() && e->ace_version < 3) e->ace_version = 3;
    if (c.type == kColText || c.type == kColMemo) {
      ++e->sort_orders[c.collation];
      ++e->sort_versions[c.sort_version];
    }
  }
}

// The creation date the catalog records for the database (MSysDb's
// DateCreate), from one of its data pages.
void ReadCreationDate(const Format& f, const TableDef& catalog, Bytes page, Evidence* e) {
  const Column* id = catalog.FindColumn("Id");
  const Column* created = catalog.FindColumn("DateCreate");
  DataPage dp;
  if (!id || !created || !DataPage::DecodeFrom(f, page, kCatalog, &dp).ok()) return;
  for (uint16_t i = 0; i < dp.row_count(); ++i) {
    RowSlot slot;
    DecodedRow d;
    if (!dp.Row(i, &slot).ok() || slot.deleted() || slot.lookup() ||
        !DecodeRow(f, catalog, slot.bytes, &d).ok())
      continue;
    const Field& fid = d.fields[id - catalog.columns.data()];
    const Field& fdate = d.fields[created - catalog.columns.data()];
    if (!fid.present || fid.size != 4 || !fdate.present || fdate.size != 8 ||
        static_cast<int32_t>(slot.bytes.le32(fid.offset)) != kMSysDbId)
      continue;
    std::memcpy(&e->created, slot.bytes.data() + fdate.offset, 8);
  }
}

Evidence Survey(const RandomAccessFile& file, const Reading& r) {
  Evidence e;
  const Format& f = *r.f;
  // Jet 4's decoder refuses ACE's types; ACE's reads both.
  const Format& decode = f.jet4() ? Format::Ace() : f;
  uint64_t pages = file.Size() / f.page_size;
  e.pages = pages > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pages);
  std::vector<uint32_t> sample;
  for (uint32_t p = 1; p < e.pages && p <= kDensePages; ++p) sample.push_back(p);
  if (e.pages > kDensePages + 1) {
    uint64_t rest = e.pages - kDensePages - 1;
    uint64_t step = rest > kSpreadPages ? rest / kSpreadPages : 1;
    for (uint64_t p = kDensePages + 1; p < e.pages; p += step)
      sample.push_back(static_cast<uint32_t>(p));
  }
  std::vector<uint8_t> buf;
  TableDef catalog;
  for (uint32_t p : sample) {
    if (!ReadPage(file, r, p, &buf)) continue;
    if (Blank(buf)) continue;
    ++e.nonblank;
    Bytes page(buf);
    if (!LooksLikePage(f, page, e.pages)) continue;
    ++e.typed;
    if (p == 1 && page.at(0) == kPageData && page.le32(4) == 1) e.global_map = true;
    if (page.at(0) == kPageData && page.le32(4) == kCatalog) {
      ++e.catalog_data;
      if (e.catalog_def && e.created == 0) ReadCreationDate(decode, catalog, page, &e);
    }
    if (!DefinitionSignature(f, page)) continue;
    TableDef d;
    // Only the first page of a longer definition is at hand: its columns
    // may be cut short, its signature still counts.
    if (!TableDef::DecodeFrom(decode, buf, p, &d).ok()) {
      ++e.definitions;
      continue;
    }
    AddDefinition(f, d, &e);
    if (p == kCatalog && d.FindColumn("Id") && d.FindColumn("Name") && d.FindColumn("Type")) {
      e.catalog_def = true;
      catalog = std::move(d);
    }
  }
  return e;
}

template <typename K>
K MostCommon(const std::map<K, uint32_t>& counts, K otherwise) {
  K best = otherwise;
  uint32_t n = 0;
  for (const auto& [k, c] : counts)
    if (c > n) {
      best = k;
      n = c;
    }
  return best;
}

// Whether page 0's reading of the file fits its first pages: page 1 the
// free-page map, or page 2 the catalog's definition.
bool Fits(const RandomAccessFile& file, const Header& h) {
  Reading r = ReadingOf(*h.format, h.db_key);
  std::vector<uint8_t> buf;
  if (file.Size() / h.format->page_size < 3) return false;
  if (ReadPage(file, r, 1, &buf) && Bytes(buf).at(0) == kPageData && Bytes(buf).at(1) == 0x01 &&
      Bytes(buf).le32(4) == 1)
    return true;
  return ReadPage(file, r, kCatalog, &buf) && DefinitionSignature(*h.format, Bytes(buf));
}

// "an ACE 12 (Access 2007) database of 4096-byte pages", "a Jet 4 (...)
// database of 4096-byte pages, page-encoded"
std::string Describe(const Header& h) {
  return std::string(h.format->ace() ? "an " : "a ") + h.FormatName() + " database of " +
         std::to_string(h.format->page_size) + "-byte pages" +
         (h.db_key && !h.format->ace() ? ", page-encoded" : "");
}

}  // namespace

Status ReviewHeader(const RandomAccessFile& file, const Status& decoded, Header* header,
                    std::vector<uint8_t>* page0, HeaderReview* review) {
  *review = HeaderReview();
  if (decoded.ok() && (header->encrypted() || Fits(file, *header))) return decoded;
  if (!decoded.ok() && decoded.code() != kUnrecognized) return decoded;
  // The ways the pages may be read: both page sizes, unencoded or with the
  // key page 0 records (a garbled page 0 may still hold it).
  std::vector<Reading> readings;
  std::set<uint32_t> keys = {0};
  if (decoded.ok() && !header->format->ace()) keys.insert(header->db_key);
  if (page0->size() >= Format::Jet4().page_size) {
    std::vector<uint8_t> p(page0->begin(), page0->end());
    if (ToggleHeaderMask(Format::Jet4(), p.data()).ok()) keys.insert(GetLE32(&p[0x3E]));
  }
  for (const Format* f : {&Format::Jet3(), &Format::Jet4()})
    for (uint32_t k : keys) readings.push_back(ReadingOf(*f, k));
  const Reading* best = nullptr;
  Evidence found;
  for (const Reading& r : readings) {
    Evidence e = Survey(file, r);
    if (!e.Plain()) continue;
    if (best && (e.definitions < found.definitions ||
                 (e.definitions == found.definitions && e.typed <= found.typed)))
      continue;
    best = &r;
    found = std::move(e);
  }
  if (!best) return decoded;
  NewHeader nh;
  nh.format = best->f->jet4() && found.ace ? &Format::Ace() : best->f;
  nh.version_byte = nh.format->ace() ? found.ace_version : nh.format->jet4() ? 1 : 0;
  nh.db_key = best->key;
  nh.sort_order = static_cast<uint16_t>(MostCommon<uint32_t>(found.sort_orders, 0x0409));
  nh.code_page = nh.format->jet4()
                     ? 1252
                     : static_cast<uint16_t>(MostCommon<uint32_t>(found.code_pages, 1252));
  if (nh.format->ace()) {
    nh.sort_version = static_cast<uint8_t>(MostCommon<uint32_t>(found.sort_versions, 0));
    if (nh.sort_version == 1 && nh.version_byte < 3) nh.version_byte = 3;
  }
  nh.created = found.created != 0 ? found.created
                                  : static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
  Header fresh;
  std::vector<uint8_t> page;
  JET_RETURN_IF_ERROR(EncodeNewHeader(nh, &page));
  JET_RETURN_IF_ERROR(Header::DecodeFrom(Bytes(page), file.Size(), &fresh));
  // The same reading page 0 gave: its header fits, only the first pages
  // are damaged.
  if (decoded.ok() && fresh.format == header->format && fresh.db_key == header->db_key)
    return decoded;
  review->rebuilt = true;
  review->problem = (decoded.ok() ? "page 0 describes " + Describe(*header) +
                                        ", but the other pages are those of "
                                  : "page 0 is not a database header (" + decoded.message() +
                                        "); the other pages are those of ") +
                    Describe(fresh) + (fresh.db_key ? " (with the key page 0 still holds)" : "") +
                    ", read through a new header (code page " + std::to_string(fresh.code_page) +
                    ", sort order " + std::to_string(fresh.sort_order) + ")";
  *header = fresh;
  *page0 = std::move(page);
  return Status::OK();
}

}  // namespace jet
