// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the XML parser: reads the input as a document and as one
// node, then copies, writes and searches whatever was read, and reads the
// written text back. Any crash, leak, read outside the text or undefined
// behaviour is a finding; XMLExceptions are the expected answer to bad input.
#include <zel/xml.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The cursor a parse leaves must be null or inside the text, terminator
// included.
void checkCursor(const char* cursor, const char* text)
{
    if (cursor != nullptr && (cursor < text || cursor > text + std::strlen(text))) __builtin_trap();
}

void readDocument(const char* text)
{
    Zel::XMLDoc doc;
    const char* cursor = text;
    try {
        doc.fromStream(cursor);
    } catch (const Zel::XMLException&) {
    }
    checkCursor(cursor, text);

    const Zel::XMLDoc copy(doc);
    try {
        const Zel::String written = copy.stream();
        const Zel::XMLDoc again(static_cast<const char*>(written));
    } catch (const Zel::XMLException&) {
    }
}

void readNode(const char* text)
{
    Zel::XMLNode node("n");
    const char* cursor = text;
    try {
        node.fromStream(cursor);
    } catch (const Zel::XMLException&) {
    }
    checkCursor(cursor, text);

    for (Zel::XMLAttr* attr = node.attribute(nullptr); attr != nullptr; attr = node.attribute(attr)) {
        const Zel::XMLAttr attrCopy(*attr);
        if (attr->name() != attrCopy.name() || attr->value() != attrCopy.value()) __builtin_trap();
        try {
            (void)attr->stream();
        } catch (const Zel::XMLException&) {
        }
    }

    Zel::XMLNode copy("c");
    copy = node;
    node.addNode(copy);
    try {
        (void)node.stream(true);
    } catch (const Zel::XMLException&) {
    }
    Zel::XMLNodeList list;
    node.findNodeS(list, copy.name());
    try {
        (void)Zel::XMLUtil::XMLDecode(text);
    } catch (const Zel::XMLException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The parser reads NUL-terminated text: a NUL inside the input ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    readDocument(text.c_str());
    readNode(text.c_str());
    return 0;
}
