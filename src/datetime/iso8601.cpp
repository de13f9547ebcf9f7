// SPDX-License-Identifier: Apache-2.0
// ISO 8601 text of a timestamp: "YYYY-MM-DDTHH:MM:SS", decimals of the
// seconds, and a zone, "Z" or an offset from UTC.
#include <zel/datetime.h>

#include "datetime/mask_fields.h"

#include <cstdint>
#include <string_view>

namespace Zel {

namespace {

constexpr Long largestDecimals = 6;

// The `count` digits at `at`; throws 4 unless all are digits.
Long digitsAt(std::string_view text, std::size_t at, std::size_t count)
{
    Long value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') throw DateTimeException(4);
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The decimals of the seconds from `at`, where a full stop or a comma has
// been read: at least one digit, those after the ninth cut off. Moves `at`
// past them.
double fractionAt(std::string_view text, std::size_t& at)
{
    const std::size_t first = at;
    std::int64_t units = 0;
    double scale = 1.0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (at - first >= 9) continue;
        units = units * 10 + (text[at] - '0');
        scale *= 10.0;
    }
    if (at == first) throw DateTimeException(4);
    return double(units) / scale;
}

// The offset of "+HH:MM" or "-HH:MM" at `at`, in minutes east of UTC.
Long offsetAt(std::string_view text, std::size_t at)
{
    if (text.size() - at != 6 || text[at + 3] != ':') throw DateTimeException(4);
    const Long hours = digitsAt(text, at + 1, 2);
    const Long minutes = digitsAt(text, at + 4, 2);
    if (hours > 23 || minutes > 59) throw DateTimeException(1);
    return (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// Writes `value` in `width` digits at `out`; returns the end.
char* digitsInto(char* out, std::int64_t value, int width)
{
    for (int place = width - 1; place >= 0; --place, value /= 10) out[place] = char('0' + value % 10);
    return out + width;
}

// The date and time of `stamp` with `decimals` places of seconds, then
// `zone`.
String writtenWithZone(const Timestamp& stamp, Long decimals, std::string_view zone)
{
    static constexpr std::int64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const std::int64_t units = detail::truncatedSeconds(stamp.second(), int(decimals));
    char text[48];
    char* out = digitsInto(text, stamp.year(), 4);
    *out++ = '-';
    out = digitsInto(out, stamp.month(), 2);
    *out++ = '-';
    out = digitsInto(out, stamp.day(), 2);
    *out++ = 'T';
    out = digitsInto(out, stamp.hour(), 2);
    *out++ = ':';
    out = digitsInto(out, stamp.minute(), 2);
    *out++ = ':';
    out = digitsInto(out, units / scales[decimals], 2);
    if (decimals > 0) {
        *out++ = '.';
        out = digitsInto(out, units % scales[decimals], int(decimals));
    }
    for (const char c : zone) *out++ = c;
    *out = '\0';
    return String(text);
}

void checkDecimals(Long decimals)
{
    if (decimals < 0 || decimals > largestDecimals) throw DateTimeException(5);
}

}  // namespace

Timestamp Timestamp::fromISO8601(const String& value)
{
    const std::string_view text(value.isNull() ? "" : static_cast<const char*>(value), value.length());
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':')
        throw DateTimeException(4);
    const Long year = digitsAt(text, 0, 4);
    const Long month = digitsAt(text, 5, 2);
    const Long day = digitsAt(text, 8, 2);
    const Long hour = digitsAt(text, 11, 2);
    const Long minute = digitsAt(text, 14, 2);
    const Long second = digitsAt(text, 17, 2);
    std::size_t at = 19;
    double fraction = 0.0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) fraction = fractionAt(text, ++at);

    bool zoned = false;
    Long offsetMinutes = 0;
    if (at < text.size()) {
        zoned = true;
        if (text[at] == 'Z' && at + 1 == text.size()) offsetMinutes = 0;
        else if (text[at] == '+' || text[at] == '-') offsetMinutes = offsetAt(text, at);
        else throw DateTimeException(4);
    }
    const Timestamp written(year, month, day, hour, minute, double(second) + fraction);
    return zoned ? written.addSeconds(-60.0 * offsetMinutes) : written;
}

String Timestamp::toISO8601(Long decimals) const
{
    checkDecimals(decimals);
    // Adding nothing throws 1 for a date with a field of 0, as every
    // instant does.
    return writtenWithZone(addSeconds(0.0), decimals, "Z");
}

String Timestamp::toISO8601(Long decimals, Long offsetMinutes) const
{
    checkDecimals(decimals);
    if (offsetMinutes < -(23 * 60 + 59) || offsetMinutes > 23 * 60 + 59) throw DateTimeException(1);
    const Long minutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char zone[6] = {offsetMinutes < 0 ? '-' : '+', 0, 0, ':', 0, 0};
    digitsInto(zone + 1, minutes / 60, 2);
    digitsInto(zone + 4, minutes % 60, 2);
    return writtenWithZone(addSeconds(60.0 * offsetMinutes), decimals, std::string_view(zone, 6));
}

}  // namespace Zel
