#include "tests/repair/fixtures.h"

#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace repair_test {
namespace {

// Two tables with a primary key and a text index (accented keys in the
// General order), memos mostly stored as long values, some of them
// rewritten, deleted rows and a dropped table: a few hundred live rows
// on pages a compaction rewrites and shrinks.
constexpr char kAgedDatabase[] = R"({"tables": [
  {"name": "Customers", "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Name", "type": "text", "size": 40, "charset": "latin1"},
     {"name": "Joined", "type": "datetime"},
     {"name": "Notes", "type": "memo", "length": [0, 1500]}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
               {"name": "Name", "columns": ["Name"]}],
   "generate": 300, "seed": 7, "delete_fraction": 0.3, "rewrite_long_values": 0.5},
  {"name": "Orders", "columns": [
     {"name": "ID", "type": "autonumber"},
     {"name": "Code", "type": "text", "size": 12, "sequence": true, "prefix": "O-"},
     {"name": "Customer", "type": "long", "min": 1, "max": 300},
     {"name": "Amount", "type": "currency"}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true},
               {"name": "Code", "columns": ["Code"], "unique": true}],
   "generate": 200, "seed": 8, "delete_fraction": 0.2},
  {"name": "Old", "columns": [{"name": "A", "type": "long"}, {"name": "B", "type": "memo"}],
   "generate": 100, "dropped": true}]})";

}  // namespace

std::string FixturePath(const RepairFixture& f) {
  if (*f.corpus) {
    const std::string dir = quelda_test::CorpusDir();
    return dir.empty() ? std::string() : dir + "/" + f.corpus;
  }
  static const std::string made =
      quelda_test::MakeFixture(quelda_test::MakeTempDir(), kAgedDatabase, "aged.mdb");
  return made;
}

}  // namespace repair_test
