// SPDX-License-Identifier: Apache-2.0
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

TEST(XMLEncode, NoBreakSpaceInsideUTF8StaysAsItIs)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"voil\xC3\xA0", "voil\xC3\xA0"},                  // a grave: C3 A0
        {"\xD0\xA0\xD1\x83\xD1\x81\xD1\x8C", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x8C"},  // Cyrillic
        {"\xE0\xA0\x80 \xE2\x80\xA0 \xF0\x9F\x98\xA0", "\xE0\xA0\x80 \xE2\x80\xA0 \xF0\x9F\x98\xA0"},
        {"\xC3\xA0\xA0", "\xC3\xA0&nbsp;"},                 // one continuation too many
        {"\xE2\xA0", "\xE2&nbsp;"},                         // a sequence cut short
        {"\xC0\xA0 \xE0\x80\xA0 \xED\xA0\x80", "\xC0&nbsp; \xE0\x80&nbsp; \xED&nbsp;\x80"},  // ill-formed
        {"\xA9\xA0", "\xA9&nbsp;"},                         // Latin-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(XMLUtil::XMLEncode(c.text)), c.expected);
        EXPECT_EQ(textOf(XMLUtil::XMLDecode(c.expected)), c.text);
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
        {"&#65;&#321;", "A\xC5\x81"},     // above 255: UTF-8
        {"&#160;&#255;&#256;", "\xA0\xFF\xC4\x80"},  // up to 255: one byte
        {"&#x41;&#x1F600;&#x7FF;&#x800;", "A\xF0\x9F\x98\x80\xDF\xBF\xE0\xA0\x80"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},   // the last character
        {"&#x;&#xZ;", ""},                 // no hexadecimal digits read as 0
        {"&#X41;", ""},                    // only a lower-case x is hexadecimal
        {"&apos;&sq;", "''"},
        {"x&#0;y", "xy"},                  // a zero byte adds nothing
        {"&#;", ""},                       // no digits read as 0
        {"&# +66;&#-191;", "BA"},          // blanks and a sign; -191 is 0x41 in its low byte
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
        {"&APOS;", 102},
        {"&#55296;", 102},               // a surrogate is no character
        {"&#x110000;", 102},             // beyond the last character
        {"&#9999999999999;", 102},       // saturates at 2147483647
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
