// SPDX-License-Identifier: Apache-2.0
// The XML family against pugixml and tinyxml2, in one run, on the same
// generated documents, shaped like a real data file (about 20 MB and 4 KB of
// records with attributes, entity references and two-space indentation), and
// on documents of mixed content (about 4 and 16 MB of paragraphs of text with
// inline elements, as in XHTML):
//
//   * parse-release: text into a DOM and the DOM released again, repeated
//     in one process (a user pays both); run it on a warm heap, as
//     scripts/bench.sh does, so that the heap keeps its pages between runs;
//     parse-release-mixed-4MB and -16MB read mixed content, at two sizes so
//     that a cost growing faster than the text shows;
//   * save: the parsed DOM serialised to text in memory, repeated;
//   * first-parse: the large document parsed once in a fresh process on the
//     default heap (the warm-heap setting is taken out of its environment),
//     where every page of the tree is touched for the first time. Besides
//     the time it reports the growth of the resident size during the parse
//     (peak_MB, and peak_x_file against the document's size: every library
//     keeps its own copy of the text or of its pieces) and the resident size
//     still grown after the document is destroyed (left_MB), when the program
//     made a 64 KB allocation while the document lived, as programs do;
//     left_held_MB is the part of it the system cannot take back by itself
//     (the resident size without the pages marked free for it to take);
//   * after-pause: in a fresh process on the default heap too, the large
//     document parsed and released back to back a few times, then parsed
//     once more after a 5-second pause, and once more after the program
//     allocated and freed 400 MB in small pieces: what a long-running
//     program sees when a parse follows other work. The time is the parse
//     after the pause; b2b_ms is a back-to-back parse, pause_x the parse
//     after the pause against it, loop_ms a back-to-back parse and release,
//     churn_ms the parse after the churn (it includes the C library's
//     tidying of the churn's freed pieces, which falls on whatever
//     allocates next), idle_MB and idle_held_MB the resident size grown and
//     held during the pause. libzel and pugixml only: each run takes about
//     6 seconds.
//
// Throughput is always the input document's size over the time taken.
#include <zel/xml.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// --- The documents ---------------------------------------------------------------

void appendRecord(std::string& text, int id)
{
    const std::string n = std::to_string(id);
    text += "  <record id=\"" + n + "\" kind=\"" + (id % 3 == 0 ? "book" : "disc") + "\" status=\"active\">\n";
    text += "    <title>Fish &amp; chips, volume " + n + "</title>\n";
    text += "    <author>Author " + n + " &lt;author" + n + "@example.org&gt;</author>\n";
    text += "    <price currency=\"EUR\">" + std::to_string(id % 100) + ".50</price>\n";
    text += "    <tags>\n      <tag>alpha</tag>\n      <tag>beta</tag>\n    </tags>\n";
    text += "    <note>Record " + n + " holds a &quot;quoted&quot; word and a few more words to read.</note>\n";
    text += "  </record>\n";
}

std::string makeDocument(std::size_t size)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
    for (int id = 1; text.size() < size; ++id) appendRecord(text, id);
    text += "</catalog>\n";
    return text;
}

const std::string& largeDocument()
{
    static const std::string text = makeDocument(20 << 20);
    return text;
}

const std::string& smallDocument()
{
    static const std::string text = makeDocument(4 << 10);
    return text;
}

void appendParagraph(std::string& text, int id)
{
    text += "  <p>Paragraph " + std::to_string(id) +
            ": one <b>two</b> three <i>four</i> five &amp; six <a href=\"#p\">seven</a> eight.</p>\n";
}

// Paragraphs of text with inline elements.
std::string makeMixedDocument(std::size_t size)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<body>\n";
    for (int id = 1; text.size() < size; ++id) appendParagraph(text, id);
    text += "</body>\n";
    return text;
}

const std::string& mixedDocument()
{
    static const std::string text = makeMixedDocument(4 << 20);
    return text;
}

const std::string& largeMixedDocument()
{
    static const std::string text = makeMixedDocument(16 << 20);
    return text;
}

// --- The three libraries behind one face ------------------------------------------

struct ZelXml {
    static constexpr const char* name = "libzel";
    ::Zel::XMLDoc doc;

    void parse(const std::string& text)
    {
        const char* cursor = text.c_str();
        doc.fromStream(cursor);
        if (doc.isNull()) throw std::runtime_error("zel: no root");
    }
    std::size_t save() const { return doc.stream().length(); }
};

struct PugiXml {
    static constexpr const char* name = "pugixml";
    pugi::xml_document doc;

    struct StringWriter : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    };

    void parse(const std::string& text)
    {
        if (!doc.load_buffer(text.data(), text.size())) throw std::runtime_error("pugixml: parse failed");
    }
    std::size_t save() const
    {
        StringWriter writer;
        doc.save(writer, "\t");
        return writer.text.size();
    }
};

struct TinyXml2 {
    static constexpr const char* name = "tinyxml2";
    tinyxml2::XMLDocument doc;

