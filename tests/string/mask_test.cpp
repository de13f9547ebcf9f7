// SPDX-License-Identifier: Apache-2.0
#include <zel/string.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zeltest::textOf;

using Zel::String;

// createMask marks with '#' each position whose character is in the set and blanks the others;
// mask keeps the text under each '#' and writes blanks elsewhere; replaceMask puts the replacement
// in place of the marked run.
TEST(StringMask, FindsAndFillsTheRunsOfAFormat)
{
    const String format("YYYY-MM-DD");
    const String years = format.createMask("Y");
    EXPECT_EQ(textOf(years), "####      ");
    const String masked = format.mask(years);
    EXPECT_EQ(textOf(masked), "YYYY      ");
    // Trimming removes the six trailing blanks of the masked text, leaving the four Ys.
    EXPECT_EQ(masked.trim().length(), 4u);
    EXPECT_EQ(textOf(format.replaceMask(years, "2024")), "2024-MM-DD");

    const String days = format.createMask("D");
    EXPECT_EQ(textOf(format.replaceMask(days, "01")), "YYYY-MM-01");
}

TEST(StringMask, CreateMask)
{
    // The dashes of "2024-07-01" sit at offsets 4 and 7, so only those two positions are marked. A
    // null or empty set marks nothing.
    EXPECT_EQ(textOf(String("2024-07-01").createMask("-")), "    #  #  ");
    EXPECT_EQ(textOf(String("abc").createMask(String())), "   ") << "a null set selects nothing";
    EXPECT_EQ(textOf(String("abc").createMask("")), "   ");

    // The mask is as long as the text "ab", not as the fixed length 5, yet the copy keeps the
    // fixed length.
    String fixed("ab", 5);
    const String copy = fixed.createMask("a");
    EXPECT_EQ(textOf(copy), "# ");
    EXPECT_EQ(copy.fixedLength(), 5u) << "the mask starts as a copy of the text";
    EXPECT_TRUE(String().createMask("a").isNull());
}

// The pattern is kept where it has '#' and blanked where it has a blank. A five-character pattern
// against the six-character text throws reason 4.
TEST(StringMask, MaskNeedsTheSameLength)
{
    const String text("abcdef");
    EXPECT_EQ(textOf(text.mask("# ## #")), "a cd f");
    try {
        text.mask("#####");
        FAIL() << "a shorter pattern was accepted";
    } catch (const Zel::StringException& e) {
        EXPECT_EQ(e.reason(), 4);
    }
}

TEST(StringMask, ReplaceMask)
{
    const String text("0123456789");
    // The marked run is offsets 5 and 6; a replacement of any length takes its place, and a null
    // replacement removes it.
    EXPECT_EQ(textOf(text.replaceMask("     ##   ", "ab")), "01234ab789");
    EXPECT_EQ(textOf(text.replaceMask("     ##   ", "abcd")), "01234abcd789") << "a longer replacement grows";
    EXPECT_EQ(textOf(text.replaceMask("     ##   ", String())), "01234789");
    // When every position is marked, the result is the replacement alone, and with a null
    // replacement it is a null String.
    EXPECT_EQ(textOf(text.replaceMask("##########", "x")), "x");
    EXPECT_EQ(textOf(text.replaceMask("#         ", "")), "123456789");
    EXPECT_EQ(textOf(text.replaceMask("          ", "x")), "0123456789") << "no run: the text unchanged";
    EXPECT_TRUE(text.replaceMask("##########", String()).isNull());
}

}  // namespace
