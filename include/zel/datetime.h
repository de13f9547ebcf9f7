// SPDX-License-Identifier: Apache-2.0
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
// Seconds with a fraction are rounded to the places the mask gives, but
// never up to 60: 10:30:05.26 through "HH:NN:SS.S" is 10:30:05.3, and
// 23:59:59.9996 through "HH:NN:SS.SSS" is 23:59:59.999, so that a written
// time always reads back and stays in its minute, hour and day. Whole
// seconds ("SS") are cut.
//
// Dates, times and timestamps compare with ==, !=, <, <=, > and >= (the
// empty date first). A date adds days (`date + 7`, `addDays`) and months
// (`addMonths`, the day cut to the month's end), and two dates subtract to
// days; a timestamp adds seconds (`stamp + 90.5`, `addSeconds`), and two
// timestamps subtract to seconds. A timestamp converts to and from seconds
// since 1970-01-01 00:00:00 UTC, between local time (the process's TZ) and
// UTC, and to and from ISO 8601 text ("2026-12-15T10:00:00+05:30").
//
// Every failure throws `DateTimeException` and leaves the target unchanged:
//   1  a year outside 1790..9999, a month outside 1..12, a day outside the
//      month, an hour, minute or seconds out of range, a month index outside
//      0..11, a day of the year outside the year, an AM/PM marker that is
//      neither, an unknown `Time::Where`; arithmetic or a conversion whose
//      result leaves the years 1790 to 9999, or that starts from a date
//      whose year, month or day is 0
//   2  a day set while the month is 0
//   3  a day set while the year is 0
//   4  reading: the text and the mask differ in length, or a separator of
//      the mask is missing from the text; an ISO 8601 text of another shape
//   5  writing: a field letter run of a width the mask language lacks, a
//      number of ISO 8601 decimals outside 0..6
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

    /// The year, 1790 to 9999; 0 while not set.
    Long year() const { return year_; }
    /// The month, 1 to 12; 0 while not set.
    Long month() const { return month_; }
    /// The day of the month, from 1; 0 while not set.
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
    /// month setter, which do not check the day) counts into the next
    /// month, a month or day of 0 into the one before. Throws 1 while the
    /// year is 0 (the empty date): such a date has no weekday.
    edayOfWeek dayOfWeek() const;

    /// Negative, zero or positive as this date comes before, on or after
    /// `other`, comparing year, then month, then day: the empty date comes
    /// before every other. The operators == != < <= > >= use it.
    int compare(const Date& other) const;
    /// This date `days` days later (earlier for a negative count), with this
    /// date's mask. Throws 1 when the year, month or day is 0, or when the
    /// result falls outside the years 1790 to 9999.
    Date addDays(Long days) const;
    /// This date `months` months later (earlier for a negative count), the
    /// day cut to the last day of the month reached: 31 January and one
    /// month is 29 February in a leap year, 28 February otherwise. Throws 1
    /// as `addDays` does.
    Date addMonths(Long months) const;
    /// The days from `earlier` to this date, negative when `earlier` is the
    /// later one. Throws 1 when either has a year, month or day of 0.
    Long daysSince(const Date& earlier) const;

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

    /// The hour, 0 to 23.
    Long hour() const { return hour_; }
    /// The minute, 0 to 59.
    Long minute() const { return minute_; }
    /// The seconds with their fraction, 0.0 up to but not including 60.0.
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

    /// Negative, zero or positive as this time comes before, at or after
    /// `other`. The operators == != < <= > >= use it.
    int compare(const Time& other) const;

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
    ///@{
    /// The date first, so that a bad date throws before the time is read.
    /// Whole seconds of any integer type, or seconds with a fraction.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    Timestamp(Long year, Long month, Long day, Long hour, Long minute, Integer second)
        : Date(year, month, day), Time(hour, minute, second)
    {
    }
    Timestamp(Long year, Long month, Long day, Long hour, Long minute, double second);
    ///@}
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

    // --- Comparison and arithmetic ------------------------------------------
    //
    // A timestamp counts in seconds: `stamp + 90` is 90 seconds later, and
    // two timestamps subtract to seconds. Every result keeps the default
    // masks. Arithmetic throws 1 when the date's year, month or day is 0,
    // or when the result falls outside the years 1790 to 9999.

    /// Compares the dates as `Date::compare` does, then the times. The
    /// operators == != < <= > >= of two timestamps use it (a timestamp and
    /// a date compare as dates).
    int compare(const Timestamp& other) const;
    /// This timestamp `seconds` seconds later (earlier when negative),
    /// counted to the nanosecond.
    Timestamp addSeconds(double seconds) const;
    /// This timestamp `days` days later, at the same time of day.
    Timestamp addDays(Long days) const;
    /// This timestamp `months` months later, at the same time of day, the
    /// day cut to the month's end as `Date::addMonths` cuts it.
    Timestamp addMonths(Long months) const;
    /// The seconds from `earlier` to this timestamp, negative when
    /// `earlier` is the later one.
    double secondsSince(const Timestamp& earlier) const;

    // --- Instants -------------------------------------------------------------
    //
    // A timestamp holds no time zone; these operations say how they take it.
    // Each throws 1 for a date with a year, month or day of 0 and for a
    // result outside the years 1790 to 9999.

    /// The timestamp, taken as UTC, in seconds since 1970-01-01 00:00:00
    /// UTC (negative before it), with its fraction.
    double toEpochSeconds() const;
    /// The UTC timestamp `seconds` seconds after 1970-01-01 00:00:00 UTC.
    /// Throws 1 also for a number that is not finite.
    static Timestamp fromEpochSeconds(double seconds);
    /// The timestamp, taken as a UTC time, as the local time of the
    /// process's time zone (TZ, daylight saving included) at that instant.
    Timestamp toLocal() const;
    /// The timestamp, taken as a local time of the process's time zone, as
    /// UTC. A local time that occurs twice (when the clocks go back) is the
    /// earlier instant, the one still on summer time; a local time that
    /// does not occur (skipped when the clocks go forward) is read with the
    /// offset in force before the change, so 02:30 on a day that jumps from
    /// 02:00 to 03:00 is the instant of 03:30 summer time. (Python's
    /// zoneinfo chooses the same with fold=0.)
    Timestamp toUTC() const;

    /// Reads an ISO 8601 date and time, "YYYY-MM-DDTHH:MM:SS" (a space may
    /// stand for the T), optional decimals after a full stop or a comma
    /// (cut after the ninth), and an optional zone: "Z" or "+HH:MM" /
    /// "-HH:MM" (hours 0 to 23). With a zone the result is the UTC instant
    /// ("2026-12-15T10:00:00+05:30" reads as 04:30:00 UTC); without one,
    /// the time as written. Throws 4 for a text of another shape, 1 for a
    /// field out of range or a UTC result outside the years 1790 to 9999.
    static Timestamp fromISO8601(const String& text);
    /// The timestamp, taken as UTC, as "YYYY-MM-DDTHH:MM:SSZ" with
    /// `decimals` (0 to 6) places of seconds after a full stop, cut (never
    /// rounded up), as Python's `isoformat` writes them. Throws 5 for other `decimals`, 1 for a date with a
    /// year, month or day of 0.
    String toISO8601(Long decimals = 0) const;
    /// The timestamp, taken as UTC, as the time `offsetMinutes` east of UTC
    /// with its offset, "YYYY-MM-DDTHH:MM:SS+HH:MM" ("+00:00" for 0).
    /// Throws 1 for an offset beyond 23:59 either way or a result outside
    /// the years 1790 to 9999, 5 as above.
    String toISO8601(Long decimals, Long offsetMinutes) const;

