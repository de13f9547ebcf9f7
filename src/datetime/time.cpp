// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "core/dump.h"
#include "core/moxconfig.h"
#include "datetime/calendar.h"
#include "datetime/fields.h"
#include "datetime/mask_fields.h"

#include <ctime>
#include <string_view>

namespace Zel {

namespace {

// Indexed by hour_ / 12 in format: hours 0 to 11 give "AM", 12 to 23 give "PM".
constexpr const char* markers[2] = {"AM", "PM"};

// The hour of a 12-hour clock text (0 to 12, 12 counting as 0) with its
// marker: "P" or "p" first is the afternoon, "A" or "a" the morning.
Long hourOfTwelveHourClock(Long hour, std::string_view marker)
{
    // An hour of 12 counts as 0 through the % 12 below, so 12 with "PM" gives 12 and 12 with "AM"
    // gives 0, while 7 with "pm" gives 19; an empty marker or any other first letter throws 1.
    if (hour < 0 || hour > 12) throw DateTimeException(1);
    const char first = marker.empty() ? '\0' : marker[0];
    if (first == 'P' || first == 'p') return hour % 12 + 12;
    if (first == 'A' || first == 'a') return hour % 12;
    throw DateTimeException(1);
}

}  // namespace

// --- Construction -----------------------------------------------------------

Time::Time(Long hour, Long minute, double second)
{
    // Each setter checks its own range and throws DateTimeException(1), so a bad field fails the
    // whole construction.
    this->hour(hour);
    this->minute(minute);
    this->second(second);
}

Time::Time(const String& value, const String& mask)
{
    detail::MaskInUse used(mask);
    detail::MaskReader reader(value, *used);
    detail::readTime(*this, reader, true);
    // Only a given mask is kept in mask_, which the destructor later drops.
    if (!mask.isNull()) mask_ = used.keep();
}

// The copy takes its own keep on the source's mask, which its destructor balances with a drop.
Time::Time(const Time& other)
    : ZELBase(other), hour_(other.hour_), minute_(other.minute_), second_(other.second_),
      mask_(detail::Mask::keep(other.mask_))
{
}

// Only the three fields are copied; the target keeps its own mask_.
const Time& Time::operator=(const Time& other)
{
    hour_ = other.hour_;
    minute_ = other.minute_;
    second_ = other.second_;
    return *this;
}

const Time& Time::operator=(const String& value)
{
    const detail::MaskInUse used(mask_, MoxConfig::instance().text(1));
    detail::MaskReader reader(value, *used);
    Time scratch;
    // Read into a scratch Time first, so a text that fails to parse throws before any field of
    // *this changes.
    detail::readTime(scratch, reader, true);
    return *this = scratch;
}

Time::~Time() { detail::Mask::drop(mask_); }

Time Time::now(Where where)
{
    const std::tm parts = detail::clockReading(detail::isUtc(where));
    return Time(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

bool detail::isUtc(Time::Where where)
{
    // Only Local and UTC are accepted; any other value throws 1.
    if (where != Time::Local && where != Time::UTC) throw DateTimeException(1);
    return where == Time::UTC;
}

// --- Fields -----------------------------------------------------------------

void Time::hour(Long hour)
{
    if (hour < 0 || hour > 23) throw DateTimeException(1);
    hour_ = hour;
}

void Time::minute(Long minute)
{
    if (minute < 0 || minute > 59) throw DateTimeException(1);
    minute_ = minute;
}

void Time::wholeSeconds(long long second)
{
    if (second < 0 || second > 59) throw DateTimeException(1);
    second_ = double(second);
}

void Time::second(double second)
{
    // Written as a negation so that NaN fails too; the accepted range is 0 up to, but not
    // including, 60.
    if (!(second >= 0.0 && second < 60.0)) throw DateTimeException(1);
    second_ = second;
}

// Compares hour, then minute, then second: 10:05:00 against 10:04:59.5 differs at the minute and
// gives 1.
int Time::compare(const Time& other) const
{
    if (hour_ != other.hour_) return hour_ < other.hour_ ? -1 : 1;
    if (minute_ != other.minute_) return minute_ < other.minute_ ? -1 : 1;
    if (second_ != other.second_) return second_ < other.second_ ? -1 : 1;
    return 0;
}

// --- Text -------------------------------------------------------------------

void detail::readTime(Time& time, MaskReader& reader, bool twelveHourClock)
{
    reader.checkShape(true);
    // The 12-hour reading is used only when it is allowed, the mask has no H field and it has an h
    // field; for example h of 3 with a P field of "PM" gives 15.
    if (twelveHourClock && !reader.span('H').present() && reader.span('h').present()) {
        // Without a marker field the hour is read as a morning one.
        const Long twelveHour = reader.number('h');
        time.hour(hourOfTwelveHourClock(twelveHour, reader.span('P').present() ? reader.field('P') : "AM"));
    } else {
        // Every other case reads a 24-hour hour from the H field.
        time.hour(reader.number('H'));
    }
    time.minute(reader.number('N'));
    time.second(reader.seconds());
}

void detail::addTimeFields(const Time& time, FieldTexts& texts, const MaskLetters& letters, bool twelveHourClock)
{
    // An H field in the mask wins over the 12-hour form, even when that form is allowed.
    const bool twelveHour = twelveHourClock && !letters['H'].present();
    const Span hour = letters[twelveHour ? 'h' : 'H'];
    switch (hour.width()) {
    case 0: break;
    case 1:
    // The 12-hour form prints hour % 12, so 15 prints as 3 and both 0 and 12 print as 0; widths of
    // 1 or 2 are passed on as digit counts, and wider fields throw 5.
    case 2: texts.addNumber(hour, twelveHour ? time.hour() % 12 : time.hour(), int(hour.width())); break;
    default: throw DateTimeException(5);
    }
    const Span minute = letters['N'];
    switch (minute.width()) {
    case 0: break;
    case 1:
    case 2: texts.addNumber(minute, time.minute(), int(minute.width())); break;
    default: throw DateTimeException(5);
    }
    // The seconds field spans every S and every full stop; its width is
    // that of the S alone.
    const Span seconds = letters.span(MaskLetters::secondsSlot);
    const auto width = int(letters['S'].width());
    // The width of S picks the form: 1 or 2 gives whole seconds, 4 to 8 gives seconds with a
    // fraction, and 3 or more than 8 throws 5.
    switch (width) {
    case 0:
        if (seconds.present()) texts.addText(seconds, "");  // a lone full stop is dropped
        break;
    case 1:
    case 2: texts.addNumber(seconds, Long(truncatedSeconds(time.second(), 0)), width); break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: texts.addSeconds(seconds, time.second(), width); break;
    default: throw DateTimeException(5);
    }
}

String Time::format(const String& mask) const
{
    const detail::MaskInUse used(mask);
    const detail::MaskLetters& letters = used->letters();
    detail::FieldTexts texts;
    detail::addTimeFields(*this, texts, letters, true);
    const detail::Span marker = letters['P'];
    switch (marker.width()) {
    case 0: break;
    // A one-letter marker gives "A" or "P"; a two-letter marker gives the full text from markers.
    case 1: texts.addText(marker, hour_ < 12 ? "A" : "P"); break;
    case 2: texts.addText(marker, markers[hour_ / 12]); break;
    default: throw DateTimeException(5);
    }
    return texts.placeInto(*used);
}

// Both dump overloads format with the same configured text and header.
void Time::dump(Socket& out) { detail::writeDump(out, "@ class Zel::Time *", format(GetMoxCString(1))); }

void Time::dump(std::ostream& out) { detail::writeDump(out, "@ class Zel::Time *", format(GetMoxCString(1))); }

}  // namespace Zel
