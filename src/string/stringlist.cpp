// SPDX-License-Identifier: Apache-2.0
#include "string/stringlist.h"

#include <new>

namespace Zel {

StringList::StringIterator::StringIterator(const String& text) : value(text) {}

StringList::StringIterator::~StringIterator()
{
    // Each follower is unlinked before it is deleted, so that its own
    // destructor has no chain left to free: a long list is freed in this
    // loop instead of by one nested call per node.
    while (StringIterator* follower = next) {
        next = follower->next;
        follower->next = nullptr;
        delete follower;
    }
}

StringList::~StringList() { delete first; }

void StringList::add(const String& text)
{
    auto* node = new (std::nothrow) StringIterator(text);
    if (node == nullptr) throw StringException(2);
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
}

const String* StringList::next(StringIterator*& cursor) const
{
    if (cursor == nullptr) cursor = first;
    if (cursor == nullptr) return &String::null;
    const String* text = &cursor->value;
    cursor = cursor->next;
    return text;
}

}  // namespace Zel
