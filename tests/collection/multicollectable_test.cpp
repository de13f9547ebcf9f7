// SPDX-License-Identifier: Apache-2.0
#include <zel/collection.h>

#include "support/collections.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zeltest::chainOf;
using zeltest::collectionErrorOf;

using Zel::Collectable;
using Zel::Collection;
using Zel::Long;
using Zel::MultiCollectable;
using Zel::String;

using Item = zeltest::Counted<Collectable>;
using Multi = zeltest::Counted<MultiCollectable>;

// A collection that notes every removal it is asked for: its name and the
// `deleteItem` it got.
class Recording : public Collection {
public:
    Recording(const char* name, std::string& log) : name(name), log(log) {}

    // Logs the name and the deleteItem, then forwards, so a test sees the order and the arguments
    // of the removals a MultiCollectable makes.
    void remove(Collectable* item, Long deleteItem) override
    {
        log += name + std::to_string(deleteItem) + " ";
        Collection::remove(item, deleteItem);
    }

private:
    std::string name;
    std::string& log;
};

class MultiCollectableTest : public ::testing::Test {
protected:
    MultiCollectableTest()
    {
        Item::living = 0;
        // Both counts start at zero so that each test's expected counts are its own.
        Multi::living = 0;
    }

    Collection a, b, c;
};

TEST_F(MultiCollectableTest, ItemIsAMemberOfEveryCollectionItJoined)
{
    Multi item(0, "m");
    a.addTail(&item);
    // One item heads two collections at once, each holding one member whose next and previous are
    // null.
    b.addHead(&item);
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_EQ(a.next(nullptr), &item);
    EXPECT_EQ(b.next(nullptr), &item);
    EXPECT_EQ(a.next(&item), nullptr);
    EXPECT_EQ(b.previous(&item), nullptr);
    EXPECT_EQ(a.find(String("m")), &item);
}

TEST_F(MultiCollectableTest, JoiningTheSameCollectionTwiceThrowsReasonOne)
{
    Multi item(0, "m");
    Item other(0, "o");
    a.addTail(&other);
    a.addTail(&item);
    b.addTail(&item);
    // Reason 1 only for a collection the item is already in; joining b was allowed.
    EXPECT_EQ(collectionErrorOf([&] { a.addHead(&item); }), 1);
    EXPECT_EQ(collectionErrorOf([&] { a.addTail(&item); }), 1);
    EXPECT_EQ(chainOf(a), "o,m");
    EXPECT_EQ(chainOf(b), "m");
}

TEST_F(MultiCollectableTest, LeavingOneCollectionKeepsTheOthers)
{
    Multi item(0, "m");
    a.addTail(&item);
    b.addTail(&item);
    // Leaving a keeps b; a then treats the item as a stranger with reason 3, and it may join a
    // again.
    a.remove(&item, 0);
    EXPECT_EQ(chainOf(a), "");
    EXPECT_EQ(chainOf(b), "m");
    EXPECT_EQ(collectionErrorOf([&] { a.next(&item); }), 3);
    EXPECT_EQ(collectionErrorOf([&] { a.previous(&item); }), 3);
    EXPECT_EQ(collectionErrorOf([&] { a.remove(&item, 0); }), 3);
    a.addHead(&item);
    EXPECT_EQ(chainOf(a), "m");
}

