// SPDX-License-Identifier: Apache-2.0
// Collectable: one item's membership of one collection, and the linking
// steps that every kind of item shares.
#include <zel/collection.h>

#include "core/owned_copy.h"

namespace Zel {

Collectable::Collectable(const String& key) : key_(std::make_unique<String>(key)) {}

Collectable::Collectable(Long flags, const String& key) : key_(std::make_unique<String>(key)), flags_(flags) {}

Collectable::Collectable(const Collectable& other) : key_(detail::copyOfOwned(other.key_)), flags_(other.flags_) {}

Collectable& Collectable::operator=(const Collectable& other)
{
    if (this != &other) {
        key_ = detail::copyOfOwned(other.key_);
        flags_ = other.flags_;
    }
    return *this;
}

Collectable::~Collectable()
{
    beingDeleted_ = 1;
    if (collection_ != nullptr) collection_->remove(this, 0);
}

void Collectable::remove(Long deleteItem)
{
    if (collection_ != nullptr) collection_->remove(this, deleteItem);
}

Long Collectable::canIDeleteYou() const { return (beingDeleted_ == 0 && (flags_ & 1) != 0) ? 1 : 0; }

void Collectable::addToCollectionHead(Collection* c)
{
    if (collection_ != nullptr) throw CollectionException(1);
    collection_ = c;
    linkAtHead(c, links_);
}

void Collectable::addToCollectionTail(Collection* c)
{
    if (collection_ != nullptr) throw CollectionException(1);
    collection_ = c;
    linkAtTail(c, links_);
}

Collectable* Collectable::next(Collection* c)
{
    requireMemberOf(c);
    return links_.next;
}

Collectable* Collectable::previous(Collection* c)
{
    requireMemberOf(c);
    return links_.previous;
}

void Collectable::removeFrom(Collection* c)
{
    requireMemberOf(c);
    unlink(c, links_);
    collection_ = nullptr;
}

void Collectable::requireMemberOf(const Collection* c) const
{
    if (collection_ == nullptr || collection_ != c) throw CollectionException(3);
}

// An ordinary item names the collection it is in and keeps its links in its
// own fields. A member of `c` that does not name `c` is a MultiCollectable,
// whose links for `c` live in its position for `c`.
Collectable::Links& Collectable::linksIn(Collection* c)
{
    if (collection_ == c) return links_;
    return static_cast<MultiCollectable*>(this)->positionFor(c)->inTarget;
}

void Collectable::linkAtHead(Collection* c, Links& own)
{
    own.previous = nullptr;
    own.next = c->first();
    if (own.next != nullptr) own.next->linksIn(c).previous = this;
    c->first(this);
    if (c->last() == nullptr) c->last(this);
}

void Collectable::linkAtTail(Collection* c, Links& own)
{
    own.next = nullptr;
    own.previous = c->last();
    if (own.previous != nullptr) own.previous->linksIn(c).next = this;
    c->last(this);
    if (c->first() == nullptr) c->first(this);
}

void Collectable::unlink(Collection* c, Links& own)
{
    if (own.previous != nullptr)
        own.previous->linksIn(c).next = own.next;
    else
        c->first(own.next);
    if (own.next != nullptr)
        own.next->linksIn(c).previous = own.previous;
    else
        c->last(own.previous);
    own = Links();
}

}  // namespace Zel
