// Database: an open Jet 3 / Jet 4 / ACE file, read-only. Gives the header, the
// catalog (MSysObjects) and, per table, its definition, its pages and its
// live rows. Every structure is decoded by the type that owns its layout;
// this class only walks between them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/crypto/secret.h"
#include "jet/db/header_recovery.h"
#include "jet/env/env.h"
#include "jet/format/data_page.h"
#include "jet/format/header.h"
#include "jet/format/pager.h"
#include "jet/format/row.h"
#include "jet/format/tdef.h"
#include "jet/format/usage_map.h"
#include "jet/util/status.h"

namespace jet {

constexpr uint32_t kCatalogPage = 2;
constexpr int16_t kObjectTable = 1;

struct CatalogEntry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::string name;
  int16_t type = 0;
  uint32_t flags = 0;
  RowPointer row;          // where the entry is stored in MSysObjects
  // Where its bytes lie: row, or the overflow target row points to (an
  // entry that grew when it was updated). Readers that walk the catalog's
  // pages meet it there, and list the tables in that order.
  RowPointer lies;
  bool recovered = false;  // found elsewhere than in a row of MSysObjects (row is null)
  bool is_table() const { return type == kObjectTable; }
  // Ids with a zero high byte are page numbers of table definitions: those
  // of tables, and of the linked tables that keep one (ACE's ODBC links).
  bool owns_definition() const { return id > 0 && (static_cast<uint32_t>(id) >> 24) == 0; }
};

// A live row: where it is (the slot an index entry names) and its bytes
// (those of the overflow target when the slot only points elsewhere, which
// lies names; else lies is where).
struct LiveRow {
  RowPointer where;
  RowPointer lies;
  Bytes bytes;
  PageBuf page;  // keeps bytes alive
};

struct OpenOptions {
  bool lock = false;  // hold the database against other processes (3356)
  // The database password, UTF-8 (empty: none given). An encrypted ACE
  // file opens only with it; a Jet file opens without one, but a password
  // given for a Jet file that has one must be right (3031).
  SecretBytes password;
  // Read a file whose header page is destroyed or garbled through a new
  // header worked out from its other pages (header_recovery.h).
  bool review_header = false;
  // A catalog whose definition does not read leaves the catalog empty
  // (catalog_lost()) for the caller to read with another definition
  // (AdoptCatalog), instead of failing.
  bool lenient_catalog = false;
};

class Database {
 public:
  static Status Open(Env* env, const std::string& path, const OpenOptions& options,
                     std::unique_ptr<Database>* out);

  const Header& header() const { return header_; }
  const Format& format() const { return *header_.format; }
  Pager& pager() { return *pager_; }
  const std::string& path() const { return path_; }
  const std::vector<uint8_t>& raw_page0() const { return raw_page0_; }
  // What was wrong with page 0 when the file is read through a new header.
  const HeaderReview& header_review() const { return header_review_; }

  // Catalog entries in storage order, and the table definition of the
  // catalog itself (page 2).
  const std::vector<CatalogEntry>& catalog() const { return catalog_; }
  const TableDef& catalog_def() const { return catalog_def_; }
  // Why the catalog's definition did not read (ok when it did): with
  // OpenOptions::lenient_catalog the catalog is then empty.
  const Status& catalog_lost() const { return catalog_lost_; }
  // Whether some of the catalog's pages did not read, or its map of pages
  // did not and its pages were found by their owner: entries may be missing.
  bool catalog_damaged() const { return catalog_damaged_; }
  // Reads the catalog's entries anew through def (a definition of page 2
  // made elsewhere, its data pages found by their owner field when its map
  // pointer is null).
  Status AdoptCatalog(TableDef def);
  // Adds an entry found elsewhere than in the catalog's rows, for a
  // rebuilt catalog (marked recovered).
  void AddRecoveredEntry(CatalogEntry e) {
    e.recovered = true;
    e.row = e.lies = RowPointer();
    catalog_.push_back(std::move(e));
  }

  Status ReadTableDef(uint32_t page, TableDef* out) { return TableDef::Read(*pager_, page, out); }
  Status ReadUsageMap(RowPointer rp, UsageMap* out) { return jet::ReadUsageMap(*pager_, rp, out); }

  // The row a row pointer names, following an overflow pointer to its
  // target. Fails on a deleted slot.
  Status FetchRow(RowPointer rp, LiveRow* out) { return FetchRow(*pager_, rp, out); }
  // The same through pager, a Fork() of this database's (for another thread).
  Status FetchRow(Pager& pager, RowPointer rp, LiveRow* out) const;
  // The bytes a slot holds as they are, deleted or not (no overflow
  // pointer followed): what a deleted row left behind.
  Status FetchSlot(RowPointer rp, LiveRow* out) { return FetchSlot(*pager_, rp, out); }
  Status FetchSlot(Pager& pager, RowPointer rp, LiveRow* out) const;

  // Calls fn for each live row of the table on the pages of its owned map
  // that belong to it. Pages that do not decode, or belong to another
  // owner, go to bad_page (if given) and are skipped; fn returning a
  // non-ok status stops the scan with it.
  Status ScanRows(const TableDef& t, const std::function<Status(const LiveRow&)>& fn,
                  const std::function<void(uint32_t page, const Status&)>& bad_page = nullptr);

  // The data pages of a table (its owned map). When the map itself cannot
  // be read, and rebuilt is given, the pages are found instead by their
  // owner field (data pages naming the table that the free-page map does
  // not call free), and *rebuilt is set.
  Status OwnedPages(const TableDef& t, std::vector<uint32_t>* pages, bool* rebuilt = nullptr);

  // As ScanRows, over the given pages (OwnedPages') instead of the map's.
  Status ScanPages(const TableDef& t, const std::vector<uint32_t>& pages,
                   const std::function<Status(const LiveRow&)>& fn,
                   const std::function<void(uint32_t page, const Status&)>& bad_page);

 private:
  Status LoadCatalog(bool lenient);
  Status ReadCatalogEntries();

  std::string path_;
  std::unique_ptr<FileLock> lock_;
  std::unique_ptr<Pager> pager_;
  Header header_;
  std::vector<uint8_t> raw_page0_;
  HeaderReview header_review_;
  TableDef catalog_def_;
  Status catalog_lost_;
  bool catalog_damaged_ = false;
  std::vector<CatalogEntry> catalog_;
};

// Reads a fixed little-endian integer column of a decoded row (0 if null).
int64_t FieldInt(Bytes row, const Field& f);
// Decodes a Text column to UTF-8 for the given format.
std::string FieldText(const Format& fmt, Bytes row, const Field& f);

}  // namespace jet
