// SPDX-License-Identifier: Apache-2.0
#include <zel/xml.h>

#include "support/strings.h"
#include "support/xml.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeltest::shapeOf;
using zeltest::textOf;
using zeltest::xmlErrorOf;

using Zel::String;
using Zel::XMLAttr;
using Zel::XMLNode;

// What one parse of `text` gives: the node and where the cursor stopped.
struct Parsed {
    XMLNode node{String()};
    std::string rest;  // "<null>" for a null cursor
};

Parsed parse(const char* text)
{
    Parsed parsed;
    const char* cursor = text;
    parsed.node.fromStream(cursor);
    parsed.rest = cursor != nullptr ? cursor : "<null>";
    return parsed;
}

TEST(XMLParser, Constructs)
{
    struct Case {
        const char* text;
        const char* shape;
        const char* rest;
    };
    const Case cases[] = {
        // Elements, self-closing or with children or text; the cursor stops
        // just past the node.
        {"<a x=\"1\" y=\"2\"/>|", "a[x=1 y=2]", "|"},
        {"<a/>|", "a", "|"},
        {"<a />|", "a", "|"},
        {"<a ></a>|", "a", "|"},
        {"<a>fish &amp; chips</a>|<b/>", "a='fish & chips'", "|<b/>"},
        {"<a>  two words  </a><b/>", "a='  two words  '", "<b/>"},
        {"<a><b/><c>t</c></a>|", "a{b c='t'}", "|"},
        {"<a> <b/>\n\t</a>|", "a{b}", "|"},                  // layout blanks dropped
        {"<a></a>|", "a", "|"},
        {"<a> </a>|", "a", "|"},                             // only blanks: null
        {"<a></b>|", "a", "|"},                              // end tags are not compared
        {"<a><b/>", "a{b}", "<null>"},                       // no end tag: the end closes it
        {"<a><b/></a", "a{b}", "<null>"},                    // an end tag without ">"
        {"<a>\n\t<b>1</b>\n\t<b>2</b>\n</a>", "a{b='1' b='2'}", ""},
        {"<a><!-- c --><?p?></a>|", "a{#!--='<!-- c -->' ?p}", "|"},
        // Names end at any white space.
        {"<a\tx=\"1\">t</a>", "a[x=1]='t'", ""},
        {"<a\n  x=\"1\"\r\n  y='2'\n/>", "a[x=1 y=2]", ""},
        // Mixed content: text runs are Text children in their places, blanks
        // between children included.
        {"<p>one <b>two</b> three</p>|", "p{\"one \" b='two' \" three\"}", "|"},
        {"<p><b>x</b> <i>y</i></p>", "p{b='x' i='y'}", ""},  // only blanks: layout
        {"<r><a>text<b/></a><c/></r>|", "r{a{\"text\" b} c}", "|"},
        {"<p>\n <b>x</b>\n tail</p>", "p{\"\n \" b='x' \"\n tail\"}", ""},
        {"<p>a<!--c-->b</p>", "p{\"a\" #!--='<!--c-->' \"b\"}", ""},
        {"<p>x &lt; <b>y</b></p>", "p{\"x < \" b='y'}", ""},
        // CDATA is text, joined with the text around it.
        {"<a><![CDATA[x<y & z]]></a>", "a='x<y & z'", ""},
        {"<a>1<![CDATA[<2>]]>3</a>", "a='1<2>3'", ""},
        {"<a><![CDATA[ ]]></a>", "a=' '", ""},
        {"<p><b/><![CDATA[t]]></p>", "p{b \"t\"}", ""},
        // Line ends read as LF; a reference keeps its character.
        {"<a>x\r\ny\rz&#13;</a>", "a='x\ny\nz\r'", ""},
        // Name spaces.
        {"<ns:item/>", "ns:item", ""},
        {"<a:b:c/>", "a:b", ""},
        {"<:b/>", "b", ""},
        {"<a:/>", "a:~", ""},
        // Attributes: either quote, blanks around "=", values normalised
        // (tab, LF, CR and CR LF read as a blank; references keep theirs).
        {"<a x=\"\"/>", "a[x=~]", ""},
        {"<a x=\"&#0;\"/>", "a[x=~]", ""},                   // empty once decoded
        {"<a x=\"p=q\" y=\"1&lt;2\"/>", "a[x=p=q y=1<2]", ""},
        {"<a x='say \"hi\"' y=\"it's\"/>", "a[x=say \"hi\" y=it's]", ""},
        {"<a x = \"1\"\n\ty\n=\n'2'?/>", "a[x=1 y=2]", ""},
        {"<a x=\"1\t2\n3\r\n4\r5&#9;6&#10;7\"/>", "a[x=1 2 3 4 5\t6\n7]", ""},
        {"<a x=1 y=2/>", "a[x=1 y=2]", ""},                  // unquoted, leniently
        // Character references from 128 up give UTF-8.
        {"<a x=\"&#233;\">&#xE9;&#160;</a>", "a[x=\xC3\xA9]='\xC3\xA9\xC2\xA0'", ""},
        // Instructions, declarations and comments.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>|<r/>", "?xml[version=1.0 encoding=UTF-8]", "|<r/>"},
        {"<?xml version='1.0' encoding='us-ascii'?>", "?xml[version=1.0 encoding=us-ascii]", ""},
        {"<?pi?>", "?pi", ""},
        {"<?php echo \"a\" . $b; ?>", "?php='echo \"a\" . $b; '", ""},
        {"<?t a=\"1\" b?>", "?t='a=\"1\" b'", ""},          // not attributes: the data
        {"<!DOCTYPE root SYSTEM \"root.dtd\">\n<r/>", "!DOCTYPE[root SYSTEM \"root.dtd\"=~]", "\n<r/>"},
        {"<!doctype root>", "!doctype[root=~]", ""},
        {"<!DOCTYPE >", "!DOCTYPE[=~]", ""},
        {"<!DOCTYPE r [<!ENTITY e \"a>b\">]>|", "!DOCTYPE[r [<!ENTITY e \"a>b\">]=~]", "|"},
        {"<!-- note -->|<r/>", "#!--='<!-- note -->'", "|<r/>"},
        {"<!-- a > b -->|<r/>", "#!--='<!-- a > b -->'", "|<r/>"},
        {"<!--note-->", "#!--='<!--note-->'", ""},
        {"<!--<a>-->", "#!--='<!--<a>-->'", ""},
        {"<![CDATA[x]]>", "![CDATA[x]]", ""},                // not content: a declaration
        {"<!ELEMENT note (to,from)>", "!ELEMENT[note (to,from)=~]", ""},
        {"<!ENTITY e \"a=b\" x=y>", "!ENTITY[e a=b x=y]", ""},
        {"<!x/>|", "!x", "|"},
        // A tag ends at the first ">" after its comment or attribute values.
        {"<!-- a/> b -->|<r/>", "#!--='<!-- a/> b -->'", "|<r/>"},
        {"<a x=\"/>\" y=\"2\"/>|", "a[x=/> y=2]", "|"},
        {"<a x=\"1>2\">t</a><b/>", "a[x=1>2]='t'", "<b/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(shapeOf(parsed.node), c.shape);
        EXPECT_EQ(parsed.rest, c.rest);
    }
}

TEST(XMLParser, DeclaredEntities)
{
    struct Case {
        const char* subset;
        const char* body;
        const char* shape;
    };
    const Case cases[] = {
        {"<!ENTITY v \"1.2\">", "<r a=\"v&v;\">&v;</r>", "r[a=v1.2]='1.2'"},
        // References inside entities, character references expanded when
        // declared, and the five predefined entities before the declared
        // ones and the library's table.
        {"<!ENTITY a \"&b;!\"><!ENTITY b 'B&#38;#38;'>", "<r>&a;</r>", "r='B&!'"},
        {"<!ENTITY nbsp \"&#160;\"><!ENTITY lt \"x\">", "<r>&nbsp;&lt;&per;</r>", "r='\xC2\xA0<%'"},
        // An entity holding markup is read as content.
        {"<!ENTITY m \"<b>bold</b> text\">", "<r>see &m;</r>", "r{\"see \" b='bold' \" text\"}"},
        {"<!ENTITY m \"<i>x</i>\">", "<r><a/>&m;</r>", "r{a i='x'}"},
        // The first declaration wins; comments, instructions, parameter
        // entities and other declarations are passed over; line ends in the
        // text read as LF, and as blanks in an attribute.
        {"<!ENTITY e \"1\"><!ENTITY e \"2\"><!-- <!ENTITY e \"3\"> --><?p x?>%pe;"
         "<!ENTITY % pe \"<!ENTITY e '4'>\"><!ATTLIST r a CDATA \"]>\">",
         "<r>&e;</r>", "r='1'"},
        {"<!ENTITY e \"a\r\nb\">", "<r x=\"&e;\">&e;</r>", "r[x=a b]='a\nb'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subset);
        const std::string text = std::string("<!DOCTYPE r [") + c.subset + "]>" + c.body;
        Zel::XMLDoc doc(text.c_str());
        ASSERT_FALSE(doc.isNull());
        EXPECT_EQ(shapeOf(*doc.rootNode()), c.shape);
    }

    // Unknown and external entities fail as unknown references; an entity
    // that refers to itself, or expands past the budget, fails with 210.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"hahahahahahahahahahaha\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
    for (int i = 1; i < 10; ++i) {
        const std::string reference = "&l" + std::to_string(i - 1) + ";";
        std::string text;
        for (int j = 0; j < 10; ++j) text += reference;
        laughs.replace(laughs.find(std::string(10, '&')), 10, text);
    }
    const std::string elementBomb = laughs + "]><r>&l9;</r>";
    const std::string attributeBomb = laughs + "]><r a=\"&l9;\"/>";
    const std::pair<std::string, Zel::Long> failures[] = {
        {"<!DOCTYPE r []><r>&e;</r>", 102},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>", 102},
        {"<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>", 210},
        {"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"<x>&a;</x>\">]><r>&a;</r>", 210},
        {"<!DOCTYPE r [<!ENTITY a \"x&b;\"><!ENTITY b \"&a;\">]><r k=\"&a;\"/>", 210},
        {elementBomb, 210},
        {attributeBomb, 210},
    };
    for (const auto& [text, reason] : failures) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(xmlErrorOf([&] { Zel::XMLDoc doc(text.c_str()); }), reason);
    }
}

TEST(XMLParser, Failures)
{
    struct Case {
        const char* text;
        Zel::Long reason;
    };
    const Case cases[] = {
        {"", 203},                            // not on a "<"
        {" <a/>", 203},
        {"<!-- no end >", 203},               // a comment without "-->"
        {"<a><!-- no end ></a>", 203},
        {"<a", 205},                          // no ">" at all
        {"<", 205},
        {"<a x=\"1>2\" /", 205},              // the attributes run past the only ">"
        {"<a b", 205},                        // no ">": 205 whatever the attributes hold
        {"<a x=\"1", 205},
        {"<a x=\"&bad;\"", 205},
        {"<r><a b", 205},
        {"<a>1 & 2</a>", 101},
        {"<a>&bad;</a>", 102},
        {"<a x=\"&bad;\"/>", 102},
        {"<a b>", 206},                       // an attribute without "="
        {"<a b/>", 206},
        {"<a x=\"1>", 207},                   // no closing quote
        {"<a x='1>", 207},
        {"<a>text", 208},                     // text with no "<" after it
        {"<a>", 208},
        {"<r><a x=\"1\"><b>t</b><c>", 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmlErrorOf([&] { parse(c.text); }), c.reason);
    }
    const char* null = nullptr;
    XMLNode node("n");
    EXPECT_EQ(xmlErrorOf([&] { node.fromStream(null); }), 203);

    // A tag without ">" leaves the cursor on the tag however far its
    // attributes were read, and the caller's node without attributes.
    const std::pair<const char*, std::ptrdiff_t> withoutEnd[] = {{"<a x=\"1\" y", 0}, {"<r> <a x=\"1\" y", 4}};
    for (const auto& [text, tagOffset] : withoutEnd) {
        SCOPED_TRACE(text);
        XMLNode target("n");
        const char* cursor = text;
        EXPECT_EQ(xmlErrorOf([&] { target.fromStream(cursor); }), 205);
        EXPECT_EQ(cursor, text + tagOffset);
        EXPECT_EQ(target.attribute(nullptr), nullptr);
    }

    // A NUL right after "<" ends the text there.
    const char withNul[] = {'<', '\0', '>', '\0'};
    EXPECT_EQ(xmlErrorOf([&] { parse(withNul); }), 205);
}

TEST(XMLParser, NestingIsLimited)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<d>";
        for (int i = 0; i < depth; ++i) text += "</d>";
        return text;
    };
    const std::string deepest = nested(XMLNode::maximumDepth);
    const Parsed parsed = parse(deepest.c_str());
    XMLNode* node = const_cast<XMLNode*>(&parsed.node);
    while (node->nextChild(nullptr) != nullptr) node = node->nextChild(nullptr);
    EXPECT_EQ(node->level(), XMLNode::maximumDepth - 1);
    EXPECT_EQ(parsed.rest, "");

    const std::string tooDeep = nested(XMLNode::maximumDepth + 1);
    EXPECT_EQ(xmlErrorOf([&] { parse(tooDeep.c_str()); }), 209);
    const std::string leafTooDeep = nested(XMLNode::maximumDepth).insert(XMLNode::maximumDepth * 3, "<leaf/>");
    EXPECT_EQ(xmlErrorOf([&] { parse(leafTooDeep.c_str()); }), 209);
}