TEST_F(MultiCollectableTest, DeletionNeedsFlagTwoWhileOtherMembershipsRemain)
{
    auto* flagOne = new Multi(1, "one");
    a.addTail(flagOne);
    b.addTail(flagOne);
    // Flags 1: the first remove(…, 1) keeps the item while b still holds it; the last membership's
    // removal deletes it.
    a.remove(flagOne, 1);
    EXPECT_EQ(Multi::living, 1);
    EXPECT_EQ(chainOf(b), "one");
    b.remove(flagOne, 1);
    EXPECT_EQ(Multi::living, 0);

    auto* flagThree = new Multi(3, "three");
    Item neighbour(0, "n");
    b.addTail(&neighbour);
    a.addTail(flagThree);
    b.addHead(flagThree);
    c.addTail(flagThree);
    // Flags 3 deletes on the first removal and also takes the item out of b and c, leaving
    // neighbour linked.
    a.remove(flagThree, 1);
    EXPECT_EQ(Multi::living, 0);
    EXPECT_EQ(chainOf(b), "n");
    EXPECT_EQ(chainOf(c), "");

    Multi flagTwo(2, "two"), flagNone(0, "none");
    a.addTail(&flagTwo);
    a.addTail(&flagNone);
    // Flags 2 and 0 survive removeAll(1): 2 living.
    a.removeAll(1);
    EXPECT_EQ(Multi::living, 2);
}

