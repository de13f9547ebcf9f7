#include <zel/xml.h>

#include "support/strings.h"
#include "support/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zeltest::textOf;
using zeltest::xmlErrorOf;

using Zel::String;
using Zel::XMLUtil;

TEST(XMLEncode, ReplacesOnlyAmpersandAnglesAndNoBreakSpace)
{
    EXPECT_EQ(textOf(XMLUtil::XMLEncode("a<b & c>d")), "a&lt;b &amp; c&gt;d");
    EXPECT_EQ(textOf(XMLUtil::XMLEncode("say \"hi\" 'there' %/?!-[]=")), "say \"hi\" 'there' %/?!-[]=");
    EXPECT_EQ(textOf(XMLUtil::XMLEncode("\xA0x\xA0")), "&nbsp;x&nbsp;");

    // Every byte against its own reference: four are replaced, the rest stay.
    for (int c = 1; c < 256; ++c) {
        const char text[] = {char(c), '\0'};
        std::string expected = text;
        if (c == '&') expected = "&amp;";
        if (c == '<') expected = "&lt;";
        if (c == '>') expected = "&gt;";
        if (c == 0xA0) expected = "&nbsp;";
        EXPECT_EQ(textOf(XMLUtil::XMLEncode(text)), expected) << "byte " << c;
    }
}

TEST(XMLEncode, NullAndEmpty)
{
    EXPECT_TRUE(XMLUtil::XMLEncode(String()).isNull());
    const String empty = XMLUtil::XMLEncode("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
}

TEST(XMLDecode, References)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"&dq;", "\""},
        {"&quot;", "\""},
        {"&sq;", "'"},
        {"&per;&slash;&qm;&em;&dash;&ob;&cb;&eq;", "%/?!-[]="},
        {"a&lt;b &amp; c&gt;d&nbsp;", "a<b & c>d\xA0"},
        {"&#65;&#321;", "AA"},             // 321 keeps its low 8 bits
        {"x&#0;y", "xy"},                  // a zero byte adds nothing
        {"&#x41;", ""},                    // hexadecimal reads as 0
        {"&#;", ""},                       // no digits read as 0
        {"&# +66;&#-191;", "BA"},          // blanks and a sign; -191 is 0x41 in its low byte
        {"&#9999999999999;", "\xFF"},      // saturates at 2147483647
        {"&#-999999999999;", ""},          // saturates at -2147483648, low byte 0
        {"no references", "no references"},
        {"&#65;bcdefghijklmnop", "Abcdefghijklmnop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(XMLUtil::XMLDecode(c.text)), c.expected);
    }
}

TEST(XMLDecode, BadReferencesThrow)
{
    struct Case {
        const char* text;
        Zel::Long reason;
    };
    const Case cases[] = {
        {"&AMP;", 102},                  // letter case counts
        {"&apos;", 102},                 // not in the table
        {"a & b", 101},                  // no ";" at all
        {"a & b;", 102},                 // the reference is "& b;"
        {"&abcdefghijklmn;", 102},       // 16 characters: looked up
        {"&abcdefghijklmno;", 101},      // 17 characters: too long
        {"ok &amp; then &", 101},        // an "&" at the very end
        {"&;", 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const String text(c.text);
        EXPECT_EQ(xmlErrorOf([&] { XMLUtil::XMLDecode(text); }), c.reason);
        EXPECT_EQ(textOf(text), c.text) << "the argument is untouched";
    }
}

TEST(XMLDecode, NullAndEmpty)
{
    EXPECT_TRUE(XMLUtil::XMLDecode(String()).isNull());
    const String empty = XMLUtil::XMLDecode("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(XMLUtil::XMLDecode("&#0;").isNull()) << "a non-null text stays non-null";
}

TEST(XMLDecode, UndoesEncode)
{
    std::string every;
    for (int c = 1; c < 256; ++c) every += char(c);
    for (const std::string& text : {every, std::string("&amp;&lt;"), std::string("a&&b<<>>\xA0\xA0"), std::string()}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(textOf(XMLUtil::XMLDecode(XMLUtil::XMLEncode(text.c_str()))), text);
    }
    // The reverse need not hold.
    EXPECT_EQ(textOf(XMLUtil::XMLEncode(XMLUtil::XMLDecode("&per;"))), "%");
}

TEST(XMLUtil, GetNodeIsTheSharedNull)
{
    bool found = true;
    EXPECT_EQ(&XMLUtil::getNode("anything", &found), &String::null);
    EXPECT_TRUE(found) << "nothing is written through the pointer";
    EXPECT_EQ(&XMLUtil::getNode(String(), nullptr), &String::null);

    XMLUtil a;
    XMLUtil b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(a = XMLUtil()), &a);
}

}  // namespace
