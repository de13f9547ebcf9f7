// What a profile holds: its sections and entries, in file order, with the
// lines of the local file that the reader passed over, kept to be written
// back where they stood.
//
// Invariants:
//   * everything here (sections, entries, texts, passed-over lines) is made
//     in the profile's arena and released with it; only a section's index
//     of its entries lives on the heap, which is why the contents run each
//     section's destructor before the arena goes;
//   * the chains (sections of the profile, entries of a section, lines
//     after a header, an entry or the start of the file) are the order
//     written back; the indexes only find the first section of a name and
//     the first entry of a key;
//   * names and keys never change once made; a value is changed in its own
//     storage while the new text fits, and otherwise takes new storage of at
//     least twice the old size, so that repeated changes of one entry use at
//     most a few times its longest value.
#ifndef ZEL_SRC_PROFILE_CONTENTS_H
#define ZEL_SRC_PROFILE_CONTENTS_H

#include <zel/profile.h>

#include "profile/arena.h"
#include "profile/first_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Zel::detail {

/// A line the reader passed over, without its line end. The lines that
/// followed one line of the file form a chain.
struct PassedLine {
    const char* text;
    PassedLine* next = nullptr;
};

/// Where the next line of the chain from `first` goes: the null link at its
/// end.
inline PassedLine** endOf(PassedLine*& first)
{
    PassedLine** end = &first;
    while (*end != nullptr) end = &(*end)->next;
    return end;
}

class ProfileEntryData final : public Profile::ProfileEntry {
public:
    ProfileEntryData(ProfileArena& arena, const char* key, const char* value);

    const char* indexText() const { return key; }
    void setValue(const char* text);

    ProfileArena& arena;
    const char* key;     // null when none
    char* value;         // null when none
    ProfileEntryData* next = nullptr;
    PassedLine* following = nullptr;  // the lines after the entry's own
    std::uint32_t valueRoom;  // the bytes `value`'s storage holds, at least
    bool global;
};

class ProfileSectionData final : public Profile::ProfileSection {
public:
    ProfileSectionData(ProfileArena& arena, const char* name, const char* headerTail);

    const char* indexText() const { return name; }
    ProfileEntryData* findEntry(const char* key) const;
    ProfileEntryData* addEntry(const char* key, const char* value);

    ProfileArena& arena;
    const char* name;        // null when none
    const char* headerTail;  // what followed the "]" of the header; null when none
    ProfileEntryData* firstEntry = nullptr;
    ProfileEntryData* lastEntry = nullptr;
    ProfileSectionData* next = nullptr;
    PassedLine* following = nullptr;  // the lines after the header

private:
    // Sections of up to this many entries are scanned; larger ones indexed.
    static constexpr std::size_t scannedEntries = 8;

    std::size_t entryCount = 0;
    FirstIndex<ProfileEntryData> entriesByKey;  // empty until entryCount > scannedEntries
};

class ProfileContents {
public:
    ProfileContents() = default;
    /// Copies every section, entry (with its origin) and passed-over line.
    ProfileContents(const ProfileContents& other);
    ProfileContents& operator=(const ProfileContents&) = delete;
    ~ProfileContents();

    ProfileSectionData* find(const char* name) const;
    ProfileSectionData* append(const char* name, const char* headerTail = nullptr);
    ProfileSectionData* findOrAppend(const char* name);

    /// Reads the lines of `file`; keeps the lines it passes over, the
    /// byte-order mark and the line end when `keepLayout`.
    void read(FILE* file, bool keepLayout);
    /// Writes the whole file; false when the file did not take every byte.
    bool write(FILE* file) const;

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

    PassedLine* keep(const char* text);
    PassedLine* copy(const PassedLine* first);

    ProfileArena arena;
    ProfileSectionData* firstSection = nullptr;
    ProfileSectionData* lastSection = nullptr;
    FirstIndex<ProfileSectionData> sectionsByName;
    PassedLine* opening = nullptr;  // the lines before the first section header
    bool byteOrderMark = false;
    LineEnd lineEnd = LineEnd::unknown;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_CONTENTS_H
