// What the library writes, a conforming parser (libxml2) reads with the same
// values, and what libxml2 writes, the library reads back the same: hostile
// values in element text and attribute values.
#include <zel/xml.h>

#include "support/strings.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace {

using zeltest::textOf;

using Zel::XMLDoc;
using Zel::XMLNode;

// Values that are well-formed UTF-8 and hold no control characters: every
// one must travel both ways unchanged.
const char* const hostileValues[] = {
    "say \"hi\"",
    "it's 'quoted'",
    "\"'\"'",
    "a<b",
    "fish & chips",
    "x > y",
    "]]>",
    "<![CDATA[x]]>",
    "&amp;",                                    // entity-like text, not an entity
    "&#65; &lt; &quot;",
    "<!-- not a comment -->",
    "voil\xC3\xA0",                             // a grave: C3 A0
    "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",  // Cyrillic, starting with D0 A0
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",  // Greek
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD\xE6\x96\x87",   // Japanese, Chinese
    "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",      // Arabic
    "\xE0\xA0\x80\xE2\x80\xA0\xF0\x9F\x98\xA0",  // 0xA0 as the second, third and fourth byte
    "  blanks around  ",
    "% / ? ! - [ ] =",
};

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using LibxmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

LibxmlDoc libxmlRead(const std::string& text)
{
    return LibxmlDoc(xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string libxmlText(xmlChar* text)
{
    std::string copy = text != nullptr ? reinterpret_cast<const char*>(text) : "(none)";
    xmlFree(text);
    return copy;
}

// The first element child of `node`.
xmlNode* firstElement(xmlNode* node)
{
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

// <root><e a="value">value</e></root> as the library writes it.
std::string writtenByLibrary(const char* value)
{
    XMLDoc doc("root", "1.0", "UTF-8");
    XMLNode* e = doc.rootNode()->addNode("e", value);
    e->attribute("a", value);
    return textOf(doc.stream());
}

TEST(XMLConformance, LibxmlReadsWhatTheLibraryWrites)
{
    for (const char* value : hostileValues) {
        SCOPED_TRACE(value);
        const std::string text = writtenByLibrary(value);
        SCOPED_TRACE(text);

        const XMLDoc back(text.c_str());
        ASSERT_FALSE(back.isNull());
        const XMLNode* e = back.rootNode()->findChild("e");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(textOf(e->value()), value);
        EXPECT_EQ(textOf(e->attribute("a")), value);

        const LibxmlDoc doc = libxmlRead(text);
        ASSERT_NE(doc, nullptr) << "libxml2 refuses the text";
        xmlNode* element = firstElement(xmlDocGetRootElement(doc.get()));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(libxmlText(xmlNodeGetContent(element)), value);
        EXPECT_EQ(libxmlText(xmlGetProp(element, BAD_CAST "a")), value);
    }
}

TEST(XMLConformance, TheLibraryReadsWhatLibxmlWrites)
{
    for (const char* value : hostileValues) {
        SCOPED_TRACE(value);
        LibxmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* root = xmlNewNode(nullptr, BAD_CAST "root");
        xmlDocSetRootElement(doc.get(), root);
        xmlNode* e = xmlNewChild(root, nullptr, BAD_CAST "e", nullptr);
        xmlNodeAddContent(e, BAD_CAST value);
        xmlNewProp(e, BAD_CAST "a", BAD_CAST value);
        xmlChar* written = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc.get(), &written, &size, "UTF-8");
        const std::string text = libxmlText(written);
        SCOPED_TRACE(text);

        const XMLDoc back(text.c_str());
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(textOf(back.version()), "1.0");
        EXPECT_EQ(textOf(back.encoding()), "UTF-8");
        const XMLNode* element = back.rootNode()->findChild("e");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(textOf(element->value()), value);
        EXPECT_EQ(textOf(element->attribute("a")), value);
    }
}

// Bytes that are not UTF-8 and control characters: the library reads back
// what it wrote, and libxml2 refuses the text rather than reading other
// values (see the README).
TEST(XMLConformance, BytesXmlCannotCarry)
{
    for (const char* value : {"\xA0", "caf\xE9 \xA0", "bell\x07", "\xC3\xA0\xA0", "\xED\xA0\x80"}) {
        SCOPED_TRACE(value);
        const std::string text = writtenByLibrary(value);
        const XMLDoc back(text.c_str());
        const XMLNode* e = back.rootNode()->findChild("e");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(textOf(e->value()), value);
        EXPECT_EQ(textOf(e->attribute("a")), value);
        EXPECT_EQ(libxmlRead(text), nullptr);
    }
}

TEST(XMLConformance, LibxmlReadsTheDeclarationWritten)
{
    for (const XMLDoc& doc : {XMLDoc(), XMLDoc("r", Zel::String(), Zel::String()), XMLDoc("r", "1.0", "UTF-8", true)}) {
        const std::string text = textOf(doc.stream()) + (doc.isNull() ? "<r/>" : "");
        SCOPED_TRACE(text);
        EXPECT_NE(libxmlRead(text), nullptr);
    }
}

}  // namespace
