// SPDX-License-Identifier: Apache-2.0
// String storage under failing allocations, through the internal allocation
// hook, and the internal StringList.
#include <zel/string.h>

#include "internal/failing_allocation.h"
#include "string/stringlist.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zeltest::FailingAllocation;
using zeltest::stringErrorOf;
using zeltest::textOf;
using zeltest::valuesNamed;

using Zel::String;
using Zel::StringList;
using Zel::Variable;
using Zel::VariableList;

// With FailingAllocation in scope, allocations through the hook fail, so s, other and roomy are
// built before it. Only the calls inside each lambda meet the failing hook, and each one is
// expected to report string error 2.
TEST(StringStorage, FailedAllocationKeepsTheText)
{
    String s("keep");
    String other("other");
    // The 300-character text leaves roomy with far more storage than the four bytes of "fits", so
    // the later format can reuse that storage under the failing hook.
    String roomy(std::string(300, 'r').c_str());
    FailingAllocation failing;
    roomy.format("%s", "fits");
    EXPECT_EQ(textOf(roomy), "fits") << "format into storage it has allocates nothing";
    EXPECT_EQ(stringErrorOf([] { String("x"); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s = "new"; }), 2);
    EXPECT_EQ(stringErrorOf([&] { s = other; }), 2);
    EXPECT_EQ(stringErrorOf([&] { s = 5L; }), 2);
    // s holds "keep", four characters, so appending nineteen more needs larger storage, and the
    // append has to allocate.
    EXPECT_EQ(stringErrorOf([&] { s += "more text than fits"; }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.copy("abc", 2); }), 2);
    EXPECT_EQ(stringErrorOf([&] { String copy(s); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.format("%s", "new"); }), 2);
    EXPECT_EQ(stringErrorOf([&] { String().format("%d", 1); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.escape(); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.sql(); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.mid(1, 2); }), 2);
    EXPECT_EQ(stringErrorOf([&] { s.buffer(9); }), 2);
    // The failed s = 5L would have made s numeric. A false result here shows that none of the
    // failed calls changed the text "keep".
    EXPECT_FALSE(s.isNumeric());
}

TEST(TranslateVars, StorageFailureLeavesTheText)
{
    VariableList variables;
    variables.add(Variable("x", "1"));
    String s("a$(x)");
    {
        FailingAllocation failing;
        // The braces end the failing hook before the check, so the check that the text is still
        // "a$(x)" runs with allocations working again.
        EXPECT_EQ(stringErrorOf([&] { s.translateVars(variables); }), 2);
    }
    EXPECT_EQ(textOf(s), "a$(x)");
}

TEST(VariableList, FailedCopyLeavesTheTargetAsItWas)
{
    VariableList source;
    source.add(Variable("a", "1"));
    source.add(Variable("b", "2"));
    VariableList target;
    target.add(Variable("old", "x"));
    // The name and value of "a" are copied, the copy of "b" fails: the
    // variable already copied must be freed, which the leak checker of the
    // sanitizer build verifies.
    constexpr int textsOfA = 2;
    {
        FailingAllocation failing(textsOfA);
        EXPECT_EQ(stringErrorOf([&] { target = source; }), 2);
    }
    {
        FailingAllocation failing(textsOfA);
        EXPECT_EQ(stringErrorOf([&] { VariableList copy(source); }), 2);
    }
    {
        FailingAllocation failing;
        // find returns a pointer into source. Adding it copies that variable's texts, and with
        // every allocation failing, the add fails without leaving a partial entry in target.
        EXPECT_EQ(stringErrorOf([&] { target.add(*source.find("a")); }), 2);
    }
    // After two failed copies and one failed add, target still holds only its own "old" entry, and
    // no "a" was left behind.
    EXPECT_EQ(valuesNamed(target, "old"), "x");
    EXPECT_EQ(target.find("a"), nullptr);
}

TEST(StringList, NextCyclesThroughCopies)
{
    StringList empty;
    StringList::StringIterator* cursor = nullptr;
    // An empty list returns the address of String::null and leaves the cursor null, so a loop that
    // stops at a null cursor ends at once.
    EXPECT_EQ(empty.next(cursor), &String::null);
    EXPECT_EQ(cursor, nullptr);

    StringList list;
    String a("a");
    list.add(a);
    list.add(String("b"));
    // Changing a after the add leaves the list's first entry reading "a", so add stored a copy of
    // the text.
    a = "changed";
    EXPECT_EQ(textOf(*list.next(cursor)), "a");
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(textOf(*list.next(cursor)), "b");
    // After the last entry the cursor goes back to null, so the next call starts over at the first
    // entry, as the following line shows.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(textOf(*list.next(cursor)), "a");
}

TEST(StringList, LongListsAreDestroyedWithoutDeepRecursion)
{
    StringList list;
    const String text("t");
    // The list is destroyed when the test ends. If destruction recursed once per entry, a million
    // entries would exhaust the stack, so reaching the end is the check.
    for (int i = 0; i < 1000000; ++i) list.add(text);
}

}  // namespace
