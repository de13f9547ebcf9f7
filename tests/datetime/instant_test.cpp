// SPDX-License-Identifier: Apache-2.0
// Timestamps as instants: seconds since 1970 against the C library, local
// time and UTC around the changes of daylight saving time, and ISO 8601
// texts against Python's datetime.
#include <zel/datetime.h>

#include "support/reasons.h"
#include "support/strings.h"
#include "support/timezone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Zel::Date;
using Zel::Long;
using Zel::String;
using Zel::Timestamp;
using zeltest::dateTimeErrorOf;
using zeltest::textOf;

// The rules of the two zones, written as POSIX TZ rules, so that no zone
// database is needed (and the rules hold for every year to 9999).
constexpr const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* newYork = "EST5EDT,M3.2.0,M11.1.0";

// Three decimal places put milliseconds in the test messages and comparisons.
std::string isoOf(const Timestamp& stamp) { return textOf(stamp.toISO8601(3)); }

TEST(TimestampInstant, EpochSeconds)
{
    struct Case {
        Timestamp stamp;
        double seconds;
    };
    // Epoch seconds count from 1970-01-01 UTC and are negative before it: half a second before is
    // -0.5, and 2038-01-19 03:14:08 is 2147483648, 2^31, one past the largest signed 32-bit count.
    const Case cases[] = {
        {Timestamp(1970, 1, 1, 0, 0, 0L), 0},
        {Timestamp(1969, 12, 31, 23, 59, 59.5), -0.5},
        {Timestamp(2038, 1, 19, 3, 14, 8L), 2147483648.0},
        {Timestamp(1790, 1, 1, 0, 0, 0L), -5680195200.0},
        {Timestamp(9999, 12, 31, 23, 59, 59L), 253402300799.0},
        {Timestamp(2024, 2, 29, 12, 0, 0.25), 1709208000.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(isoOf(c.stamp));
        EXPECT_DOUBLE_EQ(c.stamp.toEpochSeconds(), c.seconds);
        EXPECT_TRUE(Timestamp::fromEpochSeconds(c.seconds) == c.stamp) << isoOf(Timestamp::fromEpochSeconds(c.seconds));
    }
    // Half a second before 1790-01-01, the first second of year 10000 and NaN are all out of range
    // and fail with reason 1.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp::fromEpochSeconds(-5680195200.5); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp::fromEpochSeconds(253402300800.0); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp::fromEpochSeconds(std::nan("")); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp().toEpochSeconds(); }), 1);

    // Across the range in steps of a little under four months, against gmtime.
    for (std::int64_t seconds = -5680195200; seconds <= 253402300799; seconds += 9999991) {
        // Steps of 9999991 s, about 115.7 days, check roughly 25900 instants, each converted from
        // seconds and back.
        const std::time_t instant = seconds;
        std::tm parts{};
        ASSERT_NE(gmtime_r(&instant, &parts), nullptr);
        const Timestamp stamp = Timestamp::fromEpochSeconds(double(seconds));
        ASSERT_TRUE(stamp == Timestamp(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                                       parts.tm_min, parts.tm_sec))
            << seconds;
        // Whole seconds convert back exactly, so doubles are compared without a tolerance.
        ASSERT_EQ(stamp.toEpochSeconds(), double(seconds));
    }
}

// Local times around the changes of 2026 (and one past 2038) in Berlin and
// New York, read as UTC: a local time that occurs twice is the earlier
// instant (summer time), one the clocks skip is read with the offset before
// the change (winter time), so it shows as an hour later on the clock.
TEST(TimestampInstant, LocalAndUtcAroundDaylightSaving)
{
    struct Case {
        const char* zone;
        Timestamp local;
        Timestamp utc;
        bool roundTrip;  // false: a skipped local time, which comes back an hour later
    };
    // Berlin's clocks jump from 02:00 to 03:00 on 2026-03-29, so 02:00 and 02:30 read as UTC+1 and
    // come back as 03:00 and 03:30; on 2026-10-25 the hour from 02:00 occurs twice and reads as
    // UTC+2, so 02:30 local is 00:30 UTC.
    const Case cases[] = {
        {berlin, Timestamp(2026, 12, 15, 11, 0, 0L), Timestamp(2026, 12, 15, 10, 0, 0L), true},
        {berlin, Timestamp(2026, 7, 1, 12, 0, 0.5), Timestamp(2026, 7, 1, 10, 0, 0.5), true},
        {berlin, Timestamp(2026, 3, 29, 1, 59, 59L), Timestamp(2026, 3, 29, 0, 59, 59L), true},
        {berlin, Timestamp(2026, 3, 29, 2, 0, 0L), Timestamp(2026, 3, 29, 1, 0, 0L), false},
        {berlin, Timestamp(2026, 3, 29, 2, 30, 0L), Timestamp(2026, 3, 29, 1, 30, 0L), false},
        {berlin, Timestamp(2026, 3, 29, 3, 0, 0L), Timestamp(2026, 3, 29, 1, 0, 0L), true},
        {berlin, Timestamp(2026, 10, 25, 1, 59, 59L), Timestamp(2026, 10, 24, 23, 59, 59L), true},
        {berlin, Timestamp(2026, 10, 25, 2, 0, 0L), Timestamp(2026, 10, 25, 0, 0, 0L), true},
        {berlin, Timestamp(2026, 10, 25, 2, 30, 0L), Timestamp(2026, 10, 25, 0, 30, 0L), true},
        {berlin, Timestamp(2026, 10, 25, 3, 0, 0L), Timestamp(2026, 10, 25, 2, 0, 0L), true},
        {berlin, Timestamp(2040, 3, 25, 2, 30, 0L), Timestamp(2040, 3, 25, 1, 30, 0L), false},
        {berlin, Timestamp(9999, 7, 1, 12, 0, 0L), Timestamp(9999, 7, 1, 10, 0, 0L), true},
        {newYork, Timestamp(2026, 3, 8, 1, 59, 59L), Timestamp(2026, 3, 8, 6, 59, 59L), true},
        {newYork, Timestamp(2026, 3, 8, 2, 30, 0L), Timestamp(2026, 3, 8, 7, 30, 0L), false},
        {newYork, Timestamp(2026, 3, 8, 3, 0, 0L), Timestamp(2026, 3, 8, 7, 0, 0L), true},
        {newYork, Timestamp(2026, 11, 1, 0, 59, 0L), Timestamp(2026, 11, 1, 4, 59, 0L), true},
        {newYork, Timestamp(2026, 11, 1, 1, 30, 0L), Timestamp(2026, 11, 1, 5, 30, 0L), true},
        {newYork, Timestamp(2026, 11, 1, 2, 0, 0L), Timestamp(2026, 11, 1, 7, 0, 0L), true},
        {newYork, Timestamp(2037, 12, 31, 19, 0, 0L), Timestamp(2038, 1, 1, 0, 0, 0L), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << isoOf(c.local));
        // A zone is set for each case, so every conversion in the body uses that case's rule.
        zeltest::ScopedTimeZone inZone(c.zone);
        EXPECT_EQ(isoOf(c.local.toUTC()), isoOf(c.utc));
        const Timestamp back = c.utc.toLocal();
        if (c.roundTrip)
            EXPECT_EQ(isoOf(back), isoOf(c.local));
        else
            EXPECT_EQ(isoOf(back), isoOf(c.local.addSeconds(3600)));
    }

    zeltest::ScopedTimeZone inBerlin(berlin);
    // 23:30 UTC on the last day of 9999 is past the range in Berlin's UTC+1, and 00:30 local on
    // 1790-01-01 is before it in UTC, so both fail with reason 1.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp(9999, 12, 31, 23, 30, 0L).toLocal(); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp(1790, 1, 1, 0, 30, 0L).toUTC(); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp().toUTC(); }), 1);
}

TEST(TimestampISO8601, Reading)
{
    struct Case {
        const char* text;
        Long reason;
        const char* utc;  // through toISO8601(3)
    };
    // Offsets are subtracted to reach UTC, so 10:00 at +05:30 is 04:30Z; reason 1 marks a
    // well-formed text with a value out of range, reason 4 a text outside the grammar, such as a
    // missing seconds field, an offset without a colon, trailing characters or a one-digit month;
    // fractions past milliseconds are cut, so .1239999999999 writes as .123.
    const Case cases[] = {
        {"2026-12-15T10:00:00+05:30", 0, "2026-12-15T04:30:00.000Z"},
        {"2026-12-15T10:00:00-05:00", 0, "2026-12-15T15:00:00.000Z"},
        {"2026-12-15T10:00:00Z", 0, "2026-12-15T10:00:00.000Z"},
        {"2026-12-15T10:00:00", 0, "2026-12-15T10:00:00.000Z"},  // no zone: as written
        {"2026-12-15 10:00:00.5Z", 0, "2026-12-15T10:00:00.500Z"},
        {"2026-12-15T10:00:00,25+00:00", 0, "2026-12-15T10:00:00.250Z"},
        {"2026-12-15T10:00:00.1239999999999Z", 0, "2026-12-15T10:00:00.123Z"},
        {"2026-01-01T01:00:00+02:00", 0, "2025-12-31T23:00:00.000Z"},
        {"2024-02-29T23:59:59.999-00:01", 0, "2024-03-01T00:00:59.999Z"},
        {"9999-12-31T23:59:59+01:00", 0, "9999-12-31T22:59:59.000Z"},
        {"9999-12-31T23:59:59-01:00", 1, nullptr},
        {"1790-01-01T00:00:00+00:01", 1, nullptr},
        {"1900-02-29T00:00:00Z", 1, nullptr},
        {"2026-12-15T24:00:00Z", 1, nullptr},
        {"2026-12-15T10:60:00Z", 1, nullptr},
        {"2026-12-15T10:00:60Z", 1, nullptr},
        {"2026-12-15T10:00:00+24:00", 1, nullptr},
        {"2026-12-15T10:00:00+05:60", 1, nullptr},
        {"2026-12-15", 4, nullptr},
        {"2026-12-15T10:00", 4, nullptr},
        {"2026-12-15X10:00:00", 4, nullptr},
        {"2026-12-15T10:00:00.Z", 4, nullptr},
        {"2026-12-15T10:00:00+0530", 4, nullptr},
        {"2026-12-15T10:00:00 ", 4, nullptr},
        {"2026-12-15T10:00:00Zulu", 4, nullptr},
        {"2026-1-15T10:00:00Z", 4, nullptr},
        {"+2026-12-15T10:00:00", 4, nullptr},
        {"", 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Timestamp read;
        EXPECT_EQ(dateTimeErrorOf([&] { read = Timestamp::fromISO8601(c.text); }), c.reason);
        if (c.reason == 0) {
            EXPECT_EQ(isoOf(read), c.utc);
        }
    }
    // A null String is refused with reason 4, as the empty text is.
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp::fromISO8601(String()); }), 4) << "the null String";
}

