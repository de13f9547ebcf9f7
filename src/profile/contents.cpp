// SPDX-License-Identifier: Apache-2.0
// Reading a profile file into the contents and writing the contents back.
#include "profile/contents.h"

#include "profile/files.h"

#include <cstring>

namespace Zel::detail {

namespace {

constexpr char byteOrderMarkText[] = "\xEF\xBB\xBF";
constexpr std::size_t byteOrderMarkLength = sizeof byteOrderMarkText - 1;

// Where the text from `from` to `to` ends without the carriage returns at
// its end.
char* withoutCarriageReturns(char* from, char* to)
{
    while (to > from && to[-1] == '\r') --to;
    return to;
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

// One line of a file being read.
struct Line {
    char* stop;             // where its text ends: its line feed, a NUL, or the end
    char* next;             // where the next line starts
    bool endsWithLineFeed;  // its text runs to a line feed
};

Line lineAt(char* start, char* end, bool holdsNul)
{
    char* lineFeed = static_cast<char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    Line line{lineFeed != nullptr ? lineFeed : end, lineFeed != nullptr ? lineFeed + 1 : end, lineFeed != nullptr};
    if (holdsNul) {
        if (char* nul = static_cast<char*>(std::memchr(start, '\0', static_cast<std::size_t>(line.stop - start)))) {
            line.stop = nul;
            line.endsWithLineFeed = false;
        }
    }
    return line;
}

// The first section header from the line that starts at `lineStart` on:
// a "[" at the start of a line; null when there is none. Jumps from "[" to
// "[", which only headers and a few values hold.
char* nextHeader(char* lineStart, char* end)
{
    if (lineStart < end && *lineStart == '[') return lineStart;
    for (char* from = lineStart; from < end;) {
        char* bracket = static_cast<char*>(std::memchr(from, '[', static_cast<std::size_t>(end - from)));
        if (bracket == nullptr) return nullptr;
        if (bracket[-1] == '\n') return bracket;
        from = bracket + 1;
    }
    return nullptr;
}

// Writes lines not read yet as reading and writing them would: every line
// of the local file (an entry or a line passed over) as its text without
// the carriage returns at its end, nothing of the global file.
bool writeUnread(FILE* file, const UnreadLines* first, const char* lineEnd)
{
    for (const UnreadLines* lines = first; lines != nullptr; lines = lines->next) {
        if (lines->global) continue;
        const std::size_t length = static_cast<std::size_t>(lines->end - lines->text);
        if (std::strcmp(lineEnd, "\n") == 0 && !lines->holdsNul && std::memchr(lines->text, '\r', length) == nullptr) {
            // Lines that end with a line feed alone and hold no carriage
            // return are written as they are, all at once.
            if (!writeBytes(file, lines->text, length) || (lines->end[-1] != '\n' && !writeText(file, lineEnd)))
                return false;
            continue;
        }
        for (char* start = lines->text; start < lines->end;) {
            const Line line = lineAt(start, lines->end, lines->holdsNul);
            const char* text = start;
            if (!(writeBytes(file, text, static_cast<std::size_t>(withoutCarriageReturns(start, line.stop) - text)) &&
                  writeText(file, lineEnd)))
                return false;
            start = line.next;
        }
    }
    return true;
}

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
        section->readRest();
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

bool ProfileContents::read(FILE* file, bool global)
{
    const NotLogging notLogging(reading);
    std::size_t length = 0;
    char* text = readWhole(file, arena, length);
    if (text == nullptr) return false;
    parse(text, text + length, global);
    return true;
}

void ProfileContents::parse(char* text, char* end, bool global)
{
    const bool keepLayout = !global;
    if (static_cast<std::size_t>(end - text) >= byteOrderMarkLength &&
        std::memcmp(text, byteOrderMarkText, byteOrderMarkLength) == 0) {
        text += byteOrderMarkLength;
        byteOrderMark = byteOrderMark || keepLayout;
    }
    // A NUL ends the text of its line; most files have none to look for.
    const bool holdsNul = std::memchr(text, '\0', static_cast<std::size_t>(end - text)) != nullptr;
    const Line first = lineAt(text, end, holdsNul);
    if (keepLayout && lineEnd == LineEnd::unknown && first.endsWithLineFeed)
        lineEnd = first.stop > text && first.stop[-1] == '\r' ? LineEnd::carriageReturnLineFeed : LineEnd::lineFeed;

    // The lines before the first header belong to no section.
    char* header = nextHeader(text, end);
    readLines(nullptr, UnreadLines{text, header != nullptr ? header : end, global, holdsNul});
    while (header != nullptr) {
        const Line line = lineAt(header, end, holdsNul);
        ProfileSectionData* section = readHeader(header, line.stop, line.endsWithLineFeed, keepLayout);
        header = nextHeader(line.next, end);
        // What follows is read when the section is first used.
        char* bodyEnd = header != nullptr ? header : end;
        if (line.next < bodyEnd)
            section->keepUnread(arena.make<UnreadLines>(UnreadLines{line.next, bodyEnd, global, holdsNul}));
    }
}

void ProfileContents::readLines(ProfileSectionData* section, const UnreadLines& lines)
{
    const NotLogging notLogging(reading);
    const bool keepLayout = !lines.global;
    // Lines after a repeated header go with the entries that follow it.
    PassedLine** passed = section == nullptr ? endOf(opening)
                          : endOf(section->lastEntry != nullptr ? section->lastEntry->following : section->following);
    for (char* start = lines.text; start < lines.end;) {
        const Line line = lineAt(start, lines.end, lines.holdsNul);
        // Before the first header no line is an entry.
        char* equals = section != nullptr
                           ? static_cast<char*>(std::memchr(start, '=', static_cast<std::size_t>(line.stop - start)))
                           : nullptr;
        if (equals != nullptr) {
            *equals = '\0';
            char* value = equals + 1;
            char* valueEnd = withoutCarriageReturns(value, line.stop);
            *valueEnd = '\0';
            passed = &section->addReadEntry(start, value, static_cast<std::size_t>(valueEnd - value), lines.global)
                          ->following;
        } else if (keepLayout) {
            *withoutCarriageReturns(start, line.stop) = '\0';
            *passed = arena.make<PassedLine>(PassedLine{start});
            passed = &(*passed)->next;
        }
        start = line.next;
    }
}

ProfileSectionData* ProfileContents::readHeader(char* line, char* stop, bool endsWithLineFeed, bool keepLayout)
{
    char* name = line + 1;
    char* close = static_cast<char*>(std::memchr(name, ']', static_cast<std::size_t>(stop - name)));
    if (close == nullptr) {
        // The name runs to the end of the line, its line feed included: a
        // copy, since no NUL fits after it in place.
        const char* copied = arena.copy(name, static_cast<std::size_t>(stop - name) + (endsWithLineFeed ? 1 : 0));
        ProfileSectionData* existing = find(copied);
        return existing != nullptr ? existing : append(copied);
    }
    *close = '\0';
    char* tail = close + 1;
    char* tailEnd = withoutCarriageReturns(tail, stop);
    *tailEnd = '\0';
    if (ProfileSectionData* existing = find(name)) return existing;
    return append(name, keepLayout && tailEnd > tail ? tail : nullptr);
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
        if (!writeUnread(file, section->unread, end)) return false;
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
