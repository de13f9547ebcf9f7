// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "support/reasons.h"
#include "support/strings.h"
#include "support/timezone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

using Zel::Date;
using Zel::Long;
using Zel::String;
using Zel::Time;
using Zel::Timestamp;
using zeltest::dateTimeErrorOf;
using zeltest::textOf;

// The dump goes through the Date half of the timestamp; the dump test compares it with the one
// made through the Time half.
std::string dumpOf(Timestamp& stamp)
{
    std::ostringstream out;
    Zel::ZELDump(static_cast<Date*>(&stamp)).dump(out);
    return out.str();
}

TEST(TimestampText, Reading)
{
    struct Case {
        const char* text;
        const char* mask;
        Long reason;
        const char* expected;  // through "YYYY-MM-DD HH:NN:SS.SSS"
    };
    // The date is read before the time, so a bad month gives reason 1 before the time's wrong
    // separator is reached. With a timestamp mask the hour is set only by an H field, so the last
    // row keeps hour 0.
    const Case cases[] = {
        {"2024-03-05 10:30:05", "YYYY-MM-DD HH:NN:SS", 0, "2024-03-05 10:30:05.000"},
        {"2024/03-05 10:30:05", "YYYY-MM-DD HH:NN:SS", 4, nullptr},
        {"2024-03-05 25:30:05", "YYYY-MM-DD HH:NN:SS", 1, nullptr},
        {"2024-03-05 10-30:05", "YYYY-MM-DD HH:NN:SS", 4, nullptr},  // the colon is a time separator
        {"2024-13-05 10-30:05", "YYYY-MM-DD HH:NN:SS", 1, nullptr},  // the date is read first
        {"05.03.2024 10:30:05", "DD.MM.YYYY HH:NN:SS", 0, "2024-03-05 10:30:00.000"},
        {"05 Mar 2024 10:30:05.26", "DD MMM YYYY HH:NN:SS.SS", 0, "2024-03-05 10:30:05.260"},
        {"01:05 PM 2024-03-05", "hh:NN PP YYYY-MM-DD", 0, "2024-03-05 00:05:00.000"},  // h and P are literal here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " through " << c.mask);
        Timestamp stamp;
        EXPECT_EQ(dateTimeErrorOf([&] { stamp = Timestamp(c.text, c.mask); }), c.reason);
        if (c.reason == 0) {
            // Each successful read is written through one full mask with milliseconds, so all
            // fields are compared at once.
            EXPECT_EQ(textOf(stamp.format("YYYY-MM-DD HH:NN:SS.SSS")), c.expected);
        }
    }
}

