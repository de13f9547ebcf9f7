// SPDX-License-Identifier: Apache-2.0
// The texts of a node: immutable blocks, shared by reference count or
// attached to the block of their holder (see shared_text.h for the
// invariants).
#include "xml/shared_text.h"

#include "xml/arena.h"
#include "xml/escaping.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace Zel::detail {

// 32 bits suffice for the count: every reference is held by a node or an
// attribute of at least sixty bytes, or reserved by a name table that gives
// back what it does not hand out.
struct TextBlock {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;

    char* characters() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

TextBlock* unmarkedBlock(TextBlock* block) noexcept { return const_cast<TextBlock*>(unmarked(block)); }

// Drops `count` references; true when they were the last ones.
bool dropReferences(TextBlock* block, std::uint32_t count) noexcept
{
    return block->references.fetch_sub(count, std::memory_order_acq_rel) == count;
}

void dropReference(TextBlock* block) noexcept
{
    if (block != nullptr && !isAttached(block) && dropReferences(block, 1)) {
        block->~TextBlock();
        releaseObject(block);
    }
}

}  // namespace

TextBlock* SharedText::newBlock(std::size_t room, Arena* arena, const void* owner)
{
    if (room >= npos) throw std::bad_alloc();
    const std::size_t size = sizeof(TextBlock) + room + 1;
    if (owner != nullptr) {
        if (void* memory = arena->allocateAttached(size, owner)) {
            auto* const block = new (memory) TextBlock{{0}, std::uint32_t(room)};
            return reinterpret_cast<TextBlock*>(reinterpret_cast<std::uintptr_t>(block) | attachedMark);
        }
    }
    void* const memory = arena != nullptr ? arena->allocate(size) : allocateObject(size, nullptr);
    return new (memory) TextBlock{{1}, std::uint32_t(room)};
}

SharedText::SharedText(const char* text, std::size_t length, Arena* arena, const void* owner)
    : block(newBlock(length, arena, owner))
{
    char* const characters = unmarkedBlock(block)->characters();
    std::memcpy(characters, text, length);
    characters[length] = '\0';
}

// A reference is never shorter than its character, so the decoded text fits
// in the room of the text as it stands.
SharedText SharedText::decoded(const char* begin, const char* end, TextRules rules, Arena* arena,
                               const void* owner)
{
    SharedText text(newBlock(std::size_t(end - begin), arena, owner));
    TextBlock* const block = unmarkedBlock(text.block);
    char* const characters = block->characters();
    char* const written = decodeDocumentText(characters, begin, end, rules);
    *written = '\0';
    block->length = std::uint32_t(written - characters);
    return text;
}

TextBlock* SharedText::referenceOrCopy(TextBlock* block, Arena* arena, const void* owner)
{
    if (block == nullptr) return nullptr;
    if (!isAttached(block)) {
        block->references.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    TextBlock* const source = unmarkedBlock(block);
    SharedText copy(source->characters(), source->length, arena, owner);
    return std::exchange(copy.block, nullptr);
}

SharedText::SharedText(const String& text)
{
    const char* characters = text;
    if (characters != nullptr) *this = SharedText(characters, text.length());
}

SharedText::SharedText(const TextField& field, Arena* arena, const void* owner)
    : block(referenceOrCopy(field.block, arena, owner))
{
}

SharedText::SharedText(const SharedText& other) : block(referenceOrCopy(other.block, nullptr, nullptr)) {}

SharedText& SharedText::operator=(const SharedText& other)
{
    SharedText copy(other);
    std::swap(block, copy.block);
    return *this;
}

void SharedText::drop(TextBlock* block) noexcept { dropReference(block); }

// Only this thread reaches the block (see the header), so that no other
// change of the count can come between the load and the store. Whatever
// thread later drops the last reference gets the tree, and with it what this
// thread did, through the hand-over of that tree.
void SharedText::reserve(std::uint32_t count) noexcept
{
    std::atomic<std::uint32_t>& references = block->references;
    references.store(references.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

// The holder's own reference keeps the count above what is given back.
void SharedText::releaseReserve(std::uint32_t count) noexcept
{
    std::atomic<std::uint32_t>& references = block->references;
    references.store(references.load(std::memory_order_relaxed) - count, std::memory_order_relaxed);
}

const char* SharedText::text() const noexcept { return TextView(*this).text(); }

// --- Fields of nodes ---------------------------------------------------------------

TextField::TextField(SharedText&& text) noexcept : block(std::exchange(text.block, nullptr)) {}

TextField::TextField(const TextField& other) : block(SharedText::referenceOrCopy(other.block, nullptr, nullptr)) {}

TextField& TextField::operator=(const TextField& other)
{
    TextBlock* const taken = SharedText::referenceOrCopy(other.block, nullptr, nullptr);
    dropReference(std::exchange(block, taken));
    return *this;
}

TextField& TextField::operator=(SharedText&& text) noexcept
{
    std::swap(block, text.block);
    return *this;
}

TextField::~TextField() { dropReference(block); }

// --- Releasing many texts ----------------------------------------------------------

TreeRelease::~TreeRelease()
{
    for (std::uint32_t places = heldUsed; places != 0; places &= places - 1)
        dropHeld(held[__builtin_ctz(places)]);
}

void TreeRelease::dropHeld(Held& entry) noexcept
{
    if (entry.block != nullptr && dropReferences(entry.block, entry.references)) {
        entry.block->~TextBlock();
        objects.release(entry.block);
    }
    entry = Held();
}

// A count of one is the caller's own reference: no other holder is left to
// add or drop one, so the text goes at once. The acquire pairs with the
// release of the other holders' drops, as the last fetch_sub would.
void TreeRelease::dropCounted(TextBlock* block) noexcept
{
    const std::size_t home = homeOf(block);
    Held* free = nullptr;
    for (std::size_t probe = 0; probe < heldProbes; ++probe) {
        Held& entry = held[(home + probe) % heldCount];
        if (entry.block == block) {
            ++entry.references;
            return;
        }
        if (entry.block == nullptr) {
            free = &entry;
            break;
        }
    }
    if (block->references.load(std::memory_order_acquire) == 1) {
        block->~TextBlock();
        objects.release(block);
        return;
    }
    if (free == nullptr) {
        free = &held[home];
        dropHeld(*free);
    }
    *free = Held{block, 1};
    heldUsed |= std::uint32_t(1) << (free - held);
}

// --- Views -------------------------------------------------------------------------

const char* TextView::text() const noexcept
{
    return block != nullptr ? const_cast<TextBlock*>(block)->characters() : nullptr;
}

std::size_t TextView::length() const noexcept { return block != nullptr ? block->length : 0; }

String TextView::toString() const { return String(text()); }

bool TextView::operator==(const String& other) const noexcept
{
    const char* mine = text();
    const char* theirs = other;
    if (mine == nullptr || theirs == nullptr) return mine == nullptr && other.isNull();
    return block->length == other.length() && std::memcmp(mine, theirs, block->length) == 0;
}

bool TextView::operator==(TextView other) const noexcept
{
    if (block == other.block) return true;
    if (block == nullptr || other.block == nullptr) return false;
    return block->length == other.block->length && std::memcmp(text(), other.text(), block->length) == 0;
}

}  // namespace Zel::detail
