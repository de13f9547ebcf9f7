// The XML family against pugixml and tinyxml2, in one run, on the same
// generated documents, shaped like a real data file (about 20 MB and 4 KB of
// records with attributes, entity references and two-space indentation):
//
//   * parse-release: text into a DOM and the DOM released again, repeated
//     in one process (a user pays both); run it on a warm heap, as
//     scripts/bench.sh does, so that the heap keeps its pages between runs;
//   * save: the parsed DOM serialised to text in memory, repeated;
//   * first parse and memory: before the benchmarks run, each library parses
//     the large document once in a fresh process of its own, with the
//     default heap, where every page of the tree is touched for the first
//     time. That table shows the time, the peak of the bytes in use from
//     malloc during the parse (the library's own copy of the text included,
//     the caller's text excluded; libzel maps the large blocks of its trees
//     from the system itself, so its peak RSS is the figure to compare), the
//     growth of the process's peak resident size, and the resident size
//     still grown after the document is destroyed, when the program made a
//     64 KB allocation while the document lived (as programs do).
//
// Throughput is always the input document's size over the time taken.
#include <zel/xml.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <malloc.h>
#include <sys/resource.h>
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

// --- Heap accounting -----------------------------------------------------------
// Every allocation of the process, the shared libraries' included, passes
// through these; while `counting` is set they keep the bytes in use and
// their peak.

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

bool counting = false;
std::int64_t bytesInUse = 0;
std::int64_t peakBytesInUse = 0;

void noteAllocated(void* block)
{
    if (!counting || block == nullptr) return;
    bytesInUse += std::int64_t(malloc_usable_size(block));
    peakBytesInUse = std::max(peakBytesInUse, bytesInUse);
}

void noteReleased(void* block)
{
    if (counting && block != nullptr) bytesInUse -= std::int64_t(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    void* block = __libc_malloc(size);
    noteAllocated(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* block = __libc_calloc(count, size);
    noteAllocated(block);
    return block;
}

void* realloc(void* old, std::size_t size)
{
    noteReleased(old);
    void* block = __libc_realloc(old, size);
    noteAllocated(block != nullptr ? block : old);
    return block;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* block = __libc_memalign(alignment, size);
    noteAllocated(block);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    *result = memalign(alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

void free(void* block)
{
    noteReleased(block);
    __libc_free(block);
}

}  // extern "C"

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

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

template <typename Library>
void firstParse(const std::string& text)
{
    const long residentBefore = peakResidentKilobytes();
    const long residentNow = residentKilobytes();
    counting = true;
    const std::int64_t heapBefore = bytesInUse;
    peakBytesInUse = bytesInUse;

    const auto start = std::chrono::steady_clock::now();
    auto* library = new Library;
    library->parse(text);
    const auto stop = std::chrono::steady_clock::now();

    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double megabytes = double(text.size()) / 1e6;
    const double heapPeak = double(peakBytesInUse - heapBefore) / 1e6;
    const double residentGrowth = double(peakResidentKilobytes() - residentBefore) / 1e3;

    // A buffer of 64 KB made while the document lives, then the document
    // goes: what the process still holds of it.
    auto* volatile later = static_cast<char*>(std::malloc(64 * 1024));
    later[0] = 1;
    delete library;
    const double residentLeft = double(residentKilobytes() - residentNow) / 1e3;
    std::free(later);
    std::printf("%-9s %9.1f %9.0f %14.1f %7.1fx %15.1f %7.1fx %13.1f\n", Library::name, seconds * 1e3,
                megabytes / seconds, heapPeak, heapPeak / megabytes, residentGrowth, residentGrowth / megabytes,
                residentLeft);
    std::fflush(stdout);
}

// Runs `measure` in a child process that starts with an untouched heap.
void inFreshProcess(void (*measure)(const std::string&))
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        measure(largeDocument());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    std::printf("First parse of the large document (%.1f MB), each library in a fresh process:\n",
                double(makeDocument(20 << 20).size()) / 1e6);
    std::printf("%-9s %9s %9s %14s %8s %15s %8s %13s\n", "library", "ms", "MB/s", "malloc peak MB", "x file",
                "peak RSS +MB", "x file", "left RSS +MB");
    inFreshProcess(firstParse<ZelXml>);
    inFreshProcess(firstParse<PugiXml>);
    inFreshProcess(firstParse<TinyXml2>);
    std::printf("\n");

    // A warm heap for the repeated runs: freed memory stays with the
    // process instead of going back to the system after every run.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