TEST(TimestampISO8601, Writing)
{
    const Timestamp stamp(2026, 12, 15, 4, 30, 5.2599);
    // Without arguments no fraction is written; fractions are cut, so 5.2599 s gives 05.25 at two
    // places and 05.259900 at six; the second argument is an offset in minutes, 330 for +05:30,
    // and the written clock time is shifted by it.
    EXPECT_EQ(textOf(stamp.toISO8601()), "2026-12-15T04:30:05Z");
    EXPECT_EQ(textOf(stamp.toISO8601(2)), "2026-12-15T04:30:05.25Z") << "cut, as masks cut";
    EXPECT_EQ(textOf(stamp.toISO8601(6)), "2026-12-15T04:30:05.259900Z");
    EXPECT_EQ(textOf(stamp.toISO8601(0, 330)), "2026-12-15T10:00:05+05:30");
    EXPECT_EQ(textOf(stamp.toISO8601(0, -300)), "2026-12-14T23:30:05-05:00");
    EXPECT_EQ(textOf(stamp.toISO8601(1, 0)), "2026-12-15T04:30:05.2+00:00");
    // 59.9996 s cut to three places is 59.999, not rounded into the next day.
    EXPECT_EQ(textOf(Timestamp(2026, 12, 15, 23, 59, 59.9996).toISO8601(3)), "2026-12-15T23:59:59.999Z");
    EXPECT_EQ(dateTimeErrorOf([&] { stamp.toISO8601(7); }), 5);
    EXPECT_EQ(dateTimeErrorOf([&] { stamp.toISO8601(-1); }), 5);
    // An offset of 24 hours gives reason 1, as does one that moves the written time past 9999,
    // while a precision above 6 or below 0 gives reason 5.
    EXPECT_EQ(dateTimeErrorOf([&] { stamp.toISO8601(0, 24 * 60); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp(9999, 12, 31, 23, 0, 0L).toISO8601(0, 60); }), 1);
    EXPECT_EQ(dateTimeErrorOf([] { Timestamp().toISO8601(); }), 1);
}

