// SPDX-License-Identifier: Apache-2.0
#include <zel/profile.h>

#include "core/dump.h"
#include "core/log.h"
#include "profile/contents.h"
#include "profile/files.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace Zel {

// Reads set this to LocalFile or GlobalFile before each file, `OpenAtEnd` puts Open back when a
// read ends, and the destructor sets Closing before its write-back.
Profile::Mode Profile::_mode = Profile::GlobalFile;

namespace {

constexpr const char* defaultGlobalDirectory = "/etc";

// A function-local static, built on first use; passing null to `globalDirectory` puts "/etc" back.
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

// True when `text` holds none of `characters`; for example, lacksAll("a=b", "=\n") is false
// because of the '='.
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
    // Refuses null texts, a section with ']' or a newline, a key with '=' or a newline or starting
    // with '[', and a value with a newline or ending in '\r'; for example, the value "on\r" is
    // refused.
    return section != nullptr && key != nullptr && value != nullptr && lacksAll(section, "]\n") &&
           lacksAll(key, "=\n") && key[0] != '[' && lacksAll(value, "\n") && !endsWithCarriageReturn(value);
}

const char* textOrNullMark(const String& text) { return text.isNull() ? "(null)" : static_cast<const char*>(text); }

// A local name used as the path it is: one from the root or from the
// current folder.
bool isPathName(const char* name) { return name[0] == '/' || std::strncmp(name, "./", 2) == 0; }

// Sets the mode to Open when it goes, however reading ends.
struct OpenAtEnd {
    OpenAtEnd() = default;
    OpenAtEnd(const OpenAtEnd&) = delete;
    OpenAtEnd& operator=(const OpenAtEnd&) = delete;
    // A destructor runs on an exception too, so the mode returns to Open even when a read throws.
    ~OpenAtEnd() { Profile::_mode = Profile::Open; }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks at either end.
std::string_view withoutBlanks(const char* text)
{
    // The view points into `text`, so it is valid only while `text` is.
    std::string_view view(text);
    while (!view.empty() && isBlank(view.front())) view.remove_prefix(1);
    while (!view.empty() && isBlank(view.back())) view.remove_suffix(1);
    return view;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCaseWord)
{
    if (text.size() != lowerCaseWord.size()) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Folds only ASCII capitals, so `lowerCaseWord` must already be lower case.
        const char c = text[at] >= 'A' && text[at] <= 'Z' ? static_cast<char>(text[at] - 'A' + 'a') : text[at];
        if (c != lowerCaseWord[at]) return false;
    }
    return true;
}

// Reads `text` as a truth value into `result`; false when it is none.
bool readTruth(const char* text, bool& result)
{
    static constexpr std::pair<std::string_view, bool> words[] = {
        {"true", true}, {"yes", true}, {"on", true},  {"1", true},
        {"false", false}, {"no", false}, {"off", false}, {"0", false},
    };
    // For " Yes ", the blanks are trimmed, "Yes" matches "yes", and the result is true; "2"
    // matches nothing and returns false, leaving `result` as it was.
    const std::string_view word = withoutBlanks(text);
    for (const auto& [spelling, value] : words)
        if (equalsIgnoringCase(word, spelling)) {
            result = value;
            return true;
        }
    return false;
}

// Reads the whole of `text` as a finite decimal number into `result`;
// from_chars ignores the locale.
bool readDecimal(const char* text, double& result)
{
    std::string_view number = withoutBlanks(text);
    // from_chars takes no leading '+', so one is dropped: "+5" reads as 5, while "+-1" keeps its
    // '+' and fails.
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Rejects trailing text ("1.5x"), out-of-range input ("1e999") and infinities or NaN, so any
    // of these gives the caller's default.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return false;
    result = value;
    return true;
}

// Tells the log handler that a destructor's write-back failed.
void reportLostChanges(const char* why) noexcept
{
    // Returns before building any message when `logging()` is false.
    if (!detail::logging()) return;
    // Building the message may throw on allocation; the fallback uses only a literal, so the
    // function stays noexcept when called from the destructor.
    try {
        const std::string message = std::string("changes not written back: ") + why;
        detail::report(LogLevel::error, "profile", message.c_str());
    } catch (...) {
        detail::report(LogLevel::error, "profile", "changes not written back: out of memory");
    }
}

}  // namespace

ProfileException::ProfileException(Long reason, const char* message, int systemError)
    : Exception("ProfileException", reason, message), error(systemError)
{
}

Profile::Profile(const char* local, const char* global)
    : contents(std::make_unique<detail::ProfileContents>(true)), localName(local), globalName(global)
{
    // Lives until the constructor ends, so the mode is Open again after `readFiles`, whether it
    // returns or throws.
    const OpenAtEnd openAtEnd;
    found = readFiles(*contents);
}

// The contents are copied deeply, so changes made through the copy never reach `other`.
Profile::Profile(const Profile& other)
    : ZELBase(other), contents(std::make_unique<detail::ProfileContents>(*other.contents)),
      localName(other.localName), globalName(other.globalName), found(other.found)
{
}

Profile& Profile::operator=(const Profile& other)
{
    if (this == &other) return *this;
    // Every copy is made before anything is assigned, so a copy that throws leaves `*this`
    // unchanged.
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
    // Exceptions never leave the destructor; a failed write-back is only reported to the log.
    _mode = Closing;
    try {
        save();
    } catch (const ProfileException& failure) {
        reportLostChanges(failure.message());
    } catch (...) {
        // Out of memory before the new file was complete: the old one stays.
        reportLostChanges("out of memory");
    }
}

