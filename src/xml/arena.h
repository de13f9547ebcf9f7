// SPDX-License-Identifier: Apache-2.0
// Memory for the objects of a tree: nodes, attributes and node texts.
#ifndef ZEL_SRC_XML_ARENA_H
#define ZEL_SRC_XML_ARENA_H

#include <cstddef>
#include <cstdint>

namespace Zel::detail {

struct ArenaBlock;

/// The word before each object: the block it lies in, or null for an object
/// from malloc.
constexpr std::size_t headerSize = sizeof(void*);
inline void*& headerOf(void* object) { return static_cast<void**>(object)[-1]; }
/// Every object of an arena starts on a multiple of this: enough for the
/// tree's own objects and texts, which are all the arena holds.
constexpr std::size_t alignment = alignof(void*);

/// Hands out memory for the objects of one parsed or copied tree from
/// blocks, by moving a pointer: a tree's objects then lie together, and
/// building it costs a few instructions per object instead of a trip through
/// malloc. The objects are still released one by one (a node may be deleted
/// at any time); a block is given back once all of its objects are
/// released and no arena hands out from it any more. A large tree's blocks
/// are mapped from the system; once released, they wait in a reserve
/// shared by all arenas (bounded, and marked free for the system to take)
/// for the next large tree.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    /// Stops handing out from the current block, which is released at once
    /// when none of its objects is alive.
    ~Arena();

    /// `size` bytes aligned to `alignment`, preceded by the word that
    /// `releaseObject` reads. Throws std::bad_alloc.
    void* allocate(std::size_t size)
    {
        const std::size_t slot = slotSize(size);
        if (slot > std::size_t(blockEnd - nextSlot)) return allocateInNewBlock(slot);
        char* const object = nextSlot + headerSize;
        headerOf(object) = current;
        nextSlot += slot;
        ++handedOut;
        return object;
    }

    /// `size` bytes aligned to `alignment`, in the block that holds `owner`
    /// (an object this arena handed out) and living as long as that block:
    /// without header, neither counted nor released on their own. Null when
    /// that block is no longer the one handed out from, or has no room left.
    void* allocateAttached(std::size_t size, const void* owner) noexcept
    {
        const std::size_t room = (size + alignment - 1) / alignment * alignment;
        if (current == nullptr || headerOf(const_cast<void*>(owner)) != current ||
            room > std::size_t(blockEnd - nextSlot))
            return nullptr;
        char* const memory = nextSlot;
        nextSlot += room;
        return memory;
    }

private:
    // The room an object of `size` bytes takes: the header word and the
    // object, rounded up to the alignment.
    static std::size_t slotSize(std::size_t size) { return (headerSize + size + alignment - 1) / alignment * alignment; }

    // Retires the current block and hands out a slot of `slot` bytes from
    // a new one.
    void* allocateInNewBlock(std::size_t slot);
    // Stops handing out from the current block.
    void retire();

    ArenaBlock* current = nullptr;
    char* nextSlot = nullptr;      // in `current`
    char* blockEnd = nullptr;      // of `current`
    std::int64_t handedOut = 0;    // objects handed out from `current`
    std::size_t nextBlockSize = 0;
    std::size_t treeBytes = 0;     // in the blocks this arena has taken
};

/// Memory for one object of `size` bytes: from `arena`, or from malloc when
/// it is null. Throws std::bad_alloc.
void* allocateObject(std::size_t size, Arena* arena);

/// Releases memory from `allocateObject`, whichever way it came.
void releaseObject(void* object) noexcept;

/// Unmaps the blocks waiting in the reserve, so that their memory goes back
/// to the system at once.
void releaseReservedMemory() noexcept;

/// Scratch memory of at least `bytes` for the work of one parse, which
/// goes back to the system (or to the reserve) when released however the
/// heap stands then: from malloc when small, else a chunk of the trees'
/// (from the reserve when it holds one) or a mapping of its own. `bytes`
/// becomes the size given. Throws std::bad_alloc.
void* allocateScratch(std::size_t& bytes);
/// Releases memory from allocateScratch, of the size it gave.
void releaseScratch(void* memory, std::size_t bytes) noexcept;

/// Releases many objects in a row, as a whole tree is released: the objects
/// of one block that follow one another are debited from it in one step,
/// instead of one atomic operation each. Holding a debit back only keeps a
/// block alive a little longer; the destructor applies what is held.
class ObjectRelease {
public:
    ObjectRelease() = default;
    ObjectRelease(const ObjectRelease&) = delete;
    ObjectRelease& operator=(const ObjectRelease&) = delete;
    ~ObjectRelease() { flush(); }

    /// As releaseObject(object), perhaps later.
    void release(void* object) noexcept
    {
        if (object != nullptr && headerOf(object) == block && block != nullptr)
            ++debit;
        else
            releaseElsewhere(object);
    }

private:
    // release() for an object from malloc or of another block.
    void releaseElsewhere(void* object) noexcept;
    void flush() noexcept;

    ArenaBlock* block = nullptr;
    std::int64_t debit = 0;  // objects of `block` released and not yet debited
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_ARENA_H
