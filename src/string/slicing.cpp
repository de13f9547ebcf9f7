// SPDX-License-Identifier: Apache-2.0
// Searching, slicing, fields and trimming: the read-only text operations of
// String. They read the stored text whatever the null state.
#include <zel/string.h>

#include "core/words.h"
#include "string/storage.h"

#include <cstdint>

namespace Zel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Moves `p` just past the `count`-th `separator` before `end` (or to `end`),
// and lowers `count` by the separators passed. Fields are short, so this
// counts separators eight bytes at a time instead of searching for each.
const char* skipSeparators(const char* p, const char* end, char separator, ULong& count)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t spread = 0x0101010101010101ULL * static_cast<unsigned char>(separator);
    while (count > 0 && end - p >= 8) {
        // Separator bytes become zero.
        const std::uint64_t word = detail::loadWord<std::uint64_t>(p) ^ spread;
        // The high bit of each byte that is zero, exactly (no borrow between bytes).
        const std::uint64_t zeroBytes = ~(((word & low7) + low7) | word | low7);
        // One bit per separator byte, summed into the top byte.
        const auto found = ULong(((zeroBytes >> 7) * 0x0101010101010101ULL) >> 56);
        if (found >= count) break;  // the one wanted is in this word
        count -= found;
        p += 8;
    }
    for (; count > 0 && p < end; ++p)
        if (*p == separator) --count;
    return p;
}

}  // namespace

const char* String::find(char c, bool last) const
{
    if (data_ == nullptr) return nullptr;
    // The terminator is part of the search, so that NUL finds it.
    const std::size_t bytes = std::size_t{storedLength()} + 1;
    return static_cast<const char*>(last ? memrchr(data_, c, bytes) : std::memchr(data_, c, bytes));
}

const char* String::find(const char* text) const
{
    if (data_ == nullptr || text == nullptr) return nullptr;
    return std::strstr(data_, text);
}

ULong String::findIndex(char c, bool last) const
{
    const char* at = find(c, last);
    return at != nullptr ? ULong(at - data_) : npos;
}

ULong String::findIndex(const char* text) const
{
    const char* at = find(text);
    return at != nullptr ? ULong(at - data_) : npos;
}

String String::mid(ULong start, ULong count) const
{
    const std::uint64_t length = this->length();
    std::uint64_t wanted = count;
    if (count == npos) {
        if (start >= length) return String();
        wanted = length - start;
    }
    if (wanted == 0 || start + wanted > length) return String();
    return piece(data_ + start, wanted);
}

String String::field(char separator, ULong index, char quote) const
{
    const char* p = storedText();
    const char* const end = p + storedLength();
    bool quoted = false;

    // Skip the fields before the one asked for.
    ULong toSkip = index;
    if (quote == '\0') {
        p = skipSeparators(p, end, separator, toSkip);
    } else {
        for (; toSkip > 0 && p < end; ++p) {
            if (*p == quote)
                quoted = !quoted;
            else if (!quoted && *p == separator)
                --toSkip;
        }
    }

    // Find where the field ends, counting the bytes it keeps (quotes go).
    const char* const start = p;
    std::size_t kept = 0;
    for (; p < end; ++p) {
        if (quote != '\0' && *p == quote)
            quoted = !quoted;
        else if (!quoted && *p == separator)
            break;
        else
            ++kept;
    }
    if (kept == 0) return String();
    if (quote == '\0') return piece(start, kept);

    // Every byte of the field but the quotes is kept.
    char* storage = detail::allocateStorage(kept + 1);
    char* out = storage;
    for (const char* q = start; q < p; ++q)
        if (*q != quote) *out++ = *q;
    *out = '\0';
    String result;
    result.adopt(storage, kept + 1, kept);
    result.setFlag(nullFlag, false);
    return result;
}

String String::trimLeft() const
{
    if (data_ == nullptr) return String();
    const char* p = data_;
    const char* const end = p + storedLength();
    while (p < end && isBlank(*p)) ++p;
    return piece(p, std::size_t(end - p));
}

String String::trimRight() const
{
    if (data_ == nullptr) return String();
    std::size_t length = storedLength();
    while (length > 1 && isBlank(data_[length - 1])) --length;
    return piece(data_, length);
}

String String::trim() const
{
    // Once the leading blanks are gone, the first character is a blank only
    // when nothing but blanks was there, and then nothing is left.
    if (data_ == nullptr) return String();
    const char* p = data_;
    const char* end = p + storedLength();
    while (p < end && isBlank(*p)) ++p;
    while (end > p && isBlank(end[-1])) --end;
    return piece(p, std::size_t(end - p));
}

String String::piece(const char* text, std::size_t count)
{
    String result;
    result.assignText(text, count);
    return result;
}

}  // namespace Zel
