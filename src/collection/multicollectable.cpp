// SPDX-License-Identifier: Apache-2.0
// MultiCollectable: an item in several collections at once, with one
// position per membership.
//
// The positions form a chain from `positions_` in the order the item joined
// their collections:
//   * a position is in the chain exactly while the item is a member of its
//     `target`; a slot of `slots_` outside the chain has a null target, and
//     a position outside the slots was allocated when it joined and is
//     deleted when it leaves;
//   * the chain and the targets change only under `positionsLocked_`, and
//     every walk of the chain holds it: neighbours in a collection look up
//     their links here from other threads;
//   * the links of a position in its target are written only under that
//     collection's lock, which also covers releasing the position, so a
//     neighbour may use them after the walk.
#include <zel/collection.h>

#include "collection/lock.h"

#include <memory>

namespace Zel {

MultiCollectable::MultiCollectable(const String& key) : Collectable(key) {}

MultiCollectable::MultiCollectable(Long flags, const String& key) : Collectable(flags, key) {}

MultiCollectable::MultiCollectable(const MultiCollectable& other) : Collectable(other) {}

MultiCollectable& MultiCollectable::operator=(const MultiCollectable& other)
{
    Collectable::operator=(other);
    return *this;
}

MultiCollectable::~MultiCollectable()
{
    beingDeleted_ = 1;
    leaveEveryCollection();
}

void MultiCollectable::addToCollectionHead(Collection* c) { linkAtHead(c, joinPosition(c)->inTarget); }

void MultiCollectable::addToCollectionTail(Collection* c) { linkAtTail(c, joinPosition(c)->inTarget); }

Collectable* MultiCollectable::next(Collection* c) { return requirePositionFor(c)->inTarget.next; }

Collectable* MultiCollectable::previous(Collection* c) { return requirePositionFor(c)->inTarget.previous; }

void MultiCollectable::removeFrom(Collection* c)
{
    Position* position = requirePositionFor(c);
    unlink(c, position->inTarget);
    releasePosition(position);
}

Long MultiCollectable::canIDeleteYou() const
{
    if (Collectable::canIDeleteYou() == 0) return 0;
    if ((flags_ & 2) != 0) return 1;
    const detail::SpinHold hold(positionsLocked_);
    return positions_ == nullptr ? 1 : 0;
}

void MultiCollectable::remove(Long deleteItem) { remove(allCollections, deleteItem); }

void MultiCollectable::remove(Collection* c, Long)
{
    if (c == allCollections) {
        leaveEveryCollection();
        return;
    }
    requirePositionFor(c);
    c->remove(this, 0);
}

// The positions are looked up under their lock: the item's neighbours in a
// collection look up their links here while another thread may be adding or
// releasing a position for a different collection.
MultiCollectable::Position* MultiCollectable::positionFor(const Collection* c)
{
    const detail::SpinHold hold(positionsLocked_);
    Position* position = positions_;
    while (position != nullptr && position->target != c) position = position->next;
    return position;
}

MultiCollectable::Position* MultiCollectable::requirePositionFor(const Collection* c)
{
    Position* position = positionFor(c);
    if (position == nullptr) throw CollectionException(3);
    return position;
}

// Only this item's own joins and leaves change its positions, and callers
// serialise those, so the slots can be looked at without the lock: the
// neighbours that walk the chain meanwhile only read it.
MultiCollectable::Position* MultiCollectable::joinPosition(Collection* c)
{
    Position* position = slots_[0].target == nullptr ? &slots_[0] : slots_[1].target == nullptr ? &slots_[1] : nullptr;
    std::unique_ptr<Position> allocated;
    if (position == nullptr) {
        allocated = std::make_unique<Position>();
        position = allocated.get();
    }
    const detail::SpinHold hold(positionsLocked_);
    Position** end = &positions_;
    for (; *end != nullptr; end = &(*end)->next)
        if ((*end)->target == c) throw CollectionException(1);
    position->target = c;
    position->inTarget = Links();
    position->next = nullptr;
    *end = position;
    allocated.release();
    return position;
}

void MultiCollectable::releasePosition(Position* position)
{
    {
        const detail::SpinHold hold(positionsLocked_);
        Position** at = &positions_;
        while (*at != position) at = &(*at)->next;
        *at = position->next;
        position->target = nullptr;
    }
    if (position != &slots_[0] && position != &slots_[1]) delete position;
}

// Each removal releases the first position, until none is left: the
// collections are left in the order the item joined them.
void MultiCollectable::leaveEveryCollection()
{
    for (;;) {
        Collection* target = nullptr;
        {
            const detail::SpinHold hold(positionsLocked_);
            if (positions_ == nullptr) return;
            target = positions_->target;
        }
        target->remove(this, 0);
    }
}

}  // namespace Zel