void Profile::save()
{
    // Nothing is written when there are no changes or no local name.
    if (!contents->changed() || localName.isNull()) return;
    const String path = localPath();
    if (path.isNull())
        detail::throwProfileFailure(detail::noLocalPath,
                                    std::string("no local file for ") + static_cast<const char*>(localName) +
                                        ": HOME is unset or empty",
                                    0);
    // The links are resolved and the folder locked, then the file is re-read from disk, so the
    // pending changes are replayed onto its current text and not onto the copy read at
    // construction.
    const std::string target = detail::trustedTarget(static_cast<const char*>(path));
    const detail::FolderLock lock(target);
    detail::ProfileContents onDisk(false);
    if (const detail::InputFile file = detail::openIfPresent(target)) {
        if (!onDisk.read(file.get(), false))
            detail::throwProfileFailure(detail::readFailed, "cannot read " + target, errno);
    }
    onDisk.replay(contents->pendingChanges(), false);
    detail::FileReplacement replacement(target);
    if (!onDisk.write(replacement.stream())) replacement.failWriting();
    replacement.commit();
    // Forgotten only after `commit` returns, so a throw above keeps the changes pending for a
    // later `save` or the destructor.
    contents->forgetChanges();
}

void Profile::reload()
{
    // Reads into a fresh object and replays the pending changes onto it, so unsaved writes outlive
    // the reload; `contents` is swapped only at the end.
    auto fresh = std::make_unique<detail::ProfileContents>(true);
    bool read = false;
    {
        const OpenAtEnd openAtEnd;
        read = readFiles(*fresh);
    }
    fresh->replay(contents->pendingChanges(), true);
    contents = std::move(fresh);
    found = read;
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
    // Texts that would not read back the same are ignored without any error.
    if (survivesWriteBack(section, key, value)) contents->findOrAppend(section)->setString(key, value);
}

void Profile::writeProfileLong(const char* section, const char* key, Long value)
{
    // "" stands in for the value, so only the section and the key are checked.
    if (survivesWriteBack(section, key, "")) contents->findOrAppend(section)->setLong(key, value);
}

bool Profile::getProfileBool(const char* section, const char* key, bool defaultValue) const
{
    // A null default tells an absent key apart from a present one; unreadable text such as "maybe"
    // also gives `defaultValue`.
    const char* text = getProfileString(section, key, nullptr);
    bool value = defaultValue;
    return text != nullptr && readTruth(text, value) ? value : defaultValue;
}

double Profile::getProfileDouble(const char* section, const char* key, double defaultValue) const
{
    const char* text = getProfileString(section, key, nullptr);
    double value = defaultValue;
    return text != nullptr && readDecimal(text, value) ? value : defaultValue;
}

void Profile::removeProfileKey(const char* section, const char* key)
{
    // A null key, or a section that does not exist, leaves everything unchanged.
    if (detail::ProfileSectionData* named = contents->find(section); named != nullptr && key != nullptr)
        named->removeKey(key);
}

void Profile::removeProfileSection(const char* section) { contents->removeSection(section); }

const char* Profile::globalDirectory() { return globalDirectorySetting(); }

void Profile::globalDirectory(const char* directory)
{
    globalDirectorySetting() = directory != nullptr ? directory : defaultGlobalDirectory;
}

Profile::ProfileSection* Profile::find(const char* section) const { return contents->find(section); }

Profile::ProfileSection* Profile::addSection(const char* section) { return contents->append(section); }

void Profile::processFile(FILE* file)
{
    // A null file is ignored; text read in GlobalFile mode is passed to `read` with true.
    if (file != nullptr) contents->read(file, mode() == GlobalFile);
}

void Profile::dump(Socket& out) { dumpTo(out); }

void Profile::dump(std::ostream& out) { dumpTo(out); }

bool Profile::readFiles(detail::ProfileContents& into)
{
    // Both files are always tried, local first, into the same contents; the result is true when
    // either one opened.
    const bool readLocal = readFile(into, localPath(), LocalFile);
    const bool readGlobal = readFile(into, globalPath(), GlobalFile);
    return readLocal || readGlobal;
}

bool Profile::readFile(detail::ProfileContents& into, const String& path, Mode fileMode)
{
    // A null path or a file that cannot be opened returns false without changing the mode.
    if (path.isNull()) return false;
    const detail::InputFile file = detail::openForReading(path);
    if (!file) return false;
    _mode = fileMode;
    into.read(file.get(), fileMode == GlobalFile);
    return true;
}

String Profile::localPath() const
{
    if (localName.isNull()) return String();
    if (isPathName(localName)) return localName;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path is null, which `save` turns into reason `noLocalPath`.
    if (home == nullptr || *home == '\0') return String();
    return pathIn(home, localName);
}

// A non-null global name is always joined under `globalDirectory()`, whatever its form.
String Profile::globalPath() const { return globalName.isNull() ? String() : pathIn(globalDirectory(), globalName); }

template <typename Sink>
void Profile::dumpTo(Sink& out) const
{
    // Produces "L=<local> G=<global>", with "(null)" standing for a null name.
    String fields("L=");
    fields += textOrNullMark(localName);
    fields += " G=";
    fields += textOrNullMark(globalName);
    detail::writeDump(out, "@ class Zel::Profile *", fields);
}

}  // namespace Zel
