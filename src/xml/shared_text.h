// SPDX-License-Identifier: Apache-2.0
// The texts of the nodes of a tree: immutable blocks, either shared by
// reference count (names, and texts given by the user), so that copying a
// tree copies no name, or attached to the block of their holder (texts read
// by a parse or copied with a tree), so that releasing a tree need not read
// them. Either way a node stays a few words wide.
//
// Invariants:
//   * a block holds its count, its length, its characters and a
//     terminator; it never changes once made, so any number of threads may
//     read it;
//   * the count of a counted block is the number of SharedTexts and TextFields that refer to
//     it, plus the references a NameTable reserved in advance and has not
//     handed out, plus the dropped references a TreeRelease holds back; the
//     last one to go releases the block (to its arena, or to malloc);
//   * the count is atomic because copies of one tree share those blocks and
//     may each be used and released on a thread of its own; taking a
//     reserved reference costs no atomic operation, and neither does
//     reserving or giving back, done only while one parse, on one thread,
//     is the only one that reaches the text;
//   * a null text has no block;
//   * a text read by a parse or made by a copy of a tree may instead be
//     attached to the arena block of the node or attribute that holds it
//     (Arena::allocateAttached): such a text has no count, its pointer
//     carries the mark `attachedMark`, and it lives as long as its block,
//     which its holder keeps alive. It is never shared: a copy of the field
//     is a new text, and moving it out of its field (a value replaced) only
//     lets it go, so it never outlives its holder.
#ifndef ZEL_SRC_XML_SHARED_TEXT_H
#define ZEL_SRC_XML_SHARED_TEXT_H

#include <zel/xml.h>

#include "xml/arena.h"
#include "xml/escaping.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Zel::detail {

/// The mark of an attached text in its pointer (a block is aligned to
/// `alignment`).
constexpr std::uintptr_t attachedMark = 1;

inline bool isAttached(const TextBlock* block) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(block) & attachedMark) != 0;
}

inline const TextBlock* unmarked(const TextBlock* block) noexcept
{
    return reinterpret_cast<const TextBlock*>(reinterpret_cast<std::uintptr_t>(block) & ~attachedMark);
}

/// A text held by reference count; the default is the null text.
class SharedText {
public:
    SharedText() noexcept = default;
    /// A new text of `length` bytes copied from `text`, in `arena` if given,
    /// and attached to `owner`'s block when one is given and the block has
    /// room (see the invariants above).
    SharedText(const char* text, std::size_t length, Arena* arena = nullptr, const void* owner = nullptr);
    /// A new text, in `arena` (attached to `owner` as above): the text of a
    /// document from `begin` to `end` decoded by `rules`
    /// (decodeDocumentText, with its exceptions).
    static SharedText decoded(const char* begin, const char* end, TextRules rules, Arena* arena,
                              const void* owner = nullptr);
    /// The text of `text`; null for a null String.
    explicit SharedText(const String& text);
    /// The text of `field`: shared when it is counted, else a copy in
    /// `arena` attached to `owner` as above (in malloc when `arena` is null).
    SharedText(const TextField& field, Arena* arena, const void* owner);
    /// Shares a counted text, copies an attached one.
    SharedText(const SharedText& other);
    SharedText(SharedText&& other) noexcept : block(other.block) { other.block = nullptr; }
    SharedText& operator=(const SharedText& other);
    SharedText& operator=(SharedText&& other) noexcept
    {
        std::swap(block, other.block);
        return *this;
    }
    // Inline, so that the many moved-from texts of a parse go without a call.
    ~SharedText()
    {
        if (block != nullptr && !isAttached(block)) drop(block);
    }

    /// The NUL-terminated text, or a null pointer for the null text.
    const char* text() const noexcept;

