// Reading a profile file into the contents and writing the contents back.
#include "profile/contents.h"

#include "profile/files.h"

#include <cstring>

namespace Zel::detail {

namespace {

constexpr char byteOrderMarkText[] = "\xEF\xBB\xBF";
constexpr std::size_t byteOrderMarkLength = sizeof byteOrderMarkText - 1;

// Ends `text` before its line feed and the carriage returns right before
// it (or at its end); returns `text`.
char* cutLineEnd(char* text)
{
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    while (length > 0 && text[length - 1] == '\r') --length;
    text[length] = '\0';
    return text;
}

// Ends a section header line at its "]" and returns the name after the "[";
// `tail` becomes what followed the "]" without the line end, or null when
// there is no "]" (the name then runs to the end of the line, line feed
// included).
char* cutSectionName(char* line, char*& tail)
{
    char* name = line + 1;
    tail = std::strchr(name, ']');
    if (tail != nullptr) {
        *tail = '\0';
        cutLineEnd(++tail);
    }
    return name;
}

// Splits an entry line at its first "=" into the key (the line) and the
// value without its line end; null when the line has no "=".
char* cutEntryValue(char* line)
{
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) return nullptr;
    *equals = '\0';
    return cutLineEnd(equals + 1);
}

bool writeLines(FILE* file, const PassedLine* first, const char* lineEnd)
{
    for (const PassedLine* line = first; line != nullptr; line = line->next)
        if (!(writeText(file, line->text) && writeText(file, lineEnd))) return false;
    return true;
}

bool writeEntry(FILE* file, const ProfileEntryData& entry, const char* lineEnd)
{
    if (entry.key == nullptr || entry.value == nullptr || entry.global) return true;
    return writeText(file, entry.key) && writeText(file, "=") && writeText(file, entry.value) &&
           writeText(file, lineEnd);
}

bool endsWithLineFeed(const char* text)
{
    const std::size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\n';
}

// A name that ends with a line feed came from a header without "]" and is
// written as it was read: with "]" and a line end after it, the "]" would be
// a line of its own, kept and written again on every rewrite.
bool writeHeader(FILE* file, const ProfileSectionData& section, const char* lineEnd)
{
    if (section.name == nullptr) return true;
    if (!(writeText(file, "[") && writeText(file, section.name))) return false;
    if (endsWithLineFeed(section.name)) return true;
    return writeText(file, "]") && (section.headerTail == nullptr || writeText(file, section.headerTail)) &&
           writeText(file, lineEnd);
}

// Turns the log of `contents` off while it lives: what is read or copied
// is no change.
class NotLogging {
public:
    explicit NotLogging(bool& reading) : reading(reading), saved(reading) { reading = true; }
    ~NotLogging() { reading = saved; }
    NotLogging(const NotLogging&) = delete;
    NotLogging& operator=(const NotLogging&) = delete;

private:
    bool& reading;
    bool saved;
};

const char* textOrNull(const std::string& text, bool present) { return present ? text.c_str() : nullptr; }

}  // namespace

ProfileContents::ProfileContents(bool tracksChanges) : tracksChanges(tracksChanges) {}

// Delegating first makes this a whole object, so that the destructor
// releases what was copied when a later copy fails.
ProfileContents::ProfileContents(const ProfileContents& other) : ProfileContents(other.tracksChanges)
{
    const NotLogging copying(reading);
    changes = other.changes;
    opening = copy(other.opening);
    byteOrderMark = other.byteOrderMark;
    lineEnd = other.lineEnd;
    for (const ProfileSectionData* section = other.firstSection; section != nullptr; section = section->next) {
        ProfileSectionData* copied = append(section->name, section->headerTail);
        copied->following = copy(section->following);
        for (const ProfileEntryData* entry = section->firstEntry; entry != nullptr; entry = entry->next) {
            ProfileEntryData* copiedEntry = copied->addEntry(entry->key, entry->value, entry->global);
            copiedEntry->following = copy(entry->following);
            copiedEntry->pendingChange = entry->pendingChange;
        }
    }
}

ProfileContents::~ProfileContents()
{
    // Only the sections' indexes are outside the arena.
    for (ProfileSectionData* section = firstSection; section != nullptr;) {
        ProfileSectionData* following = section->next;
        section->~ProfileSectionData();
        section = following;
    }
    for (ProfileSectionData* section : removedSections) section->~ProfileSectionData();
}

ProfileSectionData* ProfileContents::find(const char* name) const
{
    return name != nullptr ? sectionsByName.find(name) : nullptr;
}

ProfileSectionData* ProfileContents::append(const char* name, const char* headerTail)
{
    ProfileSectionData* section = arena.make<ProfileSectionData>(*this, name, headerTail);
    if (!sectionsByName.add(section)) sectionNamesRepeat = true;
    section->previous = lastSection;
    (lastSection != nullptr ? lastSection->next : firstSection) = section;
    lastSection = section;
    log(ProfileChange::addSection, name);
    return section;
}

ProfileSectionData* ProfileContents::findOrAppend(const char* name)
{
    ProfileSectionData* existing = find(name);
    return existing != nullptr ? existing : append(name);
}

