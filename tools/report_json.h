// The JSON documents `jet check --json` and `jet compact --json` print, one
// line each. Their members are described in jet(1) (docs/jet.1.scd) and keep
// their names and meaning; new members may be added.
#pragma once

#include <string>

#include "jet/check/check.h"
#include "jet/compact/compact.h"
#include "jet/util/json.h"
#include "jet/util/status.h"

namespace jet_tool {

// The verdict on one file: the check's report when s is ok, else the error
// that kept it from being checked.
jet::Json CheckJson(const std::string& file, const jet::Status& s, const jet::CheckReport& report);

// A compaction's outcome: the summary, every repair note and, when s is not
// ok, the error.
jet::Json CompactJson(const std::string& source, const std::string& destination,
                      const jet::Status& s, const jet::CompactStats& stats);

}  // namespace jet_tool
