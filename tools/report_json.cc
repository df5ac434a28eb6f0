/*
 * Turns the outcome of a check or a compaction into a JSON value for the caller to print. Each
 * document has the same members whether the operation succeeded or failed: missing names and
 * errors become null, and a failure sets the counts to 0. CheckJson also empties its lists on
 * failure, while CompactJson passes on the notes and undeleted tables it was given. Both go
 * through NameOrNull and Error, so absence looks alike in the two documents.
 */
#include "tools/report_json.h"

namespace jet_tool {
namespace {

// These strings are part of the output that scripts read, so renaming an enumerator must not
// change them. The switch has no default, which lets a compiler warn about a kind without a case;
// such a value comes out as "other".
const char* KindName(jet::CheckKind kind) {
  switch (kind) {
    case jet::CheckKind::kFile:
      return "file";
    case jet::CheckKind::kPage:
      return "page";
    case jet::CheckKind::kUsageMap:
      return "usage_map";
    case jet::CheckKind::kTableDef:
      return "table_definition";
    case jet::CheckKind::kCatalog:
      return "catalog";
    case jet::CheckKind::kDataPage:
      return "data_page";
    case jet::CheckKind::kRow:
      return "row";
    case jet::CheckKind::kLongValue:
      return "long_value";
    case jet::CheckKind::kIndex:
      return "index";
    case jet::CheckKind::kRowCount:
      return "row_count";
    case jet::CheckKind::kComplex:
      return "complex";
    case jet::CheckKind::kHeader:
      return "header";
  }
  return "other";
}

// "" (no table, no index) as null.
jet::Json NameOrNull(const std::string& name) {
  return name.empty() ? jet::Json() : jet::Json(name);
}

// Serves both problems and notes. No items gives an empty array, not null, and an item tied to no
// page has a null page instead of the kNoPage number.
jet::Json Items(const std::vector<jet::CheckItem>& items) {
  jet::Json list = jet::Json::array();
  for (const jet::CheckItem& i : items)
    list.push_back({{"kind", KindName(i.kind)},
                    {"table", NameOrNull(i.table)},
                    {"index", NameOrNull(i.index)},
                    {"page", i.page == jet::kNoPage ? jet::Json() : jet::Json(i.page)},
                    {"text", i.text}});
  return list;
}

// Success is null, so a reader can test this member alone to see whether the operation failed.
jet::Json Error(const jet::Status& s) {
  if (s.ok()) return jet::Json();
  return {{"code", s.code()}, {"message", s.message()}};
}

}  // namespace

jet::Json CheckJson(const std::string& file, const jet::Status& s, const jet::CheckReport& r) {
  // r is consulted only when this is true. The verdict tests it before r.clean(), so a file that
  // could not be checked is never called clean because its report is empty.
  const bool checked = s.ok();
  return {{"file", file},
          {"verdict", !checked    ? "unreadable"
                      : r.clean() ? "clean"
                                  : "damaged"},
          {"error", Error(s)},
          {"summary", checked ? jet::Json(jet::CheckSummary(r)) : jet::Json()},
          {"problem_count", checked ? r.problem_count : 0},
          {"note_count", checked ? r.note_count : 0},
          {"checked",
           {{"pages", checked ? r.pages : 0},
            {"tables", checked ? r.tables : 0},
            {"indexes", checked ? r.indexes : 0},
            {"rows", checked ? r.rows : 0},
            {"long_values", checked ? r.long_values : 0},
            {"index_entries", checked ? r.index_entries : 0}}},
          {"problems", checked ? Items(r.problems) : jet::Json::array()},
          {"notes", checked ? Items(r.notes) : jet::Json::array()}};
}

jet::Json CompactJson(const std::string& source, const std::string& destination,
                      const jet::Status& s, const jet::CompactStats& stats) {
  // Builds both the repairs and the notes list. Only a negative record means none and becomes
  // null; record 0 is kept as a number.
  auto notes = [](const std::vector<jet::SalvageNote>& list) {
    jet::Json a = jet::Json::array();
    for (const jet::SalvageNote& n : list)
      a.push_back({{"code", n.code},
                   {"table", NameOrNull(n.table)},
                   {"record", n.record < 0 ? jet::Json() : jet::Json(n.record)},
                   {"description", n.description}});
    return a;
  };
  // Filled without looking at s, as are the repairs and notes, so what was found before a failure
  // is still reported.
  jet::Json undeleted = jet::Json::array();
  for (const jet::UndeletedTable& u : stats.undeleted)
    undeleted.push_back({{"table", u.table}, {"source", u.source}, {"rows", u.rows}});
  // Guards the page, byte and row counts below. bytes_saved subtracts as signed numbers because a
  // copy can grow: 4096 bytes before and 8192 after give -4096, where unsigned arithmetic would
  // wrap to a huge value. The format members do not depend on it and come from stats even after a
  // failure.
  const bool ok = s.ok();
  return {
      {"source", source},
      {"destination", destination},
      {"ok", ok},
      {"error", Error(s)},
      {"pages_before", ok ? stats.pages_before : 0},
      {"pages_after", ok ? stats.pages_after : 0},
      {"bytes_before", ok ? stats.bytes_before : 0},
      {"bytes_after", ok ? stats.bytes_after : 0},
      {"bytes_saved",
       ok ? static_cast<int64_t>(stats.bytes_before) - static_cast<int64_t>(stats.bytes_after) : 0},
      {"rows", ok ? stats.rows : 0},
      {"format", NameOrNull(stats.format_after)},
      {"converted_from", stats.converted() ? jet::Json(stats.format_before) : jet::Json()},
      {"repairs", notes(stats.salvage)},
      {"notes", notes(stats.notes)},
      {"undeleted", std::move(undeleted)}};
}

}  // namespace jet_tool
