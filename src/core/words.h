// SPDX-License-Identifier: Apache-2.0
// Texts read a machine word at a time.
#ifndef ZEL_SRC_CORE_WORDS_H
#define ZEL_SRC_CORE_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zel::detail {

/// The `Word` whose bytes start at `text`, whatever its alignment.
template <typename Word>
Word loadWord(const char* text)
{
    Word word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

/// The bytes of `word` equal to `wanted`, as a mask whose lowest set bit is
/// the top bit of the first such byte in memory order (a little-endian
/// machine); 0 when there is none. Bits above the lowest may be set for
/// bytes that are not equal: only the first byte found is exact.
template <typename Word>
Word firstByteEqualTo(Word word, char wanted)
{
    constexpr Word ones = Word(0x0101010101010101u);
    const Word differences = word ^ Word(ones * static_cast<unsigned char>(wanted));
    return Word((differences - ones) & ~differences & (ones << 7));
}

/// The position in memory order of the byte that a nonzero mask from
/// firstByteEqualTo found.
inline std::size_t firstBytePosition(std::uint64_t mask) { return std::size_t(__builtin_ctzll(mask)) / 8; }

/// True when the `length` bytes at `a` and `b` are the same. Short texts
/// such as names and masks are compared eight (or four) bytes at a time,
/// the last word overlapping the one before it; nothing outside the texts
/// is read. Inline: a lookup often ends in one such comparison.
inline __attribute__((always_inline)) bool sameBytes(const char* a, const char* b, std::size_t length)
{
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            if (loadWord<std::uint64_t>(a + i) != loadWord<std::uint64_t>(b + i)) return false;
        return loadWord<std::uint64_t>(a + length - 8) == loadWord<std::uint64_t>(b + length - 8);
    }
    if (length >= 4)
        return loadWord<std::uint32_t>(a) == loadWord<std::uint32_t>(b) &&
               loadWord<std::uint32_t>(a + length - 4) == loadWord<std::uint32_t>(b + length - 4);
    for (std::size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_WORDS_H
