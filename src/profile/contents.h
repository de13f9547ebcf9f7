// SPDX-License-Identifier: Apache-2.0
// What a profile holds: its sections and entries, in file order, with the
// lines of the local file that the reader passed over, kept to be written
// back where they stood, and the changes made since the file was read or
// last saved.
//
// Invariants:
//   * everything here (sections, entries, texts, passed-over lines) is made
//     in the profile's arena and released with it; only a section's index
//     of its entries and the change log live on the heap, which is why the
//     contents run each section's destructor (removed ones included) before
//     the arena goes;
//   * the chains (sections of the profile, entries of a section, lines
//     after a header, an entry or the start of the file) are the order
//     written back; the indexes only find the first section of a name and
//     the first entry of a key;
//   * names and keys never change once made; a value is changed in its own
//     storage while the new text fits, and otherwise takes new storage of at
//     least twice the old size, so that repeated changes of one entry use at
//     most a few times its longest value;
//   * a file is read in two steps: when it is read, its section headers
//     only, each section keeping the lines under it (in the file's block in
//     the arena) as unread; when a section is first used (a lookup, a
//     change, a copy, a write), those lines, in file order, local file
//     first. Every use of a section's entries goes through `readRest()`
//     first, lookups too: a lookup that reads changes the section, which is
//     why a profile is one thread's at a time, lookups included. Writing
//     does not read: lines never read are written from the file's text as
//     reading and writing them would write them (a save of a large file
//     reads only the sections its changes touch);
//   * a removed section or entry leaves its chain and its index but stays
//     in the arena, so a pointer a derived class still holds stays valid;
//   * the change log holds, in the order made, what a write-back must do to
//     the file as it is on disk: one "set" per entry (changed again, the
//     entry updates its own record, found through `pendingChange`), each new
//     section, and each removal. Changes are named by section and key, and
//     replayed by name: a set changes the first entry of its key in the
//     first section of its name, or appends one. Nothing is logged while a
//     file is being read, nor in contents that do not track changes.
#ifndef ZEL_SRC_PROFILE_CONTENTS_H
#define ZEL_SRC_PROFILE_CONTENTS_H

#include <zel/profile.h>

#include "profile/arena.h"
#include "profile/first_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Zel::detail {

/// A line the reader passed over, without its line end. The lines that
/// followed one line of the file form a chain.
struct PassedLine {
    const char* text;
    PassedLine* next = nullptr;
};

/// Lines of a file not read yet: what follows a section header, up to the
/// next header or the end of the file.
struct UnreadLines {
    char* text;
    char* end;
    bool global;    // from the global file
    bool holdsNul;  // the file holds a NUL somewhere
    UnreadLines* next = nullptr;
};

/// Where the next line of the chain from `first` goes: the null link at its
/// end.
inline PassedLine** endOf(PassedLine*& first)
{
    PassedLine** end = &first;
    while (*end != nullptr) end = &(*end)->next;
    return end;
}

/// One change of a profile, as the write-back replays it on the file.
struct ProfileChange {
    enum Kind : unsigned char { addSection, set, removeKey, removeSection };
    Kind kind;
    std::string section;
    std::string key;    // empty for the section kinds
    std::string value;  // the value a set writes
    bool hasValue = true;  // false: the set leaves the entry without a value
};
using ProfileChanges = std::vector<ProfileChange>;

class ProfileContents;
class ProfileSectionData;

class ProfileEntryData final : public Profile::ProfileEntry {
public:
    /// An entry with copies of `key` and `value`.
    ProfileEntryData(ProfileSectionData& section, const char* key, const char* value, bool global);
    /// An entry of texts that already live in the arena, as the reader cut
    /// them; the value's storage holds `valueLength` bytes and its NUL.
    ProfileEntryData(ProfileSectionData& section, char* key, char* value, std::size_t valueLength, bool global);

    const char* indexText() const { return key; }
    /// Changes the value and logs the change.
    void setValue(const char* text);

    static constexpr std::uint32_t noChange = UINT32_MAX;

    ProfileSectionData* section;
    const char* key;     // null when none
    char* value;         // null when none
    ProfileEntryData* next = nullptr;
    ProfileEntryData* previous = nullptr;
    PassedLine* following = nullptr;  // the lines after the entry's own
    std::uint32_t valueRoom;  // the bytes `value`'s storage holds, at least
    std::uint32_t pendingChange = noChange;  // where its set may be in the log
    bool global;
};

class ProfileSectionData final : public Profile::ProfileSection {
public:
    ProfileSectionData(ProfileContents& owner, const char* name, const char* headerTail);

    const char* indexText() const { return name; }
    ProfileEntryData* findEntry(const char* key) const;
    /// Appends an entry, logged unless `global`.
    ProfileEntryData* addEntry(const char* key, const char* value, bool global);
    /// Appends an entry that the reader cut in place (see the constructor).
    ProfileEntryData* addReadEntry(char* key, char* value, std::size_t valueLength, bool global);
    /// Changes the first entry of `key`, or appends one; returns it.
    ProfileEntryData* set(const char* key, const char* value);
    /// Removes every entry of `key`; the lines that followed each go with
    /// the line before it. False when there was none.
    bool removeKey(const char* key);
    /// Adds `lines` to what is read when the section is first used.
    void keepUnread(UnreadLines* lines);
    /// Reads the lines kept for later, if any. Every use of the entries
    /// calls it first; const, because lookups are (see the invariants).
    void readRest() const;

