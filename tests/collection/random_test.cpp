// SPDX-License-Identifier: Apache-2.0
// Random runs of adds, removals and destructions of ordinary and
// multi-collection items across several collections, checked after every
// step against a plain model of each collection's order.
#include <zel/collection.h>

#include "support/collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zeltest::collectionErrorOf;
using zeltest::keysOf;
using zeltest::walkBackward;
using zeltest::walkForward;

using Zel::Collectable;
using Zel::Collection;
using Zel::Long;
using Zel::MultiCollectable;
using Zel::String;

using Item = zeltest::Counted<Collectable>;
using Multi = zeltest::Counted<MultiCollectable>;

// These sizes bound the arrays of collections, model lists and slots, and pick() draws collection
// and slot indices below them.
constexpr int collectionCount = 4;
constexpr int slotCount = 24;

// One item slot: the living item, if any, and what the model knows of it.
struct Slot {
    // The run owns this item. create, destroy and the destructor delete it, and it is set to null
    // when the model decides a collection deleted it.
    Collectable* item = nullptr;
    // Marks a Multi. For a Multi, adding is refused only by a collection it is already in, and
    // removal through the item leaves every collection.
    bool multi = false;
    // These are the constructor flags. The model reads bit 1 as accepting deletion on removal, and
    // for a multi item bit 2 as accepting it while still in other collections.
    Long flags = 0;
};

class RandomRun {
public:
    // Resets the living counters shared by every Counted instance so each run counts from zero; a
    // given seed always yields the same sequence of steps.
    explicit RandomRun(unsigned seed) : random(seed)
    {
        Item::living = 0;
        Multi::living = 0;
        for (auto& c : collections) c = std::make_unique<Collection>();
    }

    ~RandomRun()
    {
        // The destructor body runs before the collections are destroyed, so any remaining items
        // are deleted while their collections still exist, which is the case destroy() covers.
        for (Slot& slot : slots) delete slot.item;
    }

    void step()
    {
        const int c = pick(collectionCount);
        Slot& slot = slots[std::size_t(pick(slotCount))];
        if (slot.item == nullptr) {
            create(slot);
            return;
        }
        // An empty slot always gets a new item. Otherwise, out of 20 draws: 5 addHead, 5 addTail,
        // 3 removals through the collection, 2 deletions, and 1 each of item removal, leaving one
        // collection, removeAll, replacing the collection and re-creating the slot.
        switch (pick(20)) {
        case 0: case 1: case 2: case 3: case 4: add(slot, c, true); break;
        case 5: case 6: case 7: case 8: case 9: add(slot, c, false); break;
        case 10: case 11: case 12: removeThroughCollection(slot, c, pick(2)); break;
        case 13: case 14: destroy(slot); break;
        case 15: removeThroughItem(slot, pick(2)); break;
        case 16: removeFromOneThroughItem(slot, c); break;
        case 17: removeAll(c, pick(2)); break;
        case 18: replaceCollection(c, pick(2)); break;
        default: create(slot); break;
        }
    }

    // Empty when every collection matches the model; otherwise what differs.
    std::string mismatch()
    {
        std::string found;
        for (int c = 0; c < collectionCount; ++c) {
            Collection& actual = *collections[std::size_t(c)];
            const auto& expected = model[std::size_t(c)];
            // Walks from both ends check the links in each direction, and the count is compared
            // separately from the walks.
            if (walkForward(actual) != expected || walkBackward(actual) != expected ||
                actual.count() != expected.size())
                found += "collection " + std::to_string(c) + ": count " + std::to_string(actual.count()) +
                         ", from the head " + keysOf(walkForward(actual)) + ", from the tail " +
                         keysOf(walkBackward(actual)) + ", expected " + keysOf(expected) + "\n";
        }
        // Each occupied slot should be exactly one living item, so a collection deleting an item
        // the model kept, or keeping one the model dropped, shows up here.
        const int living = Item::living + Multi::living;
        const int expected =
            int(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.item != nullptr; }));
        if (living != expected)
            found += std::to_string(living) + " items alive, expected " + std::to_string(expected) + "\n";
        return found;
    }

    // Names the latest action so a failing assertion reports what broke.
    std::string lastAction;

