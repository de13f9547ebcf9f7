// The texts of a node: immutable blocks shared by reference count, so that
// copying a tree copies no text and a node stays a few words wide.
#include <zel/xml.h>

#include "xml/arena.h"
#include "xml/escaping.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace Zel::detail {

// The count is atomic because two trees copied from one another share their
// blocks and may each be used from its own thread. 32 bits suffice: every
// reference is held by a node of at least a hundred bytes.
struct SharedText::Block {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;

    char* characters() { return reinterpret_cast<char*>(this + 1); }
};

SharedText::Block* SharedText::newBlock(std::size_t room, Arena* arena)
{
    if (room >= npos) throw std::bad_alloc();
    return new (allocateObject(sizeof(Block) + room + 1, arena)) Block{{1}, std::uint32_t(room)};
}

SharedText::SharedText(const char* text, std::size_t length, Arena* arena) : block(newBlock(length, arena))
{
    std::memcpy(block->characters(), text, length);
    block->characters()[length] = '\0';
}

// A reference is never shorter than its character, so the decoded text fits
// in the room of the text as it stands.
SharedText SharedText::decoded(const char* begin, const char* end, Arena* arena)
{
    SharedText text(newBlock(std::size_t(end - begin), arena));
    char* const characters = text.block->characters();
    char* const written = decodeInto(characters, begin, end);
    *written = '\0';
    text.block->length = std::uint32_t(written - characters);
    return text;
}

SharedText::SharedText(const String& text)
{
    const char* characters = text;
    if (characters != nullptr) *this = SharedText(characters, text.length());
}

SharedText::SharedText(const SharedText& other) noexcept : block(other.block)
{
    if (block != nullptr) block->references.fetch_add(1, std::memory_order_relaxed);
}

SharedText::SharedText(SharedText&& other) noexcept : block(other.block) { other.block = nullptr; }

SharedText& SharedText::operator=(const SharedText& other) noexcept
{
    SharedText copy(other);
    std::swap(block, copy.block);
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept
{
    std::swap(block, other.block);
    return *this;
}

SharedText::~SharedText()
{
    if (block != nullptr && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        releaseObject(block);
    }
}

void SharedText::reserve(std::uint32_t count) noexcept { block->references.fetch_add(count, std::memory_order_relaxed); }

// The holder's own reference keeps the count above what is given back. A
// release, so that this thread's reads of the text come before the block is
// freed by the last reference, on whatever thread that goes.
void SharedText::releaseReserve(std::uint32_t count) noexcept
{
    block->references.fetch_sub(count, std::memory_order_release);
}

const char* SharedText::text() const noexcept { return block != nullptr ? block->characters() : nullptr; }

std::size_t SharedText::length() const noexcept { return block != nullptr ? block->length : 0; }

String SharedText::toString() const { return String(text()); }

bool SharedText::operator==(const String& other) const noexcept
{
    const char* mine = text();
    const char* theirs = other;
    if (mine == nullptr || theirs == nullptr) return mine == nullptr && other.isNull();
    return block->length == other.length() && std::memcmp(mine, theirs, block->length) == 0;
}

bool SharedText::operator==(const SharedText& other) const noexcept
{
    if (block == other.block) return true;
    if (block == nullptr || other.block == nullptr) return false;
    return block->length == other.block->length && std::memcmp(text(), other.text(), block->length) == 0;
}

}  // namespace Zel::detail
