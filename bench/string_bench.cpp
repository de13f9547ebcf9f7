// SPDX-License-Identifier: Apache-2.0
// String against its standard-library and C-library peers, in one run:
// appending, reading fields, formatting, escaping and URI decoding.
#include <zel/string.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// --- Appending ---------------------------------------------------------------

constexpr int characterCount = 1000000;
constexpr int pieceCount = 100000;
constexpr const char* piece = "0123456789";

// Where a short loop starts against the processor's 64-byte code lines can
// change its speed twofold whatever its instructions: on the benchmark
// machine both sides' one-character loops run 0.6 or 1.2 ms depending on
// how far into a line their first instruction falls. So that neither side
// wins or loses by where the linker happened to put it, each appending
// loop is built at eight placements, 8 bytes apart from the start of a
// line, and the iterations take them in turn: the time is their mean.
constexpr int placementCount = 8;

template <typename Text>
void appendCharacterLoop(Text& text)
{
    for (int i = 0; i < characterCount; ++i) text += static_cast<char>('a' + (i & 15));
}

// The text appended is not known to the compiler, so neither side has its
// length worked out at compile time.
template <typename Text>
void appendPieceLoop(Text& text)
{
    for (int i = 0; i < pieceCount; ++i) {
        const char* unknown = piece;
        benchmark::DoNotOptimize(unknown);
        text += unknown;
    }
}

// One run of `loop` on a new empty text, its code `placement` * 8 bytes
// further into a code line than at placement 0.
template <typename Text, void (*loop)(Text&), int placement>
__attribute__((noinline)) void appendPlaced()
{
    __asm__ __volatile__(".p2align 6\n\t.fill %c0, 1, 0x90" ::"i"(placement * 8));
    Text text("");
    loop(text);
    benchmark::DoNotOptimize(text);
}

template <typename Text, void (*loop)(Text&), int... placements>
void appendAtEachPlacement(benchmark::State& state, std::integer_sequence<int, placements...>)
{
    static constexpr void (*runs[])() = {appendPlaced<Text, loop, placements>...};
    std::size_t next = 0;
    for (auto _ : state) runs[next++ % placementCount]();
}

template <typename Text>
void appendCharacters(benchmark::State& state)
{
    appendAtEachPlacement<Text, appendCharacterLoop<Text>>(state, std::make_integer_sequence<int, placementCount>{});
    state.SetItemsProcessed(state.iterations() * characterCount);
}

template <typename Text>
void appendPieces(benchmark::State& state)
{
    appendAtEachPlacement<Text, appendPieceLoop<Text>>(state, std::make_integer_sequence<int, placementCount>{});
    state.SetItemsProcessed(state.iterations() * pieceCount * 10);
}

BENCHMARK_TEMPLATE(appendCharacters, Zel::String)->Name("string/append-char/libzel")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendCharacters, std::string)->Name("string/append-char/std::string")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendPieces, Zel::String)->Name("string/append-10-bytes/libzel")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(appendPieces, std::string)->Name("string/append-10-bytes/std::string")->Unit(benchmark::kMillisecond);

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
BENCHMARK(fieldAlone)->Name("string/field/libzel")->Arg(0)->Arg(1000)->Arg(50000)->Arg(99999);

// Every field in turn, 0 to 99,999.
void fieldEachInTurn(benchmark::State& state)
{
    const Zel::String& line = csvLine();
    for (auto _ : state)
        for (Zel::ULong i = 0; i < fieldCount; ++i) benchmark::DoNotOptimize(line.field(',', i));
    state.SetItemsProcessed(state.iterations() * fieldCount);
}
BENCHMARK(fieldEachInTurn)->Name("string/field-each-in-turn/libzel")->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Formatting ----------------------------------------------------------------

// Two numbers into a new String, against snprintf into a stack buffer and
// one allocation to keep the result.
void formatIntoNewString(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        Zel::String text;
        text.format("%d %d", i, i * 31);
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        ++i;
    }
}
BENCHMARK(formatIntoNewString)->Name("string/format-new/libzel");

void snprintfIntoNewBlock(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        char buffer[32];
        const int length = std::snprintf(buffer, sizeof buffer, "%d %d", i, i * 31);
        char* text = static_cast<char*>(std::malloc(std::size_t(length) + 1));
        std::memcpy(text, buffer, std::size_t(length) + 1);
        benchmark::DoNotOptimize(text);
        std::free(text);
        ++i;
    }
}
BENCHMARK(snprintfIntoNewBlock)->Name("string/format-new/snprintf");

// Into a String that already has room, against snprintf into a buffer.
void formatIntoString(benchmark::State& state)
{
    Zel::String text;
    int i = 0;
    for (auto _ : state) {
        text.format("%d %d", i, i * 31);
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        ++i;
    }
}
BENCHMARK(formatIntoString)->Name("string/format-reused/libzel");

void snprintfIntoBuffer(benchmark::State& state)
{
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%d %d", i, i * 31);
        benchmark::DoNotOptimize(buffer);
        ++i;
    }
}
BENCHMARK(snprintfIntoBuffer)->Name("string/format-reused/snprintf");

// --- Numbers -------------------------------------------------------------------

// Numeric assignment into a String that is reused, against snprintf into a
// buffer with the same format.
void assignDouble(benchmark::State& state)
{
    Zel::String text;
    double value = 1234.5678;
    for (auto _ : state) {
        text = value;
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        value += 0.25;
    }
}
BENCHMARK(assignDouble)->Name("string/assign-double/libzel");