private:
    // Uniform in [0, below); below must be at least 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

    // The model of collection c, in head-to-tail order.
    std::vector<Collectable*>& members(int c) { return model[std::size_t(c)]; }

    bool isMember(const Collectable* item, int c)
    {
        const auto& m = members(c);
        return std::find(m.begin(), m.end(), item) != m.end();
    }

    bool inAnyCollection(const Collectable* item)
    {
        for (int c = 0; c < collectionCount; ++c)
            if (isMember(item, c)) return true;
        return false;
    }

    void forget(const Collectable* item, int c)
    {
        auto& m = members(c);
        // Erase-remove drops every occurrence; add refuses duplicates, so there is at most one.
        m.erase(std::remove(m.begin(), m.end(), item), m.end());
    }

    void forgetEverywhere(const Collectable* item)
    {
        for (int c = 0; c < collectionCount; ++c) forget(item, c);
    }

    Slot& slotOf(const Collectable* item)
    {
        // Precondition: a slot holds item. modelRemoval only passes model members, and every one
        // of those lives in a slot.
        return *std::find_if(slots.begin(), slots.end(), [item](const Slot& s) { return s.item == item; });
    }

    // Whether a collection that has just removed `slot`'s item with a
    // nonzero deleteItem deletes it.
    bool agreesToDeletion(const Slot& slot)
    {
        // Example: flags 1 on a multi item still in collection 2 gives false, so it survives;
        // flags 3 gives true; flags 1 on an ordinary item gives true.
        if ((slot.flags & 1) == 0) return false;
        return !slot.multi || (slot.flags & 2) != 0 || !inAnyCollection(slot.item);
    }

    // The model's side of `Collection::remove(item, deleteItem)` on `c`.
    void modelRemoval(Collectable* item, int c, Long deleteItem)
    {
        // Forgetting c first means inAnyCollection sees only the other memberships.
        forget(item, c);
        Slot& slot = slotOf(item);
        if (deleteItem != 0 && agreesToDeletion(slot)) {
            // A deleted item leaves every collection, so the model drops it everywhere and empties
            // its slot.
            forgetEverywhere(item);
            slot.item = nullptr;
        }
    }

    void create(Slot& slot)
    {
        // An empty slot passes null here; the model never holds null, and deleting null does
        // nothing.
        forgetEverywhere(slot.item);
        delete slot.item;
        slot.multi = pick(2) == 1;
        // Values 0 to 3 cover all four combinations of the two flag bits.
        slot.flags = pick(4);
        // The serial gives each item a distinct key for the failure messages.
        const String key(std::to_string(++serial).c_str());
        slot.item = slot.multi ? static_cast<Collectable*>(new Multi(slot.flags, key))
                               : static_cast<Collectable*>(new Item(slot.flags, key));
        lastAction = "create " + std::string(slot.multi ? "multi " : "item ") + zeltest::keyOf(slot.item) +
                     " flags " + std::to_string(slot.flags);
    }

    void add(Slot& slot, int c, bool atHead)
    {
        lastAction = std::string(atHead ? "addHead " : "addTail ") + zeltest::keyOf(slot.item) + " to " +
                     std::to_string(c);
        Collection& target = *collections[std::size_t(c)];
        // An ordinary item is refused while in any collection, a multi item only by a collection
        // already holding it; refusal is reason 1, success -1.
        const bool refused = slot.multi ? isMember(slot.item, c) : inAnyCollection(slot.item);
        const Long reason = collectionErrorOf([&] {
            if (atHead)
                target.addHead(slot.item);
            else
                target.addTail(slot.item);
        });
        EXPECT_EQ(reason, refused ? 1 : -1) << lastAction;
        if (refused) return;
        auto& m = members(c);
        // The insertion mirrors addHead or addTail in the model.
        m.insert(atHead ? m.begin() : m.end(), slot.item);
    }

    void removeThroughCollection(Slot& slot, int c, Long deleteItem)
    {
        lastAction = "collection " + std::to_string(c) + " removes " + zeltest::keyOf(slot.item) + " with " +
                     std::to_string(deleteItem);
        const bool member = isMember(slot.item, c);
        Collectable* item = slot.item;
        const Long reason = collectionErrorOf([&] { collections[std::size_t(c)]->remove(item, deleteItem); });
        // Removing a non-member fails with reason 3 and changes nothing.
        EXPECT_EQ(reason, member ? -1 : 3) << lastAction;
        if (member) modelRemoval(item, c, deleteItem);
    }

    void destroy(Slot& slot)
    {
        lastAction = "delete " + zeltest::keyOf(slot.item);
        forgetEverywhere(slot.item);
        delete slot.item;
        slot.item = nullptr;
    }

    // Collectable::remove: an ordinary item asks its collection, passing
    // `deleteItem` on; a multi-collection item leaves all and stays alive.
    void removeThroughItem(Slot& slot, Long deleteItem)
    {
        lastAction = zeltest::keyOf(slot.item) + " removes itself with " + std::to_string(deleteItem);
        Collectable* item = slot.item;
        item->remove(deleteItem);
        if (slot.multi) {
            forgetEverywhere(item);
            return;
        }
        // An ordinary item is in at most one collection, so the first match is the only one; if it
        // is in none, the model changes nothing.
        for (int c = 0; c < collectionCount; ++c) {
            if (isMember(item, c)) {
                modelRemoval(item, c, deleteItem);
                return;
            }
        }
    }

    void removeFromOneThroughItem(Slot& slot, int c)
    {
        // Only a multi item can leave one named collection; for an ordinary item this step does
        // nothing.
        if (!slot.multi) return;
        lastAction = zeltest::keyOf(slot.item) + " leaves " + std::to_string(c);
        const bool member = isMember(slot.item, c);
        auto* item = static_cast<MultiCollectable*>(slot.item);
        Collection* target = collections[std::size_t(c)].get();
        // Although 1 is passed, the model keeps the item alive and only drops it from c;
        // mismatch's living count checks that.
        EXPECT_EQ(collectionErrorOf([&] { item->remove(target, 1); }), member ? -1 : 3) << lastAction;
        forget(item, c);
    }

    void removeAll(int c, Long deleteItem)
    {
        lastAction = "removeAll of " + std::to_string(c) + " with " + std::to_string(deleteItem);
        collections[std::size_t(c)]->removeAll(deleteItem);
        // The model removes each member in turn with the same deleteItem.
        modelRemoveAll(c, deleteItem);
    }

    void replaceCollection(int c, Long deleteMembers)
    {
        lastAction =
            "replace collection " + std::to_string(c) + " that deletes with " + std::to_string(deleteMembers);
        auto& target = collections[std::size_t(c)];
        // Replacing the pointer destroys the old collection. The model treats that as removeAll
        // with the value the old collection was built with, taken as 0 for collections from the
        // constructor.
        target = std::make_unique<Collection>(deleteMembers);
        modelRemoveAll(c, previousDeleteMembers[std::size_t(c)]);
        previousDeleteMembers[std::size_t(c)] = deleteMembers;
    }

    void modelRemoveAll(int c, Long deleteItem)
    {
        // The loop works on a copy because modelRemoval erases from this same vector.
        const std::vector<Collectable*> before = members(c);
        for (Collectable* item : before) modelRemoval(item, c, deleteItem);
    }

    std::mt19937 random;
    std::array<std::unique_ptr<Collection>, collectionCount> collections;
    // The deleteMembers each collection was built with, zero-initialised.
    std::array<Long, collectionCount> previousDeleteMembers{};
    // The expected members of each collection, head to tail.
    std::array<std::vector<Collectable*>, collectionCount> model;
    std::array<Slot, slotCount> slots;
    int serial = 0;
};

TEST(CollectionRandom, EveryStepKeepsEveryCollectionWholeFromBothEnds)
{
    // Four fixed seeds of 5000 steps each. ASSERT stops a seed at its first mismatch and reports
    // the seed, step and action.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        RandomRun run(seed);
        for (int step = 0; step < 5000; ++step) {
            run.step();
            const std::string mismatch = run.mismatch();
            ASSERT_EQ(mismatch, "") << "seed " << seed << ", step " << step << ": " << run.lastAction;
        }
    }
}

}  // namespace