TEST_F(MultiCollectableTest, CanIDeleteYouFollowsFlagsAndMemberships)
{
    struct Case {
        Long flags;
        bool inAnotherCollection;
        Long expected;
    };
    // Flags 3 always answers 1 and flags 0 and 2 never; flags 1 answers 1 only while the item is
    // in no collection.
    const Case cases[] = {
        {0, false, 0}, {1, false, 1}, {2, false, 0}, {3, false, 1},
        {0, true, 0},  {1, true, 0},  {2, true, 0},  {3, true, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("flags " + std::to_string(row.flags) + (row.inAnotherCollection ? ", in b" : ""));
        Multi item(row.flags, "m");
        if (row.inAnotherCollection) b.addTail(&item);
        EXPECT_EQ(item.canIDeleteYou(), row.expected);
    }
}

TEST_F(MultiCollectableTest, RemoveLeavesEveryCollectionInJoiningOrderWithoutDeleting)
{
    std::string log;
    Recording x("x", log), y("y", log), z("z", log);
    auto* item = new Multi(3, "m");
    y.addTail(item);
    x.addTail(item);
    z.addHead(item);

    // remove(1) leaves y, x, z in the order joined (z's addHead does not matter), each with
    // deleteItem 0, so flags 3 does not delete.
    item->remove(1);
    EXPECT_EQ(log, "y0 x0 z0 ");
    EXPECT_EQ(Multi::living, 1);
    EXPECT_EQ(chainOf(x) + chainOf(y) + chainOf(z), "");

    log.clear();
    x.addTail(item);
    y.addTail(item);
    item->remove(MultiCollectable::allCollections, 1);
    EXPECT_EQ(log, "x0 y0 ");
    // allCollections is the pointer value -1 and leaves every collection, again with 0.
    EXPECT_EQ(reinterpret_cast<Collection*>(-1), MultiCollectable::allCollections);

    log.clear();
    x.addTail(item);
    item->remove(&x, 1);
    EXPECT_EQ(log, "x0 ");
    EXPECT_EQ(Multi::living, 1);
    // Naming a collection the item is not in, or null, throws reason 3; remove with no memberships
    // does nothing.
    EXPECT_EQ(collectionErrorOf([&] { item->remove(&x, 0); }), 3);
    EXPECT_EQ(collectionErrorOf([&] { item->remove(nullptr, 0); }), 3);
    item->remove(0);  // in no collection: does nothing
    delete item;
}

TEST_F(MultiCollectableTest, DestructionLeavesEveryCollectionWithoutDeletingAgain)
{
    std::string log;
    Recording x("x", log), y("y", log);
    {
        Multi item(3, "m");
        x.addTail(&item);
        y.addTail(&item);
    }
    // The destructor leaves each collection in joining order with deleteItem 0, so none deletes it
    // again.
    EXPECT_EQ(log, "x0 y0 ");
    EXPECT_EQ(chainOf(x) + chainOf(y), "");
}

TEST_F(MultiCollectableTest, MixedChainsStayWholeFromBothEnds)
{
    Item i1(0, "i1"), i2(0, "i2"), i3(0, "i3");
    Multi m1(0, "m1"), m2(0, "m2"), m3(0, "m3");
    a.addTail(&m1);
    a.addTail(&m2);
    a.addHead(&i1);
    a.addTail(&i2);
    a.addHead(&m3);
    b.addTail(&i3);
    b.addHead(&m2);
    b.addTail(&m1);
    b.addHead(&m3);
    // a grows m1; m1,m2; i1,m1,m2; i1,m1,m2,i2; m3,i1,m1,m2,i2, and b grows i3; m2,i3; m2,i3,m1;
    // m3,m2,i3,m1.
    EXPECT_EQ(chainOf(a), "m3,i1,m1,m2,i2");
    EXPECT_EQ(chainOf(b), "m3,m2,i3,m1");

    b.remove(&i3);
    EXPECT_EQ(chainOf(b), "m3,m2,m1");
    a.remove(&m1);
    EXPECT_EQ(chainOf(a), "m3,i1,m2,i2");
    EXPECT_EQ(chainOf(b), "m3,m2,m1");
    a.remove(&m3);
    b.remove(&m1);
    EXPECT_EQ(chainOf(a), "i1,m2,i2");
    EXPECT_EQ(chainOf(b), "m3,m2");
    a.addTail(&m1);
    b.addTail(&i3);
    EXPECT_EQ(chainOf(a), "i1,m2,i2,m1");
    EXPECT_EQ(chainOf(b), "m3,m2,i3");
}

TEST_F(MultiCollectableTest, DestroyedItemLeavesNeighboursLinkedInEveryCollection)
{
    Item i1(0, "i1"), i2(0, "i2");
    Multi m1(0, "m1"), m3(0, "m3");
    auto* doomed = new Multi(0, "x");
    for (Collectable* item : {static_cast<Collectable*>(&i1), static_cast<Collectable*>(doomed),
                              static_cast<Collectable*>(&m1)})
        a.addTail(item);
    b.addTail(doomed);
    b.addTail(&i2);
    c.addTail(&m3);
    c.addTail(doomed);
    // doomed sits mid-chain in a, at the head of b and at the tail of c; deleting it relinks its
    // neighbours in all three.
    delete doomed;
    EXPECT_EQ(chainOf(a), "i1,m1");
    EXPECT_EQ(chainOf(b), "i2");
    EXPECT_EQ(chainOf(c), "m3");
}

TEST_F(MultiCollectableTest, DestroyedCollectionReleasesItsPositionOnly)
{
    Multi stays(1, "stays");
    auto* deleted = new Multi(1, "deleted");
    a.addTail(&stays);
    {
        Collection owner(1);
        owner.addTail(&stays);
        owner.addTail(deleted);
    }
    // owner deletes only deleted; stays (flags 1) is also in a, so it survives, leaves owner, and
    // may join again.
    EXPECT_EQ(Multi::living, 1);
    EXPECT_EQ(chainOf(a), "stays");
    Collection again;
    again.addTail(&stays);
    EXPECT_EQ(chainOf(again), "stays");
}

TEST_F(MultiCollectableTest, CopiesJoinNoCollection)
{
    Multi original(3, "orig");
    a.addTail(&original);
    // A copy takes the key and flags but joins no collection.
    Multi copy(original);
    EXPECT_EQ(copy.key(), String("orig"));
    EXPECT_EQ(copy.canIDeleteYou(), 1);
    EXPECT_EQ(collectionErrorOf([&] { a.next(&copy); }), 3);
    a.addTail(&copy);

    Multi assigned(0, "other");
    b.addTail(&assigned);
    // Assignment keeps assigned's place in b but takes the key and flags 3.
    assigned = original;
    EXPECT_EQ(chainOf(a), "orig,orig");
    EXPECT_EQ(chainOf(b), "orig");
    EXPECT_EQ(assigned.canIDeleteYou(), 1);
}

}  // namespace
