// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the collection tests.
#ifndef ZEL_TESTS_SUPPORT_COLLECTIONS_H
#define ZEL_TESTS_SUPPORT_COLLECTIONS_H

#include <zel/collection.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zeltest {

/// The reason of the CollectionException that `action` throws, or -1 when
/// it throws nothing.
template <typename Action>
Zel::Long collectionErrorOf(Action action)
{
    try {
        action();
    } catch (const Zel::CollectionException& e) {
        return e.reason();
    }
    return -1;
}

/// The key of `item` as text: "<null>" for a null key.
inline std::string keyOf(const Zel::Collectable* item)
{
    const char* text = item->key();
    return text != nullptr ? text : "<null>";
}

/// The members of `c` from head to tail. Stops after `count() + 1` steps,
/// so that a chain that runs in a circle still ends.
inline std::vector<Zel::Collectable*> walkForward(Zel::Collection& c)
{
    std::vector<Zel::Collectable*> members;
    for (Zel::Collectable* m = c.next(nullptr); m != nullptr && members.size() <= c.count(); m = c.next(m))
        members.push_back(m);
    return members;
}

/// The members of `c` from tail to head, put back into head-to-tail order.
inline std::vector<Zel::Collectable*> walkBackward(Zel::Collection& c)
{
    std::vector<Zel::Collectable*> members;
    for (Zel::Collectable* m = c.previous(nullptr); m != nullptr && members.size() <= c.count();
         m = c.previous(m))
        members.push_back(m);
    std::reverse(members.begin(), members.end());
    return members;
}

inline std::string keysOf(const std::vector<Zel::Collectable*>& members)
{
    std::string keys;
    for (const Zel::Collectable* m : members) keys += (keys.empty() ? "" : ",") + keyOf(m);
    return keys;
}

/// The keys of `c`'s members from head to tail, joined by ",", when the walk
/// from the head, the walk from the tail and `count()` agree; otherwise a
/// text that shows all three.
inline std::string chainOf(Zel::Collection& c)
{
    const std::vector<Zel::Collectable*> forward = walkForward(c);
    const std::vector<Zel::Collectable*> backward = walkBackward(c);
    if (forward == backward && forward.size() == c.count()) return keysOf(forward);
    return "count " + std::to_string(c.count()) + ", from the head " + keysOf(forward) + ", from the tail " +
           keysOf(backward);
}

/// An item class that counts its living instances.
template <typename Base>
class Counted : public Base {
public:
    template <typename... Args>
    explicit Counted(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        ++living;
    }
    Counted(const Counted& other) : Base(other) { ++living; }
    Counted& operator=(const Counted& other) = default;
    ~Counted() override { --living; }

    using Base::canIDeleteYou;

    static inline int living = 0;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_COLLECTIONS_H
