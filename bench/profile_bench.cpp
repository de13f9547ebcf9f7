// SPDX-License-Identifier: Apache-2.0
// Profile against inih storing its entries in a std::map and against
// QSettings reading the INI format, in one run:
//
//   * load: a 5 MB profile of 1,000 sections with 100 keys each (every third
//     line with blanks around "="), plus one section of 10,000 keys;
//   * load and read: the load followed by one lookup in each section, which
//     makes both libzel and QSettings read every line of the file (both read
//     a section's lines when it is first used; inih reads them all as it
//     loads, so its row is its load);
//   * lookup: 100,000 lookups of random keys of the 1,000 small sections,
//     and 100,000 of random keys of the section of 10,000;
//   * destroy: releasing what a 5 MB and a 50 MB file were read into (the
//     50 MB file holds ten times the small sections), timed alone;
//   * save: writing one changed key back to the 5 MB file (libzel's save(),
//     QSettings' sync(), each on a copy of its own), beside what one read
//     and one write of the file's bytes cost (read whole, written to a new
//     file, flushed to disk and renamed over it).
//
// Blanks around "=" belong to a profile's key and are trimmed by inih and
// QSettings, so each side looks up the key its own reader makes of the
// same line. QSettings keeps parsed files in a cache of its own while their
// time of change stays the same: each of its loads gives the file a new
// time first, so that every load reads and parses it.
#include <zel/profile.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int sectionCount = 1000;
constexpr int keyCount = 100;
constexpr int bigSectionKeyCount = 10000;
constexpr int lookupCount = 100000;
constexpr const char* bigSection = "big";

std::string sectionName(int section)
{
    char name[16];
    std::snprintf(name, sizeof name, "section%05d", section);
    return name;
}

std::string keyName(int key)
{
    char name[16];
    std::snprintf(name, sizeof name, "key%05d", key);
    return name;
}

// Every third line of a section has blanks around its "=".
bool blanksAroundEquals(int key) { return key % 3 == 1; }

std::string profileKey(int key) { return blanksAroundEquals(key) ? keyName(key) + " " : keyName(key); }

// The files, written once into a temporary folder that is removed at exit;
// that folder is also the folder of global profiles, so that each profile
// reads its file as a global one and its destructor writes nothing.
class ProfileFiles {
public:
    static const ProfileFiles& instance()
    {
        static const ProfileFiles files;
        return files;
    }

    static constexpr const char* small = "settings.ini";  // 5 MB
    static constexpr const char* large = "large.ini";     // 50 MB
    // Copies of the 5 MB file that the save benchmarks rewrite.
    static constexpr const char* savedByLibzel = "libzel.ini";
    static constexpr const char* savedByQSettings = "qsettings.ini";
    static constexpr const char* rewritten = "rewritten.ini";
    std::string path(const char* name) const { return (folder / name).string(); }
    std::int64_t size(const char* name) const { return static_cast<std::int64_t>(std::filesystem::file_size(path(name))); }

    // Gives the file a time of change it never had.
    void touch(const char* name) const
    {
        static long seconds = 1000000000;
        const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
        if (::utimensat(AT_FDCWD, path(name).c_str(), times, 0) != 0) std::abort();
    }

private:
    ProfileFiles()
    {
        char pattern[] = "/tmp/zelbench-profile.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        write(small, 1);
        write(large, 10);
        for (const char* copy : {savedByLibzel, savedByQSettings, rewritten})
            std::filesystem::copy_file(path(small), path(copy));
        Zel::Profile::globalDirectory(folder.c_str());
    }
    ~ProfileFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void write(const char* name, int copies) const
    {
        std::ofstream out(path(name));
        const std::string padding(25, 'x');
        for (int section = 0; section < sectionCount * copies; ++section) {
            out << '[' << sectionName(section) << "]\n";
            for (int key = 0; key < keyCount; ++key)
                out << keyName(key) << (blanksAroundEquals(key) ? " = " : "=") << "value " << section << '.' << key
                    << ' ' << padding << '\n';
        }
        out << '[' << bigSection << "]\n";
        for (int key = 0; key < bigSectionKeyCount; ++key)
            out << keyName(key) << (blanksAroundEquals(key) ? " = " : "=") << "value " << key << '\n';
    }

    std::filesystem::path folder;
};

// inih's entries in one map, keyed "section=name".
using Settings = std::map<std::string, std::string>;

