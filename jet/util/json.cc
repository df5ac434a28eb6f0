/*
 * Parses JSON under stricter rules than the library's own, and converts numbers and output text.
 * ParseJson's callback notes excess depth and repeated member names in locals while the parse
 * runs; they become errors once it ends, and every failure leaves *out null.
 */
#include "jet/util/json.h"

#include <cmath>
#include <set>
#include <vector>

namespace jet {

namespace {

constexpr int kMaxDepth = 64;

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 2, column 4: syntax error while parsing ..." or "[json.exception.
// out_of_range.406] number overflow parsing '1e999'"; ours follow what with
// ", line 2, column 4: syntax error ..." or ": number overflow ...".
std::string Explain(const std::string& what, const std::string& library_message) {
  const std::string at = "parse error at ";
  size_t p = library_message.find(at);
  if (p != std::string::npos) return what + ", " + library_message.substr(p + at.size());
  p = library_message.find("] ");
  return what + ": " + (p == std::string::npos ? library_message : library_message.substr(p + 2));
}

}  // namespace

Status ParseJson(const std::string& text, const std::string& what, Json* out) {
  // Member names seen in each object still open, innermost last.
  std::vector<std::set<std::string>> open;
  std::string twice;
  bool too_deep = false;
  Json::parser_callback_t note = [&](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    // Depth counts the containers around the event, 0 at the root. An object's start and end
    // report the same depth, so returning here skips both push and pop and keeps open balanced.
    if (depth > kMaxDepth) {
      too_deep = true;
      return false;  // not kept: the document is refused below
    }
    if (event == Event::object_start) {
      open.emplace_back();
    } else if (event == Event::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Event::key && !open.empty() && twice.empty()) {
      const std::string& name = parsed.get_ref<const std::string&>();
      // Each object has its own set: {"a":1,"b":{"a":2}} passes, {"a":1,"a":2} does not. Only the
      // first repeat is kept for the message.
      if (!open.back().insert(name).second) twice = name;
    }
    return true;
  };
  try {
    *out = Json::parse(text, note);
  } catch (const nlohmann::json::exception& e) {
    *out = Json();
    return Status::Error(kInvalidArgument, Explain(what, e.what()));
  }
  if (too_deep) {
    *out = Json();
    return Status::Error(kInvalidArgument,
                         what + ": nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }
  if (!twice.empty()) {
    *out = Json();
    return Status::Error(kInvalidArgument,
                         what + ": member '" + twice + "' is given twice in one object");
  }
  return Status::OK();
}

bool JsonInt(const Json& v, int64_t* out) {
  // Tested first because is_number_integer also holds for unsigned values, and 9223372036854775808
  // would not survive the conversion to int64_t.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    *out = v.get<int64_t>();
    return true;
  }
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // NaN fails the first test, being unequal to itself, and infinity the second, so the cast below
  // is always in range; 3e2 gives 300.
  if (std::floor(d) != d || std::fabs(d) > 9.007199254740992e15) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

std::string JsonLine(const Json& v) {
  // Indent -1 keeps the text on one line; the default error handler would throw on bad UTF-8.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jet