TEST(XMLParser, FailureLinksNothingHalfRead)
{
    XMLNode parent("parent");
    parent.addNode("kept", "");
    const char* text = "<a x=\"1\"><b>ok</b><c y=\"2\"><d>t</d><e>1 & 2</e></c></a>";
    const char* cursor = text;
    EXPECT_EQ(xmlErrorOf([&] { parent.addNode(cursor); }), 101);
    EXPECT_EQ(shapeOf(parent), "parent{kept=''}");

    cursor = text;
    EXPECT_EQ(xmlErrorOf([&] { parent.nextChild(nullptr)->insertNodeAfter(cursor); }), 101);
    EXPECT_EQ(shapeOf(parent), "parent{kept=''}");

    // Parsing into an existing node keeps what was read completely.
    XMLNode target("old");
    target.addNode("before", "");
    cursor = text;
    EXPECT_EQ(xmlErrorOf([&] { target.fromStream(cursor); }), 101);
    EXPECT_EQ(shapeOf(target), "a[x=1]{before='' b='ok'}");
}

TEST(XMLParser, FromStreamAppendsToExistingContent)
{
    XMLNode node("ns", "old");
    node.attribute("k", "1");
    node.addNode("first", "");
    const char* cursor = "<new a=\"2\"><second/></new>";
    node.fromStream(cursor);
    EXPECT_EQ(shapeOf(node), "ns:new[k=1 a=2]{first='' second}") << "the name space stays without a \":\"";

    // Instruction data that only begins like attributes is the value; the
    // attributes the node had stay.
    XMLNode instruction("i");
    instruction.attribute("k", "1");
    cursor = "<?pi a=\"1\" b?>";
    instruction.fromStream(cursor);
    EXPECT_EQ(shapeOf(instruction), "?pi[k=1]='a=\"1\" b'");
}

