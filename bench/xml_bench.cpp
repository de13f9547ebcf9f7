// The XML family against pugixml and tinyxml2, in one run, on the same
// generated documents, shaped like a real data file (about 20 MB and 4 KB of
// records with attributes, entity references and two-space indentation):
//
//   * parse-release: text into a DOM and the DOM released again, repeated
//     in one process (a user pays both); run it on a warm heap, as
//     scripts/bench.sh does, so that the heap keeps its pages between runs;
//   * save: the parsed DOM serialised to text in memory, repeated;
//   * first-parse: the large document parsed once in a fresh process on the
//     default heap (the warm-heap setting is taken out of its environment),
//     where every page of the tree is touched for the first time. Besides
//     the time it reports the growth of the resident size during the parse
//     (peak_MB, and peak_x_file against the document's size: every library
//     keeps its own copy of the text or of its pieces) and the resident size
//     still grown after the document is destroyed (left_MB), when the program
//     made a 64 KB allocation while the document lived, as programs do.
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
#include <stdexcept>
#include <string>
#include <tuple>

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
}

// --- First parse and memory, each in a fresh process -------------------------------

// A line of /proc/self/status, in kilobytes ("VmRSS", "VmHWM").
long statusKilobytes(const char* field)
{
    long kilobytes = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') kilobytes = std::atol(line + length + 1);
        std::fclose(status);
    }
    return kilobytes;
}

// Makes the peak resident size start again from the present one.
void resetPeakResident()
{
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// Run in the fresh process: prints milliseconds, peak growth and growth left
// (both in MB) on one line.
template <typename Library>
int measureFirstParse()
{
    const std::string& text = largeDocument();
    resetPeakResident();
    const long residentBefore = statusKilobytes("VmRSS");

    const auto start = std::chrono::steady_clock::now();
    auto* library = new Library;
    library->parse(text);
    const auto stop = std::chrono::steady_clock::now();
    const long peak = statusKilobytes("VmHWM");

    auto* volatile later = static_cast<char*>(std::malloc(64 * 1024));
    later[0] = 1;
    delete library;
    const long left = statusKilobytes("VmRSS");
    std::free(later);

    std::printf("%.3f %.3f %.3f\n", std::chrono::duration<double, std::milli>(stop - start).count(),
                double(peak - residentBefore) / 1e3, double(left - residentBefore) / 1e3);
    return 0;
}

const char firstParseOption[] = "--first-parse=";

// Runs this program again as `--first-parse=<library>`, without the
// warm-heap setting, and reads its line.
bool runFreshProcess(const char* library, double& milliseconds, double& peak, double& left)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        unsetenv("GLIBC_TUNABLES");
        const std::string option = std::string(firstParseOption) + library;
        execl("/proc/self/exe", "xml_bench", option.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char line[128] = {};
    FILE* out = fdopen(pipeEnds[0], "r");
    const bool read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
    if (out != nullptr) std::fclose(out);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(line, "%lf %lf %lf", &milliseconds, &peak, &left) == 3;
}

template <typename Library>
void firstParse(benchmark::State& state)
{
    const double megabytes = double(largeDocument().size()) / 1e6;
    double milliseconds = 0, peak = 0, left = 0;
    for (auto _ : state) {
        if (!runFreshProcess(Library::name, milliseconds, peak, left)) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(milliseconds / 1e3);
    }
    state.counters["peak_MB"] = peak;
    state.counters["peak_x_file"] = peak / megabytes;
    state.counters["left_MB"] = left;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(largeDocument().size()));
}

template <typename Library>
void registerFirstParse()
{
    const std::string name = std::string("xml/first-parse-20MB/") + Library::name;
    benchmark::RegisterBenchmark(name.c_str(), firstParse<Library>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// `--first-parse=<library>`: the measurement of the fresh process; -1 for
// any other command line.
int firstParseRun(int argc, char** argv)
{
    if (argc != 2 || std::strncmp(argv[1], firstParseOption, sizeof firstParseOption - 1) != 0) return -1;
    const std::string library = argv[1] + sizeof firstParseOption - 1;
    if (library == ZelXml::name) return measureFirstParse<ZelXml>();
    if (library == PugiXml::name) return measureFirstParse<PugiXml>();
    if (library == TinyXml2::name) return measureFirstParse<TinyXml2>();
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int status = firstParseRun(argc, argv); status >= 0) return status;

    // A warm heap for the repeated runs: freed memory stays with the
    // process instead of going back to the system after every run.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    registerFirstParse<ZelXml>();
    registerFirstParse<PugiXml>();
    registerFirstParse<TinyXml2>();
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
