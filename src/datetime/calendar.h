// Calendar arithmetic and the month and day names shared by Date, Time and
// Timestamp.
#ifndef ZEL_SRC_DATETIME_CALENDAR_H
#define ZEL_SRC_DATETIME_CALENDAR_H

#include <zel/base.h>

#include <ctime>

namespace Zel::detail {

constexpr Long firstYear = 1790;
constexpr Long lastYear = 2037;

extern const char* const shortMonthNames[12];
extern const char* const longMonthNames[12];
extern const char* const shortDayNames[7];
extern const char* const longDayNames[7];

/// The length of `month` (1 to 12) in `year` by the library's rule: February
/// has 29 days in every year divisible by 4. 0 for any other month.
Long daysInMonth(Long year, Long month);

/// The day of the year by the same rule, 1 January being 1.
Long dayOfYear(Long year, Long month, Long day);

/// The weekday (0 = Sunday) of a date on the proleptic Gregorian calendar,
/// normalised as the C library's mktime normalises a broken-down time: a
/// month of 0 or 13 counts into the year before or after, a day past the
/// end of its month into the next month (so 29 February 1900 is 1 March).
int weekday(Long year, Long month, Long day);

/// The clock's current calendar time broken down in local time, or in UTC
/// when `utc` is true.
std::tm clockReading(bool utc);

/// The Gregorian month and day of day `number` of `year` (1 = 1 January).
/// False when the year has no such day.
bool gregorianDayOfYear(Long year, Long number, Long& month, Long& day);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DATETIME_CALENDAR_H
