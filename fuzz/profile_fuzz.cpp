// SPDX-License-Identifier: Apache-2.0
// Fuzz target for profile files and their merging write-back. The first
// byte of the input chooses; the rest is cut into a local file, a global
// file (first bit) and the local file as another writer leaves it while the
// profile is open (second bit; the third bit removes it instead). The target
// reads the files, checks every lookup against a small model of the file
// format written here, makes a few changes in both (sets, and with the
// fourth bit removals of a key and of a section followed by a set in it),
// keeping the model's own list of the changes; then the other writer's
// version lands on disk, the profile writes back into a temporary home
// folder, and the target checks that:
//
//   * the written file holds exactly what the model gets by making its
//     list of changes, in order, on the other writer's version: entries in
//     order under the same sections (read back by the model and by a new
//     profile);
//   * a profile without changes leaves the file's bytes as they were;
//   * writing a change back once more that changes nothing gives the same
//     bytes;
//   * no new file is left beside it.
//
// Any other result is a failure, as is a crash or a sanitizer report.
#include <zel/profile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "profile_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

// --- The model ---------------------------------------------------------------
// The file format as the profile header describes it, written plainly.

struct Entry {
    std::string key;
    std::string value;
    bool global;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
};

struct Model {
    std::vector<Section> sections;

    Section* find(const std::string& name)
    {
        for (Section& section : sections)
            if (section.name == name) return &section;
        return nullptr;
    }

    Section& findOrAdd(const std::string& name)
    {
        if (Section* found = find(name)) return *found;
        sections.push_back({name, {}});
        return sections.back();
    }

    // The first entry of `key` in the first section `name`, or null.
    Entry* entry(const std::string& name, const std::string& key)
    {
        Section* section = find(name);
        if (section == nullptr) return nullptr;
        for (Entry& e : section->entries)
            if (e.key == key) return &e;
        return nullptr;
    }

    void read(const std::string& file, bool global)
    {
        Section* current = nullptr;
        std::size_t start = 0;
        if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
        while (start < file.size()) {
            std::size_t end = file.find('\n', start);
            end = end == std::string::npos ? file.size() : end + 1;
            std::string text = file.substr(start, end - start);
            start = end;
            text = text.substr(0, text.find('\0'));  // a NUL ends the line's text
            if (!text.empty() && text[0] == '[') {
                const std::size_t close = text.find(']');
                current = &findOrAdd(close == std::string::npos ? text.substr(1) : text.substr(1, close - 1));
            } else if (current != nullptr && text.find('=') != std::string::npos) {
                const std::size_t equals = text.find('=');
                std::string value = text.substr(equals + 1);
                if (!value.empty() && value.back() == '\n') value.pop_back();
                while (!value.empty() && value.back() == '\r') value.pop_back();
                current->entries.push_back({text.substr(0, equals), value, global});
            }
        }
    }

    static bool canWrite(const std::string& section, const std::string& key, const std::string& value)
    {
        return section.find_first_of("]\n") == std::string::npos && key.find_first_of("=\n") == std::string::npos &&
               (key.empty() || key[0] != '[') && value.find('\n') == std::string::npos &&
               (value.empty() || value.back() != '\r');
    }

    // Sets the first entry of `key` in the first section `section`, or
    // appends one; false when the format cannot carry the texts.
    bool write(const std::string& section, const std::string& key, const std::string& value)
    {
        if (!canWrite(section, key, value)) return false;
        if (Entry* e = entry(section, key)) {
            e->value = value;
            e->global = false;
        } else {
            findOrAdd(section).entries.push_back({key, value, false});
        }
        return true;
    }

    // Removes every entry of `key` from the first section `section`; false
    // when there was none.
    bool removeKey(const std::string& section, const std::string& key)
    {
        Section* found = find(section);
        if (found == nullptr) return false;
        std::vector<Entry>& entries = found->entries;
        const std::size_t before = entries.size();
        for (std::size_t at = entries.size(); at-- > 0;)
            if (entries[at].key == key) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
        return entries.size() != before;
    }

