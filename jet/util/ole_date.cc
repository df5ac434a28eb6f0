/*
 * Turns civil dates into OLE day numbers: ParseOleDate splits and range-checks the text, takes the
 * whole day from OleDay and combines it with the seconds as a fraction of 86400.
 */
#include "jet/util/ole_date.h"

#include <cstdio>

namespace jet {

int64_t OleDay(int year, int month, int day) {
  // Days since 1970-01-01 (H. Hinnant's days_from_civil), then shifted.
  int64_t y = year - (month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Months count from March (0) to February (11), so a leap day ends the shifted year; April 1
  // gives 31.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t unix_days = era * 146097 + doe - 719468;
  return unix_days + 25569;
}

bool ParseOleDate(const std::string& s, double* out) {
  int y, mo, d, h = 0, mi = 0, sec = 0, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3) return false;
  // %n holds the characters consumed, so trailing text is refused.
  if (static_cast<size_t>(n) != s.size()) {
    char sep;
    int m = 0;
    if (std::sscanf(s.c_str() + n, "%c%2d:%2d:%2d%n", &sep, &h, &mi, &sec, &m) != 4 ||
        (sep != ' ' && sep != 'T') || static_cast<size_t>(n + m) != s.size())
      return false;
  }
  if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59)
    return false;
  double day = static_cast<double>(OleDay(y, mo, d));
  // 1899-12-29 06:00:00 has day -1 and fraction 0.25, stored as -1.25.
  double frac = (h * 3600 + mi * 60 + sec) / 86400.0;
  // Before 1899-12-30 the fraction counts away from zero, as Jet stores it.
  *out = day >= 0 ? day + frac : day - frac;
  return true;
}

}  // namespace jet
