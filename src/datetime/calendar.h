// SPDX-License-Identifier: Apache-2.0
// Calendar arithmetic, the clock and the local time zone, and the month and
// day names shared by Date, Time and Timestamp.
#ifndef ZEL_SRC_DATETIME_CALENDAR_H
#define ZEL_SRC_DATETIME_CALENDAR_H

#include <zel/base.h>

#include <cstdint>
#include <ctime>

namespace Zel::detail {

constexpr Long firstYear = 1790;
constexpr Long lastYear = 9999;

extern const char* const shortMonthNames[12];
extern const char* const longMonthNames[12];
extern const char* const shortDayNames[7];
extern const char* const longDayNames[7];

/// True for a leap year of the Gregorian calendar: divisible by 4, except
/// the century years not divisible by 400.
bool isLeapYear(Long year);

/// The length of `month` (1 to 12) in `year` on the Gregorian calendar; 0
/// for any other month.
Long daysInMonth(Long year, Long month);

/// The day of the year, 1 January being 1.
Long dayOfYear(Long year, Long month, Long day);

/// Days from 1 January 1970 to the given Gregorian date (negative before
/// it). A month of 0 or 13 counts into the year before or after, a day past
/// the end of its month (or 0) into the months around it, as the C
/// library's mktime normalises a broken-down time.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

/// A date counted in days from 1 January 1970.
struct CivilDate {
    std::int64_t year;
    Long month;
    Long day;
};

/// The Gregorian date `days` days from 1 January 1970.
CivilDate civilFromDays(std::int64_t days);

/// The weekday (0 = Sunday) of a date, normalised as `daysFromCivil`
/// normalises it.
int weekday(Long year, Long month, Long day);

/// The clock's current calendar time broken down in local time, or in UTC
/// when `utc` is true.
std::tm clockReading(bool utc);

/// The offset from UTC, in seconds, of the process's local time zone (TZ,
/// daylight saving included) at the instant `secondsSinceEpoch`. Throws
/// DateTimeException 1 when the C library cannot convert the instant.
std::int64_t localOffsetAt(std::int64_t secondsSinceEpoch);

/// The Gregorian month and day of day `number` of `year` (1 = 1 January).
/// False when the year has no such day.
bool gregorianDayOfYear(Long year, Long number, Long& month, Long& day);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DATETIME_CALENDAR_H
