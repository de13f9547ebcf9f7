// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the mask languages of Date, Time and Timestamp and for
// ISO 8601 text: reads any text through any mask and as ISO 8601, and
// writes dates and times taken from the input through any mask and as
// ISO 8601. A value read is always a valid one; a failure is a
// DateTimeException with a reason of reading (1, 4) or writing (1, 5). A
// value written through a mask whose fields can be read back (see
// `ReadableMask`) reads back as the same value, except for the differences
// the mask language itself makes, each named where it is allowed.
#include <zel/datetime.h>

#include "input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using zelfuzz::check;
using zelfuzz::Input;
using zelfuzz::untilNul;
using Zel::Date;
using Zel::Long;
using Zel::String;
using Zel::Time;
using Zel::Timestamp;

// Reason of the DateTimeException `action` throws, 0 when none.
template <typename Action>
long dateTimeErrorOf(Action action)
{
    return zelfuzz::reasonOf("DateTimeException", action);
}

void checkValidDate(const Date& date)
{
    check(date.year() >= 1790 && date.year() <= 9999);
    check(date.month() >= 1 && date.month() <= 12);
    check(date.day() >= 1 && date.day() <= date.lastDay());
}

void checkValidTime(const Time& time)
{
    check(time.hour() >= 0 && time.hour() <= 23);
    check(time.minute() >= 0 && time.minute() <= 59);
    check(time.second() >= 0.0 && time.second() < 60.0);
}

// Where each field letter and the full stop stand in a mask.
class ReadableMask {
public:
    explicit ReadableMask(const std::string& mask)
    {
        for (std::size_t i = 0; i < mask.size(); ++i) {
            const std::size_t slot = slotOf(mask[i]);
            if (slot == none) continue;
            if (count[slot]++ == 0) first[slot] = i;
            last[slot] = i;
        }
    }

    std::size_t width(char letter) const
    {
        const std::size_t slot = slotOf(letter);
        return count[slot] == 0 ? 0 : last[slot] - first[slot] + 1;
    }

    // True when each of `letters` that occurs stands in one unbroken run,
    // so that no other letter stands inside it, and, for a mask with
    // `seconds`, when the seconds field (every S and full stop) is one
    // unbroken run too.
    bool clean(const char* letters, bool seconds) const
    {
        for (const char* l = letters; *l != '\0'; ++l) {
            const std::size_t slot = slotOf(*l);
            if (count[slot] != 0 && count[slot] != width(*l)) return false;
        }
        if (!seconds) return true;
        const std::size_t s = slotOf('S');
        const std::size_t stop = slotOf('.');
        return count[s] + count[stop] == secondsWidth();
    }

    // The width of the seconds field: from the first to the last S or full
    // stop.
    std::size_t secondsWidth() const
    {
        const std::size_t s = slotOf('S');
        const std::size_t stop = slotOf('.');
        if (count[s] + count[stop] == 0) return 0;
        const std::size_t from = count[s] == 0 ? first[stop] : count[stop] == 0 ? first[s] : std::min(first[s], first[stop]);
        const std::size_t to = std::max(count[s] == 0 ? 0 : last[s], count[stop] == 0 ? 0 : last[stop]);
        return to - from + 1;
    }

private:
    static constexpr std::size_t none = 10;  // any other character
    static std::size_t slotOf(char c)
    {
        const char* letters = "YMDWHhNSP.";
        const char* at = std::strchr(letters, c);
        return c != '\0' && at != nullptr ? std::size_t(at - letters) : none;
    }

    std::size_t count[none + 1] = {};
    std::size_t first[none + 1] = {};
    std::size_t last[none + 1] = {};
};

// --- Reading any text ----------------------------------------------------------

void readAnything(const std::string& text, const std::string& mask)
{
    const String value(text.c_str());
    const String letters(mask.c_str());

    long reason = dateTimeErrorOf([&] { checkValidDate(Date(value, letters)); });
    check(reason == 0 || reason == 1 || reason == 4);
    reason = dateTimeErrorOf([&] { checkValidTime(Time(value, letters)); });
    check(reason == 0 || reason == 1 || reason == 4);
    reason = dateTimeErrorOf([&] {
        const Timestamp stamp(value, letters);
        checkValidDate(stamp);
        checkValidTime(stamp);
    });
    check(reason == 0 || reason == 1 || reason == 4);

    // Assignment from text reads through the object's own mask and leaves
    // the target as it was when reading fails.
    Date date(String("2001-02-03"), String("YYYY-MM-DD"));
    if (dateTimeErrorOf([&] { date = value; }) != 0) check(date.year() == 2001 && date.day() == 3);
    checkValidDate(date);
}