TEST(TimestampText, Writing)
{
    const Timestamp stamp(2024, 3, 5, 10, 30, 5.26);
    struct Case {
        const char* mask;
        const char* expected;  // nullptr: reason 5
    };
    // W, hh and P are written as they stand, while DDD gives the day of the year: 31 + 29 + 5 = 65
    // for 5 March of leap year 2024. SS alone writes 5.26 as 05. Three Y, H or S letters give
    // reason 5.
    const Case cases[] = {
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 10:30:05"},
        {"DD MMMM YYYY, HH:NN:SS.SSS", "05 March 2024, 10:30:05.260"},
        {"MMMM D YYYY H:NN", "March 5 2024 10:30"},
        {"W hh:NN P DDD", "W hh:30 P 065"},
        {"YYYYMMDDHHNNSS", "20240305103005"},
        {"YYY", nullptr},
        {"HHH", nullptr},
        {"SSS", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        if (c.expected == nullptr)
            EXPECT_EQ(dateTimeErrorOf([&] { stamp.format(c.mask); }), 5);
        else
            EXPECT_EQ(textOf(stamp.format(c.mask)), c.expected);
    }
    // A default timestamp has month 0 (the dump shows 0000-00-00), so there is no month name for
    // MMM to write, and the result is reason 1.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp().format("MMM"); }), 1);
}

// Every second of a day written through masks of two-digit time fields,
// against snprintf, and read back.
TEST(TimestampText, EverySecondOfADayWrittenAndReadBack)
{
    const String full("YYYY-MM-DD HH:NN:SS");
    const String packed("HHNNSSYY");
    for (int second = 0; second < 24 * 60 * 60; ++second) {
        const int h = second / 3600;
        const int n = second / 60 % 60;
        const int s = second % 60;
        // The added 0.75 checks that a plain SS field drops the fraction: rounding would write the
        // next second, and 59.75 would even give 60.
        const Timestamp stamp(1999, 12, 31, h, n, s + 0.75);
        char expected[32];
        std::snprintf(expected, sizeof expected, "1999-12-31 %02d:%02d:%02d", h, n, s);
        const String text = stamp.format(full);
        ASSERT_EQ(textOf(text), expected);
        const Timestamp read(text, full);
        ASSERT_TRUE(read.hour() == h && read.minute() == n && read.second() == s) << expected;
        std::snprintf(expected, sizeof expected, "%02d%02d%02d99", h, n, s);
        ASSERT_EQ(textOf(stamp.format(packed)), expected);
    }
}

TEST(TimestampConstruction, DateFirstThenTime)
{
    // In the first call both the date and the hour are bad; the reason is 1 either way. 2024 is a
    // leap year, so in the second call only hour 24 is refused.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp(2024, 2, 31, 99, 0, 0L); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp(2024, 2, 29, 24, 0, 0L); }), 1);
    const Timestamp stamp(2024, 2, 29, 23, 59, 59.5);
    EXPECT_EQ(stamp.day(), 29);
    EXPECT_DOUBLE_EQ(stamp.second(), 59.5);
    // 29 February 2024 fell on a Thursday.
    EXPECT_EQ(stamp.dayOfWeek(), Date::Thursday);
}

TEST(TimestampConstruction, MasksOfTheHalves)
{
    const Date date("05/03/2024", "DD/MM/YYYY");
    const Time time("10-30", "HH-NN");
    // Joined from a date and a time, each half keeps the mask it was read with, so an assignment
    // through a reference to a half reads with that mask.
    Timestamp joined(date, time);
    static_cast<Date&>(joined) = String("06/04/2025");
    static_cast<Time&>(joined) = String("11-45");
    EXPECT_EQ(textOf(joined.format("YYYY-MM-DD HH:NN")), "2025-04-06 11:45") << "halves keep the masks given";

    // The copy gets the default masks, so a DD/MM/YYYY text is refused with reason 4, while
    // YYYY-MM-DD is accepted.
    Timestamp copy(joined);
    EXPECT_EQ(dateTimeErrorOf([&] { static_cast<Date&>(copy) = String("07/05/2026"); }), 4)
        << "a copy has the default masks";
    static_cast<Date&>(copy) = String("2026-05-07");
    EXPECT_EQ(copy.year(), 2026);

    Timestamp assigned(2020, 1, 1, 0, 0, 0L);
    assigned = joined;
    EXPECT_EQ(textOf(assigned.format("YYYY-MM-DD HH:NN")), "2025-04-06 11:45");
}

TEST(TimestampText, AssignmentReadsTheDefaultTimestampMask)
{
    Timestamp stamp;
    stamp = String("2024-03-05 10:30:05");
    EXPECT_EQ(textOf(stamp.format("DD/MM/YY HH:NN")), "05/03/24 10:30");
    // The default timestamp mask needs the time as well, so a date alone gives reason 4, and 30
    // February gives reason 1. Neither failure changes the stored value.
    EXPECT_EQ(dateTimeErrorOf([&] { stamp = String("2024-03-05"); }), 4);
    EXPECT_EQ(dateTimeErrorOf([&] { stamp = String("2024-02-30 10:30:05"); }), 1);
    EXPECT_EQ(textOf(stamp.format("YYYY-MM-DD HH:NN:SS")), "2024-03-05 10:30:05") << "unchanged";
}

TEST(TimestampClock, LocalAndUtcFromOneReading)
{
    // Fourteen hours ahead of UTC: the local date is a day ahead from 10:00 UTC on.
    zeltest::ScopedTimeZone kiritimati("XXX-14");
    const Timestamp local = Timestamp::now(Time::Local);
    const Timestamp utc = Timestamp::now(Time::UTC);
    // At 14 hours ahead, the local clock passes midnight from 10:00 UTC on.
    const bool nextDay = utc.hour() >= 10;
    // The expected local hour wraps at 24; for example, UTC 15 gives 29 % 24 = 5.
    const Long expectedHour = (utc.hour() + 14) % 24;
    EXPECT_TRUE(local.hour() == expectedHour || local.hour() == (expectedHour + 1) % 24);
    // The dates are compared only when the local hour matches exactly, so the two readings fall
    // within the same hour.
    if (nextDay && local.hour() == expectedHour) {
        EXPECT_NE(textOf(local.format("YYYY-MM-DD")), textOf(utc.format("YYYY-MM-DD")));
    }
    // A Where value made from -1 is refused with reason 1.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp::now(static_cast<Time::Where>(-1)); }), 1);
}

TEST(TimestampDump, DateSpaceTime)
{
    Timestamp stamp(2024, 3, 5, 10, 30, 5.26);
    // The dump writes the date, a space and the time in whole seconds, so 5.26 shows as 05.
    EXPECT_EQ(dumpOf(stamp), "@ class Zel::Timestamp *\n2024-03-05 10:30:05\n");
    std::ostringstream viaTime;
    Zel::ZELDump(static_cast<Time*>(&stamp)).dump(viaTime);
    EXPECT_EQ(viaTime.str(), dumpOf(stamp)) << "both halves dump the timestamp";
    Timestamp empty;
    EXPECT_EQ(dumpOf(empty), "@ class Zel::Timestamp *\n0000-00-00 00:00:00\n");
}

TEST(TimestampLifetime, DeletingThroughEitherBase)
{
    Date* asDate = new Timestamp(2024, 3, 5, 1, 2, 3L);
    Time* asTime = new Timestamp(2024, 3, 5, 1, 2, 3L);
    // The destructors are protected in the object base but public here.
    delete asDate;
    delete asTime;
}

}  // namespace

