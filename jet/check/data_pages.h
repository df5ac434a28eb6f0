// Data pages as the check reads them: decoded, their owner field and slot
// table checked, and any page described by what it holds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "jet/check/findings.h"
#include "jet/format/data_page.h"
#include "jet/format/pager.h"

namespace jet::check {

// The tables the catalog names, by definition page, those whose map of
// data pages reads, and those whose definitions record as many rows as
// their maps lead to.
struct KnownTables {
  std::map<uint32_t, std::string> names;
  std::set<uint32_t> mapped;
  std::set<uint32_t> counted;
};

class DataPages {
 public:
  DataPages(Pager& pager, const Format& f, const KnownTables& tables, Findings* findings)
      : pager_(pager), f_(f), tables_(tables), findings_(findings) {}

  // The same, reading through pager and telling findings: for another
  // thread.
  DataPages With(Pager& pager, Findings* findings) const {
    return DataPages(pager, f_, tables_, findings);
  }

  Pager& pager() { return pager_; }

  // Reads page and decodes it as a data page of the given owner field,
  // checking its slot table; reports (as `table`, page) and returns false
  // when it is not one.
  bool Read(uint32_t page, uint32_t want_owner, const std::string& table, const std::string& what,
            PageBuf* buf, DataPage* dp);
  // "table Orders", "long values", "usage maps" for a data page's owner field.
  std::string DescribeOwnerField(uint32_t owner) const;
  // "a blank page", "a data page of table Orders", ...
  std::string DescribePage(uint32_t page);
  PageBuf PageOf(uint32_t page);
  // Live rows on page when it is a data page of a table whose map was read.
  uint32_t LiveRowsOfCheckedTable(uint32_t page);

 private:
  void CheckSlotTable(const DataPage& dp, uint32_t page, const std::string& table);

  Pager& pager_;
  const Format& f_;
  const KnownTables& tables_;
  Findings* findings_;
};

}  // namespace jet::check
