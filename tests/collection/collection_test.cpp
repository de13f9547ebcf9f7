// SPDX-License-Identifier: Apache-2.0
#include <zel/collection.h>

#include "support/collections.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zeltest::chainOf;
using zeltest::collectionErrorOf;
using zeltest::keyOf;

using Zel::Collectable;
using Zel::Collection;
using Zel::Long;
using Zel::String;

using Item = zeltest::Counted<Collectable>;

// Gives a test access to the protected `canIDeleteYou` of a collection.
class OpenCollection : public Collection {
public:
    using Collection::Collection;
    using Collection::canIDeleteYou;
};

class CollectionTest : public ::testing::Test {
protected:
    // Each test starts with the count of living items at zero, so the counts it expects after
    // deletions depend only on the items it makes itself.
    CollectionTest() { Item::living = 0; }

    // A new item with `key` and `flags`, linked at the tail of `c`.
    Item* append(Collection& c, const char* key, Long flags = 0)
    {
        // Made with new, so that a collection may delete it when the item's flags and the caller
        // agree; a test must delete any item that no collection deleted.
        Item* item = new Item(flags, String(key));
        c.addTail(item);
        return item;
    }
};

TEST_F(CollectionTest, EmptyCollectionHasNoMembers)
{
    Collection c;
    EXPECT_EQ(c.count(), 0u);
    EXPECT_EQ(c.next(nullptr), nullptr);
    EXPECT_EQ(c.previous(nullptr), nullptr);
    EXPECT_EQ(c.find(String("a")), nullptr);
    // On an empty collection a null key finds nothing, just as a non-null one does; a null key
    // only finds an item whose own key is null.
    EXPECT_EQ(c.find(String()), nullptr);
}

TEST_F(CollectionTest, AddHeadAndAddTailKeepTheOrder)
{
    Collection c;
    Item a(0, "a"), b(0, "b"), x(0, "x"), y(0, "y");
    c.addTail(&a);
    EXPECT_EQ(chainOf(c), "a");
    c.addTail(&b);
    c.addHead(&x);
    c.addHead(&y);
    // Each addHead goes before the current head: after a,b the two heads give x,a,b and then
    // y,x,a,b, and the ends answer null from next and previous.
    EXPECT_EQ(chainOf(c), "y,x,a,b");
    EXPECT_EQ(c.next(&x), &a);
    EXPECT_EQ(c.previous(&x), &y);
    EXPECT_EQ(c.previous(&y), nullptr);
    EXPECT_EQ(c.next(&b), nullptr);
}

TEST_F(CollectionTest, RemovingFromHeadMiddleAndTailKeepsTheChainWhole)
{
    Collection c;
    Item a(0, "a"), b(0, "b"), m(0, "m"), y(0, "y"), z(0, "z");
    for (Item* item : {&a, &b, &m, &y, &z}) c.addTail(item);
    c.remove(&m);
    EXPECT_EQ(chainOf(c), "a,b,y,z");
    c.remove(&a);
    EXPECT_EQ(chainOf(c), "b,y,z");
    c.remove(&z);
    EXPECT_EQ(chainOf(c), "b,y");
    c.remove(&b);
    c.remove(&y);
    // With every member removed, next(nullptr) and previous(nullptr) answer null and the emptied
    // collection takes an item again.
    EXPECT_EQ(chainOf(c), "");
    EXPECT_EQ(c.next(nullptr), nullptr);
    EXPECT_EQ(c.previous(nullptr), nullptr);
    c.addHead(&m);
    EXPECT_EQ(chainOf(c), "m");
}

TEST_F(CollectionTest, AddingAnItemThatIsAlreadyLinkedThrowsReasonOne)
{
    Collection a, b;
    Item first(0, "1"), second(0, "2");
    a.addTail(&first);
    a.addTail(&second);
    // An item linked in a is refused with reason 1 both by a and by a collection it is not in, and
    // neither chain changes.
    for (Collection* target : {&a, &b}) {
        EXPECT_EQ(collectionErrorOf([&] { target->addHead(&first); }), 1);
        EXPECT_EQ(collectionErrorOf([&] { target->addTail(&second); }), 1);
    }
    EXPECT_EQ(chainOf(a), "1,2");
    EXPECT_EQ(chainOf(b), "");
}

