// SPDX-License-Identifier: Apache-2.0
// Comparison of dates, times and timestamps, and the arithmetic of days,
// months and seconds through month ends, leap days and the ends of the
// year range.
#include <zel/datetime.h>

#include "support/reasons.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using Zel::Date;
using Zel::Long;
using Zel::Time;
using Zel::Timestamp;
using zeltest::dateTimeErrorOf;
using zeltest::textOf;

// Checks every operator on every pair of `ordered`, which is sorted from the
// first to the last.
template <typename Value>
void checkOrder(const std::vector<Value>& ordered)
{
    // Every ordered pair is compared, each element against itself too, so n values give n² checks,
    // and the expected result of each operator follows from the indices alone; this needs
    // `ordered` to hold no two equal values.
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = 0; j < ordered.size(); ++j) {
            SCOPED_TRACE(testing::Message() << i << " against " << j);
            const Value& a = ordered[i];
            const Value& b = ordered[j];
            EXPECT_EQ(a == b, i == j);
            EXPECT_EQ(a != b, i != j);
            EXPECT_EQ(a < b, i < j);
            EXPECT_EQ(a <= b, i <= j);
            EXPECT_EQ(a > b, i > j);
            EXPECT_EQ(a >= b, i >= j);
        }
    }
}

TEST(DateTimeComparison, EveryOperatorInOrder)
{
    // The empty date is expected to sort first, before 1790-01-01, the earliest date the tests
    // treat as valid.
    checkOrder<Date>({Date(), Date(1790, 1, 1), Date(1999, 12, 31), Date(2000, 1, 1), Date(2000, 2, 1),
                      Date(2000, 2, 29), Date(9999, 12, 31)});
    checkOrder<Time>({Time(), Time(0, 0, 0.25), Time(0, 1, 0L), Time(9, 59, 59.999), Time(10, 0, 0L),
                      Time(23, 59, 59.9999)});
    // Entries 0.001 s apart check that fractions of a second take part in timestamp comparisons.
    checkOrder<Timestamp>({Timestamp(), Timestamp(1790, 1, 1, 0, 0, 0L), Timestamp(2024, 2, 29, 23, 59, 59.5),
                           Timestamp(2024, 3, 1, 0, 0, 0L), Timestamp(2024, 3, 1, 0, 0, 0.001),
                           Timestamp(9999, 12, 31, 23, 59, 59L)});
    // Masks are not part of a value.
    EXPECT_TRUE(Date("05/03/2024", "DD/MM/YYYY") == Date(2024, 3, 5));
    // A timestamp and a date compare as dates.
    EXPECT_TRUE(Timestamp(2024, 3, 5, 10, 0, 0L) == Date(2024, 3, 5));
}

// One case of date arithmetic: `from` moved by `count` days or months should give `expected`.
struct DayCase {
    Date from;
    Long count;
    Date expected;  // the empty date: reason 1
};