TEST(XMLParser, EveryStretchOfTextIsReadOnce)
{
    // Read by the first ">" of each tag, the values and comments below
    // would be read again from inside, each of them copying the whole rest
    // of the text; the instructions would each search to the one far ">".
    constexpr int count = 100000;
    // Instructions without "?>" each end at their first ">", and the blanks
    // between elements are only noted until text makes the content mixed.
    std::string values = "<r><a x=\"/>";
    std::string comments = "<r>";
    std::string instructions = "<r>";
    std::string mixed = "<r>";
    for (int i = 0; i < count; ++i) {
        values += "<b y=/>";
        comments += "<!-- x/>";
        instructions += "<?p >";
        mixed += " <b/>";
    }
    values += "\"/></r>";
    comments += "--></r>";
    instructions += " ></r>";
    mixed += "text</r>";

    const Parsed fromValues = parse(values.c_str());
    EXPECT_EQ(fromValues.node.nextChild(nullptr)->attribute("x").length(), 7u * count + 2);
    EXPECT_EQ(fromValues.rest, "");
    const Parsed fromComments = parse(comments.c_str());
    EXPECT_EQ(fromComments.node.nextChild(nullptr)->type(), XMLNode::Comment);
    EXPECT_EQ(fromComments.rest, "");
    const Parsed fromInstructions = parse(instructions.c_str());
    int instructionCount = 0;
    for (const XMLNode* child = fromInstructions.node.nextChild(nullptr); child != nullptr;
         child = fromInstructions.node.nextChild(child))
        instructionCount += child->type() == XMLNode::Instruction;
    EXPECT_EQ(instructionCount, count);
    const Parsed fromMixed = parse(mixed.c_str());
    int textCount = 0;
    for (const XMLNode* child = fromMixed.node.nextChild(nullptr); child != nullptr; child = fromMixed.node.nextChild(child))
        textCount += child->type() == XMLNode::Text;
    EXPECT_EQ(textCount, count + 1);
}