    // Removes every section `name`; false when there was none.
    bool removeSection(const std::string& name)
    {
        const std::size_t before = sections.size();
        for (std::size_t at = sections.size(); at-- > 0;)
            if (sections[at].name == name) sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(at));
        return sections.size() != before;
    }

    // What the written local file must hold: every section, with its local
    // entries only.
    Model local() const
    {
        Model kept;
        for (const Section& section : sections) {
            kept.sections.push_back({section.name, {}});
            for (const Entry& e : section.entries)
                if (!e.global) kept.sections.back().entries.push_back({e.key, e.value, false});
        }
        return kept;
    }

    bool operator==(const Model& other) const
    {
        if (sections.size() != other.sections.size()) return false;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const Section& a = sections[s];
            const Section& b = other.sections[s];
            if (a.name != b.name || a.entries.size() != b.entries.size()) return false;
            for (std::size_t e = 0; e < a.entries.size(); ++e)
                if (a.entries[e].key != b.entries[e].key || a.entries[e].value != b.entries[e].value) return false;
        }
        return true;
    }
};

// One change as the profile made it: what a write-back must make on the
// file as it is on disk.
struct Change {
    enum Kind { set, removeKey, removeSection } kind;
    std::string section;
    std::string key;
    std::string value;
};

// The model and its list of changes, changed together with a profile.
struct Changes {
    Model& model;
    std::vector<Change> made;

    void set(Zel::Profile& profile, const std::string& section, const std::string& key, const std::string& value)
    {
        profile.writeProfileString(section.c_str(), key.c_str(), value.c_str());
        if (model.write(section, key, value)) made.push_back({Change::set, section, key, value});
    }
    void removeKey(Zel::Profile& profile, const std::string& section, const std::string& key)
    {
        profile.removeProfileKey(section.c_str(), key.c_str());
        if (model.removeKey(section, key)) made.push_back({Change::removeKey, section, key, {}});
    }
    void removeSection(Zel::Profile& profile, const std::string& section)
    {
        profile.removeProfileSection(section.c_str());
        if (model.removeSection(section)) made.push_back({Change::removeSection, section, {}, {}});
    }
};

// `onDisk` with `changes` made on it in order.
Model replayed(Model onDisk, const std::vector<Change>& changes)
{
    for (const Change& change : changes) switch (change.kind) {
        case Change::set:
            onDisk.write(change.section, change.key, change.value);
            break;
        case Change::removeKey:
            onDisk.removeKey(change.section, change.key);
            break;
        case Change::removeSection:
            onDisk.removeSection(change.section);
            break;
        }
    return onDisk;
}

// --- Files -------------------------------------------------------------------

// A temporary folder with "home" (HOME) and "etc" (the global folder),
// made once for the whole run and removed at exit.
class Folders {
public:
    static const Folders& instance()
    {
        static const Folders folders;
        return folders;
    }

    std::string home;
    std::string etc;

private:
    Folders()
    {
        // Each write-back flushes to disk: TMPDIR on a memory file system
        // (/dev/shm) makes the runs many times faster.
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                              "/zelfuzz-profile.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
        root = pattern;
        home = root + "/home";
        etc = root + "/etc";
        if (::mkdir(home.c_str(), 0700) != 0 || ::mkdir(etc.c_str(), 0700) != 0) fail("mkdir");
        ::setenv("HOME", home.c_str(), 1);
        Zel::Profile::globalDirectory(etc.c_str());
    }
    ~Folders()
    {
        for (const std::string& folder : {home, etc}) {
            for (const std::string& name : namesIn(folder)) ::unlink((folder + "/" + name).c_str());
            ::rmdir(folder.c_str());
        }
        ::rmdir(root.c_str());
    }

public:
    static std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* item = ::readdir(listing))
                if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                    names.push_back(item->d_name);
            ::closedir(listing);
        }
        return names;
    }

private:
    std::string root;
};

// Writes `bytes` to `path`; a null `bytes` removes the file.
void writeFile(const std::string& path, const std::string* bytes)
{
    if (bytes == nullptr)
        ::unlink(path.c_str());
    else
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
}

void writeFile(const std::string& path, const std::string& bytes) { writeFile(path, &bytes); }

