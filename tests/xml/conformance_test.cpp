// SPDX-License-Identifier: Apache-2.0
// What the library writes, a conforming parser (libxml2) reads with the same
// values, and what libxml2 writes, the library reads back the same: hostile
// values in element text and attribute values; trees built in code with
// mixed content, instructions and comments; and the names the writer takes.
#include <zel/xml.h>

#include "support/strings.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace {

using zeltest::textOf;

using Zel::String;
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

// A document declared in US-ASCII carries the characters above 127 of its
// texts and values as character references, as ElementTree writes them.
TEST(XMLConformance, AsciiDocumentsCarryOtherCharactersAsReferences)
{
    const char* const value = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\xA0 <&>";
    XMLDoc doc("root", "1.0", "us-ascii");
    doc.rootNode()->addNode("e", value)->attribute("a", value);
    const std::string text = textOf(doc.stream());
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find_first_of("\x80\x9F\xA0\xBF\xC3\xE2\xF0"), std::string::npos);
    EXPECT_NE(text.find("caf&#233; &#8364; &#128544;"), std::string::npos);

    const XMLDoc back(text.c_str());
    EXPECT_EQ(textOf(back.rootNode()->findChild("e")->value()), value);
    EXPECT_EQ(textOf(back.rootNode()->findChild("e")->attribute("a")), value);
    const LibxmlDoc read = libxmlRead(text);
    ASSERT_NE(read, nullptr);
    xmlNode* element = firstElement(xmlDocGetRootElement(read.get()));
    EXPECT_EQ(libxmlText(xmlNodeGetContent(element)), value);
    EXPECT_EQ(libxmlText(xmlGetProp(element, BAD_CAST "a")), value);
}

TEST(XMLConformance, LibxmlReadsTheDeclarationWritten)
{
    for (const XMLDoc& doc : {XMLDoc(), XMLDoc("r", Zel::String(), Zel::String()), XMLDoc("r", "1.0", "UTF-8", true)}) {
        const std::string text = textOf(doc.stream()) + (doc.isNull() ? "<r/>" : "");
        SCOPED_TRACE(text);
        EXPECT_NE(libxmlRead(text), nullptr);
    }
}

// --- Trees built in code -------------------------------------------------------
// A tree in one line as the node model holds it: an element as name, then
// [name=value ...] for its attributes, ='text' when it holds text alone, or
// {children} when it holds nodes; a run of text in mixed content in double
// quotes, a comment as its markup, an instruction as ?target(data).

std::string shapeOfLibxml(xmlNode* node);

// The children of a libxml2 element, text runs (text and CDATA next to each
// other joined) kept only when some run is not all blanks: else they are
// the layout of the document.
std::string childrenOfLibxml(xmlNode* element)
{
    bool nodes = false;
    bool text = false;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            const std::string content = reinterpret_cast<const char*>(child->content);
            text = text || content.find_first_not_of(" \t\r\n") != std::string::npos;
        } else {
            nodes = true;
        }
    }
    if (!nodes) {
        const std::string content = libxmlText(xmlNodeGetContent(element));
        return content.empty() ? "" : "='" + content + "'";
    }
    std::string shape = "{";
    std::string run;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            run += reinterpret_cast<const char*>(child->content);
            if (child->next != nullptr && (child->next->type == XML_TEXT_NODE || child->next->type == XML_CDATA_SECTION_NODE))
                continue;
            if (text) shape += "\"" + run + "\" ";
            run.clear();
        } else {
            shape += shapeOfLibxml(child) + " ";
        }
    }
    shape.back() = '}';
    return shape;
}

std::string shapeOfLibxml(xmlNode* node)
{
    const std::string name = reinterpret_cast<const char*>(node->name);
    const std::string content = node->content != nullptr ? reinterpret_cast<const char*>(node->content) : "";
    if (node->type == XML_COMMENT_NODE) return "<!--" + content + "-->";
    if (node->type == XML_PI_NODE) return "?" + name + "(" + content + ")";
    std::string shape = name;
    if (node->properties != nullptr) {
        shape += "[";
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next)
            shape += std::string(reinterpret_cast<const char*>(attr->name)) + "=" +
                     libxmlText(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr))) + " ";
        shape.back() = ']';
    }
    return shape + childrenOfLibxml(node);
}