// The reader scans short stretches itself and hands long ones on, and the
// tree takes its memory in blocks of 512 bytes growing to 64 KB: values and
// texts of every length around those sizes, with a reference last, read
// whole, as the plain rule says.
TEST(XMLParser, TextsOfEveryLengthAroundTheReadersSizesReadWhole)
{
    std::vector<std::size_t> lengths;
    for (const std::size_t around : {std::size_t{16}, std::size_t{512}, std::size_t{65536}, std::size_t{2} << 20})
        for (std::size_t length = around - 3; length <= around + 3; ++length) lengths.push_back(length);
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " characters");
        const std::string value = std::string(length - 1, 'v') + "&";
        const std::string text = "<r a=\"" + std::string(length - 1, 'v') + "&amp;\">" + std::string(length - 1, 'v') +
                                 "&amp;</r><next/>";
        const Parsed parsed = parse(text.c_str());
        EXPECT_EQ(textOf(parsed.node.attribute("a")), value);
        EXPECT_EQ(textOf(parsed.node.value()), value);
        EXPECT_EQ(parsed.rest, "<next/>");
    }
    // A tag's ">" at every distance around the short stretch the reader
    // scans itself.
    for (std::size_t blanks = 0; blanks <= 40; ++blanks) {
        SCOPED_TRACE(std::to_string(blanks) + " blanks before \">\"");
        const std::string padding(blanks, ' ');
        const std::string text = "<r" + padding + "><c" + padding + "/>t</r" + padding + "><next/>";
        const Parsed parsed = parse(text.c_str());
        EXPECT_EQ(shapeOf(parsed.node), "r{c \"t\"}");
        EXPECT_EQ(parsed.rest, "<next/>");
    }
}

