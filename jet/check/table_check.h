// A table: its definition read and its pages claimed, then its usage maps,
// its rows and long values, its row count and its indexes, each checked by
// its own part.
#pragma once

#include <cstdint>
#include <string>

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
        findings_(findings) {}

  // The table the catalog calls name, whose definition is at page.
  void Table(const std::string& name, uint32_t page);

 private:
  Database& db_;
  PageOwners* owners_;
  MapCheck* maps_;
  KnownTables* tables_;
  RowCheck* rows_;
  LongValueCheck* long_values_;
  IndexCheck* indexes_;
  Findings* findings_;
};

}  // namespace jet::check