std::string settingsKey(const std::string& section, const std::string& name) { return section + "=" + name; }

int storeEntry(void* user, const char* section, const char* name, const char* value)
{
    static_cast<Settings*>(user)->emplace(settingsKey(section, name), value);
    return 1;
}

std::unique_ptr<Settings> loadWithInih(const char* name)
{
    auto settings = std::make_unique<Settings>();
    if (ini_parse(ProfileFiles::instance().path(name).c_str(), storeEntry, settings.get()) != 0) std::abort();
    return settings;
}

std::unique_ptr<QSettings> loadWithQSettings(const char* name)
{
    ProfileFiles::instance().touch(name);
    auto settings =
        std::make_unique<QSettings>(QString::fromStdString(ProfileFiles::instance().path(name)), QSettings::IniFormat);
    // The file is read at the first lookup.
    if (!settings->contains(QStringLiteral("big/key00000")) || settings->status() != QSettings::NoError) std::abort();
    return settings;
}

std::unique_ptr<Zel::Profile> loadProfile(const char* name)
{
    auto profile = std::make_unique<Zel::Profile>(nullptr, name);
    if (!profile->profileFound()) std::abort();
    return profile;
}

// One lookup as each side spells it.
struct Lookup {
    std::string section;
    std::string profileKey;
    std::string inihKey;  // "section=name"
    QString qsettingsKey;  // "section/name"
};

std::vector<Lookup> randomLookups(bool inBigSection)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> section(0, sectionCount - 1);
    std::uniform_int_distribution<int> key(0, (inBigSection ? bigSectionKeyCount : keyCount) - 1);
    std::vector<Lookup> made;
    for (int i = 0; i < lookupCount; ++i) {
        const std::string name = inBigSection ? bigSection : sectionName(section(random));
        const int k = key(random);
        made.push_back({name, profileKey(k), settingsKey(name, keyName(k)),
                        QString::fromStdString(name + "/" + keyName(k))});
    }
    return made;
}

const std::vector<Lookup>& lookups(bool inBigSection)
{
    static const std::vector<Lookup> small = randomLookups(false);
    static const std::vector<Lookup> big = randomLookups(true);
    return inBigSection ? big : small;
}

void loadLibzel(benchmark::State& state)
{
    for (auto _ : state) loadProfile(ProfileFiles::small);
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::small));
}

void loadInih(benchmark::State& state)
{
    for (auto _ : state) loadWithInih(ProfileFiles::small);
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::small));
}

void loadQSettings(benchmark::State& state)
{
    for (auto _ : state) loadWithQSettings(ProfileFiles::small);
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::small));
}

// The last key of each section, as each side spells it.
std::vector<Lookup> lastKeyOfEverySection()
{
    std::vector<Lookup> made;
    for (int section = 0; section <= sectionCount; ++section) {
        const std::string name = section < sectionCount ? sectionName(section) : bigSection;
        const int key = (section < sectionCount ? keyCount : bigSectionKeyCount) - 1;
        made.push_back({name, profileKey(key), settingsKey(name, keyName(key)),
                        QString::fromStdString(name + "/" + keyName(key))});
    }
    return made;
}

void loadAndReadLibzel(benchmark::State& state)
{
    const std::vector<Lookup> all = lastKeyOfEverySection();
    for (auto _ : state) {
        const auto profile = loadProfile(ProfileFiles::small);
        for (const Lookup& lookup : all)
            if (profile->getProfileString(lookup.section.c_str(), lookup.profileKey.c_str(), nullptr) == nullptr)
                std::abort();
    }
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::small));
}

void loadAndReadQSettings(benchmark::State& state)
{
    const std::vector<Lookup> all = lastKeyOfEverySection();
    for (auto _ : state) {
        const auto settings = loadWithQSettings(ProfileFiles::small);
        for (const Lookup& lookup : all)
            if (!settings->value(lookup.qsettingsKey).isValid()) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::small));
}

