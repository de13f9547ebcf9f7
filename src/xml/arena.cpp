// Block allocation for the objects of a tree.
//
// Invariants:
//   * every object is preceded by one word: the block it lies in, or null
//     for an object from malloc;
//   * a slot is the header word and the object, rounded up to `alignment`;
//     an object from malloc, which may be of a class derived by the user,
//     keeps malloc's own alignment behind a header of `mallocHeader` bytes;
//   * an attached allocation (allocateAttached) is a multiple of
//     `alignment` bytes without header, taken from the block of the object
//     that owns it: the block counts only its owner, which keeps it alive;
//   * a block counts its objects as a balance (see ArenaBlock) and is freed
//     by whoever brings the balance to zero, on whatever thread;
//   * a tree's first `mappedFrom` bytes of blocks come from malloc; its
//     further blocks are chunks mapped from the system at huge-page
//     boundaries and unmapped as soon as their last object goes. A large
//     tree's memory then goes back to the system when it is released,
//     whatever the heap holds above it, which blocks from malloc cannot
//     promise. The price is the first touch of fresh pages on the next
//     large parse; huge pages keep it to a few milliseconds per 20 MB
//     document (in 4 KB pages it made parsing several times slower).
#include "xml/arena.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace Zel::detail {

// A block counts its objects as a balance: the arena credits the objects it
// handed out when it retires the block, and each release debits one (an
// ObjectRelease debits a run of them in one step). Before retirement the
// balance is never positive, so only the last release after retirement (or
// the retirement itself) brings it to zero and frees the block. The balance
// is atomic because node texts are shared by copies of a tree that other
// threads may release.
struct ArenaBlock {
    std::atomic<std::int64_t> balance{0};
    std::size_t mappedBytes = 0;  // of a mapped block; 0 for a block from malloc
};
static_assert(sizeof(ArenaBlock) % alignment == 0);

namespace {

// The room before an object from malloc: its header word, padded to
// malloc's own alignment.
constexpr std::size_t mallocHeader = alignof(std::max_align_t);

void freeMallocObject(void* object) { std::free(static_cast<char*>(object) - mallocHeader); }

// Blocks grow from small, so that a parse of a few nodes holds little, to a
// size at which malloc's share of the cost no longer shows.
constexpr std::size_t firstBlockSize = 512;
constexpr std::size_t largestBlockSize = 64 * 1024;
// A tree holding a huge page's worth of blocks from malloc takes its
// further blocks from the system, in whole huge pages.
constexpr std::size_t hugePageSize = 2 << 20;
constexpr std::size_t mappedFrom = hugePageSize;

// `bytes` (a multiple of hugePageSize) mapped at a huge-page boundary, so
// that the system can back them with huge pages; null when it refuses.
void* mapHugePages(std::size_t bytes)
{
    void* const mapped = mmap(nullptr, bytes + hugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(mapped);
    const std::uintptr_t boundaryMask = hugePageSize - 1;
    char* const aligned = start + ((hugePageSize - (reinterpret_cast<std::uintptr_t>(start) & boundaryMask)) & boundaryMask);
    if (aligned > start) munmap(start, std::size_t(aligned - start));
    munmap(aligned + bytes, std::size_t(start + hugePageSize - aligned));
    madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;
}

// Every block is obtained here and given back in freeBlock: a block of at
// least `bytes` for an arena whose tree already holds `treeBytes` in blocks.
// Throws std::bad_alloc.
ArenaBlock* newBlock(std::size_t bytes, std::size_t treeBytes)
{
    if (treeBytes >= mappedFrom) {
        const std::size_t mappedBytes = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
        if (void* memory = mapHugePages(mappedBytes)) {
            auto* const block = new (memory) ArenaBlock;
            block->mappedBytes = mappedBytes;
            return block;
        }
    }
    void* memory = std::malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return new (memory) ArenaBlock;
}

void freeBlock(ArenaBlock* block) noexcept
{
    if (block->mappedBytes != 0)
        munmap(block, block->mappedBytes);
    else
        std::free(block);
}

std::size_t blockBytes(const ArenaBlock* block, std::size_t requested)
{
    return block->mappedBytes != 0 ? block->mappedBytes : requested;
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

void* Arena::allocateInNewBlock(std::size_t slot)
{
    retire();
    nextBlockSize = std::min(std::max(nextBlockSize * 2, firstBlockSize), largestBlockSize);
    // A large object (a long text) gets a block of its own size.
    const std::size_t requested = std::max(nextBlockSize, sizeof(ArenaBlock) + slot);
    current = newBlock(requested, treeBytes);
    const std::size_t bytes = blockBytes(current, requested);
    treeBytes += bytes;
    nextSlot = reinterpret_cast<char*>(current + 1);
    blockEnd = reinterpret_cast<char*>(current) + bytes;
    char* const object = nextSlot + headerSize;
    headerOf(object) = current;
    nextSlot += slot;
    ++handedOut;
    return object;
}

void* allocateObject(std::size_t size, Arena* arena)
{
    if (arena != nullptr) return arena->allocate(size);
    char* memory = static_cast<char*>(std::malloc(mallocHeader + size));
    if (memory == nullptr) throw std::bad_alloc();
    char* const object = memory + mallocHeader;
    headerOf(object) = nullptr;
    return object;
}

namespace {

void debitBlock(ArenaBlock* block, std::int64_t objects) noexcept
{
    if (block->balance.fetch_sub(objects, std::memory_order_acq_rel) == objects) freeBlock(block);
}

}  // namespace

void releaseObject(void* object) noexcept
{
    if (object == nullptr) return;
    auto* const block = static_cast<ArenaBlock*>(headerOf(object));
    if (block == nullptr) {
        freeMallocObject(object);
        return;
    }
    debitBlock(block, 1);
}

void ObjectRelease::releaseElsewhere(void* object) noexcept
{
    if (object == nullptr) return;
    auto* const objectBlock = static_cast<ArenaBlock*>(headerOf(object));
    if (objectBlock == nullptr) {
        freeMallocObject(object);
        return;
    }
    if (objectBlock != block) {
        flush();
        block = objectBlock;
    }
    ++debit;
}

void ObjectRelease::flush() noexcept
{
    if (block != nullptr) debitBlock(block, debit);
    block = nullptr;
    debit = 0;
}

}  // namespace Zel::detail
