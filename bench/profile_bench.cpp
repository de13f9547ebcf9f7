// Profile against inih with a std::map, in one run: loading a 5 MB profile
// of 1,000 sections with 100 keys each, and 100,000 lookups of random keys.
#include <zel/profile.h>

#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int sectionCount = 1000;
constexpr int keyCount = 100;
constexpr int lookupCount = 100000;

std::string sectionName(int section)
{
    char name[16];
    std::snprintf(name, sizeof name, "section%04d", section);
    return name;
}

std::string keyName(int key)
{
    char name[16];
    std::snprintf(name, sizeof name, "key%03d", key);
    return name;
}

// The profile file, written once into a temporary folder that is removed
// at exit; that folder is also the folder of global profiles.
class ProfileFile {
public:
    static const ProfileFile& instance()
    {
        static const ProfileFile file;
        return file;
    }

    const std::string& path() const { return filePath; }
    static constexpr const char* name = "settings.ini";

private:
    ProfileFile()
    {
        char pattern[] = "/tmp/zelbench-profile.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        filePath = (folder / name).string();
        std::ofstream out(filePath);
        const std::string padding(31, 'x');
        for (int section = 0; section < sectionCount; ++section) {
            out << '[' << sectionName(section) << "]\n";
            for (int key = 0; key < keyCount; ++key)
                out << keyName(key) << "=value " << section << '.' << key << ' ' << padding << '\n';
        }
        Zel::Profile::globalDirectory(folder.c_str());
    }
    ~ProfileFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string filePath;
};

// inih's entries in one map, keyed "section=name".
using Settings = std::map<std::string, std::string>;

std::string settingsKey(const char* section, const char* name) { return std::string(section) + "=" + name; }

int storeEntry(void* user, const char* section, const char* name, const char* value)
{
    static_cast<Settings*>(user)->emplace(settingsKey(section, name), value);
    return 1;
}

Settings loadWithInih()
{
    Settings settings;
    if (ini_parse(ProfileFile::instance().path().c_str(), storeEntry, &settings) != 0) std::abort();
    return settings;
}

// The section and key of each lookup, the same for both sides.
struct Lookup {
    std::string section;
    std::string key;
};

const std::vector<Lookup>& randomLookups()
{
    static const std::vector<Lookup> lookups = [] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> section(0, sectionCount - 1);
        std::uniform_int_distribution<int> key(0, keyCount - 1);
        std::vector<Lookup> made;
        for (int i = 0; i < lookupCount; ++i) made.push_back({sectionName(section(random)), keyName(key(random))});
        return made;
    }();
    return lookups;
}

void loadProfile(benchmark::State& state)
{
    ProfileFile::instance();
    for (auto _ : state) {
        // Read as the global file, so that the destructor writes nothing.
        const Zel::Profile profile(nullptr, ProfileFile::name);
        if (!profile.profileFound()) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(ProfileFile::instance().path())));
}

void loadInih(benchmark::State& state)
{
    for (auto _ : state) {
        const Settings settings = loadWithInih();
        benchmark::DoNotOptimize(settings.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(ProfileFile::instance().path())));
}

void lookUpProfile(benchmark::State& state)
{
    ProfileFile::instance();
    const Zel::Profile profile(nullptr, ProfileFile::name);
    const std::vector<Lookup>& lookups = randomLookups();
    for (auto _ : state)
        for (const Lookup& lookup : lookups)
            benchmark::DoNotOptimize(profile.getProfileString(lookup.section.c_str(), lookup.key.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * lookupCount);
}

void lookUpInih(benchmark::State& state)
{
    const Settings settings = loadWithInih();
    std::vector<std::string> keys;
    for (const Lookup& lookup : randomLookups()) keys.push_back(settingsKey(lookup.section.c_str(), lookup.key.c_str()));
    for (auto _ : state)
        for (const std::string& key : keys) benchmark::DoNotOptimize(settings.find(key));
    state.SetItemsProcessed(state.iterations() * lookupCount);
}

BENCHMARK(loadProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(loadInih)->Unit(benchmark::kMillisecond);
BENCHMARK(lookUpProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(lookUpInih)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
