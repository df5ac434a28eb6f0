// The descriptions the create tests run over: between them every column
// type, every index kind (primary key, unique, multi-column, descending,
// ignoring nulls, text keys in the General order), listed and generated
// rows and every ageing option.
#pragma once

#include <cstdint>
#include <ostream>

namespace quelda_test {

constexpr uint64_t kUncounted = ~uint64_t{0};  // rows left by random deletion

struct CreateCase {
  const char* name;
  const char* json;
  uint64_t user_rows;  // live rows of the described tables together, or kUncounted
};

// How a case shows in test output.
inline void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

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
};

}  // namespace quelda_test
