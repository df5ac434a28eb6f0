// The descriptions the create tests run over: between them every column
// type, every index kind (primary key, unique, multi-column, descending,
// ignoring nulls, text keys in the General order), listed and generated
// rows, every ageing option and Access's objects (a query, a relationship,
// a form, a report, a macro, a module, the navigation pane's list); Jet 4
// first, then ACE (every format, both sort orders, Large Number).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/create/fixture.h"

namespace quelda_test {

// Pairs JSON database descriptions with the number of rows a database made from them should hold.
// kCreateCases carries descriptions that name no format; kAceCases adds a format and optional
// further members to its own JSON or to the JSON of a kCreateCases entry chosen by position.
// AllCreateCases flattens both arrays into one list of complete descriptions, passing the ACE ones
// through InFormat. The constant below has all 64 bits set, a value no real count reaches, so a
// test must check for it before comparing row counts.
constexpr uint64_t kUncounted = ~uint64_t{0};  // rows left by random deletion

// Holds only pointers to string literals and a number, so the array of cases can be constexpr and
// nothing needs freeing.
struct CreateCase {
  const char* name;
  // Must not contain a "format" member: kAceCases reuses these texts, and InFormat would then add
  // a second one.
  const char* json;
  // Listed and generated rows add up over the tables: TextKeysAndSequences has 3 + 3000 = 3003,
  // AccessObjects 20 + 5 = 25. The number is written by hand, so it has to change with the JSON.
  uint64_t user_rows;  // live rows of the described tables together, or kUncounted
};

// How a case shows in test output.
inline void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// kAceCases refers to these entries by index, so new cases belong at the end; one inserted earlier
// would still compile but give ACE cases the wrong JSON. Some listed values sit at the edge of
// their type, such as -2147483648 for a long and -922337203685477.5808 for currency, which is the
// lowest 64-bit integer divided by 10000. In TextKeysAndSequences the unique N stays free of
// duplicates because 3003 steps of 3 from -500 end below 9000, well under the listed 30000 to
// 30002.
inline constexpr CreateCase kCreateCases[] = {
    {"EngineTablesOnly", R"({"tables": []})", 0},
    {"EveryTypeListed", R"({"created": "2023-05-06 07:08:09", "tables": [
      {"name": "AllTypes", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Flag", "type": "boolean"},
        {"name": "Small", "type": "byte"}, {"name": "Int", "type": "integer"},
        {"name": "Lng", "type": "long"}, {"name": "Money", "type": "currency"},
        {"name": "Sng", "type": "single"}, {"name": "Dbl", "type": "double"},
        {"name": "When", "type": "datetime"}, {"name": "Name", "type": "text", "size": 40},
        {"name": "Notes", "type": "memo"}, {"name": "Blob", "type": "ole"},
        {"name": "Uid", "type": "guid"}, {"name": "Bin", "type": "binary", "size": 20}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "ByName", "columns": ["Name"]},
                   {"name": "UniqueUid", "columns": ["Uid"], "unique": true, "ignore_nulls": true}],
       "rows": [
        [null, true, 7, -12, 123456, "12.3456", 1.5, 2.25, "2001-02-03 04:05:06", "Émile Zola",
         "short memo", "00ff10", "{01234567-89AB-CDEF-0123-456789ABCDEF}", "cafe"],
        [null, false, 0, 0, 0, 0, 0, 0, 0, "", null, null, null, null],
        {"Name": "only a name", "Notes": "a memo long enough to leave its row: it takes more than sixty-four bytes"},
        [10, true, 255, 32767, -2147483648, "-922337203685477.5808", -3e38, 1e308,
         "1899-12-29 06:00:00", "UPPER lower", "", "", "{FFFFFFFF-0000-FFFF-0000-FFFFFFFFFFFF}", "00"]]}]})",
     4},
    {"EveryTypeGenerated", R"({"tables": [
      {"name": "Gen", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Flag", "type": "boolean"},
        {"name": "Small", "type": "byte", "null_fraction": 0.1}, {"name": "Int", "type": "integer"},
        {"name": "Lng", "type": "long", "min": -1000, "max": 1000}, {"name": "Money", "type": "currency"},
        {"name": "Sng", "type": "single"}, {"name": "Dbl", "type": "double"},
        {"name": "When", "type": "datetime"},
        {"name": "Name", "type": "text", "size": 30, "charset": "latin1", "null_fraction": 0.05},
        {"name": "Notes", "type": "memo", "length": [0, 6000]}, {"name": "Blob", "type": "ole", "length": [0, 9000]},
        {"name": "Uid", "type": "guid"}, {"name": "Bin", "type": "binary", "size": 12}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "NameWhen", "columns": ["Name", {"name": "When", "descending": true}]},
                   {"name": "MoneyDesc", "columns": [{"name": "Money", "descending": true}]},
                   {"name": "FlagSmall", "columns": ["Flag", "Small"]},
                   {"name": "NotesKey", "columns": ["Notes"]},
                   {"name": "Uid", "columns": ["Uid"], "unique": true},
                   {"name": "BinSngDbl", "columns": ["Bin", "Sng", {"name": "Dbl", "descending": true}]}],
       "generate": 700, "seed": 11}]})",
     700},
    {"TextKeysAndSequences", R"({"tables": [
      {"name": "Words", "columns": [
        {"name": "Code", "type": "text", "size": 20, "sequence": true, "prefix": "K-", "start": 100},
        {"name": "Word", "type": "text", "size": 60, "charset": "latin1", "compress": false},
        {"name": "N", "type": "integer", "sequence": true, "start": -500, "step": 3}],
       "indexes": [{"name": "PrimaryKey", "columns": ["Code"], "primary": true},
                   {"name": "WordDesc", "columns": [{"name": "Word", "descending": true}], "required": true},
                   {"name": "N", "columns": ["N"], "unique": true}],
       "rows": [["a", "Straße", 30000], ["b", "résumé", 30001], ["c", "O'Brien-Smith", 30002]],
       "generate": 3000, "seed": 5}]})",
     3003},
    {"AgedAndDropped", R"({"tables": [
      {"name": "Orders", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Customer", "type": "text", "size": 50},
        {"name": "Placed", "type": "datetime"}, {"name": "Note", "type": "memo", "length": [0, 3000]},
        {"name": "Scan", "type": "ole", "length": [200, 12000]}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "CustomerPlaced", "columns": ["Customer", "Placed"]}],
       "generate": 1500, "seed": 3, "delete_fraction": 0.4, "rewrite_long_values": 0.5},
      {"name": "Scratch", "columns": [{"name": "A", "type": "long"}, {"name": "B", "type": "memo"}],
       "indexes": [{"name": "A", "columns": ["A"]}], "generate": 400, "dropped": true},
      {"name": "Empty", "columns": [{"name": "X", "type": "double"}],
       "indexes": [{"name": "X", "columns": ["X"], "unique": true}]}]})",
     kUncounted},
    {"AccessObjects", R"({"navigation_pane": true, "tables": [
      {"name": "Items", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Item", "type": "text", "size": 40},
        {"name": "Category", "type": "long", "min": 1, "max": 5}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
       "generate": 20, "seed": 2},
      {"name": "Categories", "columns": [
        {"name": "CategoryID", "type": "autonumber"}, {"name": "Label", "type": "text"}],
       "indexes": [{"name": "PrimaryKey", "columns": ["CategoryID"], "primary": true}],
       "generate": 5}],
     "queries": [{"name": "Item list", "table": "Items", "columns": ["ID", "Item"]}],
     "relationships": [{"table": "Items", "columns": ["Category"],
                        "referenced_table": "Categories", "referenced_columns": ["CategoryID"]}],
     "objects": [{"name": "Item details", "type": "form"}, {"name": "Items", "type": "report"},
                 {"name": "AutoExec", "type": "macro"}, {"name": "Helpers", "type": "module"}]})",
     25},
};

