// The databases the real-folder and crash tests repair: one made at test
// time by jet create, always there, and real files (a Jet 3 one, an
// Access 2000 one) from the corpus when it is present.
#pragma once

#include <ostream>
#include <string>

namespace repair_test {

struct RepairFixture {
  const char* name;    // test-name suffix
  const char* corpus;  // a corpus file, or "" for the self-made database
  bool aged;           // holds free space, so a repair must make it smaller
};

inline constexpr RepairFixture kSelfMade = {"made", "", true};
inline constexpr RepairFixture kRepairFixtures[] = {
    kSelfMade,
    {"jet3", "jet3/testV1997.mdb", false},
    {"jet4", "jet4/delTestV2000.mdb", false},
};

inline void PrintTo(const RepairFixture& f, std::ostream* os) {
  *os << (*f.corpus ? f.corpus : "self-made");
}

// The fixture's original, to be copied and never written: "" when it is a
// corpus file and the corpus is absent. The self-made one is written once
// per process (a test failure is recorded when that fails).
std::string FixturePath(const RepairFixture& f);

}  // namespace repair_test
