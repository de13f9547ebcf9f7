// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "support/reasons.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

namespace {

using Zel::Date;
using Zel::Long;
using Zel::String;
using zeltest::dateTimeErrorOf;
using zeltest::textOf;

// Sakamoto's weekday formula for a Gregorian date, 0 = Sunday.
int referenceWeekday(int year, int month, int day)
{
    // Per-month offsets of the formula; January and February are counted with the year before, so
    // a leap day is counted only after February.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    // The year is at least 1789 here, so the sum is never negative and % 7 gives 0 to 6.
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

int referenceMonthLength(int year, int month)
{
    // 1900 is divisible by 100 but not by 400, so not leap; 2000 is divisible by 400, so leap.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month == 2) return leap ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Every day from 1790-01-01 to 9999-12-31, in order: its length of month,
// weekday and day of the year against the formulas above and against the
// C library's gmtime of its midnight (a 64-bit time_t covers the range),
// written through two masks against snprintf, and read back.
TEST(DateCalendar, EveryDayOfTheRange)
{
    const String dashes("YYYY-MM-DD");
    const String dots("DD.MM.YY");
    std::tm start{};
    start.tm_year = 1790 - 1900;
    start.tm_mday = 1;
    // timegm turns midnight UTC of 1790-01-01 into seconds; the loop then adds 86400 per day,
    // since UTC days in time_t have no leap seconds.
    std::time_t midnight = timegm(&start);
    for (int year = 1790; year <= 9999; ++year) {
        int dayOfYear = 0;
        for (int month = 1; month <= 12; ++month) {
            const int length = referenceMonthLength(year, month);
            // The month length is checked once per month, before its days are walked.
            ASSERT_EQ(Date(year, month, 1).lastDay(), length) << year << "-" << month;
            for (int day = 1; day <= length; ++day, midnight += 86400) {
                const Date date(year, month, day);
                ++dayOfYear;
                std::tm parts{};
                ASSERT_NE(gmtime_r(&midnight, &parts), nullptr);
                // gmtime of the running midnight must land on the loop's own date, so the counted
                // seconds and the calendar loops cannot drift apart.
                ASSERT_TRUE(parts.tm_year + 1900 == year && parts.tm_mon + 1 == month && parts.tm_mday == day)
                    << year << "-" << month << "-" << day;
                ASSERT_EQ(date.dayOfWeek(), referenceWeekday(year, month, day)) << year << "-" << month << "-" << day;
                // dayOfWeek numbers from Sunday = 0, as tm_wday does; tm_yday counts from 0, hence
                // the added one below.
                ASSERT_EQ(date.dayOfWeek(), parts.tm_wday) << year << "-" << month << "-" << day;
                ASSERT_EQ(date.dayOfYear(), dayOfYear) << year << "-" << month << "-" << day;
                ASSERT_EQ(date.dayOfYear(), parts.tm_yday + 1) << year << "-" << month << "-" << day;

                char expected[32];
                std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
                const String text = date.format(dashes);
                ASSERT_EQ(textOf(text), expected);
                const Date read(text, dashes);
                ASSERT_TRUE(read.year() == year && read.month() == month && read.day() == day) << expected;
                // The two-digit year is written as year % 100, so 1905 gives 05.
                std::snprintf(expected, sizeof expected, "%02d.%02d.%02d", day, month, year % 100);
                ASSERT_EQ(textOf(date.format(dots)), expected);
            }
        }
    }
}

TEST(DateCalendar, GregorianLeapYears)
{
    // 1800, 1900, 2100, 2200 and 2300 are centuries not divisible by 400, and 9998 is not
    // divisible by 4: none has 29 February.
    for (const int year : {1800, 1900, 2100, 2200, 2300, 9998}) {
        SCOPED_TRACE(year);
        EXPECT_EQ(dateTimeErrorOf([&] { Date(year, 2, 29); }), 1);
        EXPECT_EQ(dateTimeErrorOf([&] { Date((std::to_string(year) + "-02-29").c_str(), "YYYY-MM-DD"); }), 1);
        EXPECT_EQ(Date(year, 12, 31).dayOfYear(), 365);
    }
    // 1792, 1896, 2024 and 9996 are divisible by 4 but not by 100, and 2000 and 2400 by 400: all
    // are leap.
    for (const int year : {1792, 1896, 2000, 2024, 2400, 9996}) {
        SCOPED_TRACE(year);
        EXPECT_EQ(Date(year, 2, 29).day(), 29);
        EXPECT_EQ(Date(year, 12, 31).dayOfYear(), 366);
    }
}

TEST(DateFields, SettersAndTheirReasons)
{
    struct Case {
        const char* what;
        void (*change)(Date&);
        Long reason;
    };
    // Values out of range give reason 1; setting a day on the empty date gives 3, and on a date
    // with a year but no month gives 2.
    const Case cases[] = {
        {"year 1789", [](Date& d) { d.year(1789); }, 1},
        {"year 10000", [](Date& d) { d.year(10000); }, 1},
        {"month 0", [](Date& d) { d.month(0); }, 1},
        {"month 13", [](Date& d) { d.month(13); }, 1},
        {"day 0", [](Date& d) { d.day(0); }, 1},
        {"day 32", [](Date& d) { d.day(32); }, 1},
        {"day of the empty date", [](Date& d) { d = Date(); d.day(10); }, 3},
        {"day without a month", [](Date& d) { d = Date(); d.year(2024); d.day(10); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Date date(2024, 1, 15);
        EXPECT_EQ(dateTimeErrorOf([&] { c.change(date); }), c.reason);
    }

    Date date(2024, 1, 31);
    // The month setter keeps day 31 although February 2024 has 29 days, leaving the date past its
    // month's end.
    date.month(2);
    EXPECT_EQ(date.day(), 31) << "the month setter leaves the day";
    EXPECT_EQ(dateTimeErrorOf([] { Date(2023, 2, 29); }), 1);
    // Constructing the range's ends and 2038-01-19 is expected to report reason 0.
    EXPECT_EQ(dateTimeErrorOf([] { Date(1790, 1, 1); Date(2038, 1, 19); Date(9999, 12, 31); }), 0);
}

TEST(DateCalendar, QueriesAndNames)
{
    EXPECT_EQ(Date(2024, 12, 31).dayOfYear(), 366);
    EXPECT_EQ(Date(2023, 12, 31).dayOfYear(), 365);
    EXPECT_EQ(Date(2024, 2, 1).lastDay(), 29);
    EXPECT_EQ(Date(2023, 2, 1).lastDay(), 28);
    // The empty date reports a last day of 0 instead of failing.
    EXPECT_EQ(Date().lastDay(), 0);
    EXPECT_EQ(Date(2024, 3, 5).dayOfWeek(), Date::Tuesday);
    // Setting year 1900 leaves 29 February, a day 1900 lacks; dayOfWeek is expected to count it
    // forward.
    Date pastTheMonth(2024, 2, 29);
    pastTheMonth.year(1900);
    EXPECT_EQ(pastTheMonth.dayOfWeek(), Date::Thursday) << "29 February 1900 counts as 1 March";
    EXPECT_EQ(dateTimeErrorOf([] { Date().dayOfWeek(); }), 1) << "the empty date has no weekday";
    Date yearOnly;
    yearOnly.year(2024);
    EXPECT_EQ(yearOnly.dayOfWeek(), Date::Thursday) << "2024-00-00 counts back to 30 November 2023";

    // Month names are indexed from 0, so 0 is January and 11 December; 12 and -1 fail with reason
    // 1.
    EXPECT_TRUE(Date::shortMonth(0) == "Jan");
    EXPECT_TRUE(Date::longMonth(11) == "December");
    EXPECT_EQ(dateTimeErrorOf([] { Date::shortMonth(12); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Date::longMonth(-1); }), 1);
}

TEST(DateText, Reading)
{
    struct Case {
        const char* text;
        const char* mask;
        Long year, month, day;  // or the reason in `year` when month is 0
    };
    // YY reads 40 as 1940 and 39 as 2039; a separator unlike the mask's '-', ' ' or '\\' gives
    // reason 4, while other literals match any character; DDD is the day of the year, 065 is 5
    // March 2024 and 060 is 29 February in 2024 but 1 March in 1900, and it overrides a month
    // field; a mask without a year gives 2000.
    const Case cases[] = {
        {"2024-02-29", "YYYY-MM-DD", 2024, 2, 29},
        {"1900-02-29", "YYYY-MM-DD", 1, 0, 0},
        {"2023-02-29", "YYYY-MM-DD", 1, 0, 0},
        {"2024-02-30", "YYYY-MM-DD", 1, 0, 0},
        {"24-03-05", "YY-MM-DD", 2024, 3, 5},
        {"40-03-05", "YY-MM-DD", 1940, 3, 5},
        {"39-01-01", "YY-MM-DD", 2039, 1, 1},
        {"2040-06-30", "YYYY-MM-DD", 2040, 6, 30},
        {"9999-12-31", "YYYY-MM-DD", 9999, 12, 31},
        {"2024/03/05", "YYYY-MM-DD", 4, 0, 0},
        {"2024-03-5", "YYYY-MM-DD", 4, 0, 0},
        {"2024 03 05", "YYYY MM DD", 2024, 3, 5},
        {"05.03.2024", "DD.MM.YYYY", 2024, 3, 5},
        {"05\\03\\2024", "DD\\MM\\YYYY", 2024, 3, 5},
        {"05-03-2024", "DD\\MM\\YYYY", 4, 0, 0},  // a backslash separator is checked too
        {"05x03x2024", "DD:MM:YYYY", 2024, 3, 5},  // other literals are not compared
        {"05 mar 2024", "DD MMM YYYY", 2024, 3, 5},
        {"05 MAR 2024", "DD MMM YYYY", 2024, 3, 5},
        {"05 March 2024", "DD MMMMM YYYY", 2024, 3, 5},
        {"05 xyz 2024", "DD MMM YYYY", 1, 0, 0},
        {"2024 065", "YYYY DDD", 2024, 3, 5},
        {"2024 060", "YYYY DDD", 2024, 2, 29},
        {"1900 060", "YYYY DDD", 1900, 3, 1},
        {"2023 365", "YYYY DDD", 2023, 12, 31},
        {"2024065", "YYYYDDD", 2024, 3, 5},
        {"2024-01-065", "YYYY-MM-DDD", 2024, 3, 5},
        {"2024-13-065", "YYYY-MM-DDD", 1, 0, 0},  // a month field present is still checked
        {"2024-  -05", "YYYY-MM-DD", 1, 0, 0},      // an empty month
        {"2023 366", "YYYY DDD", 1, 0, 0},
        {"2024 000", "YYYY DDD", 1, 0, 0},
        {"03-05", "MM-DD", 2000, 3, 5},
        {" 3- 5-2024", "MM-DD-YYYY", 2024, 3, 5},
        {"Tue 2024-03-05", "WWW YYYY-MM-DD", 2024, 3, 5},
        {"", "", 1, 0, 0},  // no month
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " through " << c.mask);
        Date date;
        // `date` is assigned only if the read succeeds, so a failing case leaves it empty.
        const Long reason = dateTimeErrorOf([&] { date = Date(c.text, c.mask); });
        if (c.month == 0) {
            EXPECT_EQ(reason, c.year);
            continue;
        }
        ASSERT_EQ(reason, 0);
        EXPECT_EQ(date.year(), c.year);
        EXPECT_EQ(date.month(), c.month);
        EXPECT_EQ(date.day(), c.day);
    }
}

// Month names differ late: "Jun" and "Jul", "Mar" and "May" share their first
// two letters. Every name, short and long, in any case, reads as its month.
TEST(DateText, EveryMonthNameReadsAsItsOwnMonth)
{
    // Each short name is read as written and in upper case through MMM, and each long name through
    // a mask with one M per letter, so September takes nine.
    for (Long index = 0; index < 12; ++index) {
        const std::string shortName = textOf(Date::shortMonth(index));
        const std::string longName = textOf(Date::longMonth(index));
        std::string upper = shortName;
        // The cast to unsigned char keeps toupper defined for char values that are negative.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {shortName, upper}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Date(String(("05 " + name + " 2024").c_str()), "DD MMM YYYY").month(), index + 1);
        }
        SCOPED_TRACE(longName);
        const std::string mask = "DD " + std::string(longName.size(), 'M') + " YYYY";
        EXPECT_EQ(Date(String(("05 " + longName + " 2024").c_str()), String(mask.c_str())).month(), index + 1);
    }
}

TEST(DateText, AssignmentReadsThroughTheDatesOwnMask)
{
    // The date keeps the mask it was read with, and assigning a String reads through it:
    // 05/03/2024 under DD/MM/YYYY is 5 March 2024.
    Date date("01/02/2003", "DD/MM/YYYY");
    date = String("05/03/2024");
    EXPECT_EQ(date.month(), 3);
    // Reason 4 for a text in the wrong layout and reason 1 for 31 February; neither failed
    // assignment is expected to change the date.
    EXPECT_EQ(dateTimeErrorOf([&] { date = String("2024-03-06"); }), 4);
    EXPECT_EQ(dateTimeErrorOf([&] { date = String("31/02/2024"); }), 1);
    EXPECT_TRUE(date.format("YYYY-MM-DD") == "2024-03-05") << "a failed read changes nothing";

    Date other(2020, 1, 1);
    // Assigning a Date takes its value, but `other` is expected to keep its own default mask,
    // while a copy-constructed Date takes the source's mask.
    other = date;
    EXPECT_TRUE(other.format("DD") == "05");
    other = String("2021-07-08");  // the default mask stays with `other`
    EXPECT_EQ(other.year(), 2021);

    Date copy(date);
    copy = String("09/10/2011");
    EXPECT_EQ(copy.day(), 9) << "a copy takes the mask";
}

TEST(DateText, Writing)
{
    struct Case {
        const char* mask;
        const char* expected;  // nullptr: reason 5
    };
    // Mask letters are case-sensitive, so lower-case letters are copied as text; D, M and Y write
    // without padding, W and WW the short and long weekday, MMM and MMMM the short and long month;
    // the widths YYY, MMMMM, DDDD and WWW fail with reason 5.
    const Case cases[] = {
        {"DD/MM/YYYY", "05/03/2024"},
        {"D/M/YY", "5/3/24"},
        {"DDD", "065"},
        {"WW, D MMMM YYYY", "Tuesday, 5 March 2024"},
        {"MMMM D, YYYY", "March 5, 2024"},
        {"W MMM", "Tue Mar"},
        {"yyyy-mm-dd", "yyyy-mm-dd"},
        {"", ""},
        {"YYY", nullptr},
        {"MMMMM", nullptr},
        {"DDDD", nullptr},
        {"WWW", nullptr},
        {"Y-Y", nullptr},  // a letter's width runs from its first to its last place
        {"YMMY", "2024"},  // a field inside another's span is not written
        {"Y--Y.DD", "2024.05"},  // a span's inner places are the field's
    };
    const Date date(2024, 3, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        if (c.expected == nullptr)
            EXPECT_EQ(dateTimeErrorOf([&] { date.format(c.mask); }), 5);
        else
            EXPECT_EQ(textOf(date.format(c.mask)), c.expected);
    }
    // Without a month there is no name and without a year no weekday, so these fail with reason 1,
    // while the numeric fields of the empty date write as zeros.
    EXPECT_EQ(dateTimeErrorOf([] { Date().format("MMM"); }), 1) << "no month, no name";
    EXPECT_EQ(dateTimeErrorOf([] { Date().format("W"); }), 1) << "no year, no weekday";
    EXPECT_EQ(dateTimeErrorOf([] { Date().format("WW"); }), 1);
    EXPECT_EQ(textOf(Date().format("YYYY-MM-DD")), "0000-00-00");
}

TEST(DateText, NowIsToday)
{
    // Year and month are checked against localtime of the clock read just before; the full date is
    // compared with a second now() unless the local hour is 23, when midnight may fall between the
    // two reads.
    const std::time_t clock = std::time(nullptr);
    std::tm local{};
    localtime_r(&clock, &local);
    const Date today = Date::now();
    EXPECT_EQ(today.year(), local.tm_year + 1900);
    EXPECT_EQ(today.month(), local.tm_mon + 1);
    EXPECT_TRUE(today.format("YYYY-MM-DD") == Date::now().format("YYYY-MM-DD") ||
                local.tm_hour == 23) << "unless midnight passed";
}

TEST(DateDump, DefaultMaskWhateverTheOwnMask)
{
    Date date("05/03/2024", "DD/MM/YYYY");
    std::ostringstream out;
    // The dump writes a type line, then the date as YYYY-MM-DD, not through the DD/MM/YYYY mask it
    // was read with.
    Zel::ZELDump(&date).dump(out);
    EXPECT_EQ(out.str(), "@ class Zel::Date *\n2024-03-05\n");

    Date empty;
    std::ostringstream emptyOut;
    Zel::ZELDump(&empty).dump(emptyOut);
    EXPECT_EQ(emptyOut.str(), "@ class Zel::Date *\n0000-00-00\n");
}

}  // namespace