// Whether a field of `width` letters is written with exactly that many
// characters: only then do the fields after it stay in their places, so
// that reading finds each where the mask has it.
std::size_t digits(Long value) { return value >= 10 ? 2 : 1; }

bool fits(std::size_t width, std::size_t written) { return width == 0 || width == written; }

bool dateFieldsFit(const ReadableMask& shape, const Date& date)
{
    const std::size_t m = shape.width('M');
    const std::size_t d = shape.width('D');
    const std::size_t monthLength =
        m == 1 ? digits(date.month()) : m == 4 ? std::strlen(Date::longMonth(date.month() - 1)) : m;
    return fits(m, monthLength) && fits(d, d == 1 ? digits(date.day()) : d);
}

bool timeFieldsFit(const ReadableMask& shape, const Time& time, bool twelveHour)
{
    const char hourLetter = twelveHour && shape.width('H') == 0 ? 'h' : 'H';
    const std::size_t h = shape.width(hourLetter);
    const std::size_t n = shape.width('N');
    const std::size_t s = shape.width('S');
    const Long hour = hourLetter == 'h' ? time.hour() % 12 : time.hour();
    // The seconds are written over the whole seconds field, full stops
    // included.
    return fits(h, h == 1 ? digits(hour) : h) && fits(n, n == 1 ? digits(time.minute()) : n) &&
           fits(shape.secondsWidth(), s == 1 ? digits(Long(time.second())) : s);
}

// Reading compares every full stop of the mask, also those of the seconds
// field, so a text whose seconds cover one with a digit reads as reason 4.
bool keepsFullStops(const String& text, const std::string& mask)
{
    const char* written = text;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '.' && written[i] != '.') return false;
    return true;
}

// --- Writing and reading back ----------------------------------------------------

Date dateFrom(Input& in)
{
    const Long year = 1790 + Long(in.number() % 8210);
    const Long month = 1 + Long(in.byte() % 12);
    Date date(year, month, 1);
    date.day(1 + Long(in.byte() % date.lastDay()));
    return date;
}

Time timeFrom(Input& in)
{
    const Long hour = Long(in.byte() % 24);
    const Long minute = Long(in.byte() % 60);
    const double second = double(in.number() % 60000000u) / 1e6;
    return Time(hour, minute, second);
}

// The seconds a field of `width` S gives back: the seconds cut to whole
// ones for one or two S (a value 10^-11 s below a boundary counts as on it),
// otherwise rounded to width - 3 decimals, but never up to 60.
bool secondsReadBack(double written, double read, std::size_t width)
{
    const double scale = width <= 2 ? 1.0 : std::pow(10.0, double(width - 3));
    const double units = width <= 2 ? std::floor(written + 1e-11) : std::nearbyint(written * scale);
    return std::fabs(read - std::min(units, 60 * scale - 1) / scale) <= 1e-9;
}

// What writing the empty date through a mask throws: the fields are made
// in the order Y, M, D, W; a width a letter lacks gives 5, and a month name
// or a weekday gives 1, the empty date having neither.
long emptyDateReason(const ReadableMask& shape)
{
    const std::size_t y = shape.width('Y');
    const std::size_t m = shape.width('M');
    const std::size_t d = shape.width('D');
    const std::size_t w = shape.width('W');
    if (y != 0 && y != 2 && y != 4) return 5;
    if (m > 4) return 5;
    if (m >= 3) return 1;
    if (d > 3) return 5;
    if (w > 2) return 5;
    return w != 0 ? 1 : 0;
}

void writeDate(Input& in, const std::string& mask)
{
    const Date date = in.byte() % 8 == 0 ? Date() : dateFrom(in);
    const String letters(mask.c_str());
    const ReadableMask shape(mask);
    String text;
    const long reason = dateTimeErrorOf([&] { text = date.format(letters); });
    if (date.year() == 0) {
        check(reason == emptyDateReason(shape));
        return;
    }
    check(reason == 0 || reason == 5);
    if (reason != 0) return;
    // A mask without field letters is copied as it is.
    if (mask.find_first_of("YMDW") == std::string::npos) check(std::string(text) == mask);

    const std::size_t y = shape.width('Y');
    const std::size_t m = shape.width('M');
    const std::size_t d = shape.width('D');
    if (!shape.clean("YMDW", false) || shape.width('W') != 0 || y == 0 || d == 0 || (m == 0 && d != 3)) return;
    if (!dateFieldsFit(shape, date)) return;
    // A two-digit year reads back in the hundred years from the pivot.
    if (y == 2 && (date.year() < 1940 || date.year() > 2039)) return;
    check(text.length() == mask.size());
    Date back;
    check(dateTimeErrorOf([&] { back = Date(text, letters); }) == 0);
    check(back.year() == date.year() && back.month() == date.month() && back.day() == date.day());
}

