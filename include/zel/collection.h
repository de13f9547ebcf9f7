// SPDX-License-Identifier: Apache-2.0
// libzel: intrusive keyed collections.
//
// A `Collection` is a doubly linked list whose links live in the items
// themselves, so linking and unlinking allocate nothing and take constant
// time. The classes:
//
//   * `Collectable`: the base of an application's record classes. It
//     carries a key and the links of one membership: an item sits in at
//     most one collection at a time.
//   * `Collection`: the list. It is itself a `Collectable`, so collections
//     can be members of other collections. A recursive lock inside each
//     collection serialises adding and removing.
//   * `MultiCollectable`: an item that sits in several collections at once,
//     with its own place in each.
//
// A collection does not own its members. Removal deletes an item only when
// both sides agree: the caller passes a nonzero `deleteItem` and the item's
// `canIDeleteYou` says yes (its flags have the value 1 set). Errors are
// `CollectionException`s: reason 1 when an item is added to a collection it
// cannot join because it is already a member, reason 3 when an item is
// named to a collection it is not a member of.
//
// Threads: each collection's `addHead`, `addTail` and `remove` hold its
// lock. Traversal (`next`, `previous`, `find`, `removeAll`'s walk) takes no
// lock: a caller that walks while another thread adds or removes must
// serialise that itself.
#ifndef ZEL_COLLECTION_H
#define ZEL_COLLECTION_H

#include <zel/base.h>
#include <zel/string.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zel {

class Collection;
class MultiCollectable;

namespace detail {

// The words of a collection's recursive lock; only the library's lock code
// reads or writes them.
struct RecursiveLockWords {
    std::atomic<int> state{0};
    std::atomic<unsigned long> holder{0};
    ULong depth = 0;
};

}  // namespace detail

/// An item that can be linked into one `Collection` at a time.
///
/// Derive record classes from it and create them with `new` when a
/// collection is to delete them. The item's key and flags are its own; its
/// links belong to the collection it is in. An item that is destroyed while
/// linked first leaves its collection, so a collection never holds a pointer
/// to a destroyed item.
///
/// The list-maintenance operations are protected: only a `Collection`
/// calls them. A derived class that overrides one must call the base
/// version.
class ZEL_API Collectable {
public:
    /// A free item with the null key and flags 0. Allocates nothing.
    Collectable() = default;
    /// A free item with `key` and flags 0.
    explicit Collectable(const String& key);
    /// A free item with `key` and `flags`. Flag value 1 lets a collection
    /// delete the item on removal; value 2 matters only to a
    /// `MultiCollectable`.
    Collectable(Long flags, const String& key);

    /// A free item with the key and flags of `other`; none of its links.
    Collectable(const Collectable& other);
    /// Takes the key and flags of `other`. The item stays in the collection
    /// it is in, at the same place.
    Collectable& operator=(const Collectable& other);

    /// The key given at construction (or taken by assignment); the null
    /// String when none was given.
    const String& key() const { return key_ ? *key_ : String::null; }

protected:
    // --- List maintenance, called by Collection ----------------------------

    /// Links the item into `c` as its first member. Throws
    /// `CollectionException` 1, changing nothing, when the item is already
    /// in a collection (`c` or another).
    virtual void addToCollectionHead(Collection* c);
    /// Links the item into `c` as its last member; reason 1 as above.
    virtual void addToCollectionTail(Collection* c);
    /// The member after this item in `c`, or a null pointer at the end.
    /// Throws `CollectionException` 3 when the item is not in `c`.
    virtual Collectable* next(Collection* c);
    /// The member before this item in `c`, or a null pointer at the head.
    /// Reason 3 as above.
    virtual Collectable* previous(Collection* c);
    /// Unlinks the item from `c`, joining its neighbours; the item is free
    /// afterwards. Throws `CollectionException` 3, changing nothing, when
    /// the item is not in `c`. Leaves `c`'s count to the caller.
    virtual void removeFrom(Collection* c);
    /// Nonzero when a collection may delete the item on removal: flag value
    /// 1 is set and the item's destruction has not begun.
    virtual Long canIDeleteYou() const;

public:
    /// Leaves the collection the item is in, without deleting anything.
    virtual ~Collectable();

    /// Asks the item's collection to remove it, as
    /// `Collection::remove(this, deleteItem)`; does nothing for a free
    /// item. With a nonzero `deleteItem` and an item that agrees, the item
    /// is deleted by this call and must not be touched afterwards.
    virtual void remove(Long deleteItem = 0);

protected:
    /// Nonzero once the item's destruction has begun.
    Long isBeingDeleted() const { return beingDeleted_; }

