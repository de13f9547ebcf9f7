// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "core/dump.h"
#include "core/moxconfig.h"
#include "datetime/calendar.h"
#include "datetime/fields.h"
#include "datetime/mask_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace Zel {

namespace {

constexpr const char* dumpHeader = "@ class Zel::Timestamp *";

constexpr std::int64_t secondsPerDay = 86400;

// A timestamp taken as UTC: whole seconds from 1970-01-01 00:00:00, and the
// fraction of its current second (0 <= fraction < 1). Whole seconds stay
// exact however far apart two instants are.
struct Instant {
    std::int64_t whole;
    double fraction;
};

Instant instantOf(const Timestamp& stamp)
{
    const double whole = std::floor(stamp.second());
    return {detail::dayNumberOf(stamp) * secondsPerDay + stamp.hour() * 3600 + stamp.minute() * 60 +
                std::int64_t(whole),
            stamp.second() - whole};
}

Timestamp timestampAt(Instant instant)
{
    std::int64_t days = instant.whole / secondsPerDay;
    std::int64_t ofDay = instant.whole % secondsPerDay;
    if (ofDay < 0) {
        ofDay += secondsPerDay;
        --days;
    }
    Timestamp result;
    detail::setDayNumber(result, days);
    result.hour(Long(ofDay / 3600));
    result.minute(Long(ofDay / 60 % 60));
    // 59 and a fraction just below 1 can round to 60, which no time holds.
    result.second(std::min(double(ofDay % 60) + instant.fraction, std::nextafter(60.0, 0.0)));
    return result;
}

// The instant `seconds` later; throws 1 for a count that is not finite or
// that leaves every date the library holds far behind. The fraction is
// kept to the nanosecond, so that the errors of binary fractions do not
// add up: 59.9 and 0.1 seconds make 60, as they do in decimal.
Instant later(Instant instant, double seconds)
{
    if (!(std::fabs(seconds) < 1e12)) throw DateTimeException(1);
    const double whole = std::floor(seconds);
    const double fraction = std::round((instant.fraction + (seconds - whole)) * 1e9) / 1e9;
    Instant result{instant.whole + std::int64_t(whole), fraction};
    if (result.fraction >= 1.0) {
        result.fraction -= 1.0;
        ++result.whole;
    }
    return result;
}

}  // namespace

Timestamp::Timestamp() = default;

Timestamp::Timestamp(Long year, Long month, Long day, Long hour, Long minute, double second)
    : Date(year, month, day), Time(hour, minute, second)
{
}

Timestamp::Timestamp(const Date& date, const Time& time) : Date(date), Time(time) {}

Timestamp::Timestamp(const String& value, const String& mask)
{
    const detail::MaskInUse used(mask);
    detail::MaskReader reader(value, *used);
    detail::readDate(*this, reader);
    detail::readTime(*this, reader, false);
}

Timestamp::Timestamp(const Timestamp& other) : Date(other), Time(other)
{
    // A copy keeps the default masks, whatever masks the source has.
    detail::Mask::drop(Date::mask_);
    Date::mask_ = nullptr;
    detail::Mask::drop(Time::mask_);
    Time::mask_ = nullptr;
}

const Timestamp& Timestamp::operator=(const Timestamp& other)
{
    Date::operator=(other);
    Time::operator=(other);
    return *this;
}

const Timestamp& Timestamp::operator=(const String& value)
{
    *this = Timestamp(value, MoxConfig::instance().text(2));
    return *this;
}

Timestamp::~Timestamp() = default;

Timestamp Timestamp::now(Time::Where where)
{
    // One reading of the clock gives both halves.
    const std::tm parts = detail::clockReading(detail::isUtc(where));
    return Timestamp(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

String Timestamp::format(const String& mask) const
{
    const detail::MaskInUse used(mask);
    const detail::MaskLetters& letters = used->letters();
    if (letters.timestampOfDigits()) {
        detail::DigitField fields[6];
        detail::dateDigitFields(*this, letters, fields);
        fields[3] = {letters['H'], hour()};
        fields[4] = {letters['N'], minute()};
        fields[5] = {letters['S'], Long(detail::truncatedSeconds(second(), 0))};
        return detail::FieldTexts::digitsInto(*used, fields, 6);
    }
    detail::FieldTexts texts;
    detail::addDateFields(*this, texts, letters);
    detail::addTimeFields(*this, texts, letters, false);
    return texts.placeInto(*used);
}

// --- Comparison and arithmetic -------------------------------------------------

int Timestamp::compare(const Timestamp& other) const
{
    const int dates = Date::compare(other);
    return dates != 0 ? dates : Time::compare(other);
}

Timestamp Timestamp::addSeconds(double seconds) const { return timestampAt(later(instantOf(*this), seconds)); }

Timestamp Timestamp::addDays(Long days) const
{
    Timestamp result(*this);
    detail::setDayNumber(result, detail::dayNumberOf(*this) + days);
    return result;
}

Timestamp Timestamp::addMonths(Long months) const
{
    Timestamp result(*this);
    detail::addMonthsTo(result, months);
    return result;
}

double Timestamp::secondsSince(const Timestamp& earlier) const
{
    const Instant to = instantOf(*this);
    const Instant from = instantOf(earlier);
    return double(to.whole - from.whole) + (to.fraction - from.fraction);
}

// --- Instants -------------------------------------------------------------------

double Timestamp::toEpochSeconds() const
{
    const Instant instant = instantOf(*this);
    return double(instant.whole) + instant.fraction;
}

Timestamp Timestamp::fromEpochSeconds(double seconds) { return timestampAt(later(Instant{0, 0.0}, seconds)); }

Timestamp Timestamp::toLocal() const
{
    const Instant utc = instantOf(*this);
    return timestampAt({utc.whole + detail::localOffsetAt(utc.whole), utc.fraction});
}

Timestamp Timestamp::toUTC() const
{
    // The offsets in force a day before and a day after: a local time near
    // a change of offset is read with whichever of them gives an instant
    // that shows it.
    const Instant wall = instantOf(*this);
    const std::int64_t before = detail::localOffsetAt(wall.whole - secondsPerDay);
    const std::int64_t after = detail::localOffsetAt(wall.whole + secondsPerDay);
    const bool beforeShowsIt = detail::localOffsetAt(wall.whole - before) == before;
    const bool afterShowsIt = detail::localOffsetAt(wall.whole - after) == after;
    std::int64_t offset = before;  // also for a local time skipped by the change
    if (beforeShowsIt && afterShowsIt)
        offset = std::max(before, after);  // a local time that occurs twice: the earlier instant
    else if (afterShowsIt)
        offset = after;
    return timestampAt({wall.whole - offset, wall.fraction});
}

void Timestamp::dump(Socket& out)
{
    detail::writeDump(out, dumpHeader, Date::format(GetMoxCString(0)) + " " + Time::format(GetMoxCString(1)));
}

void Timestamp::dump(std::ostream& out)
{
    detail::writeDump(out, dumpHeader, Date::format(GetMoxCString(0)) + " " + Time::format(GetMoxCString(1)));
}

}  // namespace Zel
