/*
 * Surveys an open database and renders the result as readable text or as one JSON line. The survey
 * copies header facts, then walks the catalog and gives every page one kind in a shared array,
 * according to which structure reaches it first. Per-table figures are gathered during the same
 * walk, while the page-use totals are counted from the array at the end. Both renderers work only
 * from the filled DbInfo and never touch the database.
 */
#include "jet/info/info.h"

#include <cstdio>

#include "jet/format/index_page.h"
#include "jet/keys/index_key.h"
#include "jet/util/json.h"

namespace jet {

// Replaces the caller's list only once the map has been read, so on an error the list keeps its
// old contents. Pages 0 and 1 are left out even if their bits are set, because GetInfo counts them
// as header pages.
Status ReadFreePages(Database& db, std::vector<uint32_t>* free_pages) {
  UsageMap m;
  JET_RETURN_IF_ERROR(db.ReadUsageMap({1, 0}, &m));
  free_pages->clear();
  for (uint32_t p : m.pages)
    if (p > 1) free_pages->push_back(p);
  return Status::OK();
}

// Resets the output first, so nothing from an earlier call survives. An error return leaves it
// partly filled: tables surveyed so far are present, but the page-use totals have not been counted
// yet.
Status GetInfo(Database& db, DbInfo* out) {
  *out = DbInfo();
  const Format& f = db.format();
  out->version = db.header().EngineVersion();
  out->version_byte = db.header().version_byte;
  out->format_name = db.header().FormatName();
  out->sort_version = db.header().sort_version;
  out->ace = f.ace();
  out->page_size = f.page_size;
  out->page_count = db.pager().page_count();
  out->code_page = db.header().code_page;
  out->sort_order = db.header().sort_order;
  out->password = db.header().has_password || db.header().encrypted();
  out->encoded = !f.ace() && db.header().db_key != 0;
  // Without a codec the scheme text stays empty, and InfoText then prints a plain "set" for the
  // password.
  if (db.header().encrypted() && db.pager().codec())
    out->encryption = db.pager().codec()->Describe();
  std::vector<uint32_t> free_pages;
  // An unreadable free map does not stop the survey. The list stays empty, and pages that nothing
  // else reaches end up counted as other.
  if (ReadFreePages(db, &free_pages).ok())
    out->pages_free = static_cast<uint32_t>(free_pages.size());
  // What each page is, by what reaches it; the first kind found wins.
  enum : uint8_t { kUnseen, kHead, kFree, kDef, kData, kLv, kIndex, kMap };
  std::vector<uint8_t> kind(out->page_count, kUnseen);
  // Page numbers past the end of the file are ignored, so a stray pointer cannot write outside the
  // array.
  auto mark = [&](uint32_t p, uint8_t k) {
    if (p < kind.size() && kind[p] == kUnseen) kind[p] = k;
  };
  // Marks the page holding the map row, plus the bitmap pages of a reference map, but not the
  // pages the map lists. Those are left to the caller, which passes m when it needs them. The
  // row's page is marked even when decoding fails.
  auto mark_map = [&](RowPointer rp, UsageMap* m) {
    mark(rp.page, kMap);
    UsageMap local;
    if (!m) m = &local;
    if (!db.ReadUsageMap(rp, m).ok()) return false;
    for (uint32_t b : m->bitmap_pages) mark(b, kMap);
    return true;
  };
  // These come before the maps because both global maps have their rows on page 1, which would
  // otherwise count as a usage-map page.
  mark(0, kHead);
  mark(1, kHead);
  mark_map({1, 0}, nullptr);
  mark_map({1, 1}, nullptr);
  // Free pages are marked ahead of the catalog walk, so a page that is both in the free map and
  // claimed by a table counts as free.
  for (uint32_t p : free_pages) mark(p, kFree);
  for (const CatalogEntry& e : db.catalog()) {
    if (!e.is_table() && !e.owns_definition()) continue;
    TableInfo ti;
    ti.name = e.name;
    ti.id = static_cast<uint32_t>(e.id);
    ti.linked = !e.is_table();
    TableDef t;
    Status s = db.ReadTableDef(ti.id, &t);
    // Only a linked entry may lack a readable definition and be skipped; for an ordinary table the
    // same failure ends the whole survey.
    if (!s.ok() && ti.linked) continue;  // a link, whatever its id says
    JET_RETURN_IF_ERROR(s);
    std::vector<uint32_t> pages;
    JET_RETURN_IF_ERROR(db.OwnedPages(t, &pages));
    // Taken from the table's own page list, not from the marks, so a page already marked as
    // another kind still counts here. Per-table figures need not add up to the page-use totals.
    ti.data_pages = static_cast<uint32_t>(pages.size());
    for (uint32_t p : t.pages) mark(p, kDef);
    for (uint32_t p : pages) mark(p, kData);
    mark_map(t.owned_map, nullptr);
    mark_map(t.free_map, nullptr);
    ti.recorded_rows = t.row_count;
    JET_RETURN_IF_ERROR(db.ScanRows(t, [&](const LiveRow&) {
      ++ti.rows;
      return Status::OK();
    }));
    for (const LongValueMap& m : t.lv_maps) {
      UsageMap um;
      // A long-value map that cannot be read adds no pages, and the table is still reported.
      if (mark_map(m.owned, &um)) {
        ti.lv_pages += static_cast<uint32_t>(um.pages.size());
        for (uint32_t p : um.pages) mark(p, kLv);
      }
      mark_map(m.free, nullptr);
    }
    // Entries are counted once per real index, since several logical indexes may name the same
    // one. Each then reports that shared count, while the index pages are added only once.
    std::vector<uint64_t> counts(t.real_indexes.size(), 0);
    for (size_t r = 0; r < t.real_indexes.size(); ++r) {
      IndexWalker w(db.pager(), t.real_indexes[r].root);
      while (w.Next()) ++counts[r];
      ti.index_pages += static_cast<uint32_t>(w.pages().size());
      for (uint32_t p : w.pages()) mark(p, kIndex);
      mark_map(t.real_indexes[r].usage_map, nullptr);
    }
    for (const LogicalIndex& li : t.logical_indexes) {
      IndexInfo ii;
      ii.name = li.name;
      ii.primary_key = li.primary_key();
      ii.unique = t.real_indexes[li.real].unique();
      ii.entries = counts[li.real];
      ti.indexes.push_back(ii);
    }
    out->tables.push_back(std::move(ti));
  }
  // Drops the default of 2 header pages and the earlier free count, so that both come from the
  // marks like the other kinds. With one kind per page, the totals add up to page_count.
  out->pages_header = out->pages_free = 0;
  for (uint8_t k : kind) {
    switch (k) {
      case kHead:
        ++out->pages_header;
        break;
      case kFree:
        ++out->pages_free;
        break;
      case kDef:
        ++out->pages_definitions;
        break;
      case kData:
        ++out->pages_data;
        break;
      case kLv:
        ++out->pages_long_values;
        break;
      case kIndex:
        ++out->pages_indexes;
        break;
      case kMap:
        ++out->pages_maps;
        break;
      default:
        ++out->pages_other;
        break;
    }
  }
  return Status::OK();
}

std::string InfoText(const DbInfo& in) {
  std::string s;
  char buf[512];
  // ACE names the two versions of the General order; Jet knows one.
  std::string order;
  // Handled before the name lookup, which knows 1033 only as "General". An ACE file with sort
  // version 0 thus prints "1033 (General legacy)", 1053 prints "1053 (Swedish or Finnish)", and an
  // id without a name prints as the bare number.
  if (in.sort_order == 1033)
    order = !in.ace ? " (General)" : in.sort_version == 1 ? " (General)" : " (General legacy)";
  else if (!SortOrderName(in.sort_order).empty())
    order = " (" + SortOrderName(in.sort_order) + ")";
  // The temporary string built for the encryption text lives until the end of this full
  // expression, so its c_str() stays valid during the call. With 100 pages of which 12 are free,
  // the line reads "100 (88 in use, 12 free)"; pages of kind other count as in use.
  std::snprintf(buf, sizeof buf,
                "format:      %s\npage size:   %u bytes\npages:       %u (%u in use, %u "
                "free)\ncode page:   %u\nsort order:  %u%s\npassword:    %s\nencoded:     %s\n",
                in.format_name.c_str(), in.page_size, in.page_count, in.page_count - in.pages_free,
                in.pages_free, in.code_page, in.sort_order, order.c_str(),
                !in.encryption.empty() ? ("set, " + in.encryption).c_str()
                : in.password          ? "set"
                                       : "none",
                in.encoded ? "yes" : "no");
  s += buf;
  std::snprintf(buf, sizeof buf,
                "page use:    %u header, %u definitions, %u data, %u long values, %u indexes, %u "
                "usage maps, %u free, %u other\n",
                in.pages_header, in.pages_definitions, in.pages_data, in.pages_long_values,
                in.pages_indexes, in.pages_maps, in.pages_free, in.pages_other);
  s += buf;
  s += "tables:\n";
  for (const TableInfo& t : in.tables) {
    std::snprintf(buf, sizeof buf,
                  "  %s%s: %llu rows, %u data pages, %u long-value pages, %u index pages",
                  t.name.c_str(), t.linked ? " (linked, with a definition of its own)" : "",
                  static_cast<unsigned long long>(t.rows), t.data_pages, t.lv_pages, t.index_pages);
    s += buf;
    // Shown only on a mismatch between the rows scanned and the count stored in the definition;
    // the JSON form carries both numbers regardless.
    if (t.recorded_rows != t.rows)
      s += " (its definition records " + std::to_string(t.recorded_rows) + " rows)";
    s += "\n";
    for (const IndexInfo& i : t.indexes) {
      std::snprintf(buf, sizeof buf, "    index %s%s%s: %llu entries\n", i.name.c_str(),
                    i.primary_key ? " (primary key)" : "", i.unique ? " (unique)" : "",
                    static_cast<unsigned long long>(i.entries));
      s += buf;
    }
  }
  return s;
}

std::string InfoJson(const DbInfo& in) {
  // Created explicitly as an array so that a database without tables yields [] and not null; the
  // index lists below do the same.
  Json tables = Json::array();
  for (const TableInfo& t : in.tables) {
    Json indexes = Json::array();
    for (const IndexInfo& x : t.indexes)
      indexes.push_back({{"name", x.name},
                         {"primary_key", x.primary_key},
                         {"unique", x.unique},
                         {"entries", x.entries}});
    tables.push_back({{"name", t.name},
                      {"id", t.id},
                      {"linked", t.linked},
                      {"rows", t.rows},
                      {"recorded_rows", t.recorded_rows},
                      {"data_pages", t.data_pages},
                      {"lv_pages", t.lv_pages},
                      {"index_pages", t.index_pages},
                      {"indexes", std::move(indexes)}});
  }
  // "format" carries the numeric engine version and "format_name" the readable one. "encryption"
  // is null, not an empty string, when there is no scheme to name.
  Json doc = {{"format", in.version},
              {"format_name", in.format_name},
              {"version_byte", in.version_byte},
              {"page_size", in.page_size},
              {"page_count", in.page_count},
              {"pages_used", in.page_count - in.pages_free},
              {"pages_free", in.pages_free},
              {"page_use",
               {{"header", in.pages_header},
                {"definitions", in.pages_definitions},
                {"data", in.pages_data},
                {"long_values", in.pages_long_values},
                {"indexes", in.pages_indexes},
                {"usage_maps", in.pages_maps},
                {"free", in.pages_free},
                {"other", in.pages_other}}},
              {"code_page", in.code_page},
              {"sort_order", in.sort_order},
              {"sort_version", in.sort_version},
              {"password", in.password},
              {"encoded", in.encoded},
              {"encryption", in.encryption.empty() ? Json() : Json(in.encryption)},
              {"tables", std::move(tables)}};
  return JsonLine(doc) + "\n";
}

}  // namespace jet
