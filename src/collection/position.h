// The record a MultiCollectable keeps for each collection it belongs to.
#ifndef ZEL_SRC_COLLECTION_POSITION_H
#define ZEL_SRC_COLLECTION_POSITION_H

#include <zel/collection.h>

namespace Zel {

/// One membership of a `MultiCollectable`: the collection it stands for and
/// the item's two links there. The position's own inherited links serve its
/// membership of the item's `positions_` collection, so the links in
/// `target` need a place of their own. Empty key, flags 0.
class ZEL_HIDDEN MultiCollectable::Position : public Collectable {
public:
    explicit Position(Collection* target) : target(target) {}
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;
    ~Position() override = default;

    Collection* const target;
    Links inTarget;
};

}  // namespace Zel

#endif  // ZEL_SRC_COLLECTION_POSITION_H
