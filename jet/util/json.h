// A small JSON reader: the whole text into a tree of values. Numbers keep
// their text as well, so integers beyond a double's precision survive.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jet/util/status.h"

namespace jet {

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;              // kString: the string (UTF-8); kNumber: the number as written
  std::vector<JsonValue> items;  // kArray
  std::vector<std::pair<std::string, JsonValue>> members;  // kObject, in order

  bool is_null() const { return kind == kNull; }
  // The member called name, or nullptr (also when this is no object).
  const JsonValue* Find(const std::string& name) const;
  // Whether the number is an integer that fits int64 (then *v holds it).
  bool AsInt(int64_t* v) const;
};

// Parses text; errors (3001) name the line and column.
Status ParseJson(const std::string& text, JsonValue* out);

}  // namespace jet
