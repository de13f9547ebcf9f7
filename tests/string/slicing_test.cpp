// SPDX-License-Identifier: Apache-2.0
#include <zel/string.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zeltest::textOf;

using Zel::npos;
using Zel::String;
using Zel::ULong;

// find gives a pointer or nullptr, findIndex an index or npos; a true second argument searches
// from the end, so 'a' in "abca" gives 3 from the end and 0 from the start.
TEST(StringFind, CharactersAndTexts)
{
    const String abc("abc");
    EXPECT_EQ(abc.find('z'), nullptr);
    EXPECT_EQ(abc.findIndex('z'), npos);
    EXPECT_EQ(abc.find('\0'), static_cast<const char*>(abc) + 3) << "NUL finds the terminator";
    EXPECT_EQ(abc.findIndex('\0', true), 3u);

    const String abca("abca");
    EXPECT_EQ(abca.findIndex('a', true), 3u);
    EXPECT_EQ(abca.findIndex('a', false), 0u);
    EXPECT_EQ(abca.findIndex("ca"), 2u);
    // The empty pattern is found at offset 0 of a non-null text, but a null String finds nothing
    // at all, not even NUL or the empty pattern.
    EXPECT_EQ(abca.findIndex(""), 0u);
    EXPECT_EQ(abca.findIndex("cab"), npos);
    EXPECT_EQ(abca.find(static_cast<const char*>(nullptr)), nullptr);

    const String none;
    EXPECT_EQ(none.find('a'), nullptr);
    EXPECT_EQ(none.find(""), nullptr);
    EXPECT_EQ(none.findIndex('\0'), npos);
}

TEST(StringMid, RangesInsideAndOutside)
{
    struct Case {
        ULong start;
        ULong count;
        const char* expected;  // nullptr: a null result
    };
    // mid gives a result only when the whole range lies inside "hello" (length 5): mid(3, 5) would
    // need offsets up to 7 and gives null; mid(5) starts at the end and gives null; count 0 gives
    // null; npos as count means the rest of the text. Ranges near npos must give null rather than
    // wrap around.
    const Case cases[] = {
        {1, 3, "ell"}, {1, npos, "ello"}, {0, npos, "hello"}, {4, 1, "o"}, {3, 5, nullptr},
        {5, npos, nullptr}, {0, 0, nullptr}, {9, npos, nullptr}, {npos - 1, 2, nullptr}, {2, npos - 1, nullptr},
    };
    const String hello("hello");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mid(" << c.start << ", " << c.count << ")");
        const String part = hello.mid(c.start, c.count);
        if (c.expected == nullptr) {
            EXPECT_TRUE(part.isNull());
        } else {
            EXPECT_EQ(textOf(part), c.expected);
            // A part never takes a fixed length from its source.
            EXPECT_EQ(part.fixedLength(), 0u);
        }
    }
    EXPECT_TRUE(String().mid(0).isNull());
    String numeric;
    numeric = 1234L;
    // The part "23" of a numeric String is not numeric.
    EXPECT_FALSE(numeric.mid(1, 2).isNumeric());
}

TEST(StringField, SeparatorsAndQuotes)
{
    struct Case {
        const char* text;
        char separator;
        char quote;
        ULong index;
        const char* expected;  // nullptr: a null result
    };
    // Field 2 of "a,b,,c" is the empty field between the two commas and is null; field 4 is past
    // the last one. Quotes hide separators and are removed from the field, so "'a'b,c" gives "ab",
    // and an unclosed quote runs to the end.
    const Case cases[] = {
        {"a,b,,c", ',', '\0', 0, "a"},
        {"a,b,,c", ',', '\0', 1, "b"},
        {"a,b,,c", ',', '\0', 2, nullptr},
        {"a,b,,c", ',', '\0', 3, "c"},
        {"a,b,,c", ',', '\0', 4, nullptr},
        {"a,b,,c", ',', '\0', npos, nullptr},
        {"x,'y,z',w", ',', '\'', 1, "y,z"},
        {"x,'y,z',w", ',', '\'', 2, "w"},
        {"'a'b,c", ',', '\'', 0, "ab"},
        {"'a,b", ',', '\'', 0, "a,b"},
        {"a',b,c", ',', '\'', 1, nullptr},          // the open quote hides every later separator
        {"a'x,'b,c", ',', '\'', 1, "c"},            // a quoted separator in a skipped field does not count
        {"a,b", '\0', '\0', 0, "a,b"},              // a NUL separator never matches
        {"a,b", '\0', '\0', 1, nullptr},
        {"'a,b'", '\0', '\'', 0, "a,b"},
        {"a'b'c", '\'', '\'', 0, "abc"},            // separator and quote alike: it only toggles
        {"a'b'c", '\'', '\'', 1, nullptr},
        {"", ',', '\0', 0, nullptr},
        {",", ',', '\0', 1, nullptr},
        {"''", ',', '\'', 0, nullptr},              // quotes alone leave an empty field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " field " << c.index);
        const String value = String(c.text).field(c.separator, c.index, c.quote);
        if (c.expected == nullptr)
            EXPECT_TRUE(value.isNull()) << textOf(value);
        else
            EXPECT_EQ(textOf(value), c.expected);
    }
    EXPECT_TRUE(String().field(',', 0).isNull());
}

TEST(StringField, EveryFieldOfALongLine)
{
    // Fields of one to four characters, every third one empty, so that the
    // separators fall at every offset of the words the skip reads at once.
    std::vector<std::string> fields;
    std::string line;
    for (int i = 0; i < 1000; ++i) {
        // Field values follow from the index: i = 1 gives 1111 / 2 = 555, i = 2 gives 2222 / 3 =
        // 740, and every index divisible by 3 is empty.
        fields.push_back(i % 3 == 0 ? "" : std::to_string(i % 7 * 1111 % 10000 / (1 + i % 4)));
        line += (i ? "," : "") + fields.back();
    }
    const String text(line.c_str());
    for (ULong i = 0; i < fields.size(); ++i) {
        const String value = text.field(',', i);
        // An empty field must come back null, matching the ",," case above.
        if (fields[i].empty())
            ASSERT_TRUE(value.isNull()) << "field " << i;
        else
            ASSERT_EQ(textOf(value), fields[i]) << "field " << i;
    }
    // Index 1000 is one past the last of the 1000 fields.
    EXPECT_TRUE(text.field(',', 1000).isNull());
}

TEST(StringTrim, BlanksAndTabs)
{
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    // Blanks and tabs are trimmed from the chosen side; a newline stops trimming like any other
    // character.
    const Case cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"   ", "", " ", ""},
        {"\t x\t", "x\t", "\t x", "x"},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
        {" \n ", "\n ", " \n", "\n"},  // only blanks and tabs are trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const String s(c.text);
        // Trimming a non-null String, even the empty text, never gives a null String.
        for (const String& part : {s.trimLeft(), s.trimRight(), s.trim()}) EXPECT_FALSE(part.isNull());
        EXPECT_EQ(textOf(s.trimLeft()), c.left);
        EXPECT_EQ(textOf(s.trimRight()), c.right);
        EXPECT_EQ(textOf(s.trim()), c.both);
    }
    // A null String trims to null on either side.
    EXPECT_TRUE(String().trimLeft().isNull());
    EXPECT_TRUE(String().trimRight().isNull());
    EXPECT_TRUE(String().trim().isNull());
}

}  // namespace
