// Writing and reading a timestamp through "YYYY-MM-DD HH:NN:SS" against the
// C library's strftime and strptime with "%Y-%m-%d %H:%M:%S", in one run.
#include <zel/datetime.h>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

void formatTimestamp(benchmark::State& state)
{
    const Zel::Timestamp stamp(2024, 3, 5, 10, 30, 5L);
    const Zel::String mask("YYYY-MM-DD HH:NN:SS");
    for (auto _ : state) benchmark::DoNotOptimize(stamp.format(mask));
}
BENCHMARK(formatTimestamp);

void strftimeTimestamp(benchmark::State& state)
{
    std::tm parts{};
    parts.tm_year = 124;
    parts.tm_mon = 2;
    parts.tm_mday = 5;
    parts.tm_hour = 10;
    parts.tm_min = 30;
    parts.tm_sec = 5;
    char text[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(strftimeTimestamp);

void readTimestamp(benchmark::State& state)
{
    const Zel::String text("2024-03-05 10:30:05");
    const Zel::String mask("YYYY-MM-DD HH:NN:SS");
    for (auto _ : state) benchmark::DoNotOptimize(Zel::Timestamp(text, mask));
}
BENCHMARK(readTimestamp);

void assignTimestamp(benchmark::State& state)
{
    const Zel::String text("2024-03-05 10:30:05");
    Zel::Timestamp stamp;
    for (auto _ : state) {
        stamp = text;
        benchmark::DoNotOptimize(stamp);
    }
}
BENCHMARK(assignTimestamp);

void strptimeTimestamp(benchmark::State& state)
{
    for (auto _ : state) {
        std::tm parts{};
        benchmark::DoNotOptimize(strptime("2024-03-05 10:30:05", "%Y-%m-%d %H:%M:%S", &parts));
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(strptimeTimestamp);

}  // namespace

BENCHMARK_MAIN();
