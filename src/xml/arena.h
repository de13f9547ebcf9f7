// Memory for the objects of a tree: nodes, attributes and node texts.
#ifndef ZEL_SRC_XML_ARENA_H
#define ZEL_SRC_XML_ARENA_H

#include <cstddef>
#include <cstdint>

namespace Zel::detail {

struct ArenaBlock;

/// Hands out memory for the objects of one parsed or copied tree from
/// blocks, by moving a pointer: a tree's objects then lie together, and
/// building it costs a few instructions per object instead of a trip through
/// malloc. The objects are still released one by one (a node may be deleted
/// at any time); a block goes back to malloc once all of its objects are
/// released and no arena hands out from it any more. A large tree's blocks
/// are mapped from the system, so its memory goes back when it is released.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    /// Stops handing out from the current block, which is released at once
    /// when none of its objects is alive.
    ~Arena();

    /// `size` bytes aligned for any object, preceded by the word that
    /// `releaseObject` reads. Throws std::bad_alloc.
    void* allocate(std::size_t size);

private:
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
    void release(void* object) noexcept;

private:
    void flush() noexcept;

    ArenaBlock* block = nullptr;
    std::int64_t debit = 0;  // objects of `block` released and not yet debited
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_ARENA_H
