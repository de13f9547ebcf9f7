// SPDX-License-Identifier: Apache-2.0
#include <zel/string.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using zeltest::stringErrorOf;
using zeltest::textOf;
using zeltest::valuesNamed;

using Zel::Long;
using Zel::String;
using Zel::StringException;
using Zel::Variable;
using Zel::VariableList;

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

class TranslateVars : public ::testing::Test {
protected:
    TranslateVars()
    {
        const char* const pairs[][2] = {
            {"x", "1"},       {"y", "2"},        {"ref", "$(y)"},   {"paren", "(y)"}, {"dollar", "$"},
            {"", "E"},        {"x y", "B"},      {"empty", ""},     {"self", "b$(self)"},
            {"c1", "1$(c2)"}, {"c2", "2$(c1)"},
        };
        for (const auto& pair : pairs) variables.add(Variable(pair[0], pair[1]));
        variables.add(Variable("none", String()));
    }

    VariableList variables;
};

TEST_F(TranslateVars, SubstitutesUntilNoReferenceIsLeft)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"a$(x)b$(y)c", "a1b2c"},
        {"[$(ref)]", "[2]"},          // a value is expanded in the next pass
        {"a $(x", "a 1"},             // no ")": the name runs to the end
        {"$(x))", "1)"},
        {"$(x)$(x)", "11"},
        {"$$(paren)", "2"},           // the "$" before the reference pairs with the value's "("
        {"$(dollar)(x)", "1"},        // a value's last "$" pairs with the "(" after it
        {"$()", "E"},                 // the empty name
        {"$(x y)", "B"},              // blanks belong to the name
        {"a$(empty)b", "ab"},
        {"$(empty)", ""},
        {"a$(none)b", "ab"},          // a null value adds nothing
        {"$(none)", "<null>"},        // ... and alone it leaves a null String
        {"$ (x) (x)$", "$ (x) (x)$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String s(c.text);
        s.translateVars(variables);
        EXPECT_EQ(textOf(s), c.expected);
    }

    // Exactly the maximum number of substitutions is allowed.
    String many(repeated("$(x)", String::maximumSubstitutions).c_str());
    many.translateVars(variables);
    EXPECT_EQ(textOf(many), repeated("1", String::maximumSubstitutions));
}

TEST_F(TranslateVars, SubstitutionClearsTheFixedLength)
{
    // The numeric mark needs no test here: no numeric String holds a
    // reference, as writing one clears the mark.
    String fixed("a$(x)", 10);
    fixed.translateVars(variables);
    EXPECT_EQ(textOf(fixed), "a1");
    EXPECT_EQ(fixed.fixedLength(), 0u);
}

TEST_F(TranslateVars, NullStringCountsOnlyItsFirstReference)
{
    // A null String has length 0, so the text its storage holds around the
    // first reference (written through `buffer`) is not part of the result.
    String hidden;
    std::strcpy(hidden.buffer(16), "a$(x)b$(y)");
    hidden.translateVars(variables);
    EXPECT_EQ(textOf(hidden), "1");
}

TEST_F(TranslateVars, TextWithoutReferenceIsUntouched)
{
    String null;
    String fixedNull(5);
    String fixed("a$b(", 8);
    String number;
    number = 42;
    for (String* s : {&null, &fixedNull, &fixed, &number}) {
        SCOPED_TRACE(textOf(*s));
        const String before(*s);
        s->translateVars(variables);
        EXPECT_EQ(*s, before);
        EXPECT_EQ(s->isNull(), before.isNull());
        EXPECT_EQ(s->fixedLength(), before.fixedLength());
        EXPECT_EQ(s->isNumeric(), before.isNumeric());
    }
}

