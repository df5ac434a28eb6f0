// What a sound database holds, page by page, as the engine's reader finds
// it: which pages are data, long-value, index, definition and usage-map
// pages of which table, and which pages and long-value rows each live row
// depends on. The damage recipes pick their targets from this, and the
// salvage accounting uses it to tell the rows a damage touched from the
// rows it did not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "jet/db/database.h"

namespace quelda_test {

// A live row and everything its decoded value is read from: the page of its
// slot, an overflow target, the long-value rows of its Memo/OLE values, and
// (ACE) those of the rows holding its complex columns' values.
struct RowDeps {
  jet::RowPointer where;  // its slot
  std::vector<uint32_t> pages;
  std::vector<jet::RowPointer> lv_rows;
};

struct TableSurvey {
  std::string name;
  uint32_t tdef = 0;
  std::vector<uint32_t> tdef_pages;  // chain order; [0] = tdef
  std::vector<uint32_t> data_pages;  // its owned map's pages
  std::vector<uint32_t> lv_pages;
  std::vector<uint32_t> leaves, nodes;  // index pages
  std::vector<uint32_t> map_pages;      // pages holding its maps' rows, and bitmap pages
  uint32_t owned_map_page = 0;
  std::vector<RowDeps> rows;
  // Long values stored as chains of two or more LVAL rows, first to last.
  std::vector<std::vector<jet::RowPointer>> chains;
  uint32_t row_count_field = 0;
  // ACE: the tables holding the values of its complex columns.
  std::vector<std::string> values_tables;
};

struct Survey {
  const jet::Format* format = nullptr;
  uint32_t page_size = 0, page_count = 0;
  uint64_t file_size = 0;
  uint32_t db_key = 0;              // non-zero: pages are stored encoded
  std::vector<TableSurvey> tables;  // [0] is the catalog (MSysObjects)
  std::vector<jet::CatalogEntry> catalog;
  // Per catalog entry, the pages its row's bytes are read from (its slot's
  // page and any overflow target).
  std::vector<std::vector<uint32_t>> catalog_pages;
  std::string error;  // non-empty when the file could not be surveyed

  const TableSurvey& catalog_table() const { return tables[0]; }
};

Survey SurveyDatabase(const std::string& path);

}  // namespace quelda_test