protected:
    /// Header, then "YYYY-MM-DD HH:NN:SS".
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;
};

// --- Operators --------------------------------------------------------------

inline bool operator==(const Date& a, const Date& b) { return a.compare(b) == 0; }
inline bool operator!=(const Date& a, const Date& b) { return a.compare(b) != 0; }
inline bool operator<(const Date& a, const Date& b) { return a.compare(b) < 0; }
inline bool operator<=(const Date& a, const Date& b) { return a.compare(b) <= 0; }
inline bool operator>(const Date& a, const Date& b) { return a.compare(b) > 0; }
inline bool operator>=(const Date& a, const Date& b) { return a.compare(b) >= 0; }

/// `date.addDays(days)`.
inline Date operator+(const Date& date, Long days) { return date.addDays(days); }
/// `date.addDays(-days)`.
inline Date operator-(const Date& date, Long days) { return date.addDays(-days); }
/// `later.daysSince(earlier)`.
inline Long operator-(const Date& later, const Date& earlier) { return later.daysSince(earlier); }

inline bool operator==(const Time& a, const Time& b) { return a.compare(b) == 0; }
inline bool operator!=(const Time& a, const Time& b) { return a.compare(b) != 0; }
inline bool operator<(const Time& a, const Time& b) { return a.compare(b) < 0; }
inline bool operator<=(const Time& a, const Time& b) { return a.compare(b) <= 0; }
inline bool operator>(const Time& a, const Time& b) { return a.compare(b) > 0; }
inline bool operator>=(const Time& a, const Time& b) { return a.compare(b) >= 0; }

inline bool operator==(const Timestamp& a, const Timestamp& b) { return a.compare(b) == 0; }
inline bool operator!=(const Timestamp& a, const Timestamp& b) { return a.compare(b) != 0; }
inline bool operator<(const Timestamp& a, const Timestamp& b) { return a.compare(b) < 0; }
inline bool operator<=(const Timestamp& a, const Timestamp& b) { return a.compare(b) <= 0; }
inline bool operator>(const Timestamp& a, const Timestamp& b) { return a.compare(b) > 0; }
inline bool operator>=(const Timestamp& a, const Timestamp& b) { return a.compare(b) >= 0; }

/// `stamp.addSeconds(seconds)`, for seconds of any number type: a
/// timestamp counts in seconds, not in the days of `Date`'s operator.
template <typename Number, std::enable_if_t<std::is_arithmetic_v<Number>, int> = 0>
Timestamp operator+(const Timestamp& stamp, Number seconds)
{
    return stamp.addSeconds(double(seconds));
}
/// `stamp.addSeconds(-seconds)`.
template <typename Number, std::enable_if_t<std::is_arithmetic_v<Number>, int> = 0>
Timestamp operator-(const Timestamp& stamp, Number seconds)
{
    return stamp.addSeconds(-double(seconds));
}
/// `later.secondsSince(earlier)`.
inline double operator-(const Timestamp& later, const Timestamp& earlier) { return later.secondsSince(earlier); }

}  // namespace Zel

#endif  // ZEL_DATETIME_H
