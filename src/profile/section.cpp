// SPDX-License-Identifier: Apache-2.0
// Sections and entries of a profile.
#include "profile/contents.h"

#include "string/numbers.h"

#include <cstdint>
#include <cstring>

namespace Zel {

namespace {

using detail::ProfileContents;

// The decimal text of a number, as "%li" writes it.
class DecimalText {
public:
    explicit DecimalText(Long number) { std::snprintf(digits, sizeof digits, "%li", static_cast<long>(number)); }
    const char* text() const { return digits; }

private:
    char digits[12];  // room for "-2147483648"
};

// A storage size in the 32 bits an entry keeps: the largest 32-bit size for
// a larger storage, which holds at least that much.
std::uint32_t roomOf(std::size_t size)
{
    // A size that fits is kept as it is; any size of UINT32_MAX or more becomes UINT32_MAX. For
    // example, 5 gives 5, and 2^32 gives UINT32_MAX.
    return size < UINT32_MAX ? static_cast<std::uint32_t>(size) : UINT32_MAX;
}

}  // namespace

namespace detail {

// Key and value are copied into the owner's arena. The room counts the terminator, so a value of
// "abc" gets a room of 4, and a null value gets a room of 0.
ProfileEntryData::ProfileEntryData(ProfileSectionData& section, const char* keyText, const char* valueText,
                                   bool global)
    : section(&section), key(section.owner.arena.copy(keyText)), value(section.owner.arena.copy(valueText)),
      valueRoom(value != nullptr ? roomOf(std::strlen(value) + 1) : 0), global(global)
{
}

// Key and value are taken where they already lie, with no copy. `valueLength` leaves out the
// terminator, so the room is one more than it.
ProfileEntryData::ProfileEntryData(ProfileSectionData& section, char* keyText, char* valueText,
                                   std::size_t valueLength, bool global)
    : section(&section), key(keyText), value(valueText), valueRoom(roomOf(valueLength + 1)), global(global)
{
}

// Any value set here clears the global mark. A null text drops the value. A text that fits is
// written over the current storage. A longer one gets new arena storage, and the old storage stays
// in the arena.
void ProfileEntryData::setValue(const char* text)
{
    global = false;
    if (text == nullptr) {
        value = nullptr;
        valueRoom = 0;
    } else if (const std::size_t size = std::strlen(text) + 1; size > valueRoom) {
        // The new room is the larger of the text's size and twice the old room. With a room of 10,
        // a 15-byte text gets 20 bytes and a 25-byte text gets 25.
        const std::size_t room = size > 2 * std::size_t(valueRoom) ? size : 2 * std::size_t(valueRoom);
        char* storage = static_cast<char*>(section->owner.arena.allocate(room, 1));
        std::memcpy(storage, text, size);
        value = storage;
        valueRoom = roomOf(room);
    } else {
        // The text may be the current value, or a part of it.
        std::memmove(value, text, size);
    }
    // Every branch, the null one included, reports the change to the owner.
    section->owner.logSet(*this);
}

ProfileSectionData::ProfileSectionData(ProfileContents& owner, const char* nameText, const char* tail)
    : owner(owner), name(owner.arena.copy(nameText)), headerTail(owner.arena.copy(tail))
{
}

// `lastUnread` is the tail, so each append takes one step. When it is null the batch becomes the
// head of `unread`.
void ProfileSectionData::keepUnread(UnreadLines* lines)
{
    (lastUnread != nullptr ? lastUnread->next : unread) = lines;
    lastUnread = lines;
}

void ProfileSectionData::readRest() const
{
    // Sections are only ever made as changeable objects of their contents.
    auto* self = const_cast<ProfileSectionData*>(this);
    // Each batch leaves the list before it is read, so `unread` never holds a batch twice. Batches
    // kept while reading are still handled by this loop. Clearing `lastUnread` on empty lets the
    // next `keepUnread` start at the head again.
    while (UnreadLines* lines = self->unread) {
        self->unread = lines->next;
        if (self->unread == nullptr) self->lastUnread = nullptr;
        owner.readLines(self, *lines);
    }
}

ProfileEntryData* ProfileSectionData::findEntry(const char* key) const
{
    if (key == nullptr) return nullptr;
    readRest();
    // The key index is used only once there are more than `scannedEntries` entries. Below that,
    // the list is scanned and the first entry with the key is returned.
    if (entryCount > scannedEntries) return entriesByKey.find(key);
    for (ProfileEntryData* entry = firstEntry; entry != nullptr; entry = entry->next)
        if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) return entry;
    return nullptr;
}

ProfileEntryData* ProfileSectionData::addEntry(const char* key, const char* value, bool global)
{
    readRest();
    return link(owner.arena.make<ProfileEntryData>(*this, key, value, global));
}

ProfileEntryData* ProfileSectionData::addReadEntry(char* key, char* value, std::size_t valueLength, bool global)
{
    // `value` must lie in the same block as `key`, one byte after the key's end, because the key
    // length is `value - 1 - key`. A key "name" at offset 0 with its value at offset 5 gives a
    // length of 4.
    ProfileEntryData* entry = owner.arena.make<ProfileEntryData>(*this, key, value, valueLength, global);
    // The key goes right after its entry, where a lookup that compares it
    // finds it in the next cache line; the value stays in the file's block.
    entry->key = owner.arena.copy(key, static_cast<std::size_t>(value - 1 - key));
    return link(entry);
}

ProfileEntryData* ProfileSectionData::link(ProfileEntryData* entry)
{
    // The index is filled once, when the count reaches `scannedEntries`. With 8, linking the ninth
    // entry indexes the eight earlier ones and then the ninth. From then on, each entry is added
    // as it is linked, and a key that cannot be added marks `keysRepeat`.
    if (entryCount == scannedEntries) {
        for (ProfileEntryData* earlier = firstEntry; earlier != nullptr; earlier = earlier->next)
            if (!entriesByKey.add(earlier)) keysRepeat = true;
    }
    if (entryCount >= scannedEntries && !entriesByKey.add(entry)) keysRepeat = true;
    ++entryCount;
    entry->previous = lastEntry;
    (lastEntry != nullptr ? lastEntry->next : firstEntry) = entry;
    lastEntry = entry;
    owner.logSet(*entry);
    return entry;
}

// Only the first entry with the key gets the new value. A new entry is made non-global.
ProfileEntryData* ProfileSectionData::set(const char* key, const char* value)
{
    ProfileEntryData* entry = findEntry(key);
    if (entry == nullptr) return addEntry(key, value, false);
    entry->setValue(value);
    return entry;
}

bool ProfileSectionData::removeKey(const char* key)
{
    ProfileEntryData* first = findEntry(key);
    if (first == nullptr) return false;
    // An index holds each key once: other entries of the key are looked
    // for only where a key repeats or there is no index.
    if (keysRepeat || entryCount <= scannedEntries) {
        // The next entry is saved before `unlink` clears the links.
        for (ProfileEntryData* entry = first->next; entry != nullptr;) {
            ProfileEntryData* following = entry->next;
            if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) unlink(entry);
            entry = following;
        }
    }
    // `first` goes last because the loop starts from its `next`, which `unlink` would clear.
    unlink(first);
    // The owner gets one removal report per key, however many entries it had.
    owner.log(ProfileChange::removeKey, name, key);
    return true;
}