TEST(XMLParser, NamesAreReadWhateverTheirNumberAndOrder)
{
    // More distinct names than a parse keeps shared, names of every length
    // up to a few words, a name that only shares its start with another,
    // and the same names again in another order.
    std::string text = "<r>";
    std::string shape = "r{";
    auto add = [&](const std::string& name) {
        text += "<" + name + " " + name + "=\"v\"/>";
        shape += name + "[" + (name.empty() ? "~" : name) + "=v] ";  // an empty attribute name reads as null
    };
    for (int i = 0; i < 300; ++i) add(std::string(std::size_t(i % 20 + 1), char('a' + i % 26)) + std::to_string(i));
    for (int i = 299; i >= 0; i -= 7) add(std::string(std::size_t(i % 20 + 1), char('a' + i % 26)) + std::to_string(i));
    for (const char* name : {"ab", "abc", "ab", "a:b", "abc", "a:bc", ""}) add(name);
    text += "</r>";
    shape.back() = '}';
    EXPECT_EQ(shapeOf(parse(text.c_str()).node), shape);
}

TEST(XMLAttrParse, ReadsOneAttribute)
{
    const char* cursor = "x=\"1&amp;2\" rest";
    XMLAttr attr(nullptr, cursor);
    EXPECT_EQ(textOf(attr.name()), "x");
    EXPECT_EQ(textOf(attr.value()), "1&2");
    EXPECT_STREQ(cursor, " rest");

    XMLNode node("n");
    cursor = "a=\"b\"";
    new XMLAttr(&node, cursor);
    EXPECT_EQ(shapeOf(node), "n[a=b]");

    XMLNode declaration("d");
    declaration.type(XMLNode::Declaration);
    cursor = "e \"v=w\">";
    new XMLAttr(&declaration, cursor);
    EXPECT_EQ(shapeOf(declaration), "!d[e v=w=~]") << "the \"=\" is inside quotes";
    EXPECT_STREQ(cursor, ">");
}

TEST(XMLAttrParse, FailuresLeaveCursorAndNode)
{
    struct Case {
        const char* text;
        XMLNode::Type type;
        Zel::Long reason;
    };
    const Case cases[] = {
        {"novalue", XMLNode::Element, 206},
        {"x=\"open", XMLNode::Element, 207},
        {"x='open", XMLNode::Element, 207},
        {"x=\"&unknown;\"", XMLNode::Element, 102},
        {"no end", XMLNode::Declaration, 205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XMLNode node("n");
        node.type(c.type);
        const char* cursor = c.text;
        EXPECT_EQ(xmlErrorOf([&] { new XMLAttr(&node, cursor); }), c.reason);
        EXPECT_EQ(cursor, c.text);
        EXPECT_EQ(node.attribute(nullptr), nullptr);
    }
    const char* null = nullptr;
    EXPECT_EQ(xmlErrorOf([&] { XMLAttr(nullptr, null); }), 206);
}

}  // namespace
