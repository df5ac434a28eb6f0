// Compaction: reads every table of the source and writes it anew, in
// phases, each in a file of its own:
//   plan.cc         the new file's layout: ids, page numbers, usage-map
//                   slots, definitions mended or reshaped
//   row_order.cc    which rows of a table are live, in what order
//   long_values.cc  a table's long values, moved first
//   rows.cc         a table's rows: pointers rewritten, data pages
//   indexes.cc      a table's indexes: the source tree checked, carried
//                   over when sound, else rebuilt from the rows
//   key_print.cc    the digest of the keys the rows call for
//   catalog.cc      the catalog entries added, and MSysCompactError
//   definitions.cc  the definitions, written last
// and, when the copy is of another format, convert*.cc (convert.h).
#include "jet/compact/compact.h"

#include <memory>
#include <set>
#include <string>

#include "jet/compact/catalog.h"
#include "jet/compact/context.h"
#include "jet/compact/convert.h"
#include "jet/compact/definitions.h"
#include "jet/compact/indexes.h"
#include "jet/compact/long_values.h"
#include "jet/compact/plan.h"
#include "jet/compact/recover_catalog.h"
#include "jet/compact/recover_undelete.h"
#include "jet/compact/row_order.h"
#include "jet/compact/rows.h"
#include "jet/db/database.h"
#include "jet/util/threads.h"
#include "jet/write/map_writer.h"
#include "jet/write/new_file.h"
#include "jet/write/page_writer.h"

namespace jet {

namespace {

using compact::Files;
using compact::OutputPlan;
using compact::TablePlan;

// Runs the phases in order over one source and one new file.
class Compactor {
 public:
  // The new file is written in runs of pages of this many bytes, of which
  // the write-behind holds at most four at once (PageFile).
  static constexpr size_t kWriteRunBytes = 512u << 10;

  // page0 and codec: the new file's page 0 and the codec of its other
  // pages; conv: how the copy converts to another format (nullptr: it
  // keeps the source's).
  Compactor(Database* src, WritableFile* file, const std::vector<uint8_t>& page0,
            const PageCodec* codec, const CompactOptions& options, CompactStats* stats,
            const compact::Conversion* conv)
      : src_(src),
        page0_(page0),
        conv_(conv),
        threads_(Threads(options.threads, *src)),
        out_(file, conv ? *conv->to : src->format(), codec,
             kWriteRunBytes / (conv ? *conv->to : src->format()).page_size, threads_ > 1),
        io_{*src, src->format(), out_, conv ? *conv->to : src->format(), conv, threads_},
        stats_(stats),
        salvage_(&stats->salvage),
        progress_(options, src->pager().page_count()),
        undelete_(options.undelete) {}

