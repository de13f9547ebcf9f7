// SPDX-License-Identifier: Apache-2.0
// Reads the bytes of one fuzz input as a series of small choices, numbers
// and texts. Running out of bytes gives zeros and empty texts, so every
// input, however short, is a valid program for a target.
#ifndef ZEL_FUZZ_INPUT_H
#define ZEL_FUZZ_INPUT_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zelfuzz {

/// Stops the run: a result that differs from what the target expected.
[[noreturn]] inline void fail() { __builtin_trap(); }

/// Stops the run unless `condition` holds.
inline void check(bool condition)
{
    if (!condition) fail();
}

/// The reason of the library exception that `action` throws, 0 when none;
/// an exception of another name than `name` stops the run.
template <typename Action>
long reasonOf(const char* name, Action action)
{
    try {
        action();
    } catch (const Zel::Exception& e) {
        check(std::strcmp(e.name(), name) == 0);
        return e.reason();
    }
    return 0;
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool empty() const { return position == size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    /// One of `count` choices.
    unsigned choice(unsigned count) { return byte() % count; }

    /// A 32-bit number, mostly small: the first byte says how many bytes
    /// follow, so that positions and lengths near the text's length and
    /// near the all-ones value are both reached.
    std::uint32_t number()
    {
        const unsigned width = byte() % 5;
        if (width == 4 && byte() % 2 == 0) return 0xFFFFFFFFu;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | byte();
        return value;
    }

    /// Up to `limit` bytes: a length byte, then the bytes themselves.
    std::string text(std::size_t limit = 255)
    {
        std::size_t length = byte();
        if (length > limit) length = limit;
        if (length > size - position) length = size - position;
        std::string result(reinterpret_cast<const char*>(data + position), length);
        position += length;
        return result;
    }

    /// Everything not read yet.
    std::string rest()
    {
        std::string result(reinterpret_cast<const char*>(data + position), size - position);
        position = size;
        return result;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

/// The text a String holds when made from `bytes`: up to the first NUL.
inline std::string untilNul(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace zelfuzz

#endif  // ZEL_FUZZ_INPUT_H
