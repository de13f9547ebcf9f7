// The singly linked chains of a profile: sections, and each section's
// entries. A chain owns its links, which point to the following one through
// `next`.
#ifndef ZEL_SRC_PROFILE_CHAIN_H
#define ZEL_SRC_PROFILE_CHAIN_H

#include <memory>

namespace Zel::detail {

/// Takes `link` and puts it at the end of the chain from `first` to `last`;
/// returns it.
template <typename Link>
Link* appendLink(Link*& first, Link*& last, std::unique_ptr<Link> link)
{
    Link* added = link.release();
    (last != nullptr ? last->next : first) = added;
    last = added;
    return added;
}

/// Deletes every link from `first` on, in a loop rather than a chain of
/// destructors, so that a long chain cannot exhaust the stack. Leaves `first`
/// null.
template <typename Link>
void deleteChain(Link*& first)
{
    while (first != nullptr) {
        Link* following = first->next;
        delete first;
        first = following;
    }
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_PROFILE_CHAIN_H