// Texts of the reader's grammar, most valid, some with a field out of range,
// in a file that Python's datetime.fromisoformat reads too: both refuse the
// same texts, and both give the same UTC instant and, through the offset
// read, the same text.
class IsoTexts {
public:
    // About one text in ten is built bad, with widened ranges: months up to 13, days up to 31 in
    // any month, hour 24, minute and second 60, offset hour 24; good texts take days 1 to 29, so
    // among them only 29 February of a year that is not leap falls out of range.
    std::string next()
    {
        const bool bad = pick(10) == 0;
        char text[64];
        // 1790 + pick(8210) gives years 1790 to 9999.
        int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", 1790 + pick(8210),
                                   1 + pick(bad ? 13 : 12), 1 + pick(bad ? 31 : 28) + (bad ? 0 : pick(2)),
                                   pick(2) == 0 ? 'T' : ' ', pick(bad ? 25 : 24), pick(bad ? 61 : 60),
                                   pick(bad ? 61 : 60));
        if (pick(2) == 0) {
            // Half the texts take a fraction of 1 to 9 digits, led by ',' one time in four and by
            // '.' otherwise.
            text[length++] = pick(4) == 0 ? ',' : '.';
            for (int digits = 1 + pick(9); digits > 0; --digits) text[length++] = char('0' + pick(10));
        }
        // A third of the texts end with no zone, a third with Z and a third with a signed HH:MM
        // offset.
        switch (pick(3)) {
        case 0: break;
        case 1: text[length++] = 'Z'; break;
        default:
            // At most 19 + 10 + 6 = 35 characters are written, within the 64-byte buffer.
            length += std::snprintf(text + length, sizeof text - std::size_t(length), "%c%02d:%02d",
                                    pick(2) == 0 ? '+' : '-', pick(bad ? 25 : 24), pick(60));
        }
        return std::string(text, std::size_t(length));
    }