void writeTime(Input& in, const std::string& mask)
{
    const Time time = timeFrom(in);
    const String letters(mask.c_str());
    String text;
    const long reason = dateTimeErrorOf([&] { text = time.format(letters); });
    check(reason == 0 || reason == 5);
    if (reason != 0) return;

    const ReadableMask shape(mask);
    const std::size_t s = shape.width('S');
    if (!shape.clean("HhNSP", true) || !timeFieldsFit(shape, time, true)) return;
    check(text.length() == mask.size());
    if (!keepsFullStops(text, mask)) return;
    Time back;
    check(dateTimeErrorOf([&] { back = Time(text, letters); }) == 0);
    Long hour = time.hour();
    if (shape.width('H') == 0) {
        if (shape.width('h') == 0) hour = 0;         // no hour field at all
        else if (shape.width('P') == 0) hour %= 12;  // without a marker, the morning
    }
    check(back.hour() == hour);
    check(back.minute() == (shape.width('N') != 0 ? time.minute() : 0));
    check(s == 0 ? back.second() == 0.0 : secondsReadBack(time.second(), back.second(), s));
}

void writeTimestamp(Input& in, const std::string& mask)
{
    const Timestamp stamp(dateFrom(in), timeFrom(in));
    const String letters(mask.c_str());
    String text;
    const long reason = dateTimeErrorOf([&] { text = stamp.format(letters); });
    check(reason == 0 || reason == 5);
    if (reason != 0) return;

    const ReadableMask shape(mask);
    const std::size_t s = shape.width('S');
    if (!shape.clean("YMDHNS", true) || shape.width('Y') != 4 || shape.width('M') == 0 ||
        shape.width('D') == 0 || shape.width('D') == 3)
        return;
    if (!dateFieldsFit(shape, stamp) || !timeFieldsFit(shape, stamp, false))
        return;
    check(text.length() == mask.size());
    if (!keepsFullStops(text, mask)) return;
    Timestamp back;
    check(dateTimeErrorOf([&] { back = Timestamp(text, letters); }) == 0);
    check(back.year() == stamp.year() && back.month() == stamp.month() && back.day() == stamp.day());
    check(back.hour() == (shape.width('H') != 0 ? stamp.hour() : 0));
    check(back.minute() == (shape.width('N') != 0 ? stamp.minute() : 0));
    check(s == 0 ? back.second() == 0.0 : secondsReadBack(stamp.second(), back.second(), s));
}

// --- ISO 8601 --------------------------------------------------------------------

// Any text reads as a valid timestamp or throws 1 or 4; a timestamp read
// writes back with six decimals and reads as itself, cut to microseconds.
void readIso(const std::string& text)
{
    Timestamp stamp;
    const long reason = dateTimeErrorOf([&] { stamp = Timestamp::fromISO8601(String(text.c_str())); });
    check(reason == 0 || reason == 1 || reason == 4);
    if (reason != 0) return;
    checkValidDate(stamp);
    checkValidTime(stamp);
    const Timestamp back = Timestamp::fromISO8601(stamp.toISO8601(6));
    const double cut = stamp.secondsSince(back);
    check(cut >= 0.0 && cut < 1e-6);
}

// A timestamp written with any decimals and offset reads back as the same
// instant, cut to the decimals written; a count of decimals the writer
// lacks throws 5, an offset beyond 23:59 or a result outside the range 1.
void writeIso(Input& in)
{
    const Timestamp stamp(dateFrom(in), timeFrom(in));
    const Long decimals = Long(in.byte() % 8);
    const Long offset = Long(in.number() % 3000) - 1500;
    String text;
    const long reason = dateTimeErrorOf([&] { text = stamp.toISO8601(decimals, offset); });
    if (decimals > 6) {
        check(reason == 5);
        return;
    }
    if (offset < -1439 || offset > 1439) {
        check(reason == 1);
        return;
    }
    if (reason != 0) {
        check(reason == 1 && dateTimeErrorOf([&] { stamp.addSeconds(60.0 * offset); }) == 1);
        return;
    }
    const Timestamp back = Timestamp::fromISO8601(text);
    const double cut = stamp.secondsSince(back);
    check(cut >= -1e-9 && cut < std::pow(10.0, -double(decimals)));
    check(std::string(text) == std::string(back.toISO8601(decimals, offset)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    while (!in.empty()) {
        const unsigned operation = in.choice(6);
        const std::string mask = untilNul(in.text(64));
        switch (operation) {
        case 0: readAnything(untilNul(in.text(64)), mask); break;
        case 1: writeDate(in, mask); break;
        case 2: writeTime(in, mask); break;
        case 3: writeTimestamp(in, mask); break;
        case 4: readIso(mask); break;  // the text, not a mask
        default: writeIso(in); break;
        }
    }
    return 0;
}
