// The check, in parts, each in a file of its own:
//   findings.cc          problems and notes, and their wording
//   page_accounting.cc   who owns each page; the free-page map against them
//   map_check.cc         usage maps
//   data_pages.cc        data pages read and described
//   catalog_check.cc     the catalog's entries
//   table_check.cc       one table, handing its parts on
//   row_check.cc         its rows (and what each index is due)
//   long_value_check.cc  its long values
//   index_check.cc       its indexes
//   ace_check.cc         ACE's complex columns, across their tables
#include "jet/check/check.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jet/check/ace_check.h"
#include "jet/check/catalog_check.h"
#include "jet/check/data_pages.h"
#include "jet/check/findings.h"
#include "jet/check/index_check.h"
#include "jet/check/long_value_check.h"
#include "jet/check/map_check.h"
#include "jet/check/page_accounting.h"
#include "jet/check/row_check.h"
#include "jet/check/table_check.h"
#include "jet/util/threads.h"

namespace jet {

namespace {

using check::Num;

void Check(Database& db, const CheckOptions& options, CheckReport* report) {
  Pager& pager = db.pager();
  const Format& f = db.format();
  const uint32_t n = pager.page_count();
  report->pages = n;
  check::Findings findings(options, report);
  check::KnownTables tables;
  check::PageOwners owners(n, &findings);
  check::DataPages pages(pager, f, tables, &findings);
  check::MapCheck maps(db, &owners, &pages, &findings);
  check::LongValueCheck long_values(pager, &owners, &pages, &findings);
  check::RowCheck rows(pager, f, &owners, &pages, &long_values, &findings);
  check::IndexCheck indexes(pager, f, &owners, &maps, &findings);
  const unsigned threads = std::min(ThreadCount(options.threads), check::kMostWorkers);
  rows.set_threads(threads);
  check::TableCheck table(db, {&owners, &maps, &tables, &rows, &long_values, &indexes, threads},
                          &findings);

  uint64_t size = pager.file_size();
  if (size % f.page_size != 0)
    findings.Problem(CheckKind::kFile, "", "", n,
                     "the file ends " + Num(size % f.page_size) + " bytes into page " + Num(n) +
                         ": it is not a whole number of " + Num(f.page_size) + "-byte pages");

  if (db.header_review().rebuilt)
    findings.Problem(CheckKind::kHeader, "", "", 0, db.header_review().problem);
  owners.Claim(0, owners.Add("the header page", ""));
  if (n > 1) owners.Claim(1, owners.Add("the free-page map", ""));

  std::vector<std::pair<std::string, uint32_t>> listed;
  check::CheckCatalog(db, findings, &listed);
  for (const auto& [name, page] : listed) tables.names[page] = name;
  for (const auto& [name, page] : listed) table.Table(name, page);
  check::CheckComplexColumns(db, listed, findings);
  check::CheckAccounting(db, owners, pages, tables, findings);
}

}  // namespace

Status CheckDatabase(Database& db, const CheckOptions& options, CheckReport* report) {
  *report = CheckReport();
  Check(db, options, report);
  return Status::OK();
}

Status CheckFile(Env* env, const std::string& path, const CheckOptions& options,
                 CheckReport* report) {
  *report = CheckReport();
  std::unique_ptr<Database> db;
  OpenOptions oo;
  oo.password = options.password;
  oo.review_header = true;
  oo.lenient_catalog = true;
  JET_RETURN_IF_ERROR(Database::Open(env, path, oo, &db));
  if (!db->catalog_lost().ok()) {  // the header reads: the catalog does not
    if (db->header_review().rebuilt)
      report->problems.push_back({CheckKind::kHeader, "", "", 0, db->header_review().problem});
    report->problems.push_back(
        {CheckKind::kCatalog, "MSysObjects", "", kNoPage, db->catalog_lost().message()});
    report->problem_count = report->problems.size();
    return Status::OK();
  }
  return CheckDatabase(*db, options, report);
}

}  // namespace jet