  Status Run() {
    if (src_->header_review().rebuilt)
      salvage_.Note(kCorrupt, "", src_->header_review().problem);
    JET_RETURN_IF_ERROR(compact::RecoverCatalog(io_, salvage_));
    JET_RETURN_IF_ERROR(compact::PlanOutput(io_, salvage_, &plan_));
    if (conv_ && conv_->adds_ace_tables()) JET_RETURN_IF_ERROR(compact::PlanAceTables(io_, &plan_));
    std::vector<TablePlan>& tables = plan_.tables;
    // The catalog is written last, so that the entry of a table recording
    // what could not be saved can join it; its damage is found first.
    JET_RETURN_IF_ERROR(compact::PrepareOrder(io_, plan_, salvage_, progress_, tables[0]));
    size_t errors_at = SIZE_MAX;
    for (size_t i = 1; i < tables.size(); ++i) {
      if (tables[i].name == compact::kErrorTable) {
        errors_at = i;
        continue;
      }
      JET_RETURN_IF_ERROR(WriteTable(tables[i]));
    }
    if (undelete_) JET_RETURN_IF_ERROR(Undelete());
    // What could not be saved, and what a conversion says of itself.
    std::vector<SalvageNote> recorded = salvage_.notes();
    if (conv_) recorded.insert(recorded.end(), conv_->notes.begin(), conv_->notes.end());
    if (errors_at != SIZE_MAX) {  // an earlier repair's table: the new notes join it
      compact::AddErrorRows(io_.to, recorded, tables[errors_at]);
      JET_RETURN_IF_ERROR(WriteTable(tables[errors_at]));
    } else if (!recorded.empty() && CatalogTakes(compact::kErrorTable)) {
      JET_RETURN_IF_ERROR(compact::PlanErrorTable(io_, &plan_));
      compact::AddErrorRows(io_.to, recorded, tables.back());
      JET_RETURN_IF_ERROR(WriteTable(tables.back()));
      JET_RETURN_IF_ERROR(compact::AddCatalogEntry(io_, tables[0], tables.back()));
    }
    // Entries given back to what only the pages still told of: the tables
    // planned from the source under those ids. A table made here has its
    // page in the new file for its id, which may be a source table's id too.
    const size_t before_recovered = tables[0].extra_rows.size();
    for (const auto& [id, flags] : plan_.recovered)
      for (const TablePlan& t : tables)
        if (t.def.page == id && plan_.new_ids.count(id) && plan_.new_ids.at(id) == t.new_page)
          JET_RETURN_IF_ERROR(compact::AddCatalogEntry(io_, tables[0], t, flags));
    JET_RETURN_IF_ERROR(compact::AddRecoveredEntries(io_, plan_));
    const bool recovered = tables[0].extra_rows.size() > before_recovered;
    if (!compact::HasCatalogEntry(*src_, kCatalogPage)) {
      bool added = compact::AddCatalogEntry(io_, tables[0], tables[0], 0x80000000u).ok();
      salvage_.Note(kCorrupt, "MSysObjects",
                    added ? "the catalog's own entry was lost and has been written again"
                          : "the catalog's own entry was lost, and its indexes cannot take it");
    }
    JET_RETURN_IF_ERROR(WriteTable(tables[0]));
    // A catalog none of whose entries came through, and to which recovery
    // gave none back, names nothing of the source's: there is nothing to
    // give back.
    if (tables[0].rows == tables[0].extra_rows.size() && !recovered)
      return Status::Corrupt(
          "no entry of the catalog could be carried over: the database cannot be recovered");
    JET_RETURN_IF_ERROR(WriteMapPages(io_.to, &out_, plan_.maps));
    JET_RETURN_IF_ERROR(compact::WriteDefinitions(io_, plan_));
    JET_RETURN_IF_ERROR(WriteGlobalMap(io_.to, &out_, {}));
    // A converted copy must open in the engine of its format: Jet 3 files
    // hold at most 1 GB, Jet 4 and ACE files 2 GB.
    const uint64_t size = uint64_t{out_.page_count()} * io_.to.page_size;
    const uint64_t most = io_.to.jet4() ? 2048ull << 20 : 1024ull << 20;
    if (conv_ && size > most)
      return Status::Error(kInvalidArgument, "the copy would take " + std::to_string(size >> 20) +
                                                 " MB, more than the " +
                                                 std::to_string(most >> 20) +
                                                 " MB a file of its format may hold");
    JET_RETURN_IF_ERROR(out_.Write(0, page0_));
    JET_RETURN_IF_ERROR(out_.Flush());
    stats_->pages_after = out_.page_count();
    stats_->rows = rows_total_;
    stats_->bytes_after = uint64_t{out_.page_count()} * io_.to.page_size;
    return Status::OK();
  }

 private:
  // Whether the catalog can take an entry for a new table of this name.
  bool CatalogTakes(const std::string& name) {
    std::vector<uint8_t> row;
    compact::NewEntry e;
    e.name = name;
    return compact::MakeCatalogEntry(io_, plan_.tables[0], e, true, &row).ok();
  }

