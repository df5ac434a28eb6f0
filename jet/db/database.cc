/*
 * Opens a database file and turns its pages into rows and catalog entries. Opening runs in one
 * chain: the header gives the format and the page codec, these make the pager, and the catalog is
 * then read through it. A table scan lists the pages the table owns, then walks their slots and
 * follows overflow pointers to where the rows lie. The catalog is loaded by the same scan, with
 * its page list rebuilt from the file when its usage map cannot be read. Damage met on the way is
 * either returned as a status or noted while reading goes on.
 */
#include "jet/db/database.h"

#include <cstring>

#include "jet/format/protection.h"
#include "jet/util/text.h"

namespace jet {

// An absent field, one that reaches past the row and one of another width all read as 0, so
// callers cannot tell these from a stored 0. One byte is unsigned, wider values are sign-extended:
// FF reads as 255, FF FF as -1.
int64_t FieldInt(Bytes row, const Field& f) {
  if (!f.present || !row.Has(f.offset, f.size)) return 0;
  const uint8_t* p = row.data() + f.offset;
  switch (f.size) {
    case 1:
      return p[0];
    case 2:
      return static_cast<int16_t>(GetLE16(p));
    case 4:
      return static_cast<int32_t>(GetLE32(p));
    case 8:
      return static_cast<int64_t>(GetLE64(p));
    default:
      return 0;
  }
}

std::string FieldText(const Format& fmt, Bytes row, const Field& f) {
  if (!f.present || !row.Has(f.offset, f.size)) return std::string();
  Bytes b = row.Sub(f.offset, f.size);
  return fmt.jet4() ? Jet4TextToUtf8(b) : Cp1252ToUtf8(b);
}

Status Database::Open(Env* env, const std::string& path, const OpenOptions& options,
                      std::unique_ptr<Database>* out) {
  std::unique_ptr<Database> db(new Database);
  db->path_ = path;
  if (path.empty()) return Status::Error(kInvalidPath, "no database name was given");
  std::unique_ptr<RandomAccessFile> file;
  JET_RETURN_IF_ERROR(env->OpenForRead(path, &file));
  if (options.lock) JET_RETURN_IF_ERROR(env->LockDatabase(path, &db->lock_));
  uint64_t size = file->Size();
  // A file shorter than 4096 bytes is read whole, and an empty one not at all; the decoder is
  // given the true size as well.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 4096)));
  if (!head.empty()) JET_RETURN_IF_ERROR(file->Read(0, head.size(), head.data()));
  // The status is held back rather than returned, so that with review_header a header that failed
  // to decode still reaches ReviewHeader, whose result replaces it. The review reads from file, so
  // it must come before the pager takes the file over.
  Status decoded = Header::DecodeFrom(Bytes(head), size, &db->header_);
  if (options.review_header)
    decoded = ReviewHeader(*file, decoded, &db->header_, &head, &db->header_review_);
  JET_RETURN_IF_ERROR(decoded);
  // Only the first page is kept: with 2048-byte pages, the second half of a 4096-byte head is
  // dropped.
  db->raw_page0_.assign(head.begin(), head.begin() + db->header_.format->page_size);
  std::unique_ptr<PageCodec> codec;
  JET_RETURN_IF_ERROR(OpenPageCodec(db->header_, Bytes(db->raw_page0_), options.password, &codec));
  db->pager_.reset(new Pager(std::move(file), *db->header_.format, std::move(codec)));
  JET_RETURN_IF_ERROR(db->LoadCatalog(options.lenient_catalog));
  *out = std::move(db);
  return Status::OK();
}

Status Database::FetchRow(Pager& pager, RowPointer rp, LiveRow* out) const {
  RowPointer at = rp;
  // Eight slots are read at most, so a row behind seven pointers is still found, while an eighth
  // pointer ends in the error below. This bounds a chain that leads back to itself.
  for (int hops = 0; hops < 8; ++hops) {
    // Captures at by reference, so a message names the slot of the current hop and not the one
    // asked for.
    auto where = [&] {
      return "row at page " + std::to_string(at.page) + " row " + std::to_string(at.row);
    };
    PageBuf buf;
    Status s = pager.Read(at.page, &buf);
    if (!s.ok()) return Status::Corrupt(where() + ": " + s.message());
    DataPage dp;
    JET_RETURN_IF_ERROR(DataPage::DecodeFrom(format(), Bytes(*buf), at.page, &dp));
    if (at.row >= dp.row_count()) return Status::Corrupt(where() + ": no such row");
    RowSlot slot;
    JET_RETURN_IF_ERROR(dp.Row(at.row, &slot));
    // A slot with both flags set is not followed as a pointer.
    if (slot.lookup() && !(slot.flags & kSlotDeleted)) {
      if (slot.bytes.size() < 4) return Status::Corrupt(where() + ": overflow pointer cut short");
      at = RowPointer::FromLE(slot.bytes.le32(0));
      continue;
    }
    // Deleted counts as an error only for the slot asked for. A row moved to another page carries
    // that flag too, since it is to be reached only through its pointer, so after a hop it is
    // accepted.
    if (slot.deleted() && hops == 0) return Status::Corrupt(where() + ": the row is deleted");
    // where stays the row's address as others refer to it; lies is the slot that holds its bytes.
    // They differ once a pointer was followed.
    out->where = rp;
    out->lies = at;
    out->bytes = slot.bytes;
    out->page = std::move(buf);
    return Status::OK();
  }
  return Status::Corrupt("row at page " + std::to_string(rp.page) + ": overflow pointers loop");
}

// Takes the slot as it stands: pointers are not followed and deleted rows are not refused, so the
// bytes may be an overflow pointer instead of a row.
Status Database::FetchSlot(Pager& pager, RowPointer rp, LiveRow* out) const {
  PageBuf buf;
  DataPage dp;
  RowSlot slot;
  JET_RETURN_IF_ERROR(pager.Read(rp.page, &buf));
  JET_RETURN_IF_ERROR(DataPage::DecodeFrom(format(), Bytes(*buf), rp.page, &dp));
  if (rp.row >= dp.row_count())
    return Status::Corrupt("data page " + std::to_string(rp.page) + ": no row " +
                           std::to_string(rp.row));
  JET_RETURN_IF_ERROR(dp.Row(rp.row, &slot));
  out->where = out->lies = rp;
  out->bytes = slot.bytes;
  out->page = std::move(buf);
  return Status::OK();
}

// With rebuilt null, an unreadable map is an error. Otherwise the pages are searched for by their
// content and *rebuilt becomes true; it is never set to false here, so the caller must clear it
// first.
Status Database::OwnedPages(const TableDef& t, std::vector<uint32_t>* pages, bool* rebuilt) {
  UsageMap m;
  Status s = t.owned_map.null() ? Status::Corrupt("the table has no map of its pages")
                                : ReadUsageMap(t.owned_map, &m);
  if (s.ok() || !rebuilt) {
    *pages = std::move(m.pages);
    return s;
  }
  *rebuilt = true;
  UsageMap free_map;
  bool have_free = ReadUsageMap({1, 0}, &free_map).ok();
  pages->clear();
  for (uint32_t p = 2; p < pager_->page_count(); ++p) {
    // A free page may still hold the type and owner of its former use, so it is left out whatever
    // its bytes say. If the free map cannot be read, this filter falls away.
    if (have_free && free_map.Contains(p)) continue;
    PageBuf buf;
    if (!pager_->Read(p, &buf).ok()) continue;
    const std::vector<uint8_t>& pg = *buf;
    if (pg[0] == kPageData && GetLE32(&pg[4]) == t.page) pages->push_back(p);
  }
  return Status::OK();
}

Status Database::ScanRows(const TableDef& t, const std::function<Status(const LiveRow&)>& fn,
                          const std::function<void(uint32_t, const Status&)>& bad_page) {
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  // Only the catalog may have its page list rebuilt; for another table, a bad map fails the scan.
  JET_RETURN_IF_ERROR(OwnedPages(t, &pages, t.page == kCatalogPage ? &rebuilt : nullptr));
  return ScanPages(t, pages, fn, bad_page);
}

// A page or row that cannot be read is reported to bad_page, if given, and skipped, so one page
// may be reported several times. An error from fn ends the scan at once.
Status Database::ScanPages(const TableDef& t, const std::vector<uint32_t>& pages,
                           const std::function<Status(const LiveRow&)>& fn,
                           const std::function<void(uint32_t, const Status&)>& bad_page) {
  for (uint32_t p : pages) {
    PageBuf buf;
    Status s = pager_->Read(p, &buf);
    DataPage dp;
    if (s.ok()) s = DataPage::DecodeFrom(format(), Bytes(*buf), p, &dp);
    if (s.ok() && dp.owner() != t.page)
      s = Status::Corrupt("data page " + std::to_string(p) + " belongs to " +
                          std::to_string(dp.owner()) + ", not to table " + std::to_string(t.page));
    if (!s.ok()) {
      if (bad_page) bad_page(p, s);
      continue;
    }
    for (uint16_t i = 0; i < dp.row_count(); ++i) {
      RowSlot slot;
      s = dp.Row(i, &slot);
      if (!s.ok()) {
        if (bad_page) bad_page(p, s);
        continue;
      }
      if (slot.deleted()) continue;  // deleted, or reached only through its pointer
      LiveRow row;
      if (slot.lookup()) {
        s = FetchRow({p, static_cast<uint8_t>(i)}, &row);
        if (!s.ok()) {
          if (bad_page) bad_page(p, s);
          continue;
        }
      } else {
        row.where = row.lies = {p, static_cast<uint8_t>(i)};
        row.bytes = slot.bytes;
        // Shared rather than moved, because the later slots of this page are still read from buf.
        row.page = buf;
      }
      JET_RETURN_IF_ERROR(fn(row));
    }
  }
  return Status::OK();
}

Status Database::LoadCatalog(bool lenient) {
  Status s = ReadTableDef(kCatalogPage, &catalog_def_);
  if (!s.ok()) s = Status::Corrupt("the catalog cannot be read: " + s.message());
  if (s.ok()) s = ReadCatalogEntries();
  // A lenient open succeeds with an empty catalog and keeps the reason in catalog_lost_; a strict
  // one fails with it.
  if (s.ok() || !lenient) return s;
  catalog_lost_ = s;
  catalog_def_ = TableDef();
  catalog_.clear();
  return Status::OK();
}

Status Database::AdoptCatalog(TableDef def) {
  catalog_def_ = std::move(def);
  // ReadCatalogEntries appends entries and only ever raises the damage flag, so both are reset
  // before it runs.
  catalog_.clear();
  catalog_damaged_ = false;
  return ReadCatalogEntries();
}

Status Database::ReadCatalogEntries() {
  const Column* id = catalog_def_.FindColumn("Id");
  const Column* parent = catalog_def_.FindColumn("ParentId");
  const Column* name = catalog_def_.FindColumn("Name");
  const Column* type = catalog_def_.FindColumn("Type");
  const Column* flags = catalog_def_.FindColumn("Flags");
  if (!id || !parent || !name || !type || !flags)
    return Status::Corrupt("the catalog lacks its Id, ParentId, Name, Type or Flags column");
  // Entries are read, and written again, as every format has them.
  if (id->type != kColLong || parent->type != kColLong || flags->type != kColLong ||
      type->type != kColInteger || name->type != kColText)
    return Status::Corrupt(
        "the catalog's Id, ParentId, Name, Type or Flags column is not of the type it has in "
        "every database");
  // Decoded fields are in column order, so a column's position in the definition is also its index
  // in d.fields.
  auto index_of = [&](const Column* c) {
    return static_cast<size_t>(c - catalog_def_.columns.data());
  };
  size_t ii = index_of(id), pi = index_of(parent), ni = index_of(name), ti = index_of(type),
         fi = index_of(flags);
  std::vector<uint32_t> pages;
  bool rebuilt = false;
  Status s = OwnedPages(catalog_def_, &pages, &rebuilt);
  if (!s.ok()) return Status::Corrupt("the catalog cannot be read: " + s.message());
  if (rebuilt) catalog_damaged_ = true;
  auto bad_page = [&](uint32_t, const Status&) { catalog_damaged_ = true; };
  s = ScanPages(
      catalog_def_, pages,
      [&](const LiveRow& r) {
        DecodedRow d;
        if (!DecodeRow(format(), catalog_def_, r.bytes, &d).ok()) {
          // Returning the error would stop the scan; noting the damage and returning OK loses just
          // this entry.
          catalog_damaged_ = true;
          return Status::OK();
        }
        CatalogEntry e;
        e.id = static_cast<int32_t>(FieldInt(r.bytes, d.fields[ii]));
        e.parent_id = static_cast<int32_t>(FieldInt(r.bytes, d.fields[pi]));
        e.name = FieldText(format(), r.bytes, d.fields[ni]);
        e.type = static_cast<int16_t>(FieldInt(r.bytes, d.fields[ti]));
        // The cast undoes the sign extension: stored 0x80000000 comes back from FieldInt as
        // -2147483648 and is 0x80000000 again here.
        e.flags = static_cast<uint32_t>(FieldInt(r.bytes, d.fields[fi]));
        e.row = r.where;
        e.lies = r.lies;
        catalog_.push_back(std::move(e));
        return Status::OK();
      },
      bad_page);
  if (!s.ok()) return Status::Corrupt("the catalog cannot be read: " + s.message());
  return Status::OK();
}

}  // namespace jet
