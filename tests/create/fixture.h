// Small databases made at test time by jet create, for tests that must not
// depend on the corpus. The description is the JSON of
// docs/create-format.md.
//
//   std::string db = quelda_test::MakeFixture(dir, R"({"tables": [...]})");
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "jet/create/create.h"
#include "jet/env/env.h"

namespace quelda_test {

// Writes the database description_json describes as dir/file_name and
// returns its path; on failure records a test failure and returns "".
inline std::string MakeFixture(const std::string& dir, const std::string& description_json,
                               const std::string& file_name = "fixture.mdb") {
  jet::Description d;
  jet::Status s = jet::ParseDescription(description_json, &d);
  const std::string path = dir + "/" + file_name;
  if (s.ok()) s = jet::CreateDatabase(jet::Env::Default(), d, path);
  if (!s.ok()) {
    ADD_FAILURE() << "MakeFixture(" << path << "): " << s.ToString();
    return "";
  }
  return path;
}

}  // namespace quelda_test
