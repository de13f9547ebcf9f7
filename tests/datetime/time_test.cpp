// SPDX-License-Identifier: Apache-2.0
#include <zel/datetime.h>

#include "support/locale.h"
#include "support/reasons.h"
#include "support/strings.h"
#include "support/timezone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using Zel::Long;
using Zel::String;
using Zel::Time;
using zeltest::dateTimeErrorOf;
using zeltest::textOf;

// Each setter refuses a value outside its field with reason 1. The second can be set from an
// unsigned, a Long or a double, so each overload is checked at both ends of its range.
TEST(TimeFields, SettersAndTheirReasons)
{
    Time time;
    EXPECT_EQ(dateTimeErrorOf([&] { time.hour(24); }), 1);
    EXPECT_EQ(dateTimeErrorOf([&] { time.hour(-1); }), 1);
    EXPECT_EQ(dateTimeErrorOf([&] { time.minute(60); }), 1);
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(60L); }), 1);
    // 4294967296 is 2^32, and its low 32 bits are all zero, so a check made on a 32-bit copy would
    // see 0, which is in range.
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(4294967296LL); }), 1) << "not cut to 32 bits";
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(-1); }), 1);
    time.second(59u);
    EXPECT_DOUBLE_EQ(time.second(), 59.0);
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(60.0); }), 1);
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(-0.5); }), 1);
    // 0.0 / 0.0 is NaN under IEEE arithmetic. Every ordered comparison with NaN is false, so NaN
    // fails both 0 <= s and s < 60, yet the setter must still report reason 1.
    EXPECT_EQ(dateTimeErrorOf([&] { time.second(0.0 / 0.0); }), 1) << "not a number";
    time.second(59.999);
    EXPECT_DOUBLE_EQ(time.second(), 59.999);
    // The extremes of the valid range, 23:59:59 and midnight with a double second, must construct
    // without throwing, which gives reason 0.
    EXPECT_EQ(dateTimeErrorOf([] { Time(23, 59, 59); Time(0, 0, 0.0); }), 0);
}

TEST(TimeText, Reading)
{
    // With a reason other than 0 the expected fields are ignored, because the time is never
    // assigned.
    struct Case {
        const char* text;
        const char* mask;
        Long reason;
        Long hour, minute;
        double second;
    };
    // Going by these rows, a PM marker adds 12 to an hh hour, so 01 becomes 13. With PM, 12 stays
    // 12 and 00 also gives 12; with AM, or with no marker, 12 gives 0. An unknown marker, or an hh
    // hour above 12, gives reason 1. A separator that differs from the mask, or a field with too
    // few digits, gives reason 4.
    const Case cases[] = {
        {"10:30:05", "HH:NN:SS", 0, 10, 30, 5.0},
        {"24:00:00", "HH:NN:SS", 1, 0, 0, 0.0},
        {"10:60:00", "HH:NN:SS", 1, 0, 0, 0.0},
        {"10.30.05", "HH:NN:SS", 4, 0, 0, 0.0},
        {"10:30:5", "HH:NN:SS", 4, 0, 0, 0.0},
        {"10:30:05.260", "HH:NN:SS.SSS", 0, 10, 30, 5.26},
        {"10-30", "HH-NN", 0, 10, 30, 0.0},
        {"01:05 PM", "hh:NN PP", 0, 13, 5, 0.0},
        {"12:00 PM", "hh:NN PP", 0, 12, 0, 0.0},
        {"00:00 PM", "hh:NN PP", 0, 12, 0, 0.0},
        {"12:30 AM", "hh:NN PP", 0, 0, 30, 0.0},
        {"1:05 p", "h:NN P", 0, 13, 5, 0.0},
        {"13:05 XM", "hh:NN PP", 1, 0, 0, 0.0},
        {"13:05 PM", "hh:NN PP", 1, 0, 0, 0.0},
        {"09:15", "hh:NN", 0, 9, 15, 0.0},
        {"12:15", "hh:NN", 0, 0, 15, 0.0},  // without a marker as with AM: 12 counts as 0
        {"13:05", "hh:NN", 1, 0, 0, 0.0},   // a 12-hour field holds 0 to 12
        {"23:5", "hh:N", 1, 0, 0, 0.0},
        {"13:05 PM", "HH:NN PP", 0, 13, 5, 0.0},  // the 24-hour field wins
        {"5", "N", 0, 0, 5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " through " << c.mask);
        Time time;
        // The assignment happens inside the lambda, so a constructor that throws leaves time at
        // its default value.
        EXPECT_EQ(dateTimeErrorOf([&] { time = Time(c.text, c.mask); }), c.reason);
        if (c.reason != 0) continue;
        EXPECT_EQ(time.hour(), c.hour);
        EXPECT_EQ(time.minute(), c.minute);
        EXPECT_DOUBLE_EQ(time.second(), c.second);
    }
}

