// Block allocation for the objects of a tree.
//
// Invariants:
//   * every object is preceded by one word: the block it lies in, or null
//     for an object from malloc;
//   * objects start on 16-byte boundaries, so a slot is the header word and
//     the object, rounded up to 16 bytes, starting 8 bytes past a boundary;
//     a block's own header is 24 bytes for the same reason;
//   * a block counts its objects as a balance (see ArenaBlock) and is freed
//     by whoever brings the balance to zero;
//   * small blocks come from malloc, so that a parse of a few nodes costs no
//     system call; large ones are mapped from the system on their own, so
//     that the memory of a released tree goes back to the system whatever
//     the heap holds above it; their pages are made present when they are
//     mapped, which costs less than one page fault per 4 KB.
#include "xml/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace Zel::detail {

// A block counts its objects as a balance: the arena credits the objects it
// handed out when it retires the block, and each release debits one. Before
// retirement the balance is never positive, so only the last release after
// retirement (or the retirement itself) brings it to zero and frees the
// block. The balance is atomic because node texts are shared by copies of a
// tree that other threads may release.
// `mappedBytes` is the size of a mapped block, 0 for one from malloc.
struct ArenaBlock {
    std::atomic<std::int64_t> balance{0};
    std::size_t mappedBytes = 0;
    std::size_t unused = 0;  // keeps the first slot 8 bytes past a boundary
};
static_assert(sizeof(ArenaBlock) % 16 == 8);

namespace {

constexpr std::size_t headerSize = sizeof(void*);
constexpr std::size_t alignment = 16;
// Blocks grow from small, so that a parse of a few nodes holds little, to a
// size at which the system's share of the cost no longer shows; from
// `firstMappedSize` on they are mapped.
constexpr std::size_t firstBlockSize = 512;
constexpr std::size_t firstMappedSize = 256 * 1024;
constexpr std::size_t largestBlockSize = 2 * 1024 * 1024;
constexpr std::size_t pageSize = 4096;

std::size_t slotSize(std::size_t size) { return (headerSize + size + alignment - 1) / alignment * alignment; }

void*& headerOf(void* object) { return static_cast<void**>(object)[-1]; }

// --- Memory from the system ------------------------------------------------
// The only place where the arena calls the operating system.

// `bytes` (a multiple of the page size) mapped on their own, their pages
// made present in one call (the arena fills a block from its start at once);
// null when the system has none.
void* mapBlock(std::size_t bytes)
{
    void* const mapped =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return mapped != MAP_FAILED ? mapped : nullptr;
}

void unmapBlock(void* block, std::size_t bytes) { munmap(block, bytes); }

// --- Blocks ----------------------------------------------------------------------

// A new block of at least `bytes`, its balance zero; `usable` is set to its
// size. Throws std::bad_alloc.
ArenaBlock* newBlock(std::size_t bytes, std::size_t& usable)
{
    if (bytes < firstMappedSize) {
        void* memory = std::malloc(bytes);
        if (memory == nullptr) throw std::bad_alloc();
        usable = bytes;
        return new (memory) ArenaBlock;
    }
    bytes = (bytes + pageSize - 1) / pageSize * pageSize;
    void* memory = mapBlock(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    usable = bytes;
    auto* block = new (memory) ArenaBlock;
    block->mappedBytes = bytes;
    return block;
}

void freeBlock(ArenaBlock* block)
{
    const std::size_t mappedBytes = block->mappedBytes;
    block->~ArenaBlock();
    if (mappedBytes != 0)
        unmapBlock(block, mappedBytes);
    else
        std::free(block);
}

}  // namespace

Arena::~Arena() { retire(); }

void Arena::retire()
{
    if (current == nullptr) return;
    if (current->balance.fetch_add(handedOut, std::memory_order_acq_rel) + handedOut == 0) freeBlock(current);
    current = nullptr;
    nextSlot = blockEnd = nullptr;
    handedOut = 0;
}

void* Arena::allocate(std::size_t size)
{
    const std::size_t slot = slotSize(size);
    if (slot > std::size_t(blockEnd - nextSlot)) {
        retire();
        nextBlockSize = std::min(std::max(nextBlockSize * 2, firstBlockSize), largestBlockSize);
        // A large object (a long text) gets a block of its own size.
        std::size_t usable = 0;
        current = newBlock(std::max(nextBlockSize, sizeof(ArenaBlock) + slot), usable);
        nextSlot = reinterpret_cast<char*>(current + 1);
        blockEnd = reinterpret_cast<char*>(current) + usable;
    }
    char* const object = nextSlot + headerSize;
    headerOf(object) = current;
    nextSlot += slot;
    ++handedOut;
    return object;
}

void* allocateObject(std::size_t size, Arena* arena)
{
    if (arena != nullptr) return arena->allocate(size);
    // malloc's own alignment is 16: the header takes a whole first unit.
    char* memory = static_cast<char*>(std::malloc(alignment + size));
    if (memory == nullptr) throw std::bad_alloc();
    char* const object = memory + alignment;
    headerOf(object) = nullptr;
    return object;
}

void releaseObject(void* object) noexcept
{
    if (object == nullptr) return;
    auto* const block = static_cast<ArenaBlock*>(headerOf(object));
    if (block == nullptr) {
        std::free(static_cast<char*>(object) - alignment);
        return;
    }
    if (block->balance.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock(block);
}

}  // namespace Zel::detail
