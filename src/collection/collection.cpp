// SPDX-License-Identifier: Apache-2.0
// Collection: the list head, its count and its lock.
#include <zel/collection.h>

#include "collection/lock.h"

namespace Zel {

namespace {

void requireItem(const Collectable* item)
{
    if (item == nullptr) throw CollectionException(3);
}

}  // namespace

Collection::Collection(Long deleteMembers) : deleteMembers_(deleteMembers) {}

Collection::Collection(const Collection& other) : Collectable(other), deleteMembers_(other.deleteMembers_) {}

Collection& Collection::operator=(const Collection& other)
{
    Collectable::operator=(other);
    deleteMembers_ = other.deleteMembers_;
    return *this;
}

Collection::~Collection() { removeAll(deleteMembers_); }

// Every add and remove holds the lock for its whole work; it is recursive, so
// that an item's destructor may call back into the same collection.
void Collection::addTail(Collectable* item)
{
    const detail::LockHold hold(lock_);
    requireItem(item);
    item->addToCollectionTail(this);
    adjustCount(+1);
}

void Collection::addHead(Collectable* item)
{
    const detail::LockHold hold(lock_);
    requireItem(item);
    item->addToCollectionHead(this);
    adjustCount(+1);
}

Collectable* Collection::next(Collectable* item)
{
    return item != nullptr ? item->next(this) : first_;
}

Collectable* Collection::previous(Collectable* item)
{
    return item != nullptr ? item->previous(this) : last_;
}

Collectable* Collection::find(const String& key, Collectable* after)
{
    Collectable* member = next(after);
    while (member != nullptr && member->key() != key) member = member->next(this);
    return member;
}

void Collection::remove(Collectable* item, Long deleteItem)
{
    const detail::LockHold hold(lock_);
    requireItem(item);
    item->removeFrom(this);
    adjustCount(-1);
    if (deleteItem != 0 && item->canIDeleteYou() != 0) delete item;
}

void Collection::removeAll(Long deleteItem)
{
    Collectable* member = first_;
    while (member != nullptr) {
        Collectable* following = member->next(this);
        remove(member, deleteItem);
        member = following;
    }
}

// Writers are serialised by the lock, so a plain load and store suffice;
// the atomic only lets `count()` be read from any thread.
void Collection::adjustCount(int step)
{
    count_.store(count_.load(std::memory_order_relaxed) + ULong(step), std::memory_order_relaxed);
}

}  // namespace Zel