  // A table: its long values, then its rows (pointing at them), then its
  // index trees (pointing at the rows).
  Status WriteTable(TablePlan& t) {
    JET_RETURN_IF_ERROR(compact::PrepareOrder(io_, plan_, salvage_, progress_, t));
    std::vector<uint32_t> order = std::move(t.order);
    compact::MovedLongValues lv;
    JET_RETURN_IF_ERROR(compact::CopyLongValues(io_, plan_, salvage_, t, order, &lv));
    compact::WrittenRows rows(src_->pager().page_count());
    rows.map.Reserve(order);
    JET_RETURN_IF_ERROR(compact::WriteRows(io_, plan_, salvage_, t, order, lv, &rows));
    JET_RETURN_IF_ERROR(compact::WriteIndexes(io_, plan_, salvage_, progress_, t, order, lv, rows));
    rows_total_ += t.rows;
    return Status::OK();
  }

  // Each user table's deleted rows that are still whole, in a table of
  // their own after the source's tables.
  Status Undelete() {
    std::set<std::string> names;
    for (const TablePlan& t : plan_.tables) names.insert(t.name);
    const size_t n = plan_.tables.size();
    for (size_t i = 1; i < n; ++i) {
      if (!compact::IsUserTable(*src_, plan_.tables[i])) continue;
      compact::DeletedRows rows;
      JET_RETURN_IF_ERROR(compact::FindDeletedRows(io_, plan_.tables[i], &rows));
      if (rows.rows.empty()) continue;
      if (compact::HasComplexColumns(plan_.tables[i].def)) {
        // Their values live in tables of their own, in which a deleted
        // row's values cannot be told apart.
        salvage_.Note(kCorrupt, plan_.tables[i].name,
                      std::to_string(rows.rows.size()) +
                          " deleted rows are not brought back: the table has attachment or "
                          "multi-value columns");
        continue;
      }
      const std::string source = plan_.tables[i].name;
      const std::string name = compact::DeletedRowsName(source, names);
      names.insert(name);
      JET_RETURN_IF_ERROR(
          compact::PlanDeletedRowsTable(io_, &plan_, plan_.tables[i], name, std::move(rows)));
      JET_RETURN_IF_ERROR(WriteTable(plan_.tables.back()));
      JET_RETURN_IF_ERROR(compact::AddCatalogEntry(io_, plan_.tables[0], plan_.tables.back()));
      stats_->undeleted.push_back({name, source, plan_.tables.back().rows});
    }
    return Status::OK();
  }

  // The threads to work on: as asked, or with 0 one per core for a
  // source large enough to repay them (below that, starting threads and
  // handing work between them costs more than it saves).
  static unsigned Threads(unsigned requested, Database& src) {
    constexpr uint64_t kThreadedFrom = 32ull << 20;
    if (requested == 0 && src.pager().file_size() < kThreadedFrom) return 1;
    return ThreadCount(requested);
  }

