// A summary of a database: format, page accounting and, per table, rows,
// pages and index sizes. What `jet info` prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/db/database.h"

namespace jet {

struct IndexInfo {
  std::string name;
  bool primary_key = false, unique = false;
  uint64_t entries = 0;
};

struct TableInfo {
  std::string name;
  uint32_t id = 0;
  bool linked = false;         // a linked table that keeps a definition of its own
  uint64_t rows = 0;           // live rows found on its pages
  uint64_t recorded_rows = 0;  // the row count its definition states
  uint32_t data_pages = 0, lv_pages = 0, index_pages = 0;
  std::vector<IndexInfo> indexes;
};

struct DbInfo {
  int version = 0;          // engine: 3, 4, or ACE 12, 14, 16, 17
  int version_byte = 0;     // page 0 offset 0x14
  std::string format_name;  // "ACE 14 (Access 2010/2013)"
  int sort_version = 0;     // Jet 4 / ACE: 0 General legacy, 1 General (ACE 14+)
  uint32_t page_size = 0, page_count = 0, pages_free = 0;
  // Where the pages go; they add up to page_count. "other" pages are in
  // use but reached from nothing (debris Access leaves, or damage).
  uint32_t pages_header = 2, pages_definitions = 0, pages_data = 0, pages_long_values = 0,
           pages_indexes = 0, pages_maps = 0, pages_other = 0;
  uint16_t code_page = 0, sort_order = 0;
  bool ace = false;
  // password: a Jet password, or an ACE file encrypted with one; encoded:
  // Jet's RC4 page encoding.
  bool password = false, encoded = false;
  std::string encryption;  // an encrypted ACE file's scheme, "" for none
  std::vector<TableInfo> tables;
};

// The free-page map (page 1, row 0): pages whose bit says free.
Status ReadFreePages(Database& db, std::vector<uint32_t>* free_pages);

Status GetInfo(Database& db, DbInfo* out);
std::string InfoText(const DbInfo& info);
// One line of JSON (with its newline); names that are not valid UTF-8 have
// their bad bytes replaced by U+FFFD.
std::string InfoJson(const DbInfo& info);

}  // namespace jet
