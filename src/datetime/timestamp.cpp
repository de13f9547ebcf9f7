#include <zel/datetime.h>

#include "core/dump.h"
#include "core/moxconfig.h"
#include "datetime/calendar.h"
#include "datetime/fields.h"
#include "datetime/mask_fields.h"

#include <ctime>

namespace Zel {

namespace {

constexpr const char* dumpHeader = "@ class Zel::Timestamp *";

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

void Timestamp::dump(Socket& out)
{
    detail::writeDump(out, dumpHeader, Date::format(GetMoxCString(0)) + " " + Time::format(GetMoxCString(1)));
}

void Timestamp::dump(std::ostream& out)
{
    detail::writeDump(out, dumpHeader, Date::format(GetMoxCString(0)) + " " + Time::format(GetMoxCString(1)));
}

}  // namespace Zel