TEST_F(CollectionTest, NamingAnItemTheCollectionDoesNotHoldThrowsReasonThree)
{
    Collection a, b;
    Item inA(0, "a"), inB(0, "b"), free(0, "f");
    a.addTail(&inA);
    b.addTail(&inB);
    // An item linked elsewhere and an item linked nowhere are both strangers to a: naming one as a
    // position, as find's start or for remove throws reason 3.
    for (Item* stranger : {&inB, &free}) {
        SCOPED_TRACE(keyOf(stranger));
        EXPECT_EQ(collectionErrorOf([&] { a.next(stranger); }), 3);
        EXPECT_EQ(collectionErrorOf([&] { a.previous(stranger); }), 3);
        EXPECT_EQ(collectionErrorOf([&] { a.find(String("a"), stranger); }), 3);
        EXPECT_EQ(collectionErrorOf([&] { a.remove(stranger, 1); }), 3);
    }
    EXPECT_EQ(chainOf(a), "a");
    EXPECT_EQ(chainOf(b), "b");
}

TEST_F(CollectionTest, NullItemIsRefusedWithReasonThree)
{
    Collection c;
    Item a(0, "a");
    c.addTail(&a);
    // A null item is refused with reason 3 by each call, and the chain keeps its member.
    EXPECT_EQ(collectionErrorOf([&] { c.addHead(nullptr); }), 3);
    EXPECT_EQ(collectionErrorOf([&] { c.addTail(nullptr); }), 3);
    EXPECT_EQ(collectionErrorOf([&] { c.remove(nullptr, 1); }), 3);
    EXPECT_EQ(chainOf(c), "a");
}

TEST_F(CollectionTest, ItemMovedToAnotherCollectionIteratesFromBothEnds)
{
    Collection a, b;
    Item a1(0, "a1"), a2(0, "a2"), a3(0, "a3"), b1(0, "b1");
    for (Item* item : {&a1, &a2, &a3}) a.addTail(item);
    b.addTail(&b1);

    // A removed item is free to join b at either end, and each chain keeps correct ends
    // afterwards.
    a.remove(&a2);
    b.addHead(&a2);
    a.remove(&a3);
    b.addTail(&a3);
    EXPECT_EQ(chainOf(a), "a1");
    EXPECT_EQ(chainOf(b), "a2,b1,a3");
    EXPECT_EQ(b.previous(&a2), nullptr);
    EXPECT_EQ(b.next(&a3), nullptr);
    EXPECT_EQ(a.next(&a1), nullptr);
    EXPECT_EQ(a.previous(&a1), nullptr);
}

