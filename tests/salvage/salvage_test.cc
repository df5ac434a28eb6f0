// Damaged copies of corpus files compact into a sound database holding
// every row the damage did not touch (tests/salvage/salvage_case.h says
// what is checked). A small table of cases, one ctest test each; the full
// run over every file, kind and seed is bench/salvage.sh.
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>

#include "tests/common/test_util.h"
#include "tests/oracle/oracle.h"
#include "tests/salvage/salvage_case.h"

namespace {

using quelda_test::DamageKind;

struct Case {
  const char* file;
  DamageKind kind;
  uint32_t seed;
};

// Each kind once or twice, over both formats; seeds 2 and 3 aim at user
// tables, odd seeds fill pages with garbage, even ones zero them.
const Case kCases[] = {
    {"jet4/test2V2003.mdb", DamageKind::kDataPage, 2},
    {"jet3/test2V1997.mdb", DamageKind::kDataPage, 3},
    {"jet4/overflowTestV2000.mdb", DamageKind::kLongValuePage, 2},
    {"jet3/testV1997.mdb", DamageKind::kIndexLeaf, 3},
    {"jet4/compIndexTestV2000.mdb", DamageKind::kIndexNode, 1},
    {"jet4/bigIndexTestV2000.mdb", DamageKind::kTableDef, 2},
    {"jet3/testV1997.mdb", DamageKind::kTableDefMore, 1},
    {"jet4/adox_jet4.mdb", DamageKind::kUsageMap, 1},
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogDef, 2},
    {"jet3/queryTestV1997.mdb", DamageKind::kCatalogData, 1},
    {"jet3/overflowTestV1997.mdb", DamageKind::kCatalogMap, 2},
    {"jet4/indexTestV2000.mdb", DamageKind::kTruncation, 1},
    {"jet4/bigIndexTestV2000.mdb", DamageKind::kRowOffset, 2},
    {"jet3/overflowTestV1997.mdb", DamageKind::kRowLength, 3},
    {"jet4/test2V2003.mdb", DamageKind::kLongValueBroken, 1},
    {"jet3/test2V1997.mdb", DamageKind::kLongValueLoop, 2},
    {"jet4/delTestV2003.mdb", DamageKind::kHeaderFields, 3},
    {"jet3/delTestV1997.mdb", DamageKind::kHeaderFields, 4},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.file << ", " << quelda_test::DamageName(c.kind) << ", seed " << c.seed;
}

// Faults in compaction these cases show today (run them with
// --gtest_also_run_disabled_tests); each is a damage recipe on a corpus file.
const Case kKnownFaults[] = {
    // Any repair note creates MSysCompactError; its new id is the page
    // number a dangling MSysNavPaneGroups / MSysNavPaneGroupToObjects
    // ObjectID held, so those rows now name MSysCompactError.
    {"jet4/reader-password-V2003_no-password.mdb", DamageKind::kIndexLeaf, 1},
    // The damaged catalog page held MSysObjects' own catalog entry: the
    // output has no entry for its catalog, so mdb-reader finds no
    // MSysObjects and reads nothing.
    {"jet3/indexTestV1997.mdb", DamageKind::kCatalogData, 2},
    // A damaged MSysObjects.LvProp is kept as the prefix that could be
    // read; a cut property block makes mdbtools list tables with blank
    // names ("Unrecognized format") and misread the others.
    {"jet3/indexTestV1997.mdb", DamageKind::kLongValuePage, 1},
    // Same, where mdbtools then loops printing warnings until its output
    // passes 512 MB (the dump fails after ~30 s).
    {"jet3/testV1997.mdb", DamageKind::kLongValueBroken, 1},
    // A row whose start moved decodes to other values, but the index
    // entries kept from the source still carry the old key: `jet check`
    // finds an entry whose key its row does not give.
    {"jet4/queryTestV2003.mdb", DamageKind::kRowLength, 1},
};

class SalvageTest : public ::testing::TestWithParam<Case> {};

TEST_P(SalvageTest, CompactsKeepingEveryUntouchedRow) {
  SKIP_WITHOUT_CORPUS();
  if (!quelda_test::OraclesMissing().empty()) GTEST_SKIP() << quelda_test::OraclesMissing();
  const Case& c = GetParam();
  quelda_test::Original o = quelda_test::LoadOriginal(quelda_test::CorpusDir() + "/" + c.file);
  quelda_test::CaseResult r = quelda_test::RunCase(o, c.kind, c.seed, quelda_test::MakeTempDir());
  ASSERT_TRUE(r.damage.applicable) << c.file << " has nothing to damage of this kind";
  std::cout << r.damage.what << ": " << r.outcome << ", " << r.counts.kept << "/"
            << r.counts.undamaged << " untouched rows kept, " << r.counts.identical << "+"
            << r.counts.changed << " of " << r.counts.damaged << " damaged rows recovered\n";
  for (const std::string& f : r.failures) ADD_FAILURE() << r.damage.what << ": " << f;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.file) + "_" + quelda_test::DamageName(info.param.kind) +
                  "_" + std::to_string(info.param.seed);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SalvageTest, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_KnownFault, SalvageTest, ::testing::ValuesIn(kKnownFaults),
                         CaseName);

}  // namespace
