// SPDX-License-Identifier: Apache-2.0
#include <zel/string.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zeltest::textOf;

using Zel::String;

// Each case pairs a plain text with its escaped form: escape must give the escaped form and
// unescape must give the plain text back, so every pair is checked in both directions.
TEST(StringEscape, PairsAndBack)
{
    struct Case {
        const char* plain;
        const char* escaped;
    };
    // The last case holds two backslashes and an n; escaping doubles each backslash into four, and
    // unescaping must pair them again rather than read a backslash and n as a newline. The "what?"
    // case shows that '?' is left as it is by escape.
    const Case cases[] = {
        {"a\nb\tc'd", "a\\nb\\tc\\'d"},
        {"back\\slash", "back\\\\slash"},
        {"\v\b\r\f\a", "\\v\\b\\r\\f\\a"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"what?", "what?"},
        {"", ""},
        {"\\\\n", "\\\\\\\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        String s(c.plain);
        s.escape();
        EXPECT_EQ(textOf(s), c.escaped);
        s.unescape();
        EXPECT_EQ(textOf(s), c.plain);
        // The length is compared on its own because unescape shrinks the text in place, and the
        // stored length has to follow the text.
        EXPECT_EQ(s.length(), std::string(c.plain).size());
    }
}

TEST(StringEscape, MakesAPlainText)
{
    // Escaping a fixed or numeric String leaves it as plain text: the fixed length of 10 and the
    // numeric mark are both dropped.
    String fixed("a'b", 10);
    fixed.escape();
    EXPECT_EQ(fixed.fixedLength(), 0u);

    String numeric;
    numeric = 12L;
    numeric.escape();
    EXPECT_FALSE(numeric.isNumeric());

    // None of the four conversions gives storage to a null String.
    String none;
    none.escape();
    none.unescape();
    none.fromURI();
    none.toURI();
    EXPECT_TRUE(none.isNull()) << "a String without storage is left as it is";
}

TEST(StringUnescape, QuestionMarkAndBadEscapes)
{
    // Unescape accepts a backslash and question mark and gives a single '?'.
    String question("\\?");
    question.unescape();
    EXPECT_EQ(textOf(question), "?");

    struct Case {
        const char* text;
        const char* partlyDecoded;
    };
    // Each text holds a bad escape: a lone backslash at the end, \x, or \q after a good \n.
    // Unescape throws reason 5 but keeps what it decoded before the fault, so in the third case
    // the \n is already a newline while \q and all after it stay as written.
    const Case cases[] = {
        {"ab\\", "ab\\"},
        {"\\x41", "\\x41"},
        {"\\n-\\q-\\t", "\n-\\q-\\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fixed length of 20 is given so that the test can check it survives the throw.
        String s(c.text, 20);
        try {
            s.unescape();
            ADD_FAILURE() << "nothing thrown";
        } catch (const Zel::StringException& e) {
            EXPECT_EQ(e.reason(), 5);
        }
        EXPECT_EQ(textOf(s), c.partlyDecoded);
        EXPECT_EQ(s.length(), std::string(c.partlyDecoded).size());
        EXPECT_EQ(s.fixedLength(), 20u) << "unescape keeps the marks";
    }
}

TEST(StringURI, Decoding)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    // "100%" loses the bare percent; '+' is not a space here; "%zz1" and "%00y" lose an escape
    // whose value is zero; "%4" takes the single digit before the end; "%-1" and "% 9" read as
    // strtol does, -1 giving the byte 0xFF and the blank being skipped.
    const Case cases[] = {
        {"a%20b", "a b"}, {"%41%42", "AB"}, {"100%", "100"}, {"a+b", "a+b"}, {"%zz1", "1"},
        {"%4", "\x04"},   {"x%4", "x\x04"}, {"%00y", "y"},   {"%-1", "\xFF"}, {"% 9", "\x09"},
        {"%6a%6A", "jj"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String s(c.text);
        s.fromURI();
        EXPECT_EQ(textOf(s), c.decoded);
    }
}

// For every pair of nonzero bytes after '%', the decoded byte must be the low byte of strtol's
// base-16 reading of the pair, so fromURI always consumes both bytes and the following 'z' stays.
TEST(StringURI, EveryEscapeReadsAsStrtolReadsIt)
{
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const char digits[] = {char(first), char(second), '\0'};
            const auto byte = static_cast<unsigned char>(std::strtol(digits, nullptr, 16));
            // A pair that reads as 0, such as "zz", stores nothing and leaves only the "z".
            const std::string expected = byte != 0 ? std::string(1, char(byte)) + "z" : "z";
            String s((std::string("%") + digits + "z").c_str());
            s.fromURI();
            ASSERT_EQ(textOf(s), expected) << "escape bytes " << first << ", " << second;
        }
    }
}

TEST(StringURI, EncodingRoundTrips)
{
    // Letters, digits and "-._~" stay; every other byte becomes % and two uppercase hex digits, so
    // the blank gives %20 and the slash %2F.
    String s("a b/\xC3\xBC-._~Z9");
    s.toURI();
    EXPECT_EQ(textOf(s), "a%20b%2F%C3%BC-._~Z9");

    std::string everyByte;
    // All 255 nonzero bytes must come back unchanged after toURI and then fromURI.
    for (int c = 1; c < 256; ++c) everyByte += char(c);
    String all(everyByte.c_str());
    all.toURI();
    all.fromURI();
    EXPECT_EQ(textOf(all), everyByte);
}

// sql gives NULL for a null String, a numeric String's text bare, and any other text in single
// quotes with each quote doubled; backslashes and double quotes pass as they are, and the String's
// own text is unchanged.
TEST(StringSql, Literals)
{
    String none;
    EXPECT_STREQ(none.sql(), "NULL");

    String number;
    number = 42L;
    EXPECT_STREQ(number.sql(), "42");

    struct Case {
        const char* text;
        const char* literal;
    };
    const Case cases[] = {
        {"O'Brien", "'O''Brien'"}, {"", "''"}, {"''", "''''''"}, {"a\\b\"", "'a\\b\"'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String s(c.text);
        EXPECT_STREQ(s.sql(), c.literal);
        EXPECT_STREQ(s.sql(), c.literal) << "a second call gives the same";
        EXPECT_EQ(textOf(s), c.text) << "the value itself is unchanged";
    }

    // A null String with a fixed length is still NULL.
    String nullFixed(8);
    EXPECT_STREQ(nullFixed.sql(), "NULL");
}

}  // namespace