void ProfileSectionData::unlink(ProfileEntryData* entry)
{
    // Lines passed under the removed entry are joined to the end of the lines of the entry before
    // it, or of the section itself.
    if (entry->following != nullptr) {
        // The lines under the removed one stay where they were.
        PassedLine*& before = entry->previous != nullptr ? entry->previous->following : following;
        *endOf(before) = entry->following;
        entry->following = nullptr;
    }
    // The index is touched only where it exists.
    if (entryCount > scannedEntries) entriesByKey.remove(entry);
    (entry->previous != nullptr ? entry->previous->next : firstEntry) = entry->next;
    (entry->next != nullptr ? entry->next->previous : lastEntry) = entry->previous;
    entry->next = entry->previous = nullptr;
}

}  // namespace detail

// Each public accessor reaches the entry's internal data through `ProfileContents::data`.
const char* Profile::ProfileEntry::key() const { return ProfileContents::data(this)->key; }

const char* Profile::ProfileEntry::value() const { return ProfileContents::data(this)->value; }

bool Profile::ProfileEntry::global() const { return ProfileContents::data(this)->global; }

Profile::ProfileEntry* Profile::ProfileEntry::next() const { return ProfileContents::data(this)->next; }

void Profile::ProfileEntry::setValue(const char* text) { ProfileContents::data(this)->setValue(text); }

void Profile::ProfileEntry::setValue(Long number) { setValue(DecimalText(number).text()); }

Long Profile::ProfileEntry::getLong() const
{
    const char* text = value();
    // A null value gives 0. Text is read as strtol reads base 10 and saturated to 32 bits, so "
    // 42x" gives 42.
    return text != nullptr ? detail::decimalToLong(text) : 0;
}

const char* Profile::ProfileSection::name() const { return ProfileContents::data(this)->name; }

Profile::ProfileSection* Profile::ProfileSection::next() const { return ProfileContents::data(this)->next; }

// The pending lines are read first, so that a walk from here sees every entry.
Profile::ProfileEntry* Profile::ProfileSection::firstEntry() const
{
    const detail::ProfileSectionData* data = ProfileContents::data(this);
    data->readRest();
    return data->firstEntry;
}

Profile::ProfileEntry* Profile::ProfileSection::lastEntry() const
{
    const detail::ProfileSectionData* data = ProfileContents::data(this);
    data->readRest();
    return data->lastEntry;
}

Profile::ProfileEntry* Profile::ProfileSection::findEntry(const char* key) const
{
    return ProfileContents::data(this)->findEntry(key);
}

Profile::ProfileEntry* Profile::ProfileSection::addEntry(const char* key, const char* value)
{
    // The global mark follows the profile's mode.
    return ProfileContents::data(this)->addEntry(key, value, Profile::mode() == Profile::GlobalFile);
}

Profile::ProfileEntry* Profile::ProfileSection::addEntry(const char* key, Long value)
{
    return addEntry(key, DecimalText(value).text());
}

const char* Profile::ProfileSection::getString(const char* key, const char* defaultValue) const
{
    const ProfileEntry* entry = findEntry(key);
    // An entry with a null value gives null, not the default.
    return entry != nullptr ? entry->value() : defaultValue;
}

Long Profile::ProfileSection::getLong(const char* key, Long defaultValue) const
{
    const ProfileEntry* entry = findEntry(key);
    return entry != nullptr ? entry->getLong() : defaultValue;
}

void Profile::ProfileSection::setString(const char* key, const char* value)
{
    if (ProfileEntry* entry = findEntry(key))
        entry->setValue(value);
    else
        addEntry(key, value);
}

// The number is stored as its decimal text.
void Profile::ProfileSection::setLong(const char* key, Long value) { setString(key, DecimalText(value).text()); }

}  // namespace Zel
