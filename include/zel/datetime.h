// libzel: calendar dates, times of day and timestamps.
//
// `Date`, `Time` and `Timestamp` are built from numbers, from the clock, or
// by reading a text through a mask, and write themselves through a mask.
// A mask is a text in which runs of upper-case field letters stand for
// fields; every other character is literal and is copied when writing:
//
//   Date       Y year (YY or YYYY), M month (M, MM, MMM short name, MMMM long
//              name), D day (D, DD, DDD day of the year), W weekday (W short
//              name, WW long name)
//   Time       H hour (24-hour clock), h hour (12-hour clock, used only in a
//              mask without H), N minute, S seconds (S, SS whole seconds;
//              four to eight S with a fraction of width - 3 decimals, so
//              SS.SSS writes 05.260), P marker (P gives A or P, PP gives AM
//              or PM)
//   Timestamp  Y, M, D, H, N and S as above; W, h and P are literal
//
// A full stop in a time or timestamp mask belongs to the seconds field: the
// seconds are written over the span from the first to the last S or full
// stop. When reading, the text must have the mask's length and hold the
// mask's separators (space - / \ . and, for times, :) at their places.
//
// Every failure throws `DateTimeException` and leaves the target unchanged:
//   1  a year outside 1790..9999, a month outside 1..12, a day outside the
//      month, an hour, minute or seconds out of range, a month index outside
//      0..11, a day of the year outside the year, an AM/PM marker that is
//      neither, an unknown `Time::Where`
//   2  a day set while the month is 0
//   3  a day set while the year is 0
//   4  reading: the text and the mask differ in length, or a separator of
//      the mask is missing from the text
//   5  writing: a field letter run of a width the mask language lacks
//
// Dates follow the Gregorian calendar: February has 29 days in the years
// divisible by 4, except 1800, 1900, 2100 and the other century years not
// divisible by 400 (2000 has a 29 February). Weekdays and days of the year
// are computed, not asked of the C library, over the whole range.
#ifndef ZEL_DATETIME_H
#define ZEL_DATETIME_H

#include <zel/base.h>
#include <zel/string.h>

#include <type_traits>

namespace Zel {

namespace detail {
class Mask;
}

/// A calendar date between 1790 and 9999, or the empty date 0000-00-00.
class ZEL_API Date : public ZELBase {
public:
    /// Weekdays, numbered as in the C library's broken-down time.
    enum edayOfWeek { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

    /// The empty date, year, month and day 0, with the default mask
    /// "YYYY-MM-DD".
    Date() = default;
    /// Sets the year, then the month, then the day; each may throw.
    Date(Long year, Long month, Long day);
    /// Reads `value` through `mask`, which the date keeps for assignments
    /// from text.
    Date(const String& value, const String& mask);
    /// Copies the date and its mask.
    Date(const Date& other);
    /// Copies year, month and day; this date keeps its own mask.
    const Date& operator=(const Date& other);
    /// Reads `value` through this date's mask.
    const Date& operator=(const String& value);
    ~Date() override;

    /// Today in local time.
    static Date now();

    Long year() const { return year_; }
    Long month() const { return month_; }
    Long day() const { return day_; }
    /// Throws 1 unless 1790 <= `year` <= 9999. The day is not checked again.
    void year(Long year);
    /// Throws 1 unless 1 <= `month` <= 12. The day is not checked again.
    void month(Long month);
    /// Throws 3 while the year is 0, 2 while the month is 0, and 1 unless
    /// 1 <= `day` <= `lastDay()`.
    void day(Long day);

    /// The number of days of the month; 0 while the month is 0.
    Long lastDay() const;
    /// The day of the year, 1 January being 1.
    Long dayOfYear() const;
    /// The weekday. A day past the end of its month (left by the year or
    /// month setter, which do not check the day) counts into the next month,
    /// a month or day of 0 into the one before. Throws 1 while the year is 0 (the
    /// empty date): such a date has no weekday.
    edayOfWeek dayOfWeek() const;

    /// "Jan" to "Dec" for `index` 0 to 11; throws 1 otherwise.
    static String shortMonth(Long index);
    /// "January" to "December" for `index` 0 to 11; throws 1 otherwise.
    static String longMonth(Long index);

    /// The date written through `mask` (letters Y, M, D, W). Throws 5 for a
    /// run of a width the letter lacks, 1 for a month name while the month
    /// is 0 and for a weekday while the year is 0 (the empty date).
    String format(const String& mask) const;

protected:
    /// Header, then the date through "YYYY-MM-DD".
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class Timestamp;

