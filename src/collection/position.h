// The record a MultiCollectable keeps for each collection it belongs to.
#ifndef ZEL_SRC_COLLECTION_POSITION_H
#define ZEL_SRC_COLLECTION_POSITION_H

#include <zel/collection.h>

namespace Zel {

/// One membership of a `MultiCollectable`: the collection it stands for,
/// the item's two links there, and the next position of the same item.
class ZEL_HIDDEN MultiCollectable::Position {
public:
    explicit Position(Collection* target) : target(target) {}

    Collection* const target;
    Links inTarget;
    Position* next = nullptr;
};

}  // namespace Zel

#endif  // ZEL_SRC_COLLECTION_POSITION_H
