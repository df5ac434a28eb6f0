/*
 * Judges a value's bytes by its column's kind, returning "" or a description of what is wrong.
 */
#include "jet/format/ace_value.h"

namespace jet {

namespace {

bool Digits(Bytes v, size_t from, size_t n) {
  for (size_t i = from; i < from + n; ++i)
    if (v.at(i) < '0' || v.at(i) > '9') return false;
  return true;
}

}  // namespace

bool HasAceForm(const Column& c) {
  return c.calculated() || c.type == kColDateTimeExt;
}

std::string AceValueProblem(const Column& c, Bytes v) {
  // Tested before the type, so a calculated Date/Time Extended column is held to the calculated
  // form.
  if (c.calculated()) {
    // Checking the size first keeps size - 23 from wrapping; a 30-byte value must state 7.
    if (v.size() < 23 || v.le32(16) != v.size() - 23)
      return "a calculated value of " + std::to_string(v.size()) +
             " bytes that does not hold the length of its data";
    return "";
  }
  if (c.type == kColDateTimeExt) {
    // The size test guards every offset read after it.
    if (v.size() != 42 || !Digits(v, 0, 19) || v.at(19) != ':' || !Digits(v, 20, 19) ||
        v.at(39) != ':' || !Digits(v, 40, 1) || v.at(41) != 0)
      return "a Date/Time Extended value that is not 19 digits of days and 19 of time";
    return "";
  }
  return "";
}

}  // namespace jet