// ACE cases: a Jet 4 case in an ACE format, or one of ACE's own. The text
// keys of these in the General order of Access 2010+ use only characters
// whose codes the engine knows (jet/keys/index_codes_general.cc), so that
// every key is the one Access writes; generated text, which draws on every
// letter, goes with General legacy.
struct AceCase {
  // Starts with the format, which keeps a reused description distinct in test output from the Jet
  // 4 case it comes from.
  const char* name;
  // InFormat puts this between quotes without escaping it, so it has to be a plain word.
  const char* format;   // "ace12", "ace14", "ace16"
  // JSON text without braces or outer commas, since InFormat adds the separating comma itself when
  // this is not empty. Use "" and not a null pointer for none, because it is converted to
  // std::string.
  const char* members;  // further top-level members, or ""
  // Needs at least one member of its own: InFormat inserts its text after the first brace and ends
  // it with a comma, so {"tables": []} becomes {"format": "ace14", "tables": []}, while {} would
  // be left with a trailing comma.
  const char* json;     // with no format of its own
  // Counted as in CreateCase; where json comes from kCreateCases, this has to match the count
  // given there.
  uint64_t user_rows;
};

// A single member in the form AceCase::members expects, giving {"format": "ace14", "sort_order":
// "general_legacy", "tables": ...}.
inline constexpr const char* kLegacy = R"("sort_order": "general_legacy")";

