// JSON through nlohmann/json: reading a document with errors that say
// where it goes wrong, and writing the one-line documents the engine and
// the `jet` command print.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "jet/util/status.h"

namespace jet {

// Objects keep their members in the order they were written or added.
using Json = nlohmann::ordered_json;

// Parses text into *out. Errors are 3001 and begin with what (for example
// "description"), then the line and column, then what is wrong: bad syntax,
// text that is not UTF-8, a member given twice in one object, nesting
// deeper than 64 levels.
Status ParseJson(const std::string& text, const std::string& what, Json* out);

// Whether v is an integral number that fits int64 (then *out holds it).
// 2.0 counts; 2.5, and integers beyond 2^53 written with a fraction or an
// exponent, do not.
bool JsonInt(const Json& v, int64_t* out);

// v as one line of JSON text, without a newline. Strings that are not
// valid UTF-8 (names read from a damaged file) have each bad byte replaced
// by U+FFFD, so the output is always valid JSON.
std::string JsonLine(const Json& v);

}  // namespace jet