    ProfileContents& owner;
    const char* name;        // null when none
    const char* headerTail;  // what followed the "]" of the header; null when none
    ProfileEntryData* firstEntry = nullptr;
    ProfileEntryData* lastEntry = nullptr;
    ProfileSectionData* next = nullptr;
    ProfileSectionData* previous = nullptr;
    PassedLine* following = nullptr;  // the lines after the header
    UnreadLines* unread = nullptr;    // in file order; written as they are when never read

private:
    // Sections of up to this many entries are scanned; larger ones indexed.
    static constexpr std::size_t scannedEntries = 8;

    ProfileEntryData* link(ProfileEntryData* entry);
    void unlink(ProfileEntryData* entry);

    UnreadLines* lastUnread = nullptr;


    std::size_t entryCount = 0;
    FirstIndex<ProfileEntryData> entriesByKey;  // empty until entryCount > scannedEntries
    bool keysRepeat = false;  // an indexed key is held by more than one entry
};

class ProfileContents {
public:
    /// Empty contents; `tracksChanges` makes them log their changes.
    explicit ProfileContents(bool tracksChanges);
    /// Copies every section, entry (with its origin), passed-over line and
    /// pending change.
    ProfileContents(const ProfileContents& other);
    ProfileContents& operator=(const ProfileContents&) = delete;
    ~ProfileContents();

    ProfileSectionData* find(const char* name) const;
    /// Appends a section, even when one of that name exists; logged.
    ProfileSectionData* append(const char* name, const char* headerTail = nullptr);
    ProfileSectionData* findOrAppend(const char* name);
    /// Removes every section named `name` with its entries and the lines
    /// after them; logged. False when there was none.
    bool removeSection(const char* name);

    /// Reads the lines of `file`, logging nothing. The entries of a
    /// `global` file are marked global and its layout (passed-over lines,
    /// byte-order mark, line end) is not kept. False on a read error.
    bool read(FILE* file, bool global);
    /// Writes the whole file; false when the file did not take every byte.
    bool write(FILE* file) const;

    /// Whether anything was changed since the contents were read or the
    /// changes forgotten.
    bool changed() const { return !changes.empty(); }
    const ProfileChanges& pendingChanges() const { return changes; }
    /// Makes `log` on these contents, in order, logging nothing. With
    /// `adopt`, `log` becomes these contents' own pending changes.
    void replay(const ProfileChanges& log, bool adopt);
    /// Empties the log: the changes are in the file.
    void forgetChanges() { changes.clear(); }

    /// Logs a set of `entry` (to its current value), or updates its
    /// earlier set.
    void logSet(ProfileEntryData& entry);
    /// Logs a change of a section (`key` null) or a removal of a key.
    void log(ProfileChange::Kind kind, const char* section, const char* key = nullptr);

    /// What the profile's own types are made of: every section and entry
    /// of a profile is one of these.
    static ProfileSectionData* data(Profile::ProfileSection* section)
    {
        return static_cast<ProfileSectionData*>(section);
    }
    static const ProfileSectionData* data(const Profile::ProfileSection* section)
    {
        return static_cast<const ProfileSectionData*>(section);
    }
    static ProfileEntryData* data(Profile::ProfileEntry* entry) { return static_cast<ProfileEntryData*>(entry); }
    static const ProfileEntryData* data(const Profile::ProfileEntry* entry)
    {
        return static_cast<const ProfileEntryData*>(entry);
    }

private:
    enum class LineEnd { unknown, lineFeed, carriageReturnLineFeed };

    friend class ProfileSectionData;
    friend class ProfileEntryData;

    PassedLine* keep(const char* text);
    PassedLine* copy(const PassedLine* first);
    // Reads the text from `text` to `end`, which ends with a NUL and is
    // cut in place: names, keys, values and passed-over lines stay in it,
    // each ended by a NUL written over the byte after it.
    void parse(char* text, char* end, bool global);
    // Reads `lines` into `section` (null: the lines before the first header).
    void readLines(ProfileSectionData* section, const UnreadLines& lines);
    // The section the header line from `line` to `stop` opens or continues.
    ProfileSectionData* readHeader(char* line, char* stop, bool endsWithLineFeed, bool keepLayout);
    bool logging() const { return tracksChanges && !reading; }
    void unlink(ProfileSectionData* section);

    ProfileArena arena;
    ProfileChanges changes;
    std::vector<ProfileSectionData*> removedSections;  // their destructors run with ours
    ProfileSectionData* firstSection = nullptr;
    ProfileSectionData* lastSection = nullptr;
    FirstIndex<ProfileSectionData> sectionsByName;
    PassedLine* opening = nullptr;  // the lines before the first section header
    bool byteOrderMark = false;
    LineEnd lineEnd = LineEnd::unknown;
    bool tracksChanges;
    bool reading = false;
    bool sectionNamesRepeat = false;  // some name is held by more than one section
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_CONTENTS_H
