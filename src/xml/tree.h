// SPDX-License-Identifier: Apache-2.0
// Whole-tree operations on the private links of XMLNode: copying, writing
// and searching. Each walks the tree through its links without recursion,
// so that a tree of any depth is safe.
#ifndef ZEL_SRC_XML_TREE_H
#define ZEL_SRC_XML_TREE_H

#include <zel/xml.h>

#include "xml/arena.h"
#include "xml/shared_text.h"

#include <new>
#include <string>
#include <utility>

namespace Zel::detail {

struct XMLTree {
    /// A new node or attribute of a tree, in `arena`; its memory goes back
    /// when the constructor throws. (XMLTree may reach their private
    /// constructors; `delete` releases the object wherever it lies.)
    template <typename T, typename... Args>
    static T* create(Arena& arena, Args&&... args)
    {
        return createWith(arena, sizeof(T), [&](void* memory) { return ::new (memory) T(std::forward<Args>(args)...); });
    }
    /// What `make` constructs in `size` bytes from `arena`, which it is
    /// given: the memory comes first, so that texts can be attached to it
    /// while the object is made, and goes back when `make` throws.
    template <typename Make>
    static auto createWith(Arena& arena, std::size_t size, Make&& make)
    {
        void* const memory = arena.allocate(size);
        try {
            return make(memory);
        } catch (...) {
            releaseObject(memory);
            throw;
        }
    }

    /// Links `item` at the end of the chain that starts at `first`. A
    /// chain's `next` links end with null, and its first item's `previous`
    /// is its last item, so that a node needs no pointer to its last child
    /// or attribute.
    template <typename T>
    static void append(T*& first, T* item) noexcept
    {
        item->next = nullptr;
        if (first == nullptr) {
            item->previous = item;
            first = item;
            return;
        }
        T* const last = std::exchange(first->previous, item);
        item->previous = last;
        last->next = item;
    }
    /// Links `item` into the chain that starts at `first`, after `after`,
    /// or first when `after` is null.
    template <typename T>
    static void insertAfter(T*& first, T* after, T* item) noexcept
    {
        if (after == nullptr && first != nullptr) {
            item->next = first;
            item->previous = first->previous;
            first->previous = item;
            first = item;
        } else if (after == nullptr || after->next == nullptr) {
            append(first, item);
        } else {
            item->previous = after;
            item->next = after->next;
            after->next->previous = item;
            after->next = item;
        }
    }
    /// Takes `item` out of the chain that starts at `first`.
    template <typename T>
    static void unlink(T*& first, T* item) noexcept
    {
        if (item == first)
            first = item->next;
        else
            item->previous->next = item->next;
        if (item->next != nullptr)
            item->next->previous = item->previous;
        else if (first != nullptr)
            first->previous = item->previous;
    }

    /// Releases the children of `top`, and theirs, through `release`, as
    /// `delete` would; `top` is left without children.
    static void releaseChildren(XMLNode& top, TreeRelease& release);
    /// Releases the attributes of `node` through `release`, as `delete`
    /// would; `node` is left without attributes.
    static void releaseAttributes(XMLNode& node, TreeRelease& release);

    /// Releases the chain of attributes from `first`, through `release`.
    static void releaseAttributeChain(XMLAttr* first, TreeRelease& release);

    /// What a search compares: the name always, the name space and the
    /// attribute when given (not null).
    struct Criteria {
        const String* nameSpace;
        const String& name;
        const String* attrName;
        const String* attrValue;

        bool matches(const XMLNode& node) const;
    };

    /// Gives `target`, which has no children and no attributes, a deep copy
    /// of the fields, attributes and children of `source`.
    static void copyInto(XMLNode& target, const XMLNode& source);

    /// Copies the attributes of `source` to `target`, which has none, as
    /// XMLNode::attribute(name, value) would: attributes sharing a name
    /// collapse into the first of them, holding the value of the last. The
    /// copies come from `arena`.
    static void copyAttributes(XMLNode& target, const XMLNode& source, Arena& arena);
    /// A copy of `source` (texts, Strings and dump mark) appended to
    /// `target`, from `arena`.
    static XMLAttr* copyAttribute(XMLNode& target, const XMLAttr& source, Arena& arena);
    /// The first attribute of `node` whose name is `name`, or null.
    static XMLAttr* findByName(const XMLNode& node, TextView name);

    /// True when the text of `top` (XMLNode::stream) nests elements deeper
    /// than `limit` levels, `top` being level 1. Reads no text.
    static bool nestedDeeperThan(const XMLNode& top, Long limit);
    /// True when `node` writes its children: an element or declaration
    /// that has some. A comment writes its value alone, a text its text,
    /// an instruction its data.
    static bool writesChildren(const XMLNode& node);
    /// True when `node` holds mixed content: a child of kind Text.
    static bool holdsText(const XMLNode& node);

    /// Appends the text of `top` and its subtree to `out` (XMLNode::stream);
    /// with `asciiOnly` (a document in US-ASCII), the characters above 127
    /// of element text and attribute values as character references.
    /// Throws XMLException 209 or 211 on the way: callers write into a
    /// buffer of their own and return nothing then.
    static void write(std::string& out, const XMLNode& top, bool indent, bool asciiOnly = false);

    /// The first child of `parent` after `after` (from the first child when
    /// `after` is null) that matches, or null.
    static const XMLNode* findChild(const XMLNode& parent, const Criteria& criteria, const XMLNode* after);

    /// Appends the matching descendants of `top` to `list`, in post-order.
    static void findNodes(XMLNode& top, const Criteria& criteria, XMLNodeList& list);
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_TREE_H