void snprintfDouble(benchmark::State& state)
{
    char buffer[512];
    double value = 1234.5678;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%f", value);
        benchmark::DoNotOptimize(buffer);
        value += 0.25;
    }
}
BENCHMARK(snprintfDouble)->Name("string/assign-double/snprintf");

void assignLong(benchmark::State& state)
{
    Zel::String text;
    Zel::Long value = -1234567;
    for (auto _ : state) {
        text = value;
        benchmark::DoNotOptimize(static_cast<const char*>(text));
        value += 7;
    }
}
BENCHMARK(assignLong)->Name("string/assign-long/libzel");

void snprintfLong(benchmark::State& state)
{
    char buffer[32];
    Zel::Long value = -1234567;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%li", long{value});
        benchmark::DoNotOptimize(buffer);
        value += 7;
    }
}
BENCHMARK(snprintfLong)->Name("string/assign-long/snprintf");

// Reading a double back out of a String, against strtod on the same text.
void readDouble(benchmark::State& state)
{
    const Zel::String text("-1234.56789e-2");
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(static_cast<double>(text));
    }
}
BENCHMARK(readDouble)->Name("string/read-double/libzel");

void strtodDouble(benchmark::State& state)
{
    const char* text = "-1234.56789e-2";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(std::strtod(text, nullptr));
    }
}
BENCHMARK(strtodDouble)->Name("string/read-double/strtod");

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

// The peers' tables: the escape letter of each byte (0 for none), the byte
// each escape letter stands for, and the value of each hexadecimal digit.
struct ByteTables {
    char escapeLetter[256] = {};
    char unescaped[256] = {};
    unsigned char hexValue[256] = {};

    constexpr ByteTables()
    {
        const char pairs[][2] = {{'\n', 'n'}, {'\t', 't'}, {'\v', 'v'}, {'\b', 'b'},  {'\r', 'r'},
                                 {'\f', 'f'}, {'\a', 'a'}, {'\\', '\\'}, {'\'', '\''}, {'"', '"'}};
        for (const auto& pair : pairs) {
            escapeLetter[static_cast<unsigned char>(pair[0])] = pair[1];
            unescaped[static_cast<unsigned char>(pair[1])] = pair[0];
        }
        unescaped['?'] = '?';
        for (int c = 0; c < 10; ++c) hexValue['0' + c] = static_cast<unsigned char>(c);
        for (int c = 0; c < 6; ++c) {
            hexValue['a' + c] = static_cast<unsigned char>(10 + c);
            hexValue['A' + c] = static_cast<unsigned char>(10 + c);
        }
    }
};

constexpr ByteTables tables;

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

// The peers: the fastest plain loops, written for this input alone (no
// error checks), into a block of their own as the library's rewrites
// make one.

// One branch-free pass: every byte writes two places and advances by one
// or two.
void escapeTableLoop(benchmark::State& state)
{
    const std::string input = plainText();
    for (auto _ : state) {
        char* out = static_cast<char*>(std::malloc(2 * input.size() + 1));
        char* end = out;
        for (const char c : input) {
            const char letter = tables.escapeLetter[static_cast<unsigned char>(c)];
            end[0] = letter != 0 ? '\\' : c;
            end[1] = letter;
            end += 1 + (letter != 0);
        }
        *end = '\0';
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

// Runs without a backslash found with memchr and copied with memcpy; the
// output block is made once.
void unescapeRunLoop(benchmark::State& state)
{
    const std::string input = escapedText();
    std::string output(input.size() + 1, '\0');
    for (auto _ : state) {
        const char* in = input.data();
        const char* const end = in + input.size();
        char* out = output.data();
        while (const char* slash = static_cast<const char*>(std::memchr(in, '\\', std::size_t(end - in)))) {
            std::memcpy(out, in, std::size_t(slash - in));
            out += slash - in;
            *out++ = tables.unescaped[static_cast<unsigned char>(slash[1])];
            in = slash + 2;
        }
        std::memcpy(out, in, std::size_t(end - in));
        out[end - in] = '\0';
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

// Runs without a percent sign found with memchr and copied with memcpy.
void fromURIRunLoop(benchmark::State& state)
{
    const std::string input = uriText();
    for (auto _ : state) {
        char* const block = static_cast<char*>(std::malloc(input.size() + 1));
        const char* in = input.data();
        const char* const end = in + input.size();
        char* out = block;
        while (const char* percent = static_cast<const char*>(std::memchr(in, '%', std::size_t(end - in)))) {
            std::memcpy(out, in, std::size_t(percent - in));
            out += percent - in;
            *out++ = static_cast<char>(tables.hexValue[static_cast<unsigned char>(percent[1])] * 16 +
                                       tables.hexValue[static_cast<unsigned char>(percent[2])]);
            in = percent + 3;
        }
        std::memcpy(out, in, std::size_t(end - in));
        out[end - in] = '\0';
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.size()));
}

BENCHMARK(escapeString)->Name("string/escape-1MB/libzel")->Unit(benchmark::kMicrosecond);
BENCHMARK(escapeTableLoop)->Name("string/escape-1MB/loop")->Unit(benchmark::kMicrosecond);
BENCHMARK(unescapeString)->Name("string/unescape-1MB/libzel")->Unit(benchmark::kMicrosecond);
BENCHMARK(unescapeRunLoop)->Name("string/unescape-1MB/loop")->Unit(benchmark::kMicrosecond);
BENCHMARK(fromURIString)->Name("string/from-uri-1MB/libzel")->Unit(benchmark::kMicrosecond);
BENCHMARK(fromURIRunLoop)->Name("string/from-uri-1MB/loop")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
