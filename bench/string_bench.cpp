// Appending to a String against appending to a std::string, in one run.
#include <zel/string.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int characterCount = 1000000;
constexpr int pieceCount = 100000;
constexpr const char* piece = "0123456789";

template <typename Text>
void appendCharacters(benchmark::State& state)
{
    for (auto _ : state) {
        Text text("");
        for (int i = 0; i < characterCount; ++i) text += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * characterCount);
}

template <typename Text>
void appendPieces(benchmark::State& state)
{
    for (auto _ : state) {
        Text text("");
        for (int i = 0; i < pieceCount; ++i) {
            benchmark::DoNotOptimize(piece);
            text += piece;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * pieceCount * 10);
}

BENCHMARK_TEMPLATE(appendCharacters, Zel::String)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendCharacters, std::string)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendPieces, Zel::String)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendPieces, std::string)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