TEST(DateArithmetic, DaysThroughMonthEndsAndLeapDays)
{
    // The cases follow the Gregorian rules (2024 and 2000 leap, 2023, 1900 and 2100 not), cross
    // year ends, and span the range: 2998639 days lead from 1790-01-01 to 9999-12-31, so one day
    // past either end, or a Long extreme, must fail with reason 1.
    const DayCase cases[] = {
        {Date(2024, 2, 28), 1, Date(2024, 2, 29)},  {Date(2023, 2, 28), 1, Date(2023, 3, 1)},
        {Date(1900, 2, 28), 1, Date(1900, 3, 1)},   {Date(2000, 2, 28), 1, Date(2000, 2, 29)},
        {Date(2100, 3, 1), -1, Date(2100, 2, 28)},  {Date(2024, 12, 31), 1, Date(2025, 1, 1)},
        {Date(2025, 1, 1), -1, Date(2024, 12, 31)}, {Date(2024, 1, 31), 30, Date(2024, 3, 1)},
        {Date(2024, 3, 5), 0, Date(2024, 3, 5)},    {Date(1790, 1, 1), 2998639, Date(9999, 12, 31)},
        {Date(9999, 12, 31), -2998639, Date(1790, 1, 1)},
        {Date(1790, 1, 1), -1, Date()},             {Date(9999, 12, 31), 1, Date()},
        {Date(2024, 1, 1), std::numeric_limits<Long>::max(), Date()},
        {Date(2024, 1, 1), std::numeric_limits<Long>::min(), Date()},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << textOf(c.from.format("YYYY-MM-DD")) << " + " << c.count);
        // Year 0 marks the empty date, so such a case checks only that the sum fails with reason
        // 1.
        if (c.expected.year() == 0) {
            EXPECT_EQ(dateTimeErrorOf([&] { c.from + c.count; }), 1);
            continue;
        }
        EXPECT_TRUE(c.from + c.count == c.expected) << textOf((c.from + c.count).format("YYYY-MM-DD"));
        // Each passing case is also checked backward: subtracting `count`, the difference of the
        // two dates in days, and daysSince, which gives `from` minus `expected` and so is the
        // negated count.
        EXPECT_TRUE(c.expected - c.count == c.from);
        EXPECT_EQ(c.expected - c.from, c.count);
        EXPECT_EQ(c.from.daysSince(c.expected), -c.count);
    }
    EXPECT_EQ(dateTimeErrorOf([] { Date() + 1; }), 1) << "the empty date has no days";
    EXPECT_EQ(dateTimeErrorOf([] { Date(2024, 1, 1) - Date(); }), 1);
    // A date with only a year has no month or day, and adding days to it fails with reason 1 as on
    // the empty date.
    Date yearOnly;
    yearOnly.year(2024);
    EXPECT_EQ(dateTimeErrorOf([&] { yearOnly.addDays(1); }), 1);
    // The sum of a date read through a mask keeps that mask: assigning a text to a copy of it
    // reads 07/03/2024 as day, month, year.
    const Date kept = Date("05/03/2024", "DD/MM/YYYY") + 1;
    EXPECT_EQ(Date(kept) = Zel::String("07/03/2024"), Date(2024, 3, 7)) << "the result keeps the mask";
}

TEST(DateArithmetic, MonthsCutTheDayToTheMonthsEnd)
{
    // When the target month is shorter, the day is cut to its last day: 31 January plus one month
    // gives 29 February in 2024 and 28 February in 2023; 29 February 2024 plus 12 months gives 28
    // February 2025, plus 48 gives 29 February 2028; 98279 months from January 1790 reach December
    // 9979.
    const DayCase cases[] = {
        {Date(2024, 1, 31), 1, Date(2024, 2, 29)},   {Date(2023, 1, 31), 1, Date(2023, 2, 28)},
        {Date(1900, 1, 31), 1, Date(1900, 2, 28)},   {Date(2000, 1, 31), 1, Date(2000, 2, 29)},
        {Date(2024, 3, 31), -1, Date(2024, 2, 29)},  {Date(2024, 5, 31), 1, Date(2024, 6, 30)},
        {Date(2024, 2, 29), 12, Date(2025, 2, 28)},  {Date(2024, 2, 29), 48, Date(2028, 2, 29)},
        {Date(2024, 11, 15), 2, Date(2025, 1, 15)},  {Date(2024, 1, 15), -13, Date(2022, 12, 15)},
        {Date(2024, 1, 15), 0, Date(2024, 1, 15)},   {Date(1790, 1, 31), 98279, Date(9979, 12, 31)},
        {Date(9999, 12, 1), 1, Date()},              {Date(1790, 1, 31), -1, Date()},
        {Date(2024, 1, 1), std::numeric_limits<Long>::max(), Date()},
        {Date(2024, 1, 1), std::numeric_limits<Long>::min(), Date()},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << textOf(c.from.format("YYYY-MM-DD")) << " + " << c.count << " months");
        if (c.expected.year() == 0) {
            EXPECT_EQ(dateTimeErrorOf([&] { c.from.addMonths(c.count); }), 1);
            continue;
        }
        EXPECT_TRUE(c.from.addMonths(c.count) == c.expected) << textOf(c.from.addMonths(c.count).format("YYYY-MM-DD"));
    }
    EXPECT_EQ(dateTimeErrorOf([] { Date().addMonths(1); }), 1);
}

