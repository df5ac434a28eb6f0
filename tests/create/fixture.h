// Small databases made at test time by jet create, for tests that must not
// depend on the corpus. The description is the JSON of
// docs/create-format.md; its "format" member makes Jet 4 or ACE files.
//
//   std::string db = quelda_test::MakeFixture(dir, R"({"tables": [...]})");
//   std::string ace = quelda_test::MakeFixture(dir, quelda_test::InFormat("ace14", json));
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "jet/create/create.h"
#include "jet/env/env.h"

namespace quelda_test {

// description_json (which names no format) with "format": format put
// first, and any further members (JSON text, e.g. "\"sort_order\":
// \"general_legacy\"") after it.
inline std::string InFormat(const std::string& format, const std::string& description_json,
                            const std::string& members = "") {
  std::string out = description_json;
  size_t brace = out.find('{');
  if (brace == std::string::npos) return out;
  out.insert(brace + 1,
             "\"format\": \"" + format + "\", " + (members.empty() ? "" : members + ", "));
  return out;
}

// Writes the database description_json describes as dir/file_name
// (fixture.mdb, or fixture.accdb for an ACE format, when not given) and
// returns its path; on failure records a test failure and returns "".
inline std::string MakeFixture(const std::string& dir, const std::string& description_json,
                               std::string file_name = "") {
  jet::Description d;
  jet::Status s = jet::ParseDescription(description_json, &d);
  if (file_name.empty())
    file_name = d.version == jet::JetVersion::kAce ? "fixture.accdb" : "fixture.mdb";
  const std::string path = dir + "/" + file_name;
  if (s.ok()) s = jet::CreateDatabase(jet::Env::Default(), d, path);
  if (!s.ok()) {
    ADD_FAILURE() << "MakeFixture(" << path << "): " << s.ToString();
    return "";
  }
  return path;
}

}  // namespace quelda_test