    Long year_ = 0;
    Long month_ = 0;
    Long day_ = 0;
    const detail::Mask* mask_ = nullptr;  // kept for assignment from text; null: the default mask
};

/// A time of day, 00:00:00 to 23:59:59.999..., seconds with a fraction.
class ZEL_API Time : public ZELBase {
public:
    /// The clock `now` reads.
    enum Where { Local = 0, UTC = 1 };

    /// 00:00:00 with the default mask "HH:NN:SS".
    Time() = default;
    /// Sets the hour, the minute and the whole seconds (any integer type);
    /// each may throw.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    Time(Long hour, Long minute, Integer second)
    {
        this->hour(hour);
        this->minute(minute);
        this->second(second);
    }
    /// Sets the hour, the minute and the seconds with a fraction.
    Time(Long hour, Long minute, double second);
    /// Reads `value` through `mask`, which the time keeps for assignments
    /// from text. A mask without H but with h reads a 12-hour clock, as
    /// `format` writes it: 0 to 12, with 12 counted as 0 and any other
    /// hour throwing 1, then 12 added when the P field starts with P or p
    /// (an A or a, or a mask without P, keeps the morning; another marker
    /// throws 1).
    Time(const String& value, const String& mask);
    /// Copies the time and its mask.
    Time(const Time& other);
    /// Copies hour, minute and seconds; this time keeps its own mask.
    const Time& operator=(const Time& other);
    /// Reads `value` through this time's mask.
    const Time& operator=(const String& value);
    ~Time() override;

    /// The time of day now, in whole seconds, local or UTC. Throws 1 for
    /// another `where`.
    static Time now(Where where);

    Long hour() const { return hour_; }
    Long minute() const { return minute_; }
    double second() const { return second_; }
    /// Throws 1 unless 0 <= `hour` <= 23.
    void hour(Long hour);
    /// Throws 1 unless 0 <= `minute` <= 59.
    void minute(Long minute);
    /// Throws 1 unless 0 <= `second` <= 59 (any integer type).
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    void second(Integer second)
    {
        wholeSeconds(static_cast<long long>(second));
    }
    /// Throws 1 unless 0.0 <= `second` < 60.0.
    void second(double second);

    /// The time written through `mask` (letters H, h, N, S, P). Throws 5 for
    /// a run of a width the letter lacks.
    String format(const String& mask) const;

protected:
    /// Header, then the time through "HH:NN:SS".
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class Timestamp;

    void wholeSeconds(long long second);

    Long hour_ = 0;
    Long minute_ = 0;
    double second_ = 0.0;
    const detail::Mask* mask_ = nullptr;  // kept for assignment from text; null: the default mask
};

/// A date with a time of day: every operation of `Date` and `Time` applies
/// to it. Its two halves keep the default masks, except after construction
/// from a `Date` and a `Time`, which copies theirs.
class ZEL_API Timestamp : public Date, public Time {
public:
    /// The empty date at 00:00:00.
    Timestamp();
    /// The date first, so that a bad date throws before the time is read.
    /// Whole seconds of any integer type, or seconds with a fraction.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    Timestamp(Long year, Long month, Long day, Long hour, Long minute, Integer second)
        : Date(year, month, day), Time(hour, minute, second)
    {
    }
    Timestamp(Long year, Long month, Long day, Long hour, Long minute, double second);
    /// Copies of both, masks included.
    Timestamp(const Date& date, const Time& time);
    /// Reads `value` through `mask` as a date (Y, M, D) and as a time (H, N,
    /// S); the mask is not kept.
    Timestamp(const String& value, const String& mask);
    /// Copies the date and time; the copy has the default masks.
    Timestamp(const Timestamp& other);
    /// Copies the date and time; the masks stay.
    const Timestamp& operator=(const Timestamp& other);
    /// Reads `value` through "YYYY-MM-DD HH:NN:SS".
    const Timestamp& operator=(const String& value);
    ~Timestamp() override;

    /// The date and time of day now, from one reading of the clock, local or
    /// UTC. Throws 1 for another `where`.
    static Timestamp now(Time::Where where);

    /// The timestamp written through `mask` (letters Y, M, D, H, N, S).
    String format(const String& mask) const;

protected:
    /// Header, then "YYYY-MM-DD HH:NN:SS".
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;
};

}  // namespace Zel

#endif  // ZEL_DATETIME_H
