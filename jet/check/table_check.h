// A table: its definition read and its pages claimed, then its usage maps,
// its rows and long values, its row count and its indexes, each checked by
// its own part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/index_check.h"
#include "jet/check/long_value_check.h"
#include "jet/check/map_check.h"
#include "jet/check/page_accounting.h"
#include "jet/check/row_check.h"
#include "jet/db/database.h"

namespace jet::check {

// The parts a table's check hands its pieces to.
struct TableParts {
  PageOwners* owners;
  MapCheck* maps;
  KnownTables* tables;
  RowCheck* rows;
  LongValueCheck* long_values;
  IndexCheck* indexes;
  // More than 1: a table's long-value pages are read in parts, and its
  // indexes walked, on that many other threads.
  unsigned threads = 1;
};

class TableCheck {
 public:
  TableCheck(Database& db, const TableParts& parts, Findings* findings)
      : db_(db),
        owners_(parts.owners),
        maps_(parts.maps),
        tables_(parts.tables),
        rows_(parts.rows),
        long_values_(parts.long_values),
        indexes_(parts.indexes),
        threads_(parts.threads),
        findings_(findings) {}

  // The table the catalog calls name, whose definition is at page.
  void Table(const std::string& name, uint32_t page);

 private:
  // The pages of the table's long-value maps, then its indexes.
  void LongValuesAndIndexes(const TableDef& t, const std::string& name,
                            const std::vector<UsageMap>& lv_maps,
                            const std::vector<uint32_t>& lv_owners, bool have_owned,
                            const LiveRows& live);

  Database& db_;
  PageOwners* owners_;
  MapCheck* maps_;
  KnownTables* tables_;
  RowCheck* rows_;
  LongValueCheck* long_values_;
  IndexCheck* indexes_;
  unsigned threads_;
  Findings* findings_;
};

}  // namespace jet::check
