// SPDX-License-Identifier: Apache-2.0
// Writing and reading dates through "YYYY-MM-DD" and timestamps through
// "YYYY-MM-DD HH:NN:SS", against the C library's strftime and strptime with
// "%Y-%m-%d" and "%Y-%m-%d %H:%M:%S", in one run. Each side ends with what
// a user keeps: writing gives a text of its own (a new String, against
// strftime into a stack buffer and one allocation to keep the result, as
// string_bench compares formatting), reading a value. strftime into the
// caller's buffer alone is shown beside, as "strftime-buffer".
#include <zel/datetime.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* dateText = "2024-03-05";
constexpr const char* timestampText = "2024-03-05 10:30:05";

std::tm brokenDown()
{
    std::tm parts{};
    parts.tm_year = 124;
    parts.tm_mon = 2;
    parts.tm_mday = 5;
    parts.tm_hour = 10;
    parts.tm_min = 30;
    parts.tm_sec = 5;
    return parts;
}

// --- Writing -------------------------------------------------------------------

template <typename Value>
void formatValue(benchmark::State& state, const Value& value, const char* maskText)
{
    const Zel::String mask(maskText);
    for (auto _ : state) benchmark::DoNotOptimize(value.format(mask));
}

void strftimeValue(benchmark::State& state, const char* format)
{
    const std::tm parts = brokenDown();
    for (auto _ : state) {
        char buffer[64];
        const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
        char* text = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(text, buffer, length + 1);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
}

// The text stays in the caller's buffer: less than a user of `format` gets.
void strftimeIntoBuffer(benchmark::State& state, const char* format)
{
    const std::tm parts = brokenDown();
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, format, &parts));
        benchmark::ClobberMemory();
    }
}

void formatDate(benchmark::State& state) { formatValue(state, Zel::Date(2024, 3, 5), "YYYY-MM-DD"); }
void strftimeDate(benchmark::State& state) { strftimeValue(state, "%Y-%m-%d"); }
void strftimeDateIntoBuffer(benchmark::State& state) { strftimeIntoBuffer(state, "%Y-%m-%d"); }
void formatTimestamp(benchmark::State& state)
{
    formatValue(state, Zel::Timestamp(2024, 3, 5, 10, 30, 5L), "YYYY-MM-DD HH:NN:SS");
}
void strftimeTimestamp(benchmark::State& state) { strftimeValue(state, "%Y-%m-%d %H:%M:%S"); }
void strftimeTimestampIntoBuffer(benchmark::State& state) { strftimeIntoBuffer(state, "%Y-%m-%d %H:%M:%S"); }

BENCHMARK(formatDate)->Name("datetime/date-format/libzel");
BENCHMARK(strftimeDate)->Name("datetime/date-format/strftime");
BENCHMARK(strftimeDateIntoBuffer)->Name("datetime/date-format/strftime-buffer");
BENCHMARK(formatTimestamp)->Name("datetime/timestamp-format/libzel");
BENCHMARK(strftimeTimestamp)->Name("datetime/timestamp-format/strftime");
BENCHMARK(strftimeTimestampIntoBuffer)->Name("datetime/timestamp-format/strftime-buffer");

// --- Reading -------------------------------------------------------------------

template <typename Value>
void readValue(benchmark::State& state, const char* valueText, const char* maskText)
{
    const Zel::String text(valueText);
    const Zel::String mask(maskText);
    for (auto _ : state) benchmark::DoNotOptimize(Value(text, mask));
}

void strptimeValue(benchmark::State& state, const char* text, const char* format)
{
    for (auto _ : state) {
        std::tm parts{};
        benchmark::DoNotOptimize(strptime(text, format, &parts));
        benchmark::DoNotOptimize(parts);
    }
}

void readDate(benchmark::State& state) { readValue<Zel::Date>(state, dateText, "YYYY-MM-DD"); }
void strptimeDate(benchmark::State& state) { strptimeValue(state, dateText, "%Y-%m-%d"); }
void readTimestamp(benchmark::State& state) { readValue<Zel::Timestamp>(state, timestampText, "YYYY-MM-DD HH:NN:SS"); }
void strptimeTimestamp(benchmark::State& state) { strptimeValue(state, timestampText, "%Y-%m-%d %H:%M:%S"); }

BENCHMARK(readDate)->Name("datetime/date-read/libzel");
BENCHMARK(strptimeDate)->Name("datetime/date-read/strptime");
BENCHMARK(readTimestamp)->Name("datetime/timestamp-read/libzel");
BENCHMARK(strptimeTimestamp)->Name("datetime/timestamp-read/strptime");

// Assigning a text to an existing timestamp reads it through the default
// mask.
void assignTimestamp(benchmark::State& state)
{
    const Zel::String text(timestampText);
    Zel::Timestamp stamp;
    for (auto _ : state) {
        stamp = text;
        benchmark::DoNotOptimize(stamp);
    }
}
BENCHMARK(assignTimestamp)->Name("datetime/timestamp-assign/libzel");

// --- ISO 8601 ------------------------------------------------------------------
//
// Reading a text with an offset into the UTC instant, against strptime with
// "%z" and timegm less the offset read; writing a UTC timestamp as the time
// at an offset, against gmtime_r of the shifted instant and strftime with
// the offset as literal text, kept as above.

constexpr const char* isoText = "2026-12-15T10:00:00+05:30";

void readIso(benchmark::State& state)
{
    const Zel::String text(isoText);
    for (auto _ : state) benchmark::DoNotOptimize(Zel::Timestamp::fromISO8601(text));
}

void strptimeIso(benchmark::State& state)
{
    for (auto _ : state) {
        std::tm parts{};
        benchmark::DoNotOptimize(strptime(isoText, "%Y-%m-%dT%H:%M:%S%z", &parts));
        const long offset = parts.tm_gmtoff;
        std::time_t utc = timegm(&parts) - offset;
        benchmark::DoNotOptimize(utc);
    }
}

void formatIso(benchmark::State& state)
{
    const Zel::Timestamp stamp(2026, 12, 15, 4, 30, 0L);
    for (auto _ : state) benchmark::DoNotOptimize(stamp.toISO8601(0, 330));
}

void strftimeIso(benchmark::State& state)
{
    const std::time_t utc = 1797309000;  // 2026-12-15T04:30:00Z
    for (auto _ : state) {
        const std::time_t shifted = utc + 330 * 60;
        std::tm parts{};
        gmtime_r(&shifted, &parts);
        char buffer[64];
        const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S+05:30", &parts);
        char* text = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(text, buffer, length + 1);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
}

BENCHMARK(readIso)->Name("datetime/iso8601-read/libzel");
BENCHMARK(strptimeIso)->Name("datetime/iso8601-read/strptime");
BENCHMARK(formatIso)->Name("datetime/iso8601-format/libzel");
BENCHMARK(strftimeIso)->Name("datetime/iso8601-format/strftime");

}  // namespace

BENCHMARK_MAIN();
