// MultiCollectable: an item in several collections at once, with one
// position per membership.
#include <zel/collection.h>

#include "collection/position.h"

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
    positions_.remove(position, 0);
    delete position;
}

Long MultiCollectable::canIDeleteYou() const
{
    if (Collectable::canIDeleteYou() == 0) return 0;
    return (positions_.count() == 0 || (flags_ & 2) != 0) ? 1 : 0;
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

// Holds the positions' lock: the item's neighbours in a collection look up
// their links here while another thread may be adding or releasing a
// position for a different collection.
MultiCollectable::Position* MultiCollectable::positionFor(const Collection* c)
{
    const auto holder = positions_.holdLock();
    for (Collectable* p = positions_.next(nullptr); p != nullptr; p = positions_.next(p)) {
        Position* position = static_cast<Position*>(p);
        if (position->target == c) return position;
    }
    return nullptr;
}

MultiCollectable::Position* MultiCollectable::requirePositionFor(const Collection* c)
{
    Position* position = positionFor(c);
    if (position == nullptr) throw CollectionException(3);
    return position;
}

MultiCollectable::Position* MultiCollectable::joinPosition(Collection* c)
{
    if (positionFor(c) != nullptr) throw CollectionException(1);
    auto position = std::make_unique<Position>(c);
    positions_.addTail(position.get());
    return position.release();
}

// Each removal releases the current position, so the following one is
// fetched first.
void MultiCollectable::leaveEveryCollection()
{
    Collectable* p = positions_.next(nullptr);
    while (p != nullptr) {
        Collectable* following = positions_.next(p);
        static_cast<Position*>(p)->target->remove(this, 0);
        p = following;
    }
}

}  // namespace Zel