TEST(TimestampArithmetic, SecondsThroughDaysAndTheRangesEnds)
{
    struct Case {
        Timestamp from;
        double seconds;
        Timestamp expected;  // the empty date: reason 1
    };
    // 2998639 days of 86400 s plus 86399 s give 259082495999 s from the first second of 1790 to
    // the last of 9999; a tenth of a second past 23:59:59.9 on that last day leaves the range, and
    // NaN, infinity and 1e300 must fail rather than wrap.
    const Case cases[] = {
        {Timestamp(2024, 2, 28, 23, 59, 59.5), 0.5, Timestamp(2024, 2, 29, 0, 0, 0L)},
        {Timestamp(2024, 12, 31, 23, 59, 59L), 1, Timestamp(2025, 1, 1, 0, 0, 0L)},
        {Timestamp(2024, 3, 1, 0, 0, 0L), -0.25, Timestamp(2024, 2, 29, 23, 59, 59.75)},
        {Timestamp(2023, 3, 1, 0, 0, 0L), -86400, Timestamp(2023, 2, 28, 0, 0, 0L)},
        {Timestamp(1790, 1, 1, 0, 0, 0L), 259082495999.0, Timestamp(9999, 12, 31, 23, 59, 59L)},
        {Timestamp(2024, 3, 5, 10, 30, 5.25), 3600.5, Timestamp(2024, 3, 5, 11, 30, 5.75)},
        {Timestamp(9999, 12, 31, 23, 59, 59.9), 0.1, Timestamp()},
        {Timestamp(1790, 1, 1, 0, 0, 0L), -0.001, Timestamp()},
        {Timestamp(2024, 1, 1, 0, 0, 0L), std::nan(""), Timestamp()},
        {Timestamp(2024, 1, 1, 0, 0, 0L), std::numeric_limits<double>::infinity(), Timestamp()},
        {Timestamp(2024, 1, 1, 0, 0, 0L), 1e300, Timestamp()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << textOf(c.from.format("YYYY-MM-DD HH:NN:SS.SSS")) << " + " << c.seconds);
        if (c.expected.year() == 0) {
            EXPECT_EQ(dateTimeErrorOf([&] { c.from + c.seconds; }), 1);
            continue;
        }
        const Timestamp sum = c.from + c.seconds;
        EXPECT_TRUE(sum == c.expected) << textOf(sum.format("YYYY-MM-DD HH:NN:SS.SSSSS"));
        EXPECT_TRUE(c.expected - c.seconds == c.from);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, since the difference of two
        // timestamps is a double count of seconds.
        EXPECT_DOUBLE_EQ(c.expected - c.from, c.seconds);
    }
    // These fix the types at compile time: seconds are added to timestamps, and differences are
    // double seconds for timestamps and Long days for dates.
    static_assert(std::is_same_v<decltype(Timestamp() + 1), Timestamp>, "a timestamp adds seconds");
    static_assert(std::is_same_v<decltype(Timestamp() - Timestamp()), double>, "timestamps subtract to seconds");
    static_assert(std::is_same_v<decltype(Date() - Date()), Long>, "dates subtract to days");
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp() + 1; }), 1);
}

TEST(TimestampArithmetic, DaysAndMonthsKeepTheTimeOfDay)
{
    const Timestamp stamp(2024, 1, 31, 10, 30, 5.5);
    // Adding one month to 31 January 2024 cuts the day to 29 as for dates, while the time of day
    // 10:30:05.5 is kept.
    EXPECT_TRUE(stamp.addMonths(1) == Timestamp(2024, 2, 29, 10, 30, 5.5));
    EXPECT_TRUE(stamp.addDays(-31) == Timestamp(2023, 12, 31, 10, 30, 5.5));
    // 95975 months from January 2024 land past year 9999, so the move fails with reason 1.
    EXPECT_EQ(dateTimeErrorOf([&] { stamp.addMonths(95975); }), 1);
}

}  // namespace