bool ProfileContents::removeSection(const char* name)
{
    ProfileSectionData* first = find(name);
    if (first == nullptr) return false;
    if (sectionNamesRepeat) {
        for (ProfileSectionData* section = first->next; section != nullptr;) {
            ProfileSectionData* following = section->next;
            if (section->name != nullptr && std::strcmp(section->name, name) == 0) unlink(section);
            section = following;
        }
    }
    unlink(first);
    log(ProfileChange::removeSection, name);
    return true;
}

void ProfileContents::unlink(ProfileSectionData* section)
{
    sectionsByName.remove(section);
    (section->previous != nullptr ? section->previous->next : firstSection) = section->next;
    (section->next != nullptr ? section->next->previous : lastSection) = section->previous;
    section->next = section->previous = nullptr;
    removedSections.push_back(section);
}

void ProfileContents::replay(const ProfileChanges& log, bool adopt)
{
    const NotLogging replaying(reading);
    for (std::size_t at = 0; at < log.size(); ++at) {
        const ProfileChange& change = log[at];
        const char* section = change.section.c_str();
        switch (change.kind) {
        case ProfileChange::addSection:
            findOrAppend(section);
            break;
        case ProfileChange::set: {
            ProfileEntryData* entry =
                findOrAppend(section)->set(change.key.c_str(), textOrNull(change.value, change.hasValue));
            if (adopt) entry->pendingChange = static_cast<std::uint32_t>(at);
            break;
        }
        case ProfileChange::removeKey:
            if (ProfileSectionData* found = find(section)) found->removeKey(change.key.c_str());
            break;
        case ProfileChange::removeSection:
            removeSection(section);
            break;
        }
    }
    if (adopt) changes = log;
}

void ProfileContents::logSet(ProfileEntryData& entry)
{
    const char* section = entry.section->name;
    if (!logging() || entry.global || section == nullptr || entry.key == nullptr) return;
    // The entry's earlier set, unless the log was emptied since.
    ProfileChange* earlier = entry.pendingChange < changes.size() ? &changes[entry.pendingChange] : nullptr;
    if (earlier == nullptr || earlier->kind != ProfileChange::set || earlier->section != section ||
        earlier->key != entry.key) {
        entry.pendingChange = static_cast<std::uint32_t>(changes.size());
        changes.push_back({ProfileChange::set, section, entry.key, {}, true});
        earlier = &changes.back();
    }
    earlier->hasValue = entry.value != nullptr;
    earlier->value = earlier->hasValue ? entry.value : "";
}

void ProfileContents::log(ProfileChange::Kind kind, const char* section, const char* key)
{
    if (logging() && section != nullptr) changes.push_back({kind, section, key != nullptr ? key : "", {}, true});
}

void ProfileContents::read(FILE* file, bool global)
{
    const NotLogging notLogging(reading);
    const bool keepLayout = !global;
    LineReader lines(file);
    ProfileSectionData* current = nullptr;
    PassedLine** passed = endOf(opening);  // where a line passed over now goes
    for (char* line = lines.next(); line != nullptr; line = lines.next()) {
        if (lines.isFirst()) {
            if (std::strncmp(line, byteOrderMarkText, byteOrderMarkLength) == 0) {
                line += byteOrderMarkLength;
                byteOrderMark = byteOrderMark || keepLayout;
            }
            const char* lineFeed = std::strchr(line, '\n');
            if (keepLayout && lineEnd == LineEnd::unknown && lineFeed != nullptr)
                lineEnd = lineFeed > line && lineFeed[-1] == '\r' ? LineEnd::carriageReturnLineFeed : LineEnd::lineFeed;
        }
        if (line[0] == '[') {
            char* tail = nullptr;
            const char* name = cutSectionName(line, tail);
            if (ProfileSectionData* existing = find(name)) {
                // A repeated header continues its section; the lines after it
                // go with the entries that follow it.
                current = existing;
                passed = endOf(current->lastEntry != nullptr ? current->lastEntry->following : current->following);
            } else {
                current = append(name, keepLayout && tail != nullptr && *tail != '\0' ? tail : nullptr);
                passed = &current->following;
            }
        } else if (char* value = current != nullptr ? cutEntryValue(line) : nullptr) {
            passed = &current->addEntry(line, value, global)->following;
        } else if (keepLayout) {
            *passed = keep(cutLineEnd(line));
            passed = &(*passed)->next;
        }
    }
}

bool ProfileContents::write(FILE* file) const
{
    const char* end = lineEnd == LineEnd::carriageReturnLineFeed ? "\r\n" : "\n";
    if (byteOrderMark && !writeText(file, byteOrderMarkText)) return false;
    if (!writeLines(file, opening, end)) return false;
    for (const ProfileSectionData* section = firstSection; section != nullptr; section = section->next) {
        if (!(writeHeader(file, *section, end) && writeLines(file, section->following, end))) return false;
        for (const ProfileEntryData* entry = section->firstEntry; entry != nullptr; entry = entry->next)
            if (!(writeEntry(file, *entry, end) && writeLines(file, entry->following, end))) return false;
    }
    return true;
}

PassedLine* ProfileContents::keep(const char* text) { return arena.make<PassedLine>(PassedLine{arena.copy(text)}); }

PassedLine* ProfileContents::copy(const PassedLine* first)
{
    PassedLine* copied = nullptr;
    PassedLine** end = &copied;
    for (const PassedLine* line = first; line != nullptr; line = line->next) {
        *end = keep(line->text);
        end = &(*end)->next;
    }
    return copied;
}

}  // namespace Zel::detail
