// String against its standard-library and C-library peers, in one run:
// appending, reading fields, formatting, escaping and URI decoding.
#include <zel/string.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// --- Appending ---------------------------------------------------------------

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

// --- Fields ------------------------------------------------------------------

constexpr Zel::ULong fieldCount = 100000;

const Zel::String& csvLine()
{
    static const Zel::String line = [] {
        std::string text;
        for (Zel::ULong i = 0; i < fieldCount; ++i) text += (i ? "," : "") + std::to_string(i * 7);
        return Zel::String(text.c_str());
    }();
    return line;
}

// Field k alone: the cost grows with k, as the fields before it are skipped.
void fieldAlone(benchmark::State& state)
{
    const Zel::String& line = csvLine();
    const auto index = static_cast<Zel::ULong>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(line.field(',', index));
}
BENCHMARK(fieldAlone)->Arg(0)->Arg(1000)->Arg(50000)->Arg(99999);

// Every field in turn, 0 to 99,999.
void fieldEachInTurn(benchmark::State& state)
{
    const Zel::String& line = csvLine();
    for (auto _ : state)
        for (Zel::ULong i = 0; i < fieldCount; ++i) benchmark::DoNotOptimize(line.field(',', i));
    state.SetItemsProcessed(state.iterations() * fieldCount);
}
BENCHMARK(fieldEachInTurn)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Formatting ----------------------------------------------------------------

void formatIntoString(benchmark::State& state)
{
    Zel::String text;
    int i = 0;
    for (auto _ : state) {
        text.format("%d:%d %s", i, i * 31, "order");
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        ++i;
    }
}
BENCHMARK(formatIntoString);

void formatIntoNewString(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        Zel::String text;
        text.format("%d:%d %s", i, i * 31, "order");
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        ++i;
    }
}
BENCHMARK(formatIntoNewString);

void snprintfIntoBuffer(benchmark::State& state)
{
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%d:%d %s", i, i * 31, "order");
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
}
BENCHMARK(snprintfIntoBuffer);

// --- Escaping and URI decoding ---------------------------------------------------

constexpr std::size_t textSize = 1 << 20;

// 1 MB of words with a newline, a tab or an apostrophe every few bytes.
std::string plainText()
{
    const char* words[] = {"alpha ", "beta\n", "it's ", "gamma\t", "delta "};
    std::string text;
    for (int i = 0; text.size() < textSize; ++i) text += words[i % 5];
    text.resize(textSize);
    return text;
}

std::string escapedText()
{
    Zel::String text(plainText().c_str());
    text.escape();
    return static_cast<const char*>(text);
}

// 1 MB of text in which a third of the bytes are percent escapes.
std::string uriText()
{
    std::string text;
    while (text.size() < textSize) text += "a%20b%2Fc";
    text.resize(textSize - textSize % 9);
    return text;
}

char escapeLetter(char c)
{
    switch (c) {
    case '\n': return 'n';
    case '\t': return 't';
    case '\v': return 'v';
    case '\b': return 'b';
    case '\r': return 'r';
    case '\f': return 'f';
    case '\a': return 'a';
    case '\\':
    case '\'':
    case '"': return c;
    default: return 0;
    }
}

char unescapeLetter(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'v': return '\v';
    case 'b': return '\b';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'a': return '\a';
    default: return c;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

template <void (Zel::String::*rewrite)()>
void stringRewrite(benchmark::State& state, const std::string& input)
{
    for (auto _ : state) {
        state.PauseTiming();
        Zel::String text(input.c_str());
        state.ResumeTiming();
        (text.*rewrite)();
        benchmark::DoNotOptimize(static_cast<const char*>(text));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

void escapeString(benchmark::State& state) { stringRewrite<&Zel::String::escape>(state, plainText()); }
void unescapeString(benchmark::State& state) { stringRewrite<&Zel::String::unescape>(state, escapedText()); }
void fromURIString(benchmark::State& state) { stringRewrite<&Zel::String::fromURI>(state, uriText()); }

// The peers: one pass over a std::string, writing a new std::string.
void escapeByteLoop(benchmark::State& state)
{
    const std::string input = plainText();
    for (auto _ : state) {
        std::string out;
        out.reserve(input.size() * 2);
        for (char c : input) {
            const char letter = escapeLetter(c);
            if (letter != 0) out += '\\';
            out += letter != 0 ? letter : c;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

void unescapeByteLoop(benchmark::State& state)
{
    const std::string input = escapedText();
    for (auto _ : state) {
        std::string out;
        out.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            out += input[i] == '\\' ? unescapeLetter(input[++i]) : input[i];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

void fromURIByteLoop(benchmark::State& state)
{
    const std::string input = uriText();
    for (auto _ : state) {
        std::string out;
        out.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '%' && i + 2 < input.size()) {
                out += static_cast<char>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2]));
                i += 2;
            } else {
                out += input[i];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

BENCHMARK(escapeString)->Unit(benchmark::kMicrosecond);
BENCHMARK(escapeByteLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(unescapeString)->Unit(benchmark::kMicrosecond);
BENCHMARK(unescapeByteLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(fromURIString)->Unit(benchmark::kMicrosecond);
BENCHMARK(fromURIByteLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