    void parse(const std::string& text)
    {
        if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            throw std::runtime_error("tinyxml2: parse failed");
    }
    std::size_t save() const
    {
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        return std::size_t(printer.CStrSize());
    }
};

// --- Repeated runs ---------------------------------------------------------------------

template <typename Library>
void parseAndRelease(benchmark::State& state, const std::string& (*document)())
{
    const std::string& text = document();
    for (auto _ : state) {
        Library library;
        library.parse(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

template <typename Library>
void save(benchmark::State& state, const std::string& (*document)())
{
    const std::string& text = document();
    Library library;
    library.parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(library.save());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

// Registered in this order, so that the three libraries stand side by side;
// named family/operation/side.
template <typename Library>
void registerParse(const char* size, const std::string& (*document)(), benchmark::TimeUnit unit)
{
    const std::string name = std::string("xml/parse-release-") + size + "/" + Library::name;
    benchmark::RegisterBenchmark(name.c_str(), parseAndRelease<Library>, document)->Unit(unit);
}

template <typename Library>
void registerSave(const char* size, const std::string& (*document)(), benchmark::TimeUnit unit)
{
    const std::string name = std::string("xml/save-") + size + "/" + Library::name;
    benchmark::RegisterBenchmark(name.c_str(), save<Library>, document)->Unit(unit);
}

void registerBenchmarks()
{
    for (auto [size, document, unit] : {std::make_tuple("20MB", largeDocument, benchmark::kMillisecond),
                                        std::make_tuple("4KB", smallDocument, benchmark::kMicrosecond)}) {
        registerParse<ZelXml>(size, document, unit);
        registerParse<PugiXml>(size, document, unit);
        registerParse<TinyXml2>(size, document, unit);
        registerSave<ZelXml>(size, document, unit);
        registerSave<PugiXml>(size, document, unit);
        registerSave<TinyXml2>(size, document, unit);
    }
    for (auto [size, document] : {std::make_pair("mixed-4MB", mixedDocument),
                                  std::make_pair("mixed-16MB", largeMixedDocument)}) {
        registerParse<ZelXml>(size, document, benchmark::kMillisecond);
        registerParse<PugiXml>(size, document, benchmark::kMillisecond);
        registerParse<TinyXml2>(size, document, benchmark::kMillisecond);
    }
}

// --- Measurements in a fresh process ---------------------------------------------
// Each runs in a process of its own on the default heap, as a user's
// program has it, and prints its figures on one line for the parent.

// A field of a /proc/self file, in kilobytes: "VmRSS" or "VmHWM" of
// "status", "LazyFree" of "smaps_rollup" (pages marked free for the system
// to take back when it needs memory, still counted as resident).
long procKilobytes(const char* file, const char* field)
{
    long kilobytes = -1;
    const std::string path = std::string("/proc/self/") + file;
    if (FILE* status = std::fopen(path.c_str(), "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') kilobytes = std::atol(line + length + 1);
        std::fclose(status);
    }
    return kilobytes;
}

long residentKilobytes() { return procKilobytes("status", "VmRSS"); }

// The resident size that the system cannot take back without the program.
long heldKilobytes() { return residentKilobytes() - procKilobytes("smaps_rollup", "LazyFree"); }

// Makes the peak resident size start again from the present one.
void resetPeakResident()
{
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// First parse: milliseconds, peak growth, growth left after the document is
// destroyed and the part of it held (all three in MB).
template <typename Library>
void measureFirstParse()
{
    const std::string& text = largeDocument();
    resetPeakResident();
    const long residentBefore = residentKilobytes();
    const long heldBefore = heldKilobytes();

    const auto start = Clock::now();
    auto* library = new Library;
    library->parse(text);
    const double milliseconds = millisecondsSince(start);
    const long peak = procKilobytes("status", "VmHWM");

    auto* volatile later = static_cast<char*>(std::malloc(64 * 1024));
    later[0] = 1;
    delete library;
    const long left = residentKilobytes();
    const long held = heldKilobytes();
    std::free(later);

    std::printf("%.3f %.3f %.3f %.3f\n", milliseconds, double(peak - residentBefore) / 1e3,
                double(left - residentBefore) / 1e3, double(held - heldBefore) / 1e3);
}

// Milliseconds to parse `text` into a new `library`.
template <typename Library>
double timedParse(const std::string& text, std::unique_ptr<Library>& library)
{
    const auto start = Clock::now();
    library = std::make_unique<Library>();
    library->parse(text);
    return millisecondsSince(start);
}

// What a busy program does between two parses: 400 MB allocated in small
// pieces of assorted sizes, written, and freed.
void churnSmallAllocations()
{
    constexpr std::size_t total = 400 << 20;
    std::vector<char*> pieces;
    pieces.reserve(total / 128);
    for (std::size_t bytes = 0, index = 0; bytes < total; ++index) {
        const std::size_t size = 32 + index % 7 * 32;
        auto* const piece = static_cast<char*>(std::malloc(size));
        if (piece == nullptr) throw std::bad_alloc();
        std::memset(piece, int(index), size);
        pieces.push_back(piece);
        bytes += size;
    }
    for (char* piece : pieces) std::free(piece);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// After a pause: back-to-back parse (median, in ms), back-to-back parse and
// release, resident growth during the pause and the part of it held (MB),
// parse after the pause and parse after the churn.
template <typename Library>
void measureAfterPause()
{
    const std::string& text = largeDocument();
    const long residentBefore = residentKilobytes();
    const long heldBefore = heldKilobytes();
    std::unique_ptr<Library> library;

    // The first run is a first parse, which first-parse measures.
    std::vector<double> parses, loops;
    for (int run = 0; run < 4; ++run) {
        const auto start = Clock::now();
        const double parse = timedParse(text, library);
        library.reset();
        if (run == 0) continue;
        parses.push_back(parse);
        loops.push_back(millisecondsSince(start));
    }
    const long idle = residentKilobytes();
    const long idleHeld = heldKilobytes();

    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double afterPause = timedParse(text, library);
    library.reset();

    churnSmallAllocations();
    const double afterChurn = timedParse(text, library);
    library.reset();

    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", median(parses), median(loops), double(idle - residentBefore) / 1e3,
                double(idleHeld - heldBefore) / 1e3, afterPause, afterChurn);
}

const char firstParseOption[] = "--first-parse=";
const char afterPauseOption[] = "--after-pause=";

using FreshMeasurements = std::map<std::string, void (*)()>;

template <typename Library>
void addFreshMeasurements(FreshMeasurements& measurements)
{
    measurements[firstParseOption + std::string(Library::name)] = measureFirstParse<Library>;
    measurements[afterPauseOption + std::string(Library::name)] = measureAfterPause<Library>;
}

// The measurements of a fresh process, by the option that asks for one.
FreshMeasurements freshMeasurements()
{
    FreshMeasurements measurements;
    addFreshMeasurements<ZelXml>(measurements);
    addFreshMeasurements<PugiXml>(measurements);
    addFreshMeasurements<TinyXml2>(measurements);
    return measurements;
}

// Runs this program again with `option` (one of freshMeasurements()),
// without the warm-heap setting, and reads the figures of its line into
// `figures` (as many as it holds). False when the process fails or prints
// fewer.
bool runFreshProcess(const std::string& option, std::vector<double>& figures)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        unsetenv("GLIBC_TUNABLES");
        execl("/proc/self/exe", "xml_bench", option.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char line[256] = {};
    FILE* out = fdopen(pipeEnds[0], "r");
    const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
    if (out != nullptr) std::fclose(out);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::istringstream numbers(line);
    for (double& figure : figures)
        if (!(numbers >> figure)) return false;
    return true;
}

template <typename Library>
void firstParse(benchmark::State& state)
{
    const double megabytes = double(largeDocument().size()) / 1e6;
    std::vector<double> figures(4);  // milliseconds, peak, left, held
    for (auto _ : state) {
        if (!runFreshProcess(firstParseOption + std::string(Library::name), figures)) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(figures[0] / 1e3);
    }
    state.counters["peak_MB"] = figures[1];
    state.counters["peak_x_file"] = figures[1] / megabytes;
    state.counters["left_MB"] = figures[2];
    state.counters["left_held_MB"] = figures[3];
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(largeDocument().size()));
}

template <typename Library>
void afterPause(benchmark::State& state)
{
    // Back to back, loop, idle, idle held, after the pause, after the churn.
    std::vector<double> figures(6);
    for (auto _ : state) {
        if (!runFreshProcess(afterPauseOption + std::string(Library::name), figures)) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(figures[4] / 1e3);
    }
    state.counters["b2b_ms"] = figures[0];
    state.counters["loop_ms"] = figures[1];
    state.counters["idle_MB"] = figures[2];
    state.counters["idle_held_MB"] = figures[3];
    state.counters["pause_x"] = figures[4] / figures[0];
    state.counters["churn_ms"] = figures[5];
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(largeDocument().size()));
}

template <typename Library>
void registerFreshProcess(const char* operation, void (*measure)(benchmark::State&))
{
    const std::string name = std::string("xml/") + operation + "/" + Library::name;
    benchmark::RegisterBenchmark(name.c_str(), measure)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// A fresh process's measurement when the command line asks for one: true
// once it has run.
bool runFreshMeasurement(int argc, char** argv)
{
    if (argc != 2) return false;
    const FreshMeasurements measurements = freshMeasurements();
    const auto measurement = measurements.find(argv[1]);
    if (measurement == measurements.end()) return false;
    measurement->second();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (runFreshMeasurement(argc, argv)) return 0;

    // A warm heap for the repeated runs: freed memory stays with the
    // process instead of going back to the system after every run.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    registerFreshProcess<ZelXml>("first-parse-20MB", firstParse<ZelXml>);
    registerFreshProcess<PugiXml>("first-parse-20MB", firstParse<PugiXml>);
    registerFreshProcess<TinyXml2>("first-parse-20MB", firstParse<TinyXml2>);
    registerFreshProcess<ZelXml>("after-pause-20MB", afterPause<ZelXml>);
    registerFreshProcess<PugiXml>("after-pause-20MB", afterPause<PugiXml>);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
