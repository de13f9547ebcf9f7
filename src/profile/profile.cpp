#include <zel/profile.h>

#include "core/dump.h"
#include "profile/chain.h"
#include "profile/files.h"

#include <cstdlib>
#include <cstring>

namespace Zel {

Profile::Mode Profile::_mode = Profile::GlobalFile;

namespace {

constexpr const char* defaultGlobalDirectory = "/etc";

String& globalDirectorySetting()
{
    static String directory(defaultGlobalDirectory);
    return directory;
}

// `folder` "/" `name`, whole.
String pathIn(const char* folder, const String& name)
{
    String path(folder);
    path += "/";
    path += name;
    return path;
}

bool lacksAll(const char* text, const char* characters) { return std::strpbrk(text, characters) == nullptr; }

// Whether a line written from these texts reads back as the same section,
// key and value.
bool survivesWriteBack(const char* section, const char* key, const char* value)
{
    return section != nullptr && key != nullptr && value != nullptr && lacksAll(section, "]\n") &&
           lacksAll(key, "=\n") && key[0] != '[' && lacksAll(value, "\n");
}

// Ends a section header line at its "]" and returns the name after the "[".
char* cutSectionName(char* line)
{
    char* name = line + 1;
    if (char* close = std::strchr(name, ']')) *close = '\0';
    return name;
}

// Splits an entry line at its first "=" into the key (the line) and the
// value without its line feed; null when the line has no "=".
char* cutEntryValue(char* line)
{
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) return nullptr;
    *equals = '\0';
    char* value = equals + 1;
    if (char* lineFeed = std::strchr(value, '\n')) *lineFeed = '\0';
    return value;
}

const char* textOrNullMark(const String& text) { return text.isNull() ? "(null)" : static_cast<const char*>(text); }

}  // namespace

Profile::Profile(const char* local, const char* global) : localName(local), globalName(global)
{
    // The mode ends at Open however reading ends.
    struct OpenAtEnd {
        ~OpenAtEnd() { Profile::_mode = Profile::Open; }
    } openAtEnd;
    readFile(localPath(), LocalFile);
    readFile(globalPath(), GlobalFile);
}

Profile::Profile(const Profile& other) = default;

Profile& Profile::operator=(const Profile& other)
{
    if (this == &other) return *this;
    SectionChain copiedSections(other.sections);
    String copiedLocal(other.localName);
    String copiedGlobal(other.globalName);
    sections.swap(copiedSections);
    localName = std::move(copiedLocal);
    globalName = std::move(copiedGlobal);
    found = other.found;
    ZELBase::operator=(other);
    return *this;
}

Profile::~Profile()
{
    _mode = Closing;
    try {
        writeBack();
    } catch (...) {
        // Out of memory before the new file was complete: the old one stays.
    }
}

const char* Profile::getProfileString(const char* section, const char* key, const char* defaultValue) const
{
    const ProfileSection* named = find(section);
    return named != nullptr ? named->getString(key, defaultValue) : defaultValue;
}

Long Profile::getProfileLong(const char* section, const char* key, Long defaultValue) const
{
    const ProfileSection* named = find(section);
    return named != nullptr ? named->getLong(key, defaultValue) : defaultValue;
}

void Profile::writeProfileString(const char* section, const char* key, const char* value)
{
    if (survivesWriteBack(section, key, value)) findOrAddSection(section)->setString(key, value);
}

void Profile::writeProfileLong(const char* section, const char* key, Long value)
{
    if (survivesWriteBack(section, key, "")) findOrAddSection(section)->setLong(key, value);
}

const char* Profile::globalDirectory() { return globalDirectorySetting(); }

void Profile::globalDirectory(const char* directory)
{
    globalDirectorySetting() = directory != nullptr ? directory : defaultGlobalDirectory;
}

Profile::ProfileSection* Profile::find(const char* section) const { return sections.find(section); }

Profile::ProfileSection* Profile::addSection(const char* section)
{
    return sections.append(std::make_unique<ProfileSection>(section));
}

void Profile::processFile(FILE* file)
{
    if (file == nullptr) return;
    detail::LineReader lines(file);
    ProfileSection* current = nullptr;
    while (char* line = lines.next()) {
        if (line[0] == '[') {
            current = findOrAddSection(cutSectionName(line));
        } else if (current != nullptr) {
            if (const char* value = cutEntryValue(line)) current->addEntry(line, value);
        }
    }
}

void Profile::dump(Socket& out) { dumpTo(out); }

void Profile::dump(std::ostream& out) { dumpTo(out); }

void Profile::readFile(const String& path, Mode fileMode)
{
    if (path.isNull()) return;
    const detail::InputFile file = detail::openForReading(path);
    if (!file) return;
    _mode = fileMode;
    processFile(file.get());
    found = true;
}

Profile::ProfileSection* Profile::findOrAddSection(const char* section)
{
    ProfileSection* existing = find(section);
    return existing != nullptr ? existing : addSection(section);
}

void Profile::writeBack() const
{
    const String path = localPath();
    if (path.isNull()) return;
    detail::FileReplacement replacement(path);
    FILE* file = replacement.stream();
    if (file == nullptr) return;
    for (const ProfileSection* section = sections.firstSection; section != nullptr; section = section->next)
        if (!section->write(file)) return;
    replacement.commit();
}

String Profile::localPath() const
{
    const char* home = std::getenv("HOME");
    if (localName.isNull() || home == nullptr || *home == '\0') return String();
    return pathIn(home, localName);
}

String Profile::globalPath() const { return globalName.isNull() ? String() : pathIn(globalDirectory(), globalName); }

template <typename Sink>
void Profile::dumpTo(Sink& out) const
{
    String fields("L=");
    fields += textOrNullMark(localName);
    fields += " G=";
    fields += textOrNullMark(globalName);
    detail::writeDump(out, "@ class Zel::Profile *", fields);
}

Profile::SectionChain::SectionChain(const SectionChain& other) : SectionChain()
{
    for (const ProfileSection* section = other.firstSection; section != nullptr; section = section->next)
        append(std::make_unique<ProfileSection>(*section));
}

Profile::SectionChain::~SectionChain() { detail::deleteChain(firstSection); }

void Profile::SectionChain::swap(SectionChain& other) noexcept
{
    std::swap(firstSection, other.firstSection);
    std::swap(lastSection, other.lastSection);
    firstByName.swap(other.firstByName);
}

Profile::ProfileSection* Profile::SectionChain::find(const char* name) const
{
    if (name == nullptr) return nullptr;
    const auto indexed = firstByName.find(name);
    return indexed != firstByName.end() ? indexed->second : nullptr;
}

Profile::ProfileSection* Profile::SectionChain::append(std::unique_ptr<ProfileSection> section)
{
    if (section->name != nullptr) firstByName.try_emplace(section->name, section.get());
    return detail::appendLink(firstSection, lastSection, std::move(section));
}

}  // namespace Zel
