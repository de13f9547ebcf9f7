// SPDX-License-Identifier: Apache-2.0
// The ODBC date, time and timestamp structures to and from the library's
// date and time types.
#include <zel/database.h>

#include "db/parameter.h"

namespace Zel {

namespace {

// A date whose year, month and day are all zero stands for no date. toDate and toTimestamp then
// build a default value instead of passing month 0 and day 0 to a constructor.
bool isEmptyDate(std::int16_t year, std::uint16_t month, std::uint16_t day)
{
    return year == 0 && month == 0 && day == 0;
}

}  // namespace

ResultSet::DateStruct ResultSet::DateStruct::from(const Date& date)
{
    // The braces fill year, month and day in member order, so the structure's field order must
    // stay as ODBC lays it out.
    return {std::int16_t(date.year()), std::uint16_t(date.month()), std::uint16_t(date.day())};
}

Date ResultSet::DateStruct::toDate() const
{
    return isEmptyDate(year, month, day) ? Date() : Date(year, month, day);
}

ResultSet::TimeStruct ResultSet::TimeStruct::from(const Time& time)
{
    return {std::uint16_t(time.hour()), std::uint16_t(time.minute()), std::uint16_t(time.second())};
}

Time ResultSet::TimeStruct::toTime() const { return Time(hour, minute, Long(second)); }

ResultSet::TimestampStruct ResultSet::TimestampStruct::from(const Timestamp& timestamp)
{
    unsigned whole = 0;
    std::uint32_t nanoseconds = 0;
    // ODBC's fraction field counts billionths of a second, so the fractional seconds are split at
    // 9 digits.
    detail::splitSeconds(timestamp.second(), 9, whole, nanoseconds);
    return {std::int16_t(timestamp.year()),  std::uint16_t(timestamp.month()),  std::uint16_t(timestamp.day()),
            std::uint16_t(timestamp.hour()), std::uint16_t(timestamp.minute()), std::uint16_t(whole),
            nanoseconds};
}

Timestamp ResultSet::TimestampStruct::toTimestamp() const
{
    // The fraction is added back in billionths. For example, second 7 with fraction 250000000
    // gives 7.25 seconds.
    const double seconds = second + fraction * 1e-9;
    if (!isEmptyDate(year, month, day)) return Timestamp(year, month, day, hour, minute, seconds);
    // With an empty date, only the time-of-day fields are set on a default Timestamp, so the
    // result keeps no date.
    Timestamp timeOnly;
    timeOnly.hour(hour);
    timeOnly.minute(minute);
    timeOnly.second(seconds);
    return timeOnly;
}

}  // namespace Zel