  Database* src_;
  const std::vector<uint8_t>& page0_;
  const compact::Conversion* conv_;
  const unsigned threads_;
  PageFile out_;
  Files io_;
  CompactStats* stats_;
  compact::Salvage salvage_;
  compact::Progress progress_;
  OutputPlan plan_;
  uint64_t rows_total_ = 0;
  bool undelete_;
};

}  // namespace

bool ParseTargetFormat(const std::string& name, TargetFormat* out) {
  static const struct {
    const char* name;
    TargetFormat format;
  } kNames[] = {{"jet3", TargetFormat::kJet3},
                {"jet4", TargetFormat::kJet4},
                {"ace12", TargetFormat::kAce12},
                {"ace14", TargetFormat::kAce14},
                {"ace16", TargetFormat::kAce16}};
  for (const auto& n : kNames)
    if (name == n.name) {
      *out = n.format;
      return true;
    }
  return false;
}

namespace {

// The format a copy of h's database is written in, when it is not h's own
// (nullptr: it is, and the compaction is plain).
const Format* ConversionTarget(const Header& h, TargetFormat t) {
  switch (t) {
    case TargetFormat::kJet3:
      return h.format->jet4() ? &Format::Jet3() : nullptr;
    case TargetFormat::kJet4:
      return h.format->jet4() && !h.format->ace() ? nullptr : &Format::Jet4();
    case TargetFormat::kAce12:
    case TargetFormat::kAce14:
    case TargetFormat::kAce16: {
      static const int kVersions[] = {12, 14, 16};
      int want = kVersions[static_cast<int>(t) - static_cast<int>(TargetFormat::kAce12)];
      return h.EngineVersion() == want ? nullptr : &Format::Ace();
    }
    default:
      return nullptr;
  }
}

// Page 0's version byte of a file of target t.
uint8_t VersionByte(TargetFormat t) {
  switch (t) {
    case TargetFormat::kJet3:
      return 0;
    case TargetFormat::kAce12:
      return 2;
    case TargetFormat::kAce14:
      return 3;
    case TargetFormat::kAce16:
      return 5;
    default:
      return 1;
  }
}

std::string TargetName(TargetFormat t, const Format& f) {
  switch (t) {
    case TargetFormat::kAce12:
      return "ACE 12 (Access 2007)";
    case TargetFormat::kAce14:
      return "ACE 14 (Access 2010/2013)";
    case TargetFormat::kAce16:
      return "ACE 16 (Access 2016)";
    default:
      return f.jet4() ? "Jet 4 (Access 2000-2003)" : "Jet 3 (Access 97)";
  }
}

}  // namespace

Status CompactDatabase(Env* env, const std::string& source, const std::string& destination,
                       const CompactOptions& options, CompactStats* stats) {
  CompactStats local;
  if (!stats) stats = &local;
  *stats = CompactStats();
  JET_RETURN_IF_ERROR(options.protection.Validate());
  // Before the check: a destination that an interrupted run published with
  // link(2) can still have its temporary name beside it.
  RemoveStaleTemps(env, destination, &stats->removed_temps);
  JET_RETURN_IF_ERROR(CheckNewFilePath(env, destination));
  std::unique_ptr<Database> db;
  OpenOptions oo;
  oo.lock = true;
  oo.password = options.password;
  oo.review_header = true;
  oo.lenient_catalog = true;
  JET_RETURN_IF_ERROR(Database::Open(env, source, oo, &db));
  // A conversion is settled, and refused when it would lose anything,
  // before anything is written; so is what the copy's page 0 says of its
  // protection (and any password checked), from the converted page 0.
  const Format* to = ConversionTarget(db->header(), options.format);
  // A table of deleted rows is laid out in the source's format.
  if (to && options.undelete)
    return Status::Error(kInvalidArgument,
                         "deleted rows are brought back only in a copy of the source's own "
                         "format: bring them back first, then convert that copy");
  // ACE 14 and later sort text in the General order of Access 2010+, as
  // Access makes their new files; ACE 12 and Jet know only the legacy one.
  const uint8_t vb = VersionByte(options.format);
  const uint8_t sort_version = to && to->ace() && vb >= 3 ? 1 : 0;
  compact::Conversion conv;
  stats->format_before = stats->format_after = db->header().FormatName();
  Header out_header = db->header();
  Bytes base_page0(db->raw_page0());
  if (to) {
    JET_RETURN_IF_ERROR(compact::PlanConversion(*db, *to, vb, sort_version, &conv));
    stats->format_after = TargetName(options.format, *to);
    stats->notes = conv.notes;
    base_page0 = Bytes(conv.page0);
    JET_RETURN_IF_ERROR(Header::DecodeFrom(base_page0, 2ull * to->page_size, &out_header));
  }
  std::vector<uint8_t> page0;
  std::unique_ptr<PageCodec> codec;
  JET_RETURN_IF_ERROR(MakeOutputPage0(out_header, base_page0, options.password, options.protection,
                                      &page0, &codec));
  stats->pages_before = db->pager().page_count();
  stats->bytes_before = db->pager().file_size();
  return WriteNewFile(env, destination, [&](WritableFile* file) {
    Compactor c(db.get(), file, page0, codec.get(), options, stats, to ? &conv : nullptr);
    return c.Run();
  });
}

}  // namespace jet