TEST(TimeText, TwelveHourClockReadsBackEveryHour)
{
    // Every hour goes through three twelve-hour masks, one of them with the marker first. The
    // Writing table shows that 0 is written as "00 … AM" and 12 as "00 … PM", so only the marker
    // tells the two apart on the way back.
    for (Long hour = 0; hour < 24; ++hour) {
        for (const char* mask : {"hh:NN PP", "hh:NN P", "PP hh:NN"}) {
            SCOPED_TRACE(testing::Message() << hour << " through " << mask);
            // The second is given as a Long, so the constructor that takes whole seconds is
            // chosen.
            const Time time(hour, 7, Long(0));
            const String text = time.format(mask);
            EXPECT_EQ(Time(text, mask).hour(), hour) << textOf(text);
        }
    }
}

TEST(TimeText, Writing)
{
    struct Case {
        Long hour, minute;
        double second;
        const char* mask;
        const char* expected;  // nullptr: reason 5
    };
    // Fractions are rounded to the places of the S run and carry into the second (5.96 → 06.0),
    // except at the top, where 59.96 stays 59.9. 5.29 held as 5.28999… still prints .29, so the
    // value is rounded rather than cut. Eight S with no point write two digits, a point and five
    // decimals. A point between HH and NN is dropped.
    const Case cases[] = {
        {10, 30, 5.26, "HH:NN:SS.SSS", "10:30:05.260"},
        {10, 30, 5.26, "HH:NN:SS.S", "10:30:05.3"},      // fractions are rounded
        {10, 30, 5.96, "HH:NN:SS.S", "10:30:06.0"},      // into the next second
        {10, 30, 59.96, "HH:NN:SS.S", "10:30:59.9"},     // but never to 60
        {10, 30, 5.29, "HH:NN:SS.SS", "10:30:05.29"},  // held as 5.28999...
        {23, 59, 59.9996, "HH:NN:SS.SSS", "23:59:59.999"},
        {23, 59, 59.9996, "HH:NN:SS.SSSS", "23:59:59.9996"},
        {23, 59, 59.9999999999, "HH:NN:SS.SSSSS", "23:59:59.99999"},
        {23, 59, 59.9999999999, "HH:NN:SS", "23:59:59"},
        {0, 0, 0.000009, "SS.SSSSS", "00.00001"},
        {10, 30, 5.26, "HH:NN:SS", "10:30:05"},
        {10, 30, 5.26, "SSSSSSSS", "05.26000"},
        {13, 5, 9, "hh:NN PP", "01:05 PM"},
        {13, 5, 9, "h:NN P", "1:05 P"},
        {13, 5, 9, "HH:NN PP", "13:05 PM"},
        {12, 0, 0, "hh:NN PP", "00:00 PM"},
        {0, 30, 0, "hh:NN PP", "00:30 AM"},
        {9, 5, 7, "H:N:S", "9:5:7"},
        {10, 30, 0, "HH.NN", "1030"},
        {10, 30, 0, "HH:NN hh", "10:30 hh"},  // with H, h is literal
        {10, 30, 0, "hhh", nullptr},
        {10, 30, 0, "HHH", nullptr},
        {10, 30, 0, "NNN", nullptr},
        {10, 30, 0, "SSS", nullptr},
        {10, 30, 0, "SS.SSSSSS", nullptr},
        {10, 30, 0, "PPP", nullptr},
    };
    // These last rows expect reason 5: three H, h, N or P letters, three S without a point, or
    // more than five decimals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const Time time(c.hour, c.minute, c.second);
        if (c.expected == nullptr)
            EXPECT_EQ(dateTimeErrorOf([&] { time.format(c.mask); }), 5);
        else
            EXPECT_EQ(textOf(time.format(c.mask)), c.expected);
    }
}