void lookUpLibzel(benchmark::State& state, bool inBigSection)
{
    const auto profile = loadProfile(ProfileFiles::small);
    const std::vector<Lookup>& all = lookups(inBigSection);
    for (auto _ : state)
        for (const Lookup& lookup : all) {
            const char* value = profile->getProfileString(lookup.section.c_str(), lookup.profileKey.c_str(), nullptr);
            if (value == nullptr) std::abort();
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(state.iterations() * lookupCount);
}

void lookUpInih(benchmark::State& state, bool inBigSection)
{
    const auto settings = loadWithInih(ProfileFiles::small);
    const std::vector<Lookup>& all = lookups(inBigSection);
    for (auto _ : state)
        for (const Lookup& lookup : all) {
            const auto found = settings->find(lookup.inihKey);
            if (found == settings->end()) std::abort();
            benchmark::DoNotOptimize(found);
        }
    state.SetItemsProcessed(state.iterations() * lookupCount);
}

void lookUpQSettings(benchmark::State& state, bool inBigSection)
{
    const auto settings = loadWithQSettings(ProfileFiles::small);
    const std::vector<Lookup>& all = lookups(inBigSection);
    for (auto _ : state)
        for (const Lookup& lookup : all) {
            const QVariant value = settings->value(lookup.qsettingsKey);
            if (!value.isValid()) std::abort();
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(state.iterations() * lookupCount);
}

// A different value for the same key at each round, outside the timing.
constexpr const char* savedSection = "section00500";
constexpr const char* savedKey = "key00050";

void saveLibzel(benchmark::State& state)
{
    Zel::Profile profile(ProfileFiles::instance().path(ProfileFiles::savedByLibzel).c_str(), nullptr);
    Zel::Long round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        profile.writeProfileLong(savedSection, savedKey, ++round);
        state.ResumeTiming();
        profile.save();
    }
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::savedByLibzel));
}

void saveQSettings(benchmark::State& state)
{
    QSettings settings(QString::fromStdString(ProfileFiles::instance().path(ProfileFiles::savedByQSettings)),
                       QSettings::IniFormat);
    const QString key = QStringLiteral("section00500/key00050");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settings.setValue(key, ++round);
        state.ResumeTiming();
        settings.sync();
        if (settings.status() != QSettings::NoError) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(ProfileFiles::savedByQSettings));
}

// One read of the file's bytes and one write of them as a replacement:
// what a save costs at least.
void readAndWriteBytes(benchmark::State& state)
{
    const std::string path = ProfileFiles::instance().path(ProfileFiles::rewritten);
    const std::string newPath = path + ".new";
    std::vector<char> bytes(static_cast<std::size_t>(ProfileFiles::instance().size(ProfileFiles::rewritten)));
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::abort();
        std::fclose(in);
        FILE* out = std::fopen(newPath.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)
            std::abort();
        std::fclose(out);
        if (std::rename(newPath.c_str(), path.c_str()) != 0) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Times the release of what `load` made from the file `name` alone.
template <typename Load>
void destroy(benchmark::State& state, const char* name, Load load)
{
    for (auto _ : state) {
        auto loaded = load(name);
        const auto start = std::chrono::steady_clock::now();
        loaded.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * ProfileFiles::instance().size(name));
}

void registerAll()
{
    ProfileFiles::instance();
    benchmark::RegisterBenchmark("profile/load-5MB/libzel", loadLibzel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/load-5MB/inih", loadInih)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/load-5MB/qsettings", loadQSettings)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/load-and-read-5MB/libzel", loadAndReadLibzel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/load-and-read-5MB/inih", loadInih)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/load-and-read-5MB/qsettings", loadAndReadQSettings)
        ->Unit(benchmark::kMillisecond);
    for (const bool big : {false, true}) {
        const std::string operation = big ? "profile/lookup-10000-key-section" : "profile/lookup-100-key-sections";
        benchmark::RegisterBenchmark((operation + "/libzel").c_str(), lookUpLibzel, big)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((operation + "/inih").c_str(), lookUpInih, big)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((operation + "/qsettings").c_str(), lookUpQSettings, big)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("profile/save-one-key-5MB/libzel", saveLibzel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/save-one-key-5MB/qsettings", saveQSettings)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("profile/save-one-key-5MB/read-and-write-bytes", readAndWriteBytes)
        ->Unit(benchmark::kMillisecond);
    for (const auto& [file, size, iterations] :
         {std::tuple{ProfileFiles::small, "5MB", 20}, std::tuple{ProfileFiles::large, "50MB", 5}}) {
        const std::string operation = std::string("profile/destroy-") + size;
        benchmark::RegisterBenchmark((operation + "/libzel").c_str(), destroy<decltype(&loadProfile)>, file,
                                     &loadProfile)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((operation + "/inih").c_str(), destroy<decltype(&loadWithInih)>, file,
                                     &loadWithInih)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
