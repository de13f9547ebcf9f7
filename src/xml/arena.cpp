// SPDX-License-Identifier: Apache-2.0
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
//     further blocks are chunks of `chunkSize` bytes mapped from the system
//     at huge-page boundaries, so that the system can back them with huge
//     pages (in 4 KB pages the first touch made parsing several times
//     slower), and a long text gets a mapping of its own size;
//   * a released chunk goes to the reserve, shared by all threads, unless
//     its `reserveSlots` are full; a long text's mapping, and a chunk the
//     reserve has no room for, is unmapped as soon as its last object goes.
//     A new chunk is taken from the reserve before one is mapped. The memory
//     of a released tree thus stays with the process for the next large
//     parse, which neither faults in nor clears fresh pages (unmapping at
//     every release made a parse a few seconds after the previous one
//     several times slower on virtual machines whose host reclaims the pages
//     a guest frees);
//   * a chunk is marked free for the system to take (MADV_FREE) before it is
//     published in the reserve, and every object is written before it is
//     read, so a page the system took back in the meantime reads as zeros
//     harmlessly; the system takes such pages only when it needs memory;
//   * releaseReservedMemory unmaps what the reserve holds, at once.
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
// further blocks from the system, in chunks of several huge pages: marking
// a released chunk free takes one system call, which costs less per byte on
// a large chunk (2 MB chunks made a parse and release of a 20 MB document
// about 5% slower than 16 MB ones), and the pages of a chunk that no tree
// reaches are never touched, so never resident. The price is that one live
// object keeps its whole chunk.
constexpr std::size_t hugePageSize = 2 << 20;
constexpr std::size_t mappedFrom = hugePageSize;
constexpr std::size_t chunkSize = 8 * hugePageSize;
// The reserve holds up to 256 MB, the chunks of a tree read from a document
// of about 75 MB.
constexpr std::size_t reserveSlots = (256 << 20) / chunkSize;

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

// The reserve: each slot is null, `claimedSlot` while a chunk is being
// marked for it, or a chunk of `chunkSize` bytes.
std::atomic<void*> reserve[reserveSlots];
void* const claimedSlot = &reserve;

// Puts `chunk` (of `chunkSize` bytes) into the reserve; false when it is
// full.
bool reserveChunk(void* chunk) noexcept
{
    for (std::atomic<void*>& slot : reserve) {
        void* expected = nullptr;
        if (slot.load(std::memory_order_relaxed) != nullptr ||
            !slot.compare_exchange_strong(expected, claimedSlot, std::memory_order_relaxed))
            continue;
        // Marked before it is published: whoever takes it then writes over
        // the mark, not the other way round. Without MADV_FREE (before Linux
        // 4.5) the chunk is kept as it is.
        madvise(chunk, chunkSize, MADV_FREE);
        slot.store(chunk, std::memory_order_release);
        return true;
    }
    return false;
}

// A chunk of `chunkSize` bytes from the reserve, or null when it holds none.
void* takeReservedChunk() noexcept
{
    for (std::atomic<void*>& slot : reserve) {
        void* chunk = slot.load(std::memory_order_relaxed);
        if (chunk != nullptr && chunk != claimedSlot &&
            slot.compare_exchange_strong(chunk, nullptr, std::memory_order_acquire))
            return chunk;
    }
    return nullptr;
}

// Every block is obtained here and given back in freeBlock: a block of at
// least `bytes` for an arena whose tree already holds `treeBytes` in blocks.
// Throws std::bad_alloc.
ArenaBlock* newBlock(std::size_t bytes, std::size_t treeBytes)
{
    if (treeBytes >= mappedFrom) {
        const std::size_t mappedBytes =
            bytes <= chunkSize ? chunkSize : (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
        void* memory = mappedBytes == chunkSize ? takeReservedChunk() : nullptr;
        if (memory == nullptr) memory = mapHugePages(mappedBytes);
        if (memory != nullptr) {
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
    if (block->mappedBytes == 0)
        std::free(block);
    else if (block->mappedBytes != chunkSize || !reserveChunk(block))
        munmap(block, block->mappedBytes);
}

std::size_t blockBytes(const ArenaBlock* block, std::size_t requested)
{
    return block->mappedBytes != 0 ? block->mappedBytes : requested;
}

}  // namespace

void releaseReservedMemory() noexcept
{
    while (void* chunk = takeReservedChunk()) munmap(chunk, chunkSize);
}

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

namespace {

// Scratch memory from this size on is mapped from the system.
constexpr std::size_t mappedScratch = 64 * 1024;

}  // namespace

void* allocateScratch(std::size_t& bytes)
{
    if (bytes < mappedScratch) {
        void* const memory = std::malloc(bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return memory;
    }
    // A chunk, most often warm from the reserve: the stacks of a large
    // document's parse grow into it without faulting in and clearing fresh
    // pages at every parse, and the pages they never reach stay untouched.
    if (bytes <= chunkSize) {
        void* chunk = takeReservedChunk();
        if (chunk == nullptr) chunk = mapHugePages(chunkSize);
        if (chunk != nullptr) {
            bytes = chunkSize;
            return chunk;
        }
    }
    void* const memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return memory;
}

void releaseScratch(void* memory, std::size_t bytes) noexcept
{
    if (memory == nullptr) return;
    if (bytes < mappedScratch)
        std::free(memory);
    else if (bytes != chunkSize || !reserveChunk(memory))
        munmap(memory, bytes);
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
