// Round-trip fuzz target for the XML family: reads the input as a document,
// writes it, reads the text again and compares the two documents. The
// differences that follow from the reader's and writer's documented rules
// are allowed, each named below; any other difference, and any exception on
// reading back a document that was written from a regular tree, is a
// finding (the target traps). A tree that the writer refuses because a
// name or comment would change the markup (reason 211) is no finding.
//
// Allowed differences:
//   * version: a document without one (or with an empty one) is written
//     with version "1.0"; an empty encoding is not written, so reads as null;
//   * value: an element with children is written without its value, and a
//     value that is empty or only blanks and line breaks reads back as null
//     (an element holding only blanks reads in child mode);
//   * kind: declarations below the root are written in element syntax
//     (their "!" was dropped when they were read), so they read back as
//     elements.
//
// A tree is regular when every tag name and attribute name can be written
// and read back as itself: a tag name (and a name space) that is not empty
// and holds no blank, "<", ">", "/", ":", "=" or double quote, and does not
// begin with "!" or "?" (which would make a declaration or instruction of
// it); an attribute name that is null or holds no "=", double quote, "<" or
// ">", and does not begin with a blank, tab, line break, "?" or "/". Trees
// that are not regular are written and read back for the sanitizers only.
#include <zel/xml.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using Zel::String;
using Zel::XMLAttr;
using Zel::XMLDoc;
using Zel::XMLNode;

[[noreturn]] void fail() { __builtin_trap(); }

bool same(const String& a, const String& b) { return a.isNull() ? b.isNull() : !b.isNull() && a == b; }

bool isRegularTagName(const String& name)
{
    if (name.isNull() || name.length() == 0) return false;
    const char* text = name;
    if (text[0] == '!' || text[0] == '?') return false;
    return std::strpbrk(text, " <>/:=\"") == nullptr;
}

bool isRegularAttributeName(const String& name)
{
    if (name.isNull()) return true;
    const char* text = name;
    if (std::strchr(" \t\n\r?/", text[0]) != nullptr) return false;
    return std::strpbrk(text, "=\"<>") == nullptr;
}

// Only blanks and line breaks, or nothing: read back as null.
bool readsAsNull(const String& value)
{
    if (value.isNull()) return true;
    const char* text = value;
    return text[std::strspn(text, " \t\n\r")] == '\0';
}

bool isRegular(const XMLNode& node)
{
    if (node.type() != XMLNode::Comment) {
        if (!isRegularTagName(node.name())) return false;
        if (!node.nameSpace().isNull() && !isRegularTagName(node.nameSpace())) return false;
    }
    for (const XMLAttr* attr = node.attribute(nullptr); attr != nullptr;
         attr = node.attribute(const_cast<XMLAttr*>(attr)))
        if (!isRegularAttributeName(attr->name())) return false;
    for (const XMLNode* child = node.nextChild(nullptr); child != nullptr; child = node.nextChild(child))
        if (!isRegular(*child)) return false;
    return true;
}

// The node as first read against the node read back from its text.
void compare(const XMLNode& first, const XMLNode& again)
{
    const bool becomesElement = first.type() == XMLNode::Declaration;
    if (again.type() != (becomesElement ? XMLNode::Element : first.type())) fail();
    if (!same(first.nameSpace(), again.nameSpace()) || !same(first.name(), again.name())) fail();

    const XMLAttr* a = first.attribute(nullptr);
    const XMLAttr* b = again.attribute(nullptr);
    for (; a != nullptr && b != nullptr; a = first.attribute(const_cast<XMLAttr*>(a)),
                                         b = again.attribute(const_cast<XMLAttr*>(b)))
        if (!same(a->name(), b->name()) || !same(a->value(), b->value())) fail();
    if (a != nullptr || b != nullptr) fail();

    const bool hasChildren = first.nextChild(nullptr) != nullptr;
    if (first.type() == XMLNode::Comment) {
        if (!same(first.value(), again.value())) fail();
    } else if (hasChildren || readsAsNull(first.value())) {
        if (!again.value().isNull()) fail();
    } else if (!same(first.value(), again.value())) {
        fail();
    }

    const XMLNode* x = first.nextChild(nullptr);
    const XMLNode* y = again.nextChild(nullptr);
    for (; x != nullptr && y != nullptr; x = first.nextChild(x), y = again.nextChild(y)) compare(*x, *y);
    if (x != nullptr || y != nullptr) fail();
}

void compare(const XMLDoc& first, const XMLDoc& again)
{
    const String version = first.version().length() != 0 ? first.version() : String("1.0");
    const String encoding = first.encoding().length() != 0 ? first.encoding() : String();
    if (!same(again.version(), version) || !same(again.encoding(), encoding)) fail();
    if (!same(again.docType(), first.docType())) fail();
    if (first.isNull() != again.isNull()) fail();
    if (!first.isNull()) compare(*first.rootNode(), *again.rootNode());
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

    const bool regular = first.isNull() || isRegular(*first.rootNode());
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
        if (regular) fail();
        return 0;
    }
    if (regular) compare(first, again);
    return 0;
}