private:
    int pick(int bound)
    {
        // A 64-bit linear congruential step from a fixed seed, so every run builds the same texts;
        // the high bits are used because an LCG's low bits repeat on short cycles.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return int((seed >> 33) % std::uint64_t(bound));
    }
    std::uint64_t seed = 2026;
};

// A file that cannot be opened yields an empty vector, which the size check on the peer's lines
// then catches.
std::vector<std::string> linesOf(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The offset of a text's "+HH:MM" or "-HH:MM" in minutes, 0 for "Z" or none.
Long offsetOf(const std::string& text)
{
    // A text shorter than six characters cannot end in an offset; for "-05:30" stoi reads 5 and
    // 30, giving -(5 * 60 + 30) = -330.
    if (text.size() < 6) return 0;
    const std::string zone = text.substr(text.size() - 6);
    if ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return 0;
    const Long minutes = std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(4, 2));
    return zone[0] == '-' ? -minutes : minutes;
}

TEST(TimestampISO8601, AgreesWithPython)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zel-iso8601-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> texts;
    IsoTexts generator;
    {
        std::ofstream out(folder / "texts");
        for (int i = 0; i < 20000; ++i) {
            texts.push_back(generator.next());
            out << texts.back() << "\n";
        }
    }
    // The script ZEL_ISO8601_PEER gets the texts file and the output file; each line it writes is
    // expected to be ERROR or the UTC text and the text at the read offset, joined by '|'.
    const std::string command = std::string("/usr/bin/python3 '") + ZEL_ISO8601_PEER + "' '" +
                                (folder / "texts").string() + "' '" + (folder / "read").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> peer = linesOf(folder / "read");
    // The folder is removed once the peer's lines are read, before any check on them.
    fs::remove_all(folder);
    ASSERT_EQ(peer.size(), texts.size());

    std::size_t refused = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        Timestamp read;
        const Long reason = dateTimeErrorOf([&] { read = Timestamp::fromISO8601(texts[i].c_str()); });
        // The generator writes only texts of the grammar, so a text Python refuses must fail here
        // with reason 1, for a field out of range.
        if (peer[i] == "ERROR") {
            EXPECT_EQ(reason, 1);
            ++refused;
            continue;
        }
        ASSERT_EQ(reason, 0) << peer[i];
        const std::size_t bar = peer[i].find('|');
        EXPECT_EQ(textOf(read.toISO8601(6, 0)), peer[i].substr(0, bar));
        // Texts ending in Z or with a zero or absent offset are compared in UTC only; the others
        // must also write back at the offset read exactly as Python does.
        const bool zoned = texts[i].back() != 'Z' && offsetOf(texts[i]) != 0;
        if (zoned) {
            EXPECT_EQ(textOf(read.toISO8601(6, offsetOf(texts[i]))), peer[i].substr(bar + 1));
        }
    }
    // About 2000 texts are built bad, though not all of them fall out of range; the bounds check
    // that some refusals happen and that the good texts are mostly accepted.
    EXPECT_GT(refused, 200u) << "the texts hold fields out of range";
    EXPECT_LT(refused, 5000u);
}

}  // namespace