std::string attributesOf(const XMLNode& node, const char* separator, const char* quote)
{
    std::string text;
    for (const Zel::XMLAttr* attr = node.attribute(nullptr); attr != nullptr;
         attr = node.attribute(const_cast<Zel::XMLAttr*>(attr)))
        text += textOf(attr->name()) + "=" + quote + textOf(attr->value()) + quote + separator;
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

std::string shapeOfTree(const XMLNode& node)
{
    switch (node.type()) {
    case XMLNode::Comment: return textOf(node.value());
    case XMLNode::Text: return "\"" + textOf(node.value()) + "\"";
    case XMLNode::Instruction:
        return "?" + textOf(node.name()) + "(" +
               (node.attribute(nullptr) != nullptr ? attributesOf(node, " ", "\"") : std::string(node.value().isNull() ? "" : node.value())) +
               ")";
    default: break;
    }
    std::string shape = textOf(node.name());
    if (node.attribute(nullptr) != nullptr) shape += "[" + attributesOf(node, " ", "") + "]";
    if (node.nextChild(nullptr) == nullptr) return node.value().length() != 0 ? shape + "='" + textOf(node.value()) + "'" : shape;
    shape += "{";
    for (const XMLNode* child = node.nextChild(nullptr); child != nullptr; child = node.nextChild(child))
        shape += shapeOfTree(*child) + " ";
    shape.back() = '}';
    return shape;
}

TEST(XMLConformance, LibxmlReadsTheTreesBuiltInCode)
{
    XMLDoc doc("root", "1.0", "UTF-8");
    XMLNode* root = doc.rootNode();
    XMLNode* e = root->addNode("e", "CR\rhere, CR LF\r\nthere");
    e->attribute("a", "tab\there, LF\nthere, CR LF\r\nend");
    e->attribute("b", "\"quoted\" & <tagged> 'single'");
    root->addNode("c", "<!-- between data -->")->type(XMLNode::Comment);

    XMLNode* p = root->addNode("p", String());
    p->addText("one ");
    p->addNode("b", "bold & <b>");
    p->addText(" two\r\n three ");
    XMLNode* list = p->addNode("list", String());
    list->addNode("item", "1");
    list->addNode("item", String())->addNode("deep", "2");
    p->addNode("c", "<!-- note -->")->type(XMLNode::Comment);
    p->addNode("pi", "data here")->type(XMLNode::Instruction);
    XMLNode* q = p->addNode("q", String());
    q->addText("nested ");
    q->addNode("r", String());
    q->addText(" ");
    q->addNode("s", "]]>");
    p->addText("end\t");

    XMLNode* style = root->addNode("xml-stylesheet", String());
    style->type(XMLNode::Instruction);
    style->attribute("href", "a.xsl");
    style->attribute("type", "text/xsl");
    root->addNode("pi", String())->type(XMLNode::Instruction);

    const std::string text = textOf(doc.stream());
    SCOPED_TRACE(text);
    const LibxmlDoc read = libxmlRead(text);
    ASSERT_NE(read, nullptr) << "libxml2 refuses the text";
    EXPECT_EQ(shapeOfLibxml(xmlDocGetRootElement(read.get())), shapeOfTree(*root));
}

// --- Names ------------------------------------------------------------------------

std::string utf8Of(char32_t c)
{
    char bytes[5] = {};
    if (c < 0x80) {
        bytes[0] = char(c);
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | c >> 6);
        bytes[1] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | c >> 12);
        bytes[1] = char(0x80 | (c >> 6 & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
    } else {
        bytes[0] = char(0xF0 | c >> 18);
        bytes[1] = char(0x80 | (c >> 12 & 0x3F));
        bytes[2] = char(0x80 | (c >> 6 & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
    }
    return bytes;
}

// The library writes an element named `name` (rather than refusing the name
// with 211) exactly when libxml2 reads <name/> as an element of that name.
void expectSameNameRule(const std::string& name)
{
    bool written = true;
    try {
        XMLNode(name.c_str()).stream(false);
    } catch (const Zel::XMLException& e) {
        EXPECT_EQ(e.reason(), 211);
        written = false;
    }
    const LibxmlDoc doc = libxmlRead("<" + name + "/>");
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc.get()) : nullptr;
    const bool read = root != nullptr && reinterpret_cast<const char*>(root->name) == name;
    if (written != read) ADD_FAILURE() << "\"" << name << "\": written " << written << ", read by libxml2 " << read;
}

// Every character of the first plane and some beyond it, as the first and as
// a later character of a name. (":" is left out: libxml2 reads it as the
// prefix mark, which `nameSpace()` stands for.)
TEST(XMLConformance, TheNamesWrittenAreTheNamesLibxmlReads)
{
    auto check = [](char32_t c) {
        if (c == ':' || (c >= 0xD800 && c <= 0xDFFF)) return;
        expectSameNameRule(utf8Of(c));
        expectSameNameRule("a" + utf8Of(c));
    };
    for (char32_t c = 1; c <= 0xFFFF; ++c) check(c);
    for (char32_t c : {0x10000, 0x1F600, 0xEFFFF, 0xF0000, 0x10FFFF}) check(c);
}

}  // namespace