    /// The two links of one membership: the neighbours in one collection.
    struct Links {
        /// The member after this one; null at the tail.
        Collectable* next = nullptr;
        /// The member before this one; null at the head.
        Collectable* previous = nullptr;
    };

private:
    friend class Collection;
    friend class MultiCollectable;

    // The links of this item in `c`, a collection it is a member of.
    ZEL_HIDDEN Links& linksIn(Collection* c);
    // The shared linking steps: `own` holds this item's links in `c`.
    ZEL_HIDDEN void linkAtHead(Collection* c, Links& own);
    ZEL_HIDDEN void linkAtTail(Collection* c, Links& own);
    ZEL_HIDDEN void unlink(Collection* c, Links& own);
    // Throws reason 3 unless the item is linked into `c`.
    ZEL_HIDDEN void requireMemberOf(const Collection* c) const;

    Links links_;
    Collection* collection_ = nullptr;
    // The key lives in a block of its own (none when no key was given): only
    // `key()` and `find` read it, while every add and remove touches the
    // links, so keeping it out of the record keeps each item at 48 bytes and
    // long chains of members dense in the cache.
    std::unique_ptr<String> key_;
    Long flags_ = 0;
    Long beingDeleted_ = 0;
};

// A collection's public `next(Collectable*)` and `previous(Collectable*)`
// take a member; they hide, on purpose, the protected operations of the same
// name that a collection has as an item itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

/// An intrusive doubly linked list of `Collectable`s, in the order they were
/// added at the head or the tail.
///
/// The collection owns nothing but its links. Its own `Collectable` part
/// has the null key and flags 0, so a collection that is a member of
/// another one is never deleted by it. Destroying a collection removes every
/// member (deleting those that agree when `deleteMembers` was nonzero), then
/// takes the collection out of its own parent, if any.
class ZEL_API Collection : public Collectable {
public:
    /// An empty collection. `deleteMembers` is passed to `removeAll` when
    /// the collection is destroyed: nonzero deletes the members that agree.
    explicit Collection(Long deleteMembers = 0);

    /// An empty collection with the `deleteMembers` of `other` and a lock of
    /// its own; no members, and not in any collection.
    Collection(const Collection& other);
    /// Takes the `deleteMembers` of `other`. Keeps this collection's own
    /// members and its place in its parent.
    Collection& operator=(const Collection& other);

    /// `removeAll(deleteMembers)`, then leaves the parent collection.
    ~Collection() override;

    /// Links `item` as the last member, under the lock; constant time. Throws
    /// `CollectionException` 1 when the item is already in a collection and
    /// 3 when `item` is a null pointer; nothing changes then.
    virtual void addTail(Collectable* item);
    /// Links `item` as the first member; errors as for `addTail`.
    virtual void addHead(Collectable* item);
    /// The member after `item`; with a null `item` the first member. A null
    /// pointer after the last member and for an empty collection. Throws
    /// `CollectionException` 3 when `item` is not a member.
    virtual Collectable* next(Collectable* item);
    /// The member before `item`; with a null `item` the last member. A null
    /// pointer before the first member and for an empty collection. Reason
    /// 3 as for `next`.
    virtual Collectable* previous(Collectable* item);
    /// The first member, searching forward, whose key equals `key` (String
    /// equality: a null key matches only a null key). The search starts
    /// after `after`, or at the first member when `after` is null, so
    /// passing the previous match visits every member with that key. A null
    /// pointer when none matches. Throws `CollectionException` 3 when
    /// `after` is not a member. Linear in the number of members.
    virtual Collectable* find(const String& key, Collectable* after = nullptr);
    /// Unlinks `item` under the lock and lowers the count; then, when
    /// `deleteItem` is nonzero and the item's `canIDeleteYou` agrees,
    /// deletes it (still under the lock, so its destructor may call back
    /// into this collection). The default deletes nothing. Constant time.
    /// Throws `CollectionException` 3, changing nothing, when `item` is null
    /// or not a member.
    virtual void remove(Collectable* item, Long deleteItem = 0);
    /// Removes every member as `remove(member, deleteItem)` would, from the
    /// first to the last; members that are not deleted become free. Takes
    /// the lock once per member, not around the walk.
    virtual void removeAll(Long deleteItem = 0);

    /// Leaves this collection's own parent collection, as for any item.
    using Collectable::remove;

    /// The number of members. Safe to read while other threads add or
    /// remove.
    ULong count() const { return count_.load(std::memory_order_relaxed); }

protected:
    ///@{
    /// The head and tail of the chain (null when empty), for the linking
    /// code of the items.
    Collectable* first() const { return first_; }
    void first(Collectable* item) { first_ = item; }
    Collectable* last() const { return last_; }
    void last(Collectable* item) { last_ = item; }
    ///@}

private:
    friend class Collectable;
    friend class MultiCollectable;

