// SPDX-License-Identifier: Apache-2.0
// An index from a text to the first of the items that carry it: how a
// profile finds a section by its name and, in a large section, an entry by
// its key, without giving up the order and the duplicates of its chains.
//
// Invariants:
//   * the chains stay the only order; the index only points into them, and
//     holds for each text the item that was added first (the first in file
//     order, since items are only ever appended), so a later item of an
//     equal text never replaces it;
//   * an item's text never changes while it is indexed, and items without
//     a text (null) are not indexed;
//   * the table is open addressing with linear probing over a power-of-two
//     number of slots, at most half of them used; each slot keeps the hash
//     of its text, so a probe compares texts only when the hashes agree;
//   * a removal shifts the slots after the freed one back along their
//     probe, so no probe ever crosses a freed slot and no marker is left.
#ifndef ZEL_SRC_PROFILE_FIRST_INDEX_H
#define ZEL_SRC_PROFILE_FIRST_INDEX_H

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace Zel::detail {

/// `Item` gives its text through `indexText()`.
template <typename Item>
class FirstIndex {
public:
    /// The first item added with the text `text`, or null.
    Item* find(std::string_view text) const
    {
        if (slots == nullptr) return nullptr;
        const std::size_t hash = hashOf(text);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (slot.item == nullptr) return nullptr;
            if (slot.hash == hash && text == slot.item->indexText()) return slot.item;
        }
    }

    /// Indexes `item` under its text, unless it has none or an earlier item
    /// has the same; false in that last case.
    bool add(Item* item)
    {
        const char* text = item->indexText();
        if (text == nullptr) return true;
        if (2 * (used + 1) > capacity()) grow();
        if (!place(item, hashOf(text))) return false;
        ++used;
        return true;
    }

    /// Forgets `item`, if it is the one indexed under its text.
    void remove(const Item* item)
    {
        const char* text = item->indexText();
        if (slots == nullptr || text == nullptr) return;
        std::size_t at = hashOf(text) & mask;
        while (slots[at].item != item) {
            if (slots[at].item == nullptr) return;
            at = (at + 1) & mask;
        }
        // Moves back each later slot of the run whose probe starts at or
        // before the freed one.
        for (std::size_t next = (at + 1) & mask; slots[next].item != nullptr; next = (next + 1) & mask) {
            const std::size_t home = slots[next].hash & mask;
            const bool homeAfterFreed = at <= next ? (home > at && home <= next) : (home > at || home <= next);
            if (!homeAfterFreed) {
                slots[at] = slots[next];
                at = next;
            }
        }
        slots[at].item = nullptr;
        --used;
    }

    /// Whether any item was ever offered to the index.
    bool empty() const { return slots == nullptr; }

private:
    struct Slot {
        std::size_t hash;
        Item* item;  // null when the slot is free
    };
    static constexpr std::size_t firstCapacity = 16;

    static std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

    std::size_t capacity() const { return slots != nullptr ? mask + 1 : 0; }

    // Puts `item` in the first free slot of its probe, unless an item with
    // the same text is met first; true when it was put.
    bool place(Item* item, std::size_t hash)
    {
        const char* text = item->indexText();
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (slot.item == nullptr) {
                slot = {hash, item};
                return true;
            }
            if (slot.hash == hash && std::strcmp(slot.item->indexText(), text) == 0) return false;
        }
    }

    void grow()
    {
        const std::size_t oldCapacity = capacity();
        std::unique_ptr<Slot[]> old = std::move(slots);
        const std::size_t newCapacity = oldCapacity != 0 ? 2 * oldCapacity : firstCapacity;
        slots.reset(new Slot[newCapacity]());
        mask = newCapacity - 1;
        for (std::size_t at = 0; at < oldCapacity; ++at)
            if (old[at].item != nullptr) place(old[at].item, old[at].hash);
    }

    std::unique_ptr<Slot[]> slots;  // null until the first item is added
    std::size_t mask = 0;           // the number of slots less one
    std::size_t used = 0;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_FIRST_INDEX_H
