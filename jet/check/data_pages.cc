/*
 * Fetches data pages for the check and words what a page turns out to hold when it is not what a
 * usage map promised. A page goes through the pager, the decoder and the owner test in that order,
 * and its slot table is judged only after all three pass. The descriptions draw on the shared
 * catalog names, so an owner field becomes a table name where one is known.
 */
#include "jet/check/data_pages.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace jet::check {

namespace {

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}

bool AllZero(const std::vector<uint8_t>& page) {
  return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::string DataPages::DescribeOwnerField(uint32_t owner) const {
  if (owner == kLvalOwner) return "long values";
  if (owner == 0) return "usage maps";
  auto it = tables_.names.find(owner);
  if (it != tables_.names.end()) return "table " + it->second;
  return "owner " + Num(owner) + " (no such table)";
}

// The read's status is dropped, so a caller has only the buffer itself to test before using it.
PageBuf DataPages::PageOf(uint32_t page) {
  PageBuf buf;
  pager_.Read(page, &buf);
  return buf;
}

uint32_t DataPages::LiveRowsOfCheckedTable(uint32_t page) {
  PageBuf buf = PageOf(page);
  DataPage dp;
  if (!buf || !DataPage::DecodeFrom(f_, Bytes(*buf), page, &dp).ok()) return 0;
  // An owner outside the mapped set counts 0 even when the page holds live rows.
  if (!tables_.mapped.count(dp.owner())) return 0;
  uint32_t rows = 0;
  // The cap bounds the loop whatever the header claims: with 300 slots recorded, only slots 0 to
  // 255 are counted.
  for (uint16_t i = 0; i < std::min<uint16_t>(dp.row_count(), kMaxRowsPerPage); ++i) {
    RowSlot slot;
    if (dp.Row(i, &slot).ok() && !slot.deleted()) ++rows;
  }
  return rows;
}

std::string DataPages::DescribePage(uint32_t page) {
  PageBuf buf;
  if (!pager_.Read(page, &buf).ok()) return "a page that cannot be read";
  // This comes before the type switch, where a zeroed page would otherwise be worded as type 0x00.
  if (AllZero(*buf)) return "a blank page";
  uint8_t type = (*buf)[0];
  switch (type) {
    case kPageData:
      return "a data page of " + DescribeOwnerField(GetLE32(&(*buf)[4]));
    case kPageTableDef:
      return "a table definition page";
    case kPageIndexNode:
    case kPageIndexLeaf:
      return "an index page of " + DescribeOwnerField(GetLE32(&(*buf)[4]));
    case kPageUsageBitmap:
      return "a usage-map bitmap page";
    default:
      return "a page of type " + Hex2(type);
  }
}

bool DataPages::Read(uint32_t page, uint32_t want_owner, const std::string& table,
                     const std::string& what, PageBuf* buf, DataPage* dp) {
  Status s = pager_.Read(page, buf);
  // Decoding waits for a good read, because **buf is dereferenced here.
  if (s.ok()) s = DataPage::DecodeFrom(f_, Bytes(**buf), page, dp);
  if (!s.ok()) {
    // DescribePage reads the page again itself, so it also has words for a read that failed.
    std::string is = "it is " + DescribePage(page);
    // A data page whose slot table is broken: the decoder says how.
    if (buf->get() && (**buf)[0] == kPageData) is = s.message();
    findings_->Problem(CheckKind::kDataPage, table, "", page, "listed as " + what + " but " + is);
    return false;
  }
  // A page of another owner is turned away before its slot table is looked at, so its faults are
  // not blamed on this table.
  if (dp->owner() != want_owner) {
    findings_->Problem(
        CheckKind::kDataPage, table, "", page,
        "listed as " + what + " but it is a data page of " + DescribeOwnerField(dp->owner()));
    return false;
  }
  CheckSlotTable(*dp, page, table);
  return true;
}

void DataPages::CheckSlotTable(const DataPage& dp, uint32_t page, const std::string& table) {
  if (dp.row_count() > kMaxRowsPerPage)
    findings_->Problem(
        CheckKind::kDataPage, table, "", page,
        Num(dp.row_count()) + " row slots, more than a row pointer can address (256)");
  // More free space than there is would let a writer put a row over the
  // slot table or another row; less only wastes room.
  uint32_t computed = dp.ComputedFreeSpace();
  // If the rows leave 480 bytes, a header saying 500 is a problem and one saying 460 is a note.
  if (dp.free_space() != computed) {
    std::string text = "its header records " + Num(dp.free_space()) +
                       " bytes free, its rows leave " + Num(computed);
    if (dp.free_space() > computed)
      findings_->Problem(CheckKind::kDataPage, table, "", page, text);
    else
      findings_->Note(CheckKind::kDataPage, table, "", page, text);
  }
}

}  // namespace jet::check
