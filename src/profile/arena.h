// SPDX-License-Identifier: Apache-2.0
// The block store of one profile: its sections, entries and texts are made
// in a few large blocks and released together, block by block, when the
// profile goes.
//
// Invariants:
//   * what the arena hands out lives until the arena is destroyed; nothing
//     is released one by one, so whatever is made here must not need its
//     destructor run, unless its owner runs it before the arena goes;
//   * blocks grow from `firstBlockSize` by doubling up to `largestBlockSize`,
//     so a small profile costs one small block and a large one a number of
//     blocks proportional to its size; a request larger than the next block
//     gets a block of its own size.
#ifndef ZEL_SRC_PROFILE_ARENA_H
#define ZEL_SRC_PROFILE_ARENA_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Zel::detail {

class ProfileArena {
public:
    ProfileArena() = default;
    ProfileArena(const ProfileArena&) = delete;
    ProfileArena& operator=(const ProfileArena&) = delete;
    ~ProfileArena()
    {
        while (blocks != nullptr) {
            Block* previous = blocks->previous;
            std::free(blocks);
            blocks = previous;
        }
    }

    /// `size` bytes at a multiple of `align` (a power of two no larger than
    /// that of any object). Throws std::bad_alloc.
    void* allocate(std::size_t size, std::size_t align = alignof(std::max_align_t))
    {
        std::size_t padding = (align - reinterpret_cast<std::uintptr_t>(cursor) % align) % align;
        if (static_cast<std::size_t>(end - cursor) < padding + size) {
            addBlock(size);
            padding = 0;
        }
        void* taken = cursor + padding;
        cursor += padding + size;
        return taken;
    }

    /// A NUL-terminated copy of the `length` bytes at `text`.
    char* copy(const char* text, std::size_t length)
    {
        char* copied = static_cast<char*>(allocate(length + 1, 1));
        std::memcpy(copied, text, length);
        copied[length] = '\0';
        return copied;
    }

    /// A copy of the NUL-terminated `text`; null for null.
    char* copy(const char* text) { return text != nullptr ? copy(text, std::strlen(text)) : nullptr; }

    /// A `T` made here from `arguments`.
    template <typename T, typename... Arguments>
    T* make(Arguments&&... arguments)
    {
        return new (allocate(sizeof(T), alignof(T))) T(std::forward<Arguments>(arguments)...);
    }

private:
    struct alignas(alignof(std::max_align_t)) Block {
        Block* previous;
    };
    static constexpr std::size_t firstBlockSize = 1024;
    static constexpr std::size_t largestBlockSize = std::size_t(1) << 20;

    void addBlock(std::size_t size)
    {
        const std::size_t room = size > nextBlockSize ? size : nextBlockSize;
        void* memory = std::malloc(sizeof(Block) + room);
        if (memory == nullptr) throw std::bad_alloc();
        blocks = new (memory) Block{blocks};
        cursor = reinterpret_cast<char*>(blocks + 1);
        end = cursor + room;
        if (nextBlockSize < largestBlockSize) nextBlockSize *= 2;
    }

    Block* blocks = nullptr;  // the newest block, linked to the older ones
    char* cursor = nullptr;   // the free part of the newest block
    char* end = nullptr;
    std::size_t nextBlockSize = firstBlockSize;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_ARENA_H
