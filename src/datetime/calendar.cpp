#include "datetime/calendar.h"

#include <cstdint>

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

bool isGregorianLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1 January 1970 to the given Gregorian date; the day may run
// past the end of its month (or be 0), counting into the months around it.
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

}  // namespace

Long daysInMonth(Long year, Long month)
{
    if (month < 1 || month > 12) return 0;
    return month == 2 && year % 4 == 0 ? 29 : monthLengths[month - 1];
}

Long dayOfYear(Long year, Long month, Long day)
{
    Long days = day;
    for (Long before = 1; before < month && before <= 12; ++before) days += daysInMonth(year, before);
    return days;
}

int weekday(Long year, Long month, Long day)
{
    // 1 January 1970 was a Thursday.
    const std::int64_t sinceASunday = daysFromCivil(year, month, day) + 4;
    return int(sinceASunday - floorDivide(sinceASunday, 7) * 7);
}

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

bool gregorianDayOfYear(Long year, Long number, Long& month, Long& day)
{
    const Long length = isGregorianLeap(year) ? 366 : 365;
    if (number < 1 || number > length) return false;
    Long remaining = number;
    for (month = 1; month < 12; ++month) {
        const Long days = month == 2 ? (length == 366 ? 29 : 28) : monthLengths[month - 1];
        if (remaining <= days) break;
        remaining -= days;
    }
    day = remaining;
    return true;
}

}  // namespace Zel::detail