namespace {

// Masks and texts of every shape, alike in length or not: reading and
// writing either succeed or throw a DateTimeException, and the sanitizer
// build checks that nothing reads outside a text.
TEST(DateTimeOddInput, AnyMaskAnyText)
{
    // The mask letters cover every field letter plus separators and a letter that is always
    // literal. The text letters cover digits, separators and pieces of AM/PM and month names.
    const std::string maskLetters = "YMDWHhNSP.:-/ x";
    const std::string textLetters = "0123456789 :-./APapMarJn";
    // A linear congruential generator with a fixed seed, so every run tries the same masks and
    // texts.
    unsigned seed = 12345;
    const auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        // Only the bits from 16 up are used, because the low bits of such a generator repeat in
        // short cycles.
        return std::size_t(seed >> 16) % bound;
    };
    for (int round = 0; round < 5000; ++round) {
        std::string mask(next(14), ' ');
        for (char& c : mask) c = maskLetters[next(maskLetters.size())];
        // Every third round the text gets a length of its own; otherwise it matches the mask's
        // length, so more rounds get past the length check.
        std::string text(round % 3 == 0 ? next(14) : mask.size(), ' ');
        for (char& c : text) c = textLetters[next(textLetters.size())];
        const String maskText(mask.c_str());
        const String value(text.c_str());
        // The reason returned is ignored; each call only has to end with a DateTimeException or
        // none at all.
        dateTimeErrorOf([&] { Date(value, maskText).format(maskText); });
        dateTimeErrorOf([&] { Time(value, maskText).format(maskText); });
        dateTimeErrorOf([&] { Timestamp(value, maskText).format(maskText); });
        dateTimeErrorOf([&] { Timestamp(1999, 12, 31, 23, 59, 59.999).format(maskText); });
    }
}

}  // namespace