// Every fraction of a second in steps of 1/1000, and the largest values below
// each step, written through masks of one to five decimals: the text holds the
// value rounded to its places (below 60) and reads back as that value, so
// that writing the value read gives the same text.
TEST(TimeText, FractionsAreRoundedAndReadBack)
{
    for (const char* mask : {"HH:NN:SS.S", "HH:NN:SS.SS", "HH:NN:SS.SSS", "HH:NN:SS.SSSS", "HH:NN:SS.SSSSS"}) {
        // "HH:NN:SS." is nine characters, so the S letters left over are the decimals:
        // "HH:NN:SS.SSS" has 12 characters, which gives 3.
        const int decimals = int(std::strlen(mask)) - 9;
        double scale = 1;
        // scale becomes 10^decimals; for three places it is 1000.
        for (int d = 0; d < decimals; ++d) scale *= 10;
        for (int step = 0; step < 60000; ++step) {
            // For each step of 1/1000 the test uses the step itself and the largest double below
            // the next step. For example, the value just below 0.002 must round up to .002 with
            // three places and down to .00 with two.
            for (const double second : {step / 1000.0, std::nextafter((step + 1) / 1000.0, 0.0)}) {
                const Time time(23, 59, second);
                const String text = time.format(mask);
                const Time read(text, mask);
                // nearbyint rounds second * scale to a whole count. The result is capped at 60 *
                // scale - 1 so that it never reaches a full minute: 59.9999 with one place gives
                // 600, which is capped to 599, that is 59.9.
                const double rounded = std::min(std::nearbyint(second * scale), 60 * scale - 1) / scale;
                // The text is read back as a decimal, so the double may differ from rounded in its
                // last bits; 1e-9 allows for that.
                ASSERT_NEAR(read.second(), rounded, 1e-9) << mask << " " << textOf(text);
                // Writing the value read must reproduce the same text, so rounding a rounded value
                // changes nothing.
                ASSERT_EQ(textOf(read.format(mask)), textOf(text));
                // The minute stays 59, so no rounding carried into the next minute.
                ASSERT_EQ(read.minute(), 59) << textOf(text);
            }
        }
    }
}

// A locale that writes a comma before the decimals changes neither writing
// nor reading.
TEST(TimeText, FractionsIgnoreTheLocale)
{
    zeltest::ScopedLocale german(zeltest::germanLocale);
    ZEL_REQUIRE_LOCALE(german, zeltest::germanLocale);
    EXPECT_EQ(textOf(Time(10, 30, 5.26).format("HH:NN:SS.SSS")), "10:30:05.260");
    EXPECT_DOUBLE_EQ(Time("10:30:05.260", "HH:NN:SS.SSS").second(), 5.26);
    EXPECT_DOUBLE_EQ(Time("10:30:05.2604", "HH:NN:SS.SSSS").second(), 5.2604);
}

TEST(TimeText, AssignmentReadsThroughTheTimesOwnMask)
{
    // The time keeps the mask "HH-NN" it was read with, and a String assigned later is read
    // through that mask.
    Time time("10-30", "HH-NN");
    time = String("11-45");
    EXPECT_EQ(time.minute(), 45);
    EXPECT_EQ(dateTimeErrorOf([&] { time = String("11:50"); }), 4);
    EXPECT_EQ(time.minute(), 45) << "a failed read changes nothing";
    Time other;
    // other was constructed by default. After it takes time's value it still reads "01:02:03", a
    // text that time's "HH-NN" mask would refuse.
    other = time;
    other = String("01:02:03");
    EXPECT_EQ(other.hour(), 1) << "assignment keeps the target's mask";
}

TEST(TimeClock, LocalAndUtcDifferByTheZoneOffset)
{
    // Rules follow POSIX TZ, where the sign is reversed. "XXX-5:30" is 5 h 30 ahead of UTC, which
    // is +330 minutes, and "YYY8" is 8 hours behind, which is -480.
    struct Zone {
        const char* rule;
        Long offsetMinutes;
    };
    for (const Zone& zone : {Zone{"UTC0", 0}, Zone{"XXX-5:30", 330}, Zone{"YYY8", -480}}) {
        SCOPED_TRACE(zone.rule);
        zeltest::ScopedTimeZone inZone(zone.rule);
        const Time local = Time::now(Time::Local);
        const Time utc = Time::now(Time::UTC);
        const Long localMinutes = local.hour() * 60 + local.minute();
        const Long utcMinutes = utc.hour() * 60 + utc.minute();
        // Adding 1440 before the second % turns a negative C++ remainder into a positive one. For
        // example, with +330, local 05:29 (329) against UTC 00:00 gives -1, which becomes 1439.
        const Long difference = ((localMinutes - utcMinutes - zone.offsetMinutes) % 1440 + 1440) % 1440;
        // The two readings are taken one after the other, so they may fall on either side of a
        // change of minute; a difference of one minute either way is allowed.
        EXPECT_TRUE(difference == 0 || difference == 1 || difference == 1439) << difference;
        // now() gives whole seconds: the second survives a cast to Long and back unchanged.
        EXPECT_EQ(local.second(), double(Long(local.second()))) << "whole seconds";
    }
    // A Where value made from 2, which is neither of the names used above, is refused with reason
    // 1.
    EXPECT_EQ(dateTimeErrorOf([] { Time::now(static_cast<Time::Where>(2)); }), 1);
}

TEST(TimeDump, DefaultMask)
{
    Time time("10-30", "HH-NN");
    std::ostringstream out;
    // The dump writes the class name, then the time through the default mask with seconds, not
    // through the "HH-NN" mask the time was read with.
    Zel::ZELDump(&time).dump(out);
    EXPECT_EQ(out.str(), "@ class Zel::Time *\n10:30:00\n");
}

}  // namespace
