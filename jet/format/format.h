// Format: the offsets and sizes that differ between Jet 3 (Access 97, 2 KB
// pages) and Jet 4 (Access 2000-2003, 4 KB pages). Every structure decoder
// takes its layout from here, so the formats share one code path. ACE
// (.accdb, Access 2007 and later) lays every structure out as Jet 4 does;
// what it adds (column types, key rules) is decided by ace().
#pragma once

#include <cstdint>

namespace jet {

enum class JetVersion { kJet3 = 3, kJet4 = 4, kAce = 12 };

// Page type byte (offset 0 of every page).
enum PageType : uint8_t {
  kPageHeader = 0x00,
  kPageData = 0x01,
  kPageTableDef = 0x02,
  kPageIndexNode = 0x03,
  kPageIndexLeaf = 0x04,
  kPageUsageBitmap = 0x05,
};

struct Format {
  JetVersion version;
  uint32_t page_size;
  // Jet 4's layout: Jet 4 and ACE files.
  bool jet4() const { return version != JetVersion::kJet3; }
  bool ace() const { return version == JetVersion::kAce; }

  // Page 0: masked region.
  uint32_t header_mask_len;  // 126 / 128 bytes from 0x18

  // Data pages.
  uint32_t data_row_count_off;  // 0x08 / 0x0C
  uint32_t data_rows_off;       // 0x0A / 0x0E: first slot of the row offset table
  uint32_t max_row_size;        // 2012 / 4060: largest row the engine writes

  // Rows.
  uint32_t row_count_size;  // 1 / 2: column count, var count, var offsets

  // Table definition.
  uint32_t tdef_row_count_off;   // 0x0C / 0x10
  uint32_t tdef_autonumber_off;  // 0x10 / 0x14
  uint32_t tdef_type_off;        // 0x14 / 0x28
  uint32_t tdef_max_cols_off;    // 0x15 / 0x29
  uint32_t tdef_var_cols_off;    // 0x17 / 0x2B
  uint32_t tdef_num_cols_off;    // 0x19 / 0x2D
  uint32_t tdef_num_lidx_off;    // 0x1B / 0x2F
  uint32_t tdef_num_ridx_off;    // 0x1F / 0x33
  uint32_t tdef_owned_map_off;   // 0x23 / 0x37
  uint32_t tdef_free_map_off;    // 0x27 / 0x3B
  uint32_t tdef_header_size;     // 0x2B / 0x3F
  uint32_t ridx_stats_size;      // 8 / 12
  uint32_t column_desc_size;     // 18 / 25
  uint32_t col_number_off;       // 1 / 5
  uint32_t col_var_index_off;    // 3 / 7
  uint32_t col_flags_off;        // 13 / 15
  uint32_t col_fixed_off_off;    // 14 / 21
  uint32_t col_length_off;       // 16 / 23
  uint32_t name_len_size;        // 1 / 2
  uint32_t ridx_desc_size;       // 39 / 52
  uint32_t ridx_cols_off;        // 0 / 4
  uint32_t ridx_map_off;         // 30 / 34
  uint32_t ridx_root_off;        // 34 / 38
  uint32_t ridx_flags_off;       // 38 / 46
  uint32_t lidx_desc_size;       // 20 / 28
  uint32_t lidx_number_off;      // 0 / 4
  uint32_t lidx_real_off;        // 4 / 8
  uint32_t lidx_rel_type_off;    // 8 / 12
  uint32_t lidx_rel_index_off;   // 9 / 13
  uint32_t lidx_rel_table_off;   // 13 / 17
  uint32_t lidx_type_off;        // 19 / 23

  // Index pages.
  uint32_t idx_prev_off;         // 0x08 / 0x0C
  uint32_t idx_next_off;         // 0x0C / 0x10
  uint32_t idx_tail_off;         // 0x10 / 0x14
  uint32_t idx_prefix_off;       // 0x14 / 0x18
  uint32_t idx_prefix_size;      // 1 / 2
  uint32_t idx_node_flag_off;    // 0x15 / 0x1A
  uint32_t idx_bitmap_off;       // 0x16 / 0x1B
  uint32_t idx_first_entry_off;  // 0xF8 / 0x1E0

  // Usage maps.
  uint32_t inline_map_bytes;  // 128 / 64: bitmap bytes of a table's inline map

  // Long values: the largest LVAL row that fits one page with its slot.
  uint32_t max_lval_row() const { return page_size - data_rows_off - 2; }
  uint32_t pages_per_bitmap_page() const { return (page_size - 4) * 8; }

  static const Format& Jet3();
  static const Format& Jet4();
  static const Format& Ace();  // Jet 4's layout
};

}  // namespace jet
