#include <zel/profile.h>

#include "core/dump.h"
#include "profile/contents.h"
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

bool endsWithCarriageReturn(const char* text)
{
    const std::size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\r';
}

// Whether a line written from these texts reads back as the same section,
// key and value.
bool survivesWriteBack(const char* section, const char* key, const char* value)
{
    return section != nullptr && key != nullptr && value != nullptr && lacksAll(section, "]\n") &&
           lacksAll(key, "=\n") && key[0] != '[' && lacksAll(value, "\n") && !endsWithCarriageReturn(value);
}

const char* textOrNullMark(const String& text) { return text.isNull() ? "(null)" : static_cast<const char*>(text); }

}  // namespace

Profile::Profile(const char* local, const char* global)
    : contents(std::make_unique<detail::ProfileContents>()), localName(local), globalName(global)
{
    // The mode ends at Open however reading ends.
    struct OpenAtEnd {
        ~OpenAtEnd() { Profile::_mode = Profile::Open; }
    } openAtEnd;
    readFile(localPath(), LocalFile);
    readFile(globalPath(), GlobalFile);
}

Profile::Profile(const Profile& other)
    : ZELBase(other), contents(std::make_unique<detail::ProfileContents>(*other.contents)),
      localName(other.localName), globalName(other.globalName), found(other.found)
{
}

Profile& Profile::operator=(const Profile& other)
{
    if (this == &other) return *this;
    auto copiedContents = std::make_unique<detail::ProfileContents>(*other.contents);
    String copiedLocal(other.localName);
    String copiedGlobal(other.globalName);
    contents = std::move(copiedContents);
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
    if (survivesWriteBack(section, key, value)) contents->findOrAppend(section)->setString(key, value);
}

void Profile::writeProfileLong(const char* section, const char* key, Long value)
{
    if (survivesWriteBack(section, key, "")) contents->findOrAppend(section)->setLong(key, value);
}

const char* Profile::globalDirectory() { return globalDirectorySetting(); }

void Profile::globalDirectory(const char* directory)
{
    globalDirectorySetting() = directory != nullptr ? directory : defaultGlobalDirectory;
}

Profile::ProfileSection* Profile::find(const char* section) const { return contents->find(section); }

Profile::ProfileSection* Profile::addSection(const char* section) { return contents->append(section); }

void Profile::processFile(FILE* file)
{
    if (file != nullptr) contents->read(file, mode() != GlobalFile);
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

void Profile::writeBack() const
{
    const String path = localPath();
    if (path.isNull()) return;
    detail::FileReplacement replacement(path);
    FILE* file = replacement.stream();
    if (file == nullptr) return;
    if (contents->write(file)) replacement.commit();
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

}  // namespace Zel
