// SPDX-License-Identifier: Apache-2.0
#include "datetime/calendar.h"

#include <cstdint>
#include <ctime>

namespace Zel::detail {

const char* const shortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const longMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
const char* const shortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const longDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

namespace {

constexpr Long monthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::int64_t floorDivide(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

bool isLeapYear(Long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Long daysInMonth(Long year, Long month)
{
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : monthLengths[month - 1];
}

Long dayOfYear(Long year, Long month, Long day)
{
    Long days = day;
    for (Long before = 1; before < month && before <= 12; ++before) days += daysInMonth(year, before);
    return days;
}

// The days of 400 years repeat (146097 days, a whole number of weeks); the
// year is counted from March, so that the leap day ends it.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    const std::int64_t yearsOver = floorDivide(month - 1, 12);
    year += yearsOver;
    month -= yearsOver * 12;  // now 1 to 12
    year -= month <= 2;
    const std::int64_t era = floorDivide(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;  // from 1 March of the year 0
    const std::int64_t era = floorDivide(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const auto day = Long(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const auto month = Long(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

int weekday(Long year, Long month, Long day)
{
    // 1 January 1970 was a Thursday.
    const std::int64_t sinceASunday = daysFromCivil(year, month, day) + 4;
    return int(sinceASunday - floorDivide(sinceASunday, 7) * 7);
}

// The calls into the C library's clock and time zone: time_t is 64 bits
// wide here, so every instant of the years 1790 to 9999 converts.

std::tm clockReading(bool utc)
{
    const std::time_t clock = std::time(nullptr);
    std::tm parts{};
    if (utc)
        gmtime_r(&clock, &parts);
    else
        localtime_r(&clock, &parts);
    return parts;
}

std::int64_t localOffsetAt(std::int64_t secondsSinceEpoch)
{
    static_assert(sizeof(std::time_t) >= 8, "instants of the years 1790 to 9999 need a 64-bit time_t");
    // localtime_r need not look at TZ again; tzset makes a changed TZ count.
    tzset();
    const auto instant = std::time_t(secondsSinceEpoch);
    std::tm parts{};
    if (localtime_r(&instant, &parts) == nullptr) throw DateTimeException(1);
    return parts.tm_gmtoff;
}

bool gregorianDayOfYear(Long year, Long number, Long& month, Long& day)
{
    if (number < 1 || number > (isLeapYear(year) ? 366 : 365)) return false;
    Long remaining = number;
    for (month = 1; month < 12; ++month) {
        const Long days = daysInMonth(year, month);
        if (remaining <= days) break;
        remaining -= days;
    }
    day = remaining;
    return true;
}

}  // namespace Zel::detail