// The file's bytes; "<missing>" when there is none.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// --- The checks --------------------------------------------------------------

void checkLookups(const Zel::Profile& profile, Model& model)
{
    for (const Section& section : model.sections)
        for (const Entry& e : section.entries) {
            const char* value = profile.getProfileString(section.name.c_str(), e.key.c_str(), nullptr);
            const Entry* first = model.entry(section.name, e.key);
            // Texts with a NUL inside cannot be asked for: the lookup sees
            // them cut, and they cannot come from the reader anyway.
            check(value != nullptr && first != nullptr && first->value == value, "lookup differs from the model");
        }
}

// A few changes made from the input's bytes: new values for the first
// entries, a new section and a number; with `removing`, the removal of a
// key, and of a section followed by a new entry in it.
void change(Zel::Profile& profile, Changes& changes, const std::string& input, bool removing)
{
    std::vector<std::pair<std::string, std::string>> targets;
    for (const Section& section : changes.model.sections)
        for (const Entry& e : section.entries)
            if (targets.size() < 3) targets.emplace_back(section.name, e.key);
    const std::string piece = input.substr(0, input.size() < 12 ? input.size() : 12);
    const std::string value = piece.substr(0, piece.find('\0'));
    for (const auto& [section, key] : targets) changes.set(profile, section, key, value);
    changes.set(profile, "added", value, "v");
    profile.writeProfileLong(value.c_str(), "n", static_cast<Zel::Long>(input.size()) - 100);
    if (changes.model.write(value, "n", std::to_string(static_cast<long>(input.size()) - 100)))
        changes.made.push_back({Change::set, value, "n", std::to_string(static_cast<long>(input.size()) - 100)});
    if (removing && !targets.empty()) {
        changes.removeKey(profile, targets.back().first, targets.back().second);
        const std::string section = changes.model.sections.front().name;
        changes.removeSection(profile, section);
        changes.set(profile, section, "after removal", value);
    }
    checkLookups(profile, changes.model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Folders& folders = Folders::instance();
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const bool withGlobal = (choice & 1) != 0;
    const bool editedMeanwhile = (choice & 2) != 0;
    const bool removedMeanwhile = (choice & 4) != 0;
    const bool removing = (choice & 8) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t third = input.size() / 3;
    const std::string local = editedMeanwhile || withGlobal ? input.substr(0, third) : input;
    const std::string global = withGlobal ? input.substr(third, third) : std::string();
    const std::string meanwhile = editedMeanwhile ? input.substr(2 * third) : local;
    const std::string localPath = folders.home + "/app.ini";
    const std::string globalPath = folders.etc + "/global.ini";
    writeFile(localPath, local);
    writeFile(globalPath, global);

    Model model;
    model.read(local, false);
    model.read(global, true);
    Changes changes{model, {}};
    {
        Zel::Profile profile("app.ini", withGlobal ? "global.ini" : nullptr);
        check(profile.profileFound(), "the local file was not read");
        checkLookups(profile, model);
        change(profile, changes, input, removing);
        writeFile(localPath, removedMeanwhile ? nullptr : &meanwhile);
    }

    const std::string written = readFile(localPath);
    if (changes.made.empty()) {
        check(written == (removedMeanwhile ? "<missing>" : meanwhile), "a profile without changes wrote");
        return 0;
    }
    Model onDisk;
    if (!removedMeanwhile) onDisk.read(meanwhile, false);
    Model reread;
    reread.read(written, false);
    check(reread == replayed(onDisk, changes.made), "the written file is not the changes made on the file as it was");
    {
        Zel::Profile profile("app.ini", nullptr);
        checkLookups(profile, reread);
        if (const Entry* first = reread.sections.empty() || reread.sections[0].entries.empty()
                                     ? nullptr
                                     : &reread.sections[0].entries[0])
            profile.writeProfileString(reread.sections[0].name.c_str(), first->key.c_str(), first->value.c_str());
    }
    check(readFile(localPath) == written, "writing back a change that changes nothing changed the file");
    check(Folders::namesIn(folders.home).size() == 1, "a new file was left beside the local one");
    return 0;
}
