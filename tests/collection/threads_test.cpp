// SPDX-License-Identifier: Apache-2.0
// Several threads adding to and removing from the same collections at once.
#include <zel/collection.h>

#include "support/collections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zeltest::collectionErrorOf;
using zeltest::walkBackward;
using zeltest::walkForward;

using Zel::Collectable;
using Zel::Collection;
using Zel::MultiCollectable;
using Zel::String;

constexpr int threadCount = 4;
constexpr int itemsPerThread = 200;

// Items that count their living instances with an atomic, since threads
// create and delete them at once.
template <typename Base>
class Shared : public Base {
public:
    Shared(Zel::Long flags, int id) : Base(flags, String(std::to_string(id).c_str())) { ++living; }
    ~Shared() override { --living; }

    static inline std::atomic<int> living{0};
};

using Item = Shared<Collectable>;
using Multi = Shared<MultiCollectable>;

// True when `c` has exactly the members `expected`, each once, and the walks
// from both ends and the count agree.
::testing::AssertionResult holdsExactly(Collection& c, const std::set<Collectable*>& expected)
{
    const std::vector<Collectable*> forward = walkForward(c);
    if (forward != walkBackward(c)) return ::testing::AssertionFailure() << "the walks from both ends differ";
    if (forward.size() != c.count())
        return ::testing::AssertionFailure() << "count " << c.count() << ", walk " << forward.size();
    const std::set<Collectable*> members(forward.begin(), forward.end());
    if (members != expected || forward.size() != expected.size())
        return ::testing::AssertionFailure() << "members differ from the expected " << expected.size();
    return ::testing::AssertionSuccess();
}

void runThreads(const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
}

// Items at even places are ordinary, at odd places multi-collection items.
bool isMulti(int place) { return place % 2 == 1; }

TEST(CollectionThreads, ConcurrentAddsAndRemovesKeepTheChainWhole)
{
    Collection shared, second;
    std::vector<std::vector<Collectable*>> owned(threadCount);
    for (auto& items : owned)
        for (int place = 0; place < itemsPerThread; ++place)
            items.push_back(isMulti(place) ? static_cast<Collectable*>(new Multi(1, place))
                                           : static_cast<Collectable*>(new Item(1, place)));

    // Every thread links its own items at both ends of `shared`; the
    // multi-collection items join `second` as well.
    runThreads([&](int t) {
        const auto& items = owned[std::size_t(t)];
        for (int place = 0; place < itemsPerThread; ++place) {
            Collectable* item = items[std::size_t(place)];
            if (place % 4 < 2)
                shared.addHead(item);
            else
                shared.addTail(item);
            if (isMulti(place)) second.addTail(item);
        }
    });
    std::set<Collectable*> everything, multis, keptBySecond;
    for (const auto& items : owned) {
        for (int place = 0; place < itemsPerThread; ++place) {
            Collectable* item = items[std::size_t(place)];
            everything.insert(item);
            if (isMulti(place)) multis.insert(item);
            if (isMulti(place) && place % 3 == 1) keptBySecond.insert(item);
        }
    }
    EXPECT_TRUE(holdsExactly(shared, everything));
    EXPECT_TRUE(holdsExactly(second, multis));

    // Every thread takes its items out again in one of three ways: leaving
    // of its own accord after one more round trip, removal with deletion
    // (a multi-collection item still in `second` refuses it), destruction.
    runThreads([&](int t) {
        const auto& items = owned[std::size_t(t)];
        for (int place = 0; place < itemsPerThread; ++place) {
            Collectable* item = items[std::size_t(place)];
            switch (place % 3) {
            case 0:
                shared.remove(item, 0);
                shared.addHead(item);
                item->remove(0);
                break;
            case 1: shared.remove(item, 1); break;
            default: delete item; break;
            }
        }
    });
    EXPECT_TRUE(holdsExactly(shared, {}));
    EXPECT_TRUE(holdsExactly(second, keptBySecond));
    for (const auto& items : owned)
        for (int place = 0; place < itemsPerThread; ++place)
            if (place % 3 == 0 || (place % 3 == 1 && isMulti(place))) delete items[std::size_t(place)];
    EXPECT_TRUE(holdsExactly(second, {}));
    EXPECT_EQ(Item::living + Multi::living, 0);
}

// Linking next to a multi-collection item reads that item's positions. A
// thread that adds and removes neighbours around it must be safe while
// another thread moves the item in and out of other collections.
TEST(CollectionThreads, NeighboursOfAMultiItemMayChangeWhileItJoinsAndLeavesOthers)
{
    Collection shared, before, after;
    Multi anchor(0, 0);
    before.addTail(&anchor);
    shared.addTail(&anchor);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int round = 0; round < 2000; ++round) {
            after.addTail(&anchor);
            before.remove(&anchor);
            before.addHead(&anchor);
            after.remove(&anchor);
        }
        done = true;
    });
    Item left(0, 1), right(0, 2);
    while (!done) {
        shared.addHead(&left);
        shared.addTail(&right);
        shared.remove(&left);
        shared.remove(&right);
    }
    mover.join();
    EXPECT_TRUE(holdsExactly(shared, {&anchor}));
    EXPECT_TRUE(holdsExactly(before, {&anchor}));
}

TEST(CollectionThreads, ThrowingAddReleasesTheLock)
{
    Collection shared;
    Collectable linked(0, String("linked")), other(0, String("other"));
    shared.addTail(&linked);
    EXPECT_EQ(collectionErrorOf([&] { shared.addHead(&linked); }), 1);
    std::thread([&] { shared.addTail(&other); }).join();
    EXPECT_EQ(shared.count(), 2u);
}

// A collection's lock taken while the process still has one thread, and
// given back after a second thread started and began waiting for it: the
// destructor of a deleted item runs under the lock and starts that thread.
// (Run alone, as ctest runs each test, the process starts with one thread.)
TEST(CollectionThreads, LockTakenBeforeTheFirstThreadStartsStillExcludesIt)
{
    class StartsAThreadWhenDeleted : public Collectable {
    public:
        explicit StartsAThreadWhenDeleted(std::function<void()> onDelete)
            : Collectable(1, String("starter")), onDelete(std::move(onDelete))
        {
        }
        ~StartsAThreadWhenDeleted() override { onDelete(); }

    private:
        std::function<void()> onDelete;
    };

    Collection shared;
    Collectable other(0, String("other"));
    std::atomic<bool> destructorDone{false};
    bool addedAfterTheDestructor = false;
    std::thread adder;
    shared.addTail(new StartsAThreadWhenDeleted([&] {
        adder = std::thread([&] {
            shared.addTail(&other);
            addedAfterTheDestructor = destructorDone;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        destructorDone = true;
    }));
    shared.remove(shared.next(nullptr), 1);
    adder.join();
    EXPECT_TRUE(addedAfterTheDestructor);
    EXPECT_TRUE(holdsExactly(shared, {&other}));
}

}  // namespace
