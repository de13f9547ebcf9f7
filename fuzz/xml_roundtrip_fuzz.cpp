// SPDX-License-Identifier: Apache-2.0
// Round-trip fuzz target for the XML family: reads the input as a document,
// writes it, reads the text again and compares the two documents. The
// writer refuses a tree whose names, comments or document type would change
// the markup (reason 211); every other tree must read back, and the two
// documents may differ only as the reader's and writer's documented rules
// say, each named below. Any other difference, and any other exception, is
// a finding (the target traps).
//
// Allowed differences:
//   * version: a document without one (or with an empty one) is written
//     with version "1.0"; an empty encoding is not written, so reads as null;
//   * value: an element with children is written without its value, and a
//     value that is empty or only blanks, tabs and line feeds reads back as
//     null;
//   * Text children: one with an empty value writes nothing, and when the
//     Text children of an element are all blanks, tabs and line feeds they
//     read back as the layout between its other children, that is not at
//     all;
//   * kind: declarations below the root are written in element syntax
//     (their "!" was dropped when they were read), so they read back as
//     elements; an element without children whose name begins with "!--"
//     writes its value after its name as it is, the text of a comment,
//     and reads back as that comment (or, as the root, as no root).
#include <zel/xml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Zel::String;
using Zel::XMLAttr;
using Zel::XMLDoc;
using Zel::XMLNode;

[[noreturn]] void fail() { __builtin_trap(); }

bool same(const String& a, const String& b) { return a.isNull() ? b.isNull() : !b.isNull() && a == b; }

// Only blanks, tabs and line feeds, or nothing: written as they are, they
// read back as layout, that is as null. (A CR is written as "&#13;", which
// reads back as itself.)
bool readsAsNull(const String& value)
{
    if (value.isNull()) return true;
    const char* text = value;
    return text[std::strspn(text, " \t\n")] == '\0';
}

// The children of `node` as its text reads back: without the Text children
// that write nothing, and without any Text child when all of them are
// blanks.
std::vector<const XMLNode*> childrenReadBack(const XMLNode& node)
{
    std::vector<const XMLNode*> children;
    bool onlyBlankText = true;
    for (const XMLNode* child = node.nextChild(nullptr); child != nullptr; child = node.nextChild(child)) {
        if (child->type() != XMLNode::Text) {
            children.push_back(child);
        } else if (child->value().length() != 0) {
            children.push_back(child);
            onlyBlankText = onlyBlankText && readsAsNull(child->value());
        }
    }
    if (onlyBlankText)
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [](const XMLNode* child) { return child->type() == XMLNode::Text; }),
                       children.end());
    return children;
}

// An element without children whose name begins with "!--" and that has a
// value: written as a comment, its name, attributes and value as they are.
bool writesAsComment(const XMLNode& node)
{
    const String name = node.name();
    return node.type() == XMLNode::Element && !name.isNull() && std::strncmp(name, "!--", 3) == 0 &&
           node.nextChild(nullptr) == nullptr && node.value().length() != 0;
}

// The node as first read against the node read back from its text.
void compare(const XMLNode& first, const XMLNode& again)
{
    if (writesAsComment(first)) {
        if (again.type() != XMLNode::Comment) fail();
        return;
    }
    const bool becomesElement = first.type() == XMLNode::Declaration;
    if (again.type() != (becomesElement ? XMLNode::Element : first.type())) fail();
    if (!same(first.nameSpace(), again.nameSpace()) || !same(first.name(), again.name())) fail();

    const XMLAttr* a = first.attribute(nullptr);
    const XMLAttr* b = again.attribute(nullptr);
    for (; a != nullptr && b != nullptr; a = first.attribute(const_cast<XMLAttr*>(a)),
                                         b = again.attribute(const_cast<XMLAttr*>(b)))
        if (!same(a->name(), b->name()) || !same(a->value(), b->value())) fail();
    if (a != nullptr || b != nullptr) fail();

    const std::vector<const XMLNode*> children = childrenReadBack(first);
    const bool keepsValue = first.type() == XMLNode::Comment || first.type() == XMLNode::Text ||
                            first.type() == XMLNode::Instruction;
    if (keepsValue) {
        if (!same(first.value(), again.value())) fail();
    } else if (!children.empty() || readsAsNull(first.value())) {
        if (!again.value().isNull()) fail();
    } else if (!same(first.value(), again.value())) {
        fail();
    }

    const XMLNode* y = again.nextChild(nullptr);
    for (const XMLNode* x : children) {
        if (y == nullptr) fail();
        compare(*x, *y);
        y = again.nextChild(y);
    }
    if (y != nullptr) fail();
}

void compare(const XMLDoc& first, const XMLDoc& again)
{
    const String version = first.version().length() != 0 ? first.version() : String("1.0");
    const String encoding = first.encoding().length() != 0 ? first.encoding() : String();
    if (!same(again.version(), version) || !same(again.encoding(), encoding)) fail();
    if (!same(again.docType(), first.docType())) fail();
    // A root written as a comment leaves no root.
    const bool rootWritten = !first.isNull() && !writesAsComment(*first.rootNode());
    if (rootWritten == again.isNull()) fail();
    if (rootWritten) compare(*first.rootNode(), *again.rootNode());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader reads NUL-terminated text: a NUL inside the input ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    XMLDoc first;
    const char* cursor = text.c_str();
    try {
        first.fromStream(cursor);
    } catch (const Zel::XMLException&) {
        // What was stored before the failure is a document too.
    }

    String written;
    try {
        written = first.stream();
    } catch (const Zel::XMLException& e) {
        if (e.reason() != 211) fail();
        return 0;
    }
    XMLDoc again;
    try {
        const char* writtenCursor = written;
        again.fromStream(writtenCursor);
    } catch (const Zel::XMLException&) {
        fail();
    }
    compare(first, again);
    return 0;
}
