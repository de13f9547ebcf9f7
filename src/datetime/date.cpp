// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "core/dump.h"
#include "core/moxconfig.h"
#include "datetime/calendar.h"
#include "datetime/fields.h"
#include "datetime/mask_fields.h"
#include "string/numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

namespace Zel {

namespace {

// A year below 100 moves into the hundred years that begin with the pivot:
// with 1940, 00 to 39 give 2000 to 2039 and 40 to 99 give 1940 to 1999.
Long widenedYear(Long year)
{
    // Years of three or four digits pass unchanged. With pivot 1940, 1940 % 100 is 40: year 39
    // becomes 139 and then 139 + 1900 = 2039, while year 40 stays 40 and gives 1940.
    if (year >= 100) return year;
    const Long pivot = GetMoxCLong(2);
    if (year < pivot % 100) year += 100;
    return year + pivot / 100 * 100;
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A month text: a number of at most two characters, or a name matched on its
// first three characters, ignoring case; 0 when nothing matches.
Long monthIn(std::string_view text)
{
    // One or two characters are read as a decimal number. The branch below therefore always has at
    // least three characters to compare.
    if (text.size() <= 2) return detail::decimalToLong(text.data(), text.size());
    for (Long index = 0; index < 12; ++index) {
        const char* name = detail::shortMonthNames[index];
        // Only the first three characters count, so "dec", "DEC" and "December" all give 12.
        if (foldAscii(text[0]) == foldAscii(name[0]) && foldAscii(text[1]) == foldAscii(name[1]) &&
            foldAscii(text[2]) == foldAscii(name[2]))
            return index + 1;
    }
    return 0;
}

// The month field: a field of at most two places holds a number.
Long monthOf(detail::MaskReader& reader)
{
    // The width of the mask decides, not the text: M or MM reads a number, while MMM or wider
    // reads a name through monthIn.
    if (reader.span('M').width() <= 2) return reader.number('M');
    return monthIn(reader.field('M'));
}

Long checkedMonthIndex(Long index)
{
    // Guards the twelve-entry name tables. addDateFields passes month - 1, so a month of 0 throws
    // 1 here instead of indexing before the table.
    if (index < 0 || index > 11) throw DateTimeException(1);
    return index;
}

}  // namespace

// --- Construction -----------------------------------------------------------

Date::Date(Long year, Long month, Long day)
{
    // The order matters: day() checks against the year and month already set. So Date(2023, 2, 29)
    // throws 1, while Date(2024, 2, 29) is accepted.
    this->year(year);
    this->month(month);
    this->day(day);
}

Date::Date(const String& value, const String& mask)
{
    // The fields are read straight into this date. The mask is retained in mask_ only when one was
    // given, and only after the read has succeeded.
    detail::MaskInUse used(mask);
    detail::MaskReader reader(value, *used);
    detail::readDate(*this, reader);
    if (!mask.isNull()) mask_ = used.keep();
}

// The copy shares the other date's mask through Mask::keep, balanced by Mask::drop in the
// destructor.
Date::Date(const Date& other)
    : ZELBase(other), year_(other.year_), month_(other.month_), day_(other.day_),
      mask_(detail::Mask::keep(other.mask_))
{
}

const Date& Date::operator=(const Date& other)
{
    // Only the fields are copied; this date's own mask_ stays as it was.
    year_ = other.year_;
    month_ = other.month_;
    day_ = other.day_;
    return *this;
}

const Date& Date::operator=(const String& value)
{
    // Reads through the date's kept mask, passing MoxConfig row 0 as the second choice. The text
    // is read into a scratch date, so a text that fails leaves this date untouched.
    const detail::MaskInUse used(mask_, MoxConfig::instance().text(0));
    detail::MaskReader reader(value, *used);
    Date scratch;
    detail::readDate(scratch, reader);
    return *this = scratch;
}

Date::~Date() { detail::Mask::drop(mask_); }

Date Date::now()
{
    const std::tm local = detail::clockReading(false);
    // tm_year counts from 1900 and tm_mon from 0. The constructor's range checks still apply to
    // the clock's reading.
    return Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// --- Fields -----------------------------------------------------------------

void Date::year(Long year)
{
    if (year < detail::firstYear || year > detail::lastYear) throw DateTimeException(1);
    year_ = year;
}

void Date::month(Long month)
{
    if (month < 1 || month > 12) throw DateTimeException(1);
    month_ = month;
}

void Date::day(Long day)
{
    // The year is tested before the month, so a date with neither set reports 3.
    if (year_ == 0) throw DateTimeException(3);
    if (month_ == 0) throw DateTimeException(2);
    if (day < 1 || day > lastDay()) throw DateTimeException(1);
    day_ = day;
}

// --- Calendar ---------------------------------------------------------------

Long Date::lastDay() const { return detail::daysInMonth(year_, month_); }

Long Date::dayOfYear() const { return detail::dayOfYear(year_, month_, day_); }

Date::edayOfWeek Date::dayOfWeek() const
{
    // Weekdays exist for the years a date can hold; the year 0 of a date
    // that has none set is not one of them.
    if (year_ == 0) throw DateTimeException(1);
    return edayOfWeek(detail::weekday(year_, month_, day_));
}

int Date::compare(const Date& other) const
{
    // Compares year, then month, then day. An unset field (0) sorts before any set one.
    if (year_ != other.year_) return year_ < other.year_ ? -1 : 1;
    if (month_ != other.month_) return month_ < other.month_ ? -1 : 1;
    if (day_ != other.day_) return day_ < other.day_ ? -1 : 1;
    return 0;
}

std::int64_t detail::dayNumberOf(const Date& date)
{
    if (date.year() == 0 || date.month() == 0 || date.day() == 0) throw DateTimeException(1);
    return daysFromCivil(date.year(), date.month(), date.day());
}

void detail::setDayNumber(Date& date, std::int64_t days)
{
    // Computed once, on the first call. The range check runs before any setter, and civilFromDays
    // always yields a valid date, so the three setters cannot fail partway.
    static const std::int64_t first = daysFromCivil(firstYear, 1, 1);
    static const std::int64_t last = daysFromCivil(lastYear, 12, 31);
    if (days < first || days > last) throw DateTimeException(1);
    const CivilDate civil = civilFromDays(days);
    date.year(Long(civil.year));
    date.month(civil.month);
    date.day(civil.day);
}

void detail::addMonthsTo(Date& date, std::int64_t months)
{
    dayNumberOf(date);  // a date with every field set
    // Counts months from January of year 0. For 31 January 2024 plus 1 month: 2024 * 12 + 0 + 1 =
    // 24289, which is year 2024 and month 24289 % 12 + 1 = 2. The day is then cut to 29, since
    // 2024 is a leap year.
    const std::int64_t monthsSinceYear0 = std::int64_t(date.year()) * 12 + (date.month() - 1) + months;
    // A negative total becomes -1 so that it fails the year check instead of going through % with
    // a negative operand.
    const std::int64_t year = monthsSinceYear0 >= 0 ? monthsSinceYear0 / 12 : -1;
    if (year < firstYear || year > lastYear) throw DateTimeException(1);
    const auto month = Long(monthsSinceYear0 % 12 + 1);
    const Long day = std::min(date.day(), daysInMonth(Long(year), month));
    setDayNumber(date, daysFromCivil(year, month, day));
}

Date Date::addDays(Long days) const
{
    Date result(*this);
    detail::setDayNumber(result, detail::dayNumberOf(*this) + days);
    return result;
}

Date Date::addMonths(Long months) const
{
    Date result(*this);
    detail::addMonthsTo(result, months);
    return result;
}

Long Date::daysSince(const Date& earlier) const
{
    // For example, 1 March 2024 since 28 February 2024 gives 2, because the leap day counts.
    // Throws 1 when either date has an unset field.
    return Long(detail::dayNumberOf(*this) - detail::dayNumberOf(earlier));
}

String Date::shortMonth(Long index) { return String(detail::shortMonthNames[checkedMonthIndex(index)]); }

String Date::longMonth(Long index) { return String(detail::longMonthNames[checkedMonthIndex(index)]); }

// --- Text -------------------------------------------------------------------

void detail::readDate(Date& date, MaskReader& reader)
{
    reader.checkShape(false);
    date.year(widenedYear(reader.number('Y')));

    // Three day characters give the day of the year, which brings its own
    // month: a mask such as YYYYDDD needs no month field. A field of fewer
    // places cannot hold three.
    bool dayOfYear = false;
    Long dayNumber = 0;
    if (reader.span('D').width() < 3) {
        dayNumber = reader.number('D');
    } else {
        const std::string_view dayText = reader.field('D');
        // Only a text of exactly three characters is a day of the year; a text of any other length
        // is taken as a day of the month.
        dayOfYear = dayText.size() == 3;
        dayNumber = decimalToLong(dayText.data(), dayText.size());
    }
    // With a day of the year, an M field is still read and range-checked, but lines below then
    // overwrite it.
    if (!dayOfYear || reader.span('M').present()) date.month(monthOf(reader));
    if (!dayOfYear) {
        date.day(dayNumber);
        return;
    }
    Long month = 0;
    Long day = 0;
    // Day 60 gives 29 February in 2024 and 1 March in 2023. Day 366 of a common year throws 1.
    if (!gregorianDayOfYear(date.year(), dayNumber, month, day)) throw DateTimeException(1);
    date.month(month);
    date.day(day);
}

void detail::addDateFields(const Date& date, FieldTexts& texts, const MaskLetters& letters)
{
    const Span year = letters['Y'];
    switch (year.width()) {
    case 0: break;
    // YY writes the last two digits, so 2039 prints as 39. Y, YYY or more than four Ys throw 5.
    case 2: texts.addNumber(year, date.year() % 100, 2); break;
    case 4: texts.addNumber(year, date.year(), 4); break;
    default: throw DateTimeException(5);
    }
    const Span month = letters['M'];
    switch (month.width()) {
    case 0: break;
    case 1:
    case 2: texts.addNumber(month, date.month(), int(month.width())); break;
    case 3: texts.addText(month, shortMonthNames[checkedMonthIndex(date.month() - 1)]); break;
    case 4: texts.addText(month, longMonthNames[checkedMonthIndex(date.month() - 1)]); break;
    default: throw DateTimeException(5);
    }
    const Span day = letters['D'];
    switch (day.width()) {
    case 0: break;
    case 1:
    case 2: texts.addNumber(day, date.day(), int(day.width())); break;
    // DDD writes the day of the year in three places, the form readDate takes back as a day of the
    // year.
    case 3: texts.addNumber(day, date.dayOfYear(), 3); break;
    default: throw DateTimeException(5);
    }
}

void detail::dateDigitFields(const Date& date, const MaskLetters& letters, DigitField* fields)
{
    const Span year = letters['Y'];
    // A two-place year is cut to two digits, as YY is in addDateFields.
    fields[0] = {year, year.width() == 2 ? date.year() % 100 : date.year()};
    fields[1] = {letters['M'], date.month()};
    fields[2] = {letters['D'], date.day()};
}

String Date::format(const String& mask) const
{
    const detail::MaskInUse used(mask);
    const detail::MaskLetters& letters = used->letters();
    // Masks the letters mark as digit-only take the digitsInto path with three fields. All other
    // masks are built field by field, and only that path writes W.
    if (letters.dateOfDigits()) {
        detail::DigitField fields[3];
        detail::dateDigitFields(*this, letters, fields);
        return detail::FieldTexts::digitsInto(*used, fields, 3);
    }
    detail::FieldTexts texts;
    detail::addDateFields(*this, texts, letters);
    const detail::Span weekday = letters['W'];
    switch (weekday.width()) {
    case 0: break;
    // W writes the short weekday name and WW the long one. dayOfWeek throws 1 for a date without a
    // year.
    case 1: texts.addText(weekday, detail::shortDayNames[dayOfWeek()]); break;
    case 2: texts.addText(weekday, detail::longDayNames[dayOfWeek()]); break;
    default: throw DateTimeException(5);
    }
    return texts.placeInto(*used);
}

// Always dumps through GetMoxCString(0), the YYYY-MM-DD mask, whatever mask the date has kept.
void Date::dump(Socket& out) { detail::writeDump(out, "@ class Zel::Date *", format(GetMoxCString(0))); }

void Date::dump(std::ostream& out) { detail::writeDump(out, "@ class Zel::Date *", format(GetMoxCString(0))); }

}  // namespace Zel
