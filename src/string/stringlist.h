// SPDX-License-Identifier: Apache-2.0
// StringList: a singly linked list of String copies with a cursor-style
// reader. Internal to the library: it is not exported from the shared object.
#ifndef ZEL_SRC_STRING_STRINGLIST_H
#define ZEL_SRC_STRING_STRINGLIST_H

#include <zel/string.h>

namespace Zel {

/// A list of String copies, read in order through a cursor that starts
/// again at the first text after the last one.
class StringList {
public:
    /// One node of the list: a copy of a text and the node after it, which
    /// it owns. Callers only hold it as a cursor for `StringList::next`.
    class StringIterator {
    public:
        /// Holds a copy of `text` and no following node.
        explicit StringIterator(const String& text);
        /// Destroys the nodes that follow this one.
        virtual ~StringIterator();

        // A node owns the rest of its chain: copying one would free it twice.
        StringIterator(const StringIterator&) = delete;
        StringIterator& operator=(const StringIterator&) = delete;

    private:
        friend class StringList;

        StringIterator* next = nullptr;
        String value;
    };

    StringList() = default;
    /// Destroys every node.
    virtual ~StringList();

    // The list owns its nodes: copying it would free them twice.
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    /// Appends a copy of `text`. Throws `StringException` 2 when storage
    /// cannot be obtained; the list is then unchanged.
    void add(const String& text);

    /// The text at `cursor`, or at the first node when `cursor` is null, and
    /// moves `cursor` to the following node (null after the last one, so
    /// that the next call starts again at the first). An empty list gives
    /// `&String::null` and leaves `cursor` null. The pointer is valid while
    /// the list lives.
    const String* next(StringIterator*& cursor) const;

private:
    StringIterator* first = nullptr;
    StringIterator* last = nullptr;
};

}  // namespace Zel

#endif  // ZEL_SRC_STRING_STRINGLIST_H