    // Adds `step` to the count; called with the lock held.
    ZEL_HIDDEN void adjustCount(int step);

    Collectable* first_ = nullptr;
    Collectable* last_ = nullptr;
    Long deleteMembers_ = 0;
    std::atomic<ULong> count_{0};
    detail::RecursiveLockWords lock_;
};

#pragma GCC diagnostic pop

/// An item that can be a member of several collections at once, with its
/// own place in each.
///
/// Collections treat it like any other member. Removing it from one
/// collection leaves it in the others; destroying it takes it out of all of
/// them. The item keeps one position per collection it belongs to, made
/// when it joins and released when it leaves: the item holds room for two,
/// so only a third membership at a time allocates.
///
/// Deletion by a collection needs flag value 1. While the item is still in
/// other collections it also needs value 2; with it (flags 3), the first
/// collection that removes it with a nonzero `deleteItem` deletes it, which
/// takes it out of the others as well.
///
/// Threads: the positions have a lock of their own, taken whenever they are
/// looked up, added or released. So a thread may link an item next to this
/// one in one collection while another thread adds this item to, or removes
/// it from, a different collection. Adding and removing this same item in
/// two collections from two threads at once still needs the caller's
/// serialisation.
class ZEL_API MultiCollectable : public Collectable {
public:
    /// The marker for "every collection" to pass to
    /// `remove(Collection*, Long)`: the pointer value with all bits set.
    inline static Collection* const allCollections = reinterpret_cast<Collection*>(~std::uintptr_t(0));

    /// An item in no collection, with the null key and flags 0.
    MultiCollectable() = default;
    /// An item in no collection, with `key` and flags 0.
    explicit MultiCollectable(const String& key);
    /// An item in no collection with `flags` and `key`.
    MultiCollectable(Long flags, const String& key);

    /// An item with the key and flags of `other`, in no collection.
    MultiCollectable(const MultiCollectable& other);
    /// Takes the key and flags of `other`; keeps this item's memberships.
    MultiCollectable& operator=(const MultiCollectable& other);

protected:
    /// Links the item into `c` as its first member. Throws
    /// `CollectionException` 1, changing nothing, when it is already a
    /// member of `c`.
    void addToCollectionHead(Collection* c) override;
    /// Links the item into `c` as its last member; reason 1 as above.
    void addToCollectionTail(Collection* c) override;
    /// The member after (before) the item in `c`, or a null pointer at the
    /// end. Throws `CollectionException` 3 when the item is not in `c`.
    Collectable* next(Collection* c) override;
    Collectable* previous(Collection* c) override;
    /// Unlinks the item from `c` only; it can join `c` again. Reason 3,
    /// changing nothing, when the item is not in `c`.
    void removeFrom(Collection* c) override;
    /// Nonzero when flag value 1 is set, destruction has not begun, and
    /// either the item is in no collection or flag value 2 is set.
    Long canIDeleteYou() const override;

public:
    /// Leaves every collection the item is in, without deleting anything.
    ~MultiCollectable() override;

    /// Leaves every collection: `remove(allCollections, deleteItem)`.
    void remove(Long deleteItem = 0) override;
    /// Leaves `c`, or with `allCollections` every collection in the order
    /// the item joined them, as `Collection::remove(this, 0)`. The item is
    /// never deleted through this call, whatever `deleteItem` says: delete
    /// it yourself when it is free. Throws `CollectionException` 3,
    /// changing nothing, when the item is not in `c` (a null `c` included).
    virtual void remove(Collection* c, Long deleteItem = 0);

private:
    friend class Collectable;

    // One membership: the collection it stands for (null for a free slot
    // of `slots_`), the item's two links there, and the next position of
    // the item.
    struct Position {
        Collection* target = nullptr;
        Links inTarget;
        Position* next = nullptr;
    };

    // The position that stands for `c`, or a null pointer.
    ZEL_HIDDEN Position* positionFor(const Collection* c);
    // The position for `c`; throws reason 3 when there is none.
    ZEL_HIDDEN Position* requirePositionFor(const Collection* c);
    // A new position for `c`, appended to `positions_`; reason 1 when the
    // item already has one.
    ZEL_HIDDEN Position* joinPosition(Collection* c);
    // Unlinks `position` from `positions_`, then frees its slot or deletes
    // it.
    ZEL_HIDDEN void releasePosition(Position* position);
    ZEL_HIDDEN void leaveEveryCollection();

    // The positions in the order the item joined their collections, and the
    // lock that guards the chain. The first two memberships at a time take
    // a slot inside the item; further ones are allocated.
    Position* positions_ = nullptr;
    Position slots_[2];
    mutable std::atomic<bool> positionsLocked_{false};
};

}  // namespace Zel

#endif  // ZEL_COLLECTION_H