TEST_F(TranslateVars, FailureKeepsTheLastCompletedSubstitution)
{
    struct Case {
        std::string text;
        Long reason;
        std::string kept;
    };
    const Case cases[] = {
        {"$(z)", 17, "$(z)"},
        {"$(X)", 17, "$(X)"},  // names are case-sensitive
        {"$( x)", 17, "$( x)"},
        {"a$(x)$(z)", 17, "a1$(z)"},
        {"$(y)$($(x))", 17, "2$($(x))"},  // the name is "$(x"
        {"a$(self)", 18, "a" + repeated("b", String::maximumSubstitutions) + "$(self)"},
        {"$(c1)", 18, repeated("12", String::maximumSubstitutions / 2) + "$(c1)"},
        {repeated("$(x)", String::maximumSubstitutions + 1), 18,
         repeated("1", String::maximumSubstitutions) + "$(x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        String s(c.text.c_str());
        EXPECT_EQ(stringErrorOf([&] { s.translateVars(variables); }), c.reason);
        EXPECT_EQ(textOf(s), c.kept);
    }

    // Before any substitution completes, nothing of the String changes.
    String fixed("$(z)", 8);
    EXPECT_EQ(stringErrorOf([&] { fixed.translateVars(variables); }), 17);
    EXPECT_EQ(fixed.fixedLength(), 8u);
}

TEST(TranslateVarsLimits, ValuesPutInAreBoundedInAll)
{
    const std::size_t cap = String::maximumSubstitutedLength;
    const std::string tail(100000, 'y');
    const std::string name(1 << 20, 'n');
    VariableList variables;
    variables.add(Variable("grow", ("$(grow)" + tail).c_str()));
    variables.add(Variable(name.c_str(), ("$(" + name).c_str()));  // a name without ")" that refers to itself
    variables.add(Variable("kb", std::string(1024, 'k').c_str()));

    // A value that refers to itself and grows the text stops before the
    // values put in pass the cap, keeping what was substituted before.
    String growing("$(grow)");
    EXPECT_EQ(stringErrorOf([&] { growing.translateVars(variables); }), 18);
    const std::size_t growths = cap / (tail.size() + 7);
    EXPECT_EQ(growing.length(), 7 + growths * tail.size());

    // A long name is read once per pass; the cap ends the loop after a few.
    String looping(("$(" + name).c_str());
    EXPECT_EQ(stringErrorOf([&] { looping.translateVars(variables); }), 18);
    EXPECT_EQ(textOf(looping), "$(" + name);

    // A large template stays well inside the limits.
    String page(repeated("$(kb)", 1000).c_str());
    page.translateVars(variables);
    EXPECT_EQ(page.length(), 1000u * 1024u);
}

TEST(VariableList, FindFollowsTheListOrder)
{
    VariableList list;
    list.add(Variable("a", "1"));
    list.add(Variable("b", "2"));
    list.add(Variable("a", "3"));
    list.add(Variable(String(), "null name"));
    list.add(Variable("", "empty name"));

    const Variable* first = list.find("a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first->value()), "1");
    const Variable* second = list.find("a", first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(textOf(second->value()), "3");
    EXPECT_EQ(list.find("a", second), nullptr);
    EXPECT_EQ(list.find("b", second), nullptr) << "the search starts after `after`";
    EXPECT_EQ(list.find("A"), nullptr);
    EXPECT_EQ(textOf(list.find(String())->value()), "null name");
    EXPECT_EQ(textOf(list.find("")->value()), "empty name");
    EXPECT_EQ(VariableList().find("a"), nullptr);

    // A list that may change hands out its variables for change.
    list.find("b")->value("changed");
    EXPECT_EQ(textOf(static_cast<const VariableList&>(list).find("b")->value()), "changed");
}

TEST(VariableList, CopiesAreIndependentAndInOrder)
{
    VariableList source;
    for (const char* value : {"1", "2", "3"}) source.add(Variable("v", value));
    source.excludeFromDump();

    VariableList copy(source);
    EXPECT_EQ(valuesNamed(copy, "v"), "1,2,3");
    EXPECT_TRUE(copy.excludedFromDump());
    copy.find("v")->value("changed");
    EXPECT_EQ(valuesNamed(source, "v"), "1,2,3");

    VariableList target;
    target.add(Variable("old", "x"));
    target = source;
    EXPECT_EQ(valuesNamed(target, "v"), "1,2,3");
    EXPECT_EQ(target.find("old"), nullptr) << "assignment drops the old variables";
    EXPECT_TRUE(target.excludedFromDump());

    VariableList& same = target;
    target = same;
    EXPECT_EQ(valuesNamed(target, "v"), "1,2,3");

    target = VariableList();
    EXPECT_EQ(target.find("v"), nullptr);
}

TEST(Variable, CopiesDoNotTakeTheirPlaceInAList)
{
    VariableList list;
    list.add(Variable("a", "1"));
    list.add(Variable("b", "2"));

    // A copy of a variable that has followers brings none of them along.
    VariableList other;
    other.add(*list.find("a"));
    EXPECT_EQ(other.find("b"), nullptr);
    {
        // A loose copy owns no followers: its end frees nothing of the list.
        Variable loose(*list.find("a"));
    }
    EXPECT_EQ(textOf(list.find("b")->value()), "2");

    // Assigning to a variable of a list keeps its followers.
    Variable replacement("z", "9");
    replacement.excludeFromDump();
    Variable* a = list.find("a");
    *a = replacement;
    EXPECT_EQ(list.find("a"), nullptr);
    EXPECT_EQ(list.find("z"), a);
    EXPECT_EQ(textOf(a->value()), "9");
    EXPECT_TRUE(a->excludedFromDump());
    EXPECT_NE(list.find("b", a), nullptr);
}

TEST(VariableList, LongListsAreDestroyedWithoutDeepRecursion)
{
    constexpr int count = 1000000;
    {
        VariableList list;
        const Variable v("n", "v");
        for (int i = 0; i < count; ++i) list.add(v);
        VariableList copy(list);
    }
}

TEST(VariableDump, HeaderAndFields)
{
    struct Case {
        Variable variable;
        const char* expected;
    };
    Case cases[] = {
        {Variable("n", "v"), "@ class Zel::Variable *\nN=n V=v\n"},
        {Variable(String(), String()), "@ class Zel::Variable *\nN=(null) V=(null)\n"},
        {Variable("", ""), "@ class Zel::Variable *\nN= V=\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream out;
        Zel::ZELDump(&c.variable).dump(out);
        EXPECT_EQ(out.str(), c.expected);
    }

    VariableList list;
    list.add(Variable("n", "v"));
    std::ostringstream out;
    Zel::ZELDump(&list).dump(out);
    EXPECT_EQ(out.str(), "@ class Zel::VariableList *\n");
}

}  // namespace
