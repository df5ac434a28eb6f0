// OLE dates (days since 1899-12-30 as a double, the time of day as the
// fraction) to and from civil dates.
#pragma once

#include <cstdint>
#include <string>

namespace jet {

// Days from 1899-12-30 to the given day of the proleptic Gregorian calendar.
int64_t OleDay(int year, int month, int day);
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with 'T' between; false when malformed.
bool ParseOleDate(const std::string& s, double* out);

}  // namespace jet