TEST_F(CollectionTest, RemoveDeletesOnlyWhenCallerAndItemAgree)
{
    struct Case {
        Long flags;
        Long deleteItem;
        bool deleted;
    };
    // The rows show deletion needs a nonzero deleteItem, even -5, and flags 1 or 3; flags 0 or 2
    // never delete. The living count is 1 (only y) when deleted and 2 otherwise.
    const Case cases[] = {
        {0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}, {1, -5, true}, {2, 1, false}, {3, 1, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("flags " + std::to_string(row.flags) + ", deleteItem " + std::to_string(row.deleteItem));
        Item::living = 0;
        Collection c;
        Item* item = append(c, "x", row.flags);
        Item y(0, "y");
        c.addTail(&y);
        c.remove(item, row.deleteItem);
        EXPECT_EQ(chainOf(c), "y");
        EXPECT_EQ(Item::living, row.deleted ? 1 : 2);
        // An item left alive was still taken out: a stranger to c, it gets reason 3, and the test
        // deletes it itself.
        if (!row.deleted) {
            EXPECT_EQ(collectionErrorOf([&] { c.next(item); }), 3) << "removed item still linked";
            delete item;
        }
    }
}

TEST_F(CollectionTest, DestroyingALinkedItemTakesItOut)
{
    Collection c;
    append(c, "a");
    Item* b = append(c, "b");
    append(c, "c");
    // Deleting a member unlinks it from the middle, then from the head and the tail, leaving an
    // empty chain and no living items.
    delete b;
    EXPECT_EQ(chainOf(c), "a,c");
    delete c.next(nullptr);
    EXPECT_EQ(chainOf(c), "c");
    delete c.previous(nullptr);
    EXPECT_EQ(chainOf(c), "");
    EXPECT_EQ(Item::living, 0);
}

TEST_F(CollectionTest, DestroyingACollectionWithoutDeleteMembersFreesThemAlive)
{
    Item a(1, "a"), b(0, "b");
    {
        // A collection made with 0 deletes none of its members, not even a, whose flags are 1, and
        // leaves them free: another collection links them without reason 1.
        Collection c(0);
        c.addTail(&a);
        c.addTail(&b);
    }
    EXPECT_EQ(Item::living, 2);
    Collection other;
    other.addTail(&b);
    other.addTail(&a);
    EXPECT_EQ(chainOf(other), "b,a");
}

TEST_F(CollectionTest, DestroyingACollectionWithDeleteMembersDeletesThoseThatAgree)
{
    Item kept(0, "kept");
    {
        // Flags 1 and 3 are deleted by a collection made with 1; kept, with flags 0, survives
        // unlinked, so the one living item is kept.
        Collection c(1);
        append(c, "d1", 1);
        c.addTail(&kept);
        append(c, "d2", 3);
    }
    EXPECT_EQ(Item::living, 1);
    Collection other;
    other.addTail(&kept);
    EXPECT_EQ(chainOf(other), "kept");
}

TEST_F(CollectionTest, RemoveAllUnlinksEveryMemberAndDeletesThoseThatAgree)
{
    Collection c;
    append(c, "a", 1);
    Item* keep = append(c, "b", 0);
    append(c, "c", 1);
    // removeAll(1) unlinks all three and deletes a and c; after b is relinked, removeAll(0)
    // unlinks it without deleting.
    c.removeAll(1);
    EXPECT_EQ(chainOf(c), "");
    EXPECT_EQ(Item::living, 1);
    c.addTail(keep);
    c.removeAll(0);
    EXPECT_EQ(Item::living, 1);
    delete keep;
}

TEST_F(CollectionTest, CollectableRemoveGoesThroughItsCollection)
{
    Collection c;
    Item* kept = append(c, "kept", 1);
    Item* gone = append(c, "gone", 1);
    // Collectable::remove goes through the item's collection: remove(0) only unlinks, remove on a
    // free item does nothing, and gone->remove(1) deletes it.
    kept->remove(0);
    EXPECT_EQ(chainOf(c), "gone");
    kept->remove(1);  // free: does nothing
    EXPECT_EQ(Item::living, 2);
    gone->remove(1);
    EXPECT_EQ(chainOf(c), "");
    EXPECT_EQ(Item::living, 1);
    delete kept;
}

TEST_F(CollectionTest, NestedCollectionIsNeverDeletedByItsParent)
{
    auto child = std::make_unique<OpenCollection>(1);
    // A collection answers canIDeleteYou with 0 even when made with 1, so neither
    // parent.remove(child, 1) nor the parent's destruction deletes it.
    EXPECT_EQ(child->canIDeleteYou(), 0);
    append(*child, "grandchild", 1);
    {
        Collection parent(1);
        parent.addTail(child.get());
        parent.remove(child.get(), 1);
        EXPECT_EQ(chainOf(parent), "");
        parent.addTail(child.get());
    }
    EXPECT_EQ(chainOf(*child), "grandchild");
    child->remove(1);  // free: does nothing

    Collection parent;
    parent.addTail(child.get());
    Item sibling(0, "sibling");
    parent.addTail(&sibling);
    // Destroying child, still linked in parent, unlinks it and deletes grandchild (flags 1),
    // leaving sibling the only living item.
    child.reset();
    EXPECT_EQ(chainOf(parent), "sibling");
    EXPECT_EQ(Item::living, 1) << "the child's deletable member was not deleted";
}

TEST_F(CollectionTest, FindReturnsMatchesNearestTheHeadFirst)
{
    Collection c;
    Item a1(0, "a"), b(0, "b"), a2(0, "a"), nullKey, emptyKey(0, "");
    for (Item* item : {&a1, &b, &a2, &nullKey, &emptyKey}) c.addTail(item);
    // find searches from the head, or from just after the item given as start; a null String
    // matches only the null key and "" only the empty one.
    EXPECT_EQ(c.find(String("a")), &a1);
    EXPECT_EQ(c.find(String("a"), &a1), &a2);
    EXPECT_EQ(c.find(String("a"), &a2), nullptr);
    EXPECT_EQ(c.find(String("b"), &b), nullptr);
    EXPECT_EQ(c.find(String("c")), nullptr);
    EXPECT_EQ(c.find(String()), &nullKey);
    EXPECT_EQ(c.find(String("")), &emptyKey);
}

TEST_F(CollectionTest, KeyIsAnIndependentCopyOfTheOneGiven)
{
    String source("first");
    Item keyed(0, source);
    // Changing source after construction leaves the key as "first".
    source = "changed";
    EXPECT_EQ(keyOf(&keyed), "first");

    // A String made from a number is null with fixedLength 5, and the key keeps both; assignment
    // and copying carry the null key and the length over.
    Item fixed(0, String(Zel::ULong(5)));
    EXPECT_TRUE(fixed.key().isNull());
    EXPECT_EQ(fixed.key().fixedLength(), 5u);

    Item keyless;
    EXPECT_TRUE(keyless.key().isNull());
    keyed = keyless;
    EXPECT_TRUE(keyed.key().isNull()) << "assignment kept the old key";
    keyless = fixed;
    EXPECT_EQ(keyless.key().fixedLength(), 5u);
    EXPECT_EQ(Item(keyless).key().fixedLength(), 5u);
}

TEST_F(CollectionTest, ItemsCanBeDefaultConstructedInArrays)
{
    Item items[3];
    Collection c;
    for (Item& item : items) c.addTail(&item);
    // Default-constructed items have null keys, which chainOf shows as <null>, and the first of
    // them is found.
    EXPECT_EQ(chainOf(c), "<null>,<null>,<null>");
    EXPECT_EQ(c.find(String()), &items[0]);
}

TEST_F(CollectionTest, CopiedItemStartsFreeAndAssignmentKeepsThePlace)
{
    Collection c;
    Item* original = append(c, "orig", 1);
    // A copy takes the key and flags (canIDeleteYou 1) but not the link, so it is a stranger to c
    // until it is added.
    Item copy(*original);
    EXPECT_EQ(keyOf(&copy), "orig");
    EXPECT_EQ(copy.canIDeleteYou(), 1);
    EXPECT_EQ(collectionErrorOf([&] { c.next(&copy); }), 3);
    c.addHead(&copy);
    EXPECT_EQ(chainOf(c), "orig,orig");

    Item other(0, "other");
    *original = other;
    EXPECT_EQ(chainOf(c), "orig,other");
    EXPECT_EQ(original->canIDeleteYou(), 0);
    c.remove(original, 1);
    EXPECT_EQ(Item::living, 3) << "assignment did not take the flags";
    delete original;
}

TEST_F(CollectionTest, CopiedCollectionStartsEmptyWithTheSameDeleteRule)
{
    Collection source(1);
    Item kept(0, "kept");
    source.addTail(&kept);
    Collection parent;
    parent.addTail(&source);
    {
        // A copy of a collection has no members and is not linked in parent (still one member),
        // but it keeps deleteMembers 1 and deletes d when it goes.
        Collection copy(source);
        EXPECT_EQ(chainOf(copy), "");
        EXPECT_EQ(parent.count(), 1u);
        append(copy, "d", 1);
    }
    EXPECT_EQ(Item::living, 1) << "the copy did not delete its deletable member";

    {
        Collection target(0);
        Item member(0, "m");
        target.addTail(&member);
        // Assignment keeps each side's members but gives target deleteMembers 1, so d goes with
        // target and only kept lives on.
        target = source;
        EXPECT_EQ(chainOf(target), "m");
        EXPECT_EQ(chainOf(source), "kept");
        append(target, "d", 1);
    }
    EXPECT_EQ(Item::living, 1) << "assignment did not take deleteMembers";
}

// A collection that always asks for deletion, even when an item's
// destructor takes the item out.
class Forceful : public Collection {
public:
    // The deleteItem passed is ignored; it is always 1, even for the removal that an item's
    // destructor asks for.
    void remove(Collectable* item, Long) override { Collection::remove(item, 1); }
};

TEST_F(CollectionTest, ItemBeingDestroyedRefusesToBeDeletedAgain)
{
    using Multi = zeltest::Counted<Zel::MultiCollectable>;
    Multi::living = 0;
    Forceful forceful, other;
    // The destructor's own removal arrives here with deleteItem 1; the item must not be deleted a
    // second time, so both counts end at zero with empty chains.
    delete append(forceful, "item", 1);
    auto* multi = new Multi(3, String("multi"));
    forceful.addTail(multi);
    other.addTail(multi);
    delete multi;
    EXPECT_EQ(Item::living + Multi::living, 0);
    EXPECT_EQ(chainOf(forceful) + chainOf(other), "");
}

// An item whose destructor removes its partner from the same collection:
// the collection's lock is taken again by the thread that already holds it.
class Partnered : public Collectable {
public:
    Partnered(Collection& c, Collectable* partner) : Collectable(1, String("p")), c(c), partner(partner) {}
    // Runs while c.remove(item, 1) is deleting this item, so c is entered again by the same
    // thread.
    ~Partnered() override { c.remove(partner); }

private:
    Collection& c;
    Collectable* partner;
};

TEST_F(CollectionTest, DestructorMayCallBackIntoTheCollectionThatDeletesIt)
{
    Collection c;
    Item partner(0, "partner");
    c.addTail(&partner);
    auto* item = new Partnered(c, &partner);
    c.addTail(item);
    // Deleting item (flags 1) removes partner as well, emptying the chain.
    c.remove(item, 1);
    EXPECT_EQ(chainOf(c), "");
}

}  // namespace
