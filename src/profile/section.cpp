// Sections and entries of a profile.
#include <zel/profile.h>

#include "profile/chain.h"
#include "profile/files.h"
#include "string/numbers.h"

#include <cstring>

namespace Zel {

namespace {

// A heap copy of `text`; null for null.
std::unique_ptr<char[]> copyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

// The decimal text of a number, as "%li" writes it.
class DecimalText {
public:
    explicit DecimalText(Long number) { std::snprintf(digits, sizeof digits, "%li", static_cast<long>(number)); }
    const char* text() const { return digits; }

private:
    char digits[12];  // room for "-2147483648"
};

}  // namespace

Profile::ProfileEntry::ProfileEntry(const char* keyText, const char* valueText)
{
    std::unique_ptr<char[]> keyCopy = copyText(keyText);
    std::unique_ptr<char[]> valueCopy = copyText(valueText);
    key = keyCopy.release();
    value = valueCopy.release();
    global = Profile::mode() == Profile::GlobalFile;
}

Profile::ProfileEntry::ProfileEntry(const char* keyText, Long number)
    : ProfileEntry(keyText, DecimalText(number).text())
{
}

Profile::ProfileEntry::ProfileEntry(const ProfileEntry& other) : ProfileEntry(other.key, other.value)
{
    global = other.global;
}

Profile::ProfileEntry::~ProfileEntry()
{
    delete[] key;
    delete[] value;
}

void Profile::ProfileEntry::setValue(const char* text)
{
    char* copy = copyText(text).release();
    delete[] value;
    value = copy;
    global = false;
}

void Profile::ProfileEntry::setValue(Long number) { setValue(DecimalText(number).text()); }

Long Profile::ProfileEntry::getLong() const { return value != nullptr ? detail::decimalToLong(value) : 0; }

Profile::ProfileSection::ProfileSection(const char* nameText) : name(copyText(nameText).release()) {}

// Delegating first makes this a whole object, so that the destructor
// releases what was copied when a later copy fails.
Profile::ProfileSection::ProfileSection(const ProfileSection& other) : ProfileSection(other.name)
{
    for (const ProfileEntry* entry = other.firstEntry; entry != nullptr; entry = entry->next)
        append(std::make_unique<ProfileEntry>(*entry));
}

Profile::ProfileSection::~ProfileSection()
{
    detail::deleteChain(firstEntry);
    delete[] name;
}

Profile::ProfileEntry* Profile::ProfileSection::findEntry(const char* key) const
{
    if (key == nullptr) return nullptr;
    for (ProfileEntry* entry = firstEntry; entry != nullptr; entry = entry->next)
        if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) return entry;
    return nullptr;
}

Profile::ProfileEntry* Profile::ProfileSection::addEntry(const char* key, const char* value)
{
    return append(std::make_unique<ProfileEntry>(key, value));
}

Profile::ProfileEntry* Profile::ProfileSection::addEntry(const char* key, Long value)
{
    return addEntry(key, DecimalText(value).text());
}

const char* Profile::ProfileSection::getString(const char* key, const char* defaultValue) const
{
    const ProfileEntry* entry = findEntry(key);
    return entry != nullptr ? entry->value : defaultValue;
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

void Profile::ProfileSection::setLong(const char* key, Long value) { setString(key, DecimalText(value).text()); }

bool Profile::ProfileSection::write(FILE* file) const
{
    using detail::writeText;
    if (name != nullptr && !(writeText(file, "[") && writeText(file, name) && writeText(file, "]\n"))) return false;
    for (const ProfileEntry* entry = firstEntry; entry != nullptr; entry = entry->next) {
        if (entry->key == nullptr || entry->value == nullptr || entry->global) continue;
        if (!(writeText(file, entry->key) && writeText(file, "=") && writeText(file, entry->value) &&
              writeText(file, "\n")))
            return false;
    }
    return true;
}

Profile::ProfileEntry* Profile::ProfileSection::append(std::unique_ptr<ProfileEntry> entry)
{
    return detail::appendLink(firstEntry, lastEntry, std::move(entry));
}

}  // namespace Zel