    /// References counted in advance, for one holder that hands out many
    /// copies in a row: `reserve(n)` adds `n` to the count in one step,
    /// each `takeReserved()` is then a copy that costs no atomic operation,
    /// and `releaseReserve(k)` gives back the `k` not taken. This text must
    /// not be null and holds its own reference throughout. No other thread
    /// may reach the text meanwhile (a name table made it during the parse
    /// that fills it into a tree, and gives back before that parse ends):
    /// the count then changes by a plain load and store, with no atomic
    /// read-modify-write.
    void reserve(std::uint32_t count) noexcept;
    SharedText takeReserved() const noexcept { return SharedText(block); }
    void releaseReserve(std::uint32_t count) noexcept;

private:
    friend class TextField;
    friend class TextView;
    friend class TreeRelease;
    // Adopts a reference already counted in `block`.
    explicit SharedText(TextBlock* block) noexcept : block(block) {}
    // Drops one reference to the counted `block`, releasing it with the last.
    static void drop(TextBlock* block) noexcept;
    // A block with room for `room` bytes and the terminator: attached to
    // `owner` when given and there is room, else with one reference.
    static TextBlock* newBlock(std::size_t room, Arena* arena, const void* owner);
    // A new reference to a counted `block`, or a copy of an attached one.
    static TextBlock* referenceOrCopy(TextBlock* block, Arena* arena, const void* owner);

    TextBlock* block = nullptr;
};

/// A look at the text of a field or a SharedText, taking no reference: valid
/// while that holder keeps its text.
class TextView {
public:
    TextView(const TextField& field) noexcept : block(unmarked(field.block)) {}  // NOLINT: read in place
    TextView(const SharedText& text) noexcept : block(unmarked(text.block)) {}   // NOLINT: read in place

    /// The NUL-terminated text, or a null pointer for the null text.
    const char* text() const noexcept;
    /// The number of bytes before the terminator; 0 for the null text.
    std::size_t length() const noexcept;
    bool isNull() const noexcept { return block == nullptr; }
    /// A String copy: null for the null text.
    String toString() const;
    /// True when both are null, or neither is and the texts are equal.
    bool operator==(const String& other) const noexcept;
    bool operator==(TextView other) const noexcept;

private:
    friend class TreeRelease;

    const TextBlock* block;
};

/// Releases the texts and objects of a tree, or of any number of objects in
/// a row: the references to one text dropped again and again (a shared
/// name) are held here and dropped in one step, and a text that has no
/// other reference is released without an atomic operation. Holding a
/// reference back only keeps its text alive a little longer; the destructor
/// drops what is held, then releases what is left of the objects.
class TreeRelease {
public:
    TreeRelease() = default;
    TreeRelease(const TreeRelease&) = delete;
    TreeRelease& operator=(const TreeRelease&) = delete;
    ~TreeRelease();

    /// Drops the reference that `field` holds, perhaps later (an attached
    /// text has none: it goes with its block). The field goes with its
    /// object, without its destructor.
    void drop(const TextField& field) noexcept
    {
        TextBlock* const block = field.block;
        if (block == nullptr || isAttached(block)) return;
        // Most often the text is a name held in the place its address picks.
        Held& home = held[homeOf(block)];
        if (home.block == block)
            ++home.references;
        else
            dropCounted(block);
    }
    /// As releaseObject(object), perhaps later.
    void release(void* object) noexcept { objects.release(object); }

private:
    struct Held {
        TextBlock* block = nullptr;
        std::uint32_t references = 0;
    };
    static std::size_t homeOf(const TextBlock* block) noexcept
    {
        return (reinterpret_cast<std::uintptr_t>(block) >> 4) % heldCount;
    }
    void dropCounted(TextBlock* block) noexcept;
    void dropHeld(Held& held) noexcept;

    // A few texts, each in the first free place from the one its address
    // picks, within a few places, so that a document's names, dropped in
    // turn, all stay held.
    static constexpr std::size_t heldCount = 32;
    static constexpr std::size_t heldProbes = 8;

    ObjectRelease objects;  // declared first, so that it goes last
    Held held[heldCount];
    std::uint32_t heldUsed = 0;  // one bit for each place ever filled
    static_assert(heldCount <= 32);
};

inline bool operator==(const TextField& field, const String& other) noexcept { return TextView(field) == other; }

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_SHARED_TEXT_H