// Ace14AccessObjects generates text yet does without kLegacy, because its described indexes cover
// only autonumber columns and so hold no text keys. Ace16LargeNumber lists both ends of the signed
// 64-bit range and 4294967296, the first value whose low 32 bits alone would read as zero; its 6
// listed and 300 generated rows make 306.
inline constexpr AceCase kAceCases[] = {
    {"Ace14EngineTablesOnly", "ace14", "", kCreateCases[0].json, 0},
    {"Ace14GeneralTextKeys", "ace14", "", R"({"tables": [
      {"name": "Lexicon", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "Word", "type": "text", "size": 40},
        {"name": "Gloss", "type": "memo"}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "Word", "columns": ["Word"], "unique": true, "ignore_nulls": true},
                   {"name": "WordDesc", "columns": [{"name": "Word", "descending": true}]},
                   {"name": "GlossWord", "columns": ["Gloss", "Word"]}],
       "rows": [[null, "abc", "a b c"], [null, "Abc 1", "ABC 1"], [null, "a-b", "a.b"],
                [null, "é", "e"], [null, "Straße", "street"], [null, "naïve", "naive"],
                [null, "Łódź", "city"], [null, "Москва", "city"], [null, "€ 10", "price"],
                [null, "日本語", "language"], [null, "한국어", "language"],
                [null, "Ærø_2", null], [null, null, "none"],
                [null, "", ""], [null, "trailing   ", "spaces"]]}]})",
     15},
    {"Ace14LegacyEveryTypeGenerated", "ace14", kLegacy, kCreateCases[2].json, 700},
    {"Ace14LegacyTextKeysAndSequences", "ace14", kLegacy, kCreateCases[3].json, 3003},
    {"Ace14LegacyAgedAndDropped", "ace14", kLegacy, kCreateCases[4].json, kUncounted},
    {"Ace12EveryTypeListed", "ace12", "", kCreateCases[1].json, 4},
    {"Ace16LargeNumber", "ace16", "", R"({"tables": [
      {"name": "Big", "columns": [
        {"name": "ID", "type": "autonumber"}, {"name": "N", "type": "bigint"},
        {"name": "Label", "type": "text", "size": 20}],
       "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
                   {"name": "N", "columns": ["N"], "unique": true, "ignore_nulls": true},
                   {"name": "NDesc", "columns": [{"name": "N", "descending": true}]}],
       "rows": [[null, 9223372036854775807, "max"], [null, -9223372036854775808, "min"],
                [null, 0, "zero"], [null, -1, null], [null, 4294967296, "2^32"], [null, null, "null"]],
       "generate": 300, "seed": 9}]})",
     306},
    {"Ace14AccessObjects", "ace14", "", kCreateCases[5].json, 25},
};

// Every case as the tests run it: its description whole.
struct DescribedCase {
  // Owned strings, not pointers, because InFormat returns a new string that would otherwise be
  // gone once the case was stored.
  std::string name, json;
  uint64_t user_rows;
  // True for every kAceCases entry whichever ACE format it names; the exact format appears only in
  // json.
  bool ace;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescribedCase; without it a failing case would be printed as raw bytes.
inline void PrintTo(const DescribedCase& c, std::ostream* os) { *os << c.name; }

// Builds a fresh list on each call, with the kCreateCases entries first and in their own order,
// then those of kAceCases.
inline std::vector<DescribedCase> AllCreateCases() {
  std::vector<DescribedCase> out;
  // The JSON goes through unchanged, and with no format member it describes a Jet 4 file.
  for (const CreateCase& c : kCreateCases) out.push_back({c.name, c.json, c.user_rows, false});
  // InFormat takes the description before the members, the reverse of their order in AceCase; all
  // are strings, so swapping them would compile and produce broken JSON.
  for (const AceCase& c : kAceCases)
    out.push_back({c.name, InFormat(c.format, c.json, c.members), c.user_rows, true});
  return out;
}

}  // namespace quelda_test
