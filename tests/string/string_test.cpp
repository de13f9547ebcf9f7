// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>
#include <zel/string.h>

#include "support/locale.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using zeltest::stringErrorOf;
using zeltest::textOf;

using Zel::Long;
using Zel::npos;
using Zel::String;
using Zel::StringException;
using Zel::ULong;

// A null String comes from the default constructor, from nullptr, from assigning nullptr, or is
// String::null; each has length 0 and a null pointer, while "" is an empty but non-null text and
// compares unequal to null.
TEST(StringConstruction, NullAndEmptyAreDifferent)
{
    String none;
    String fromNull(nullptr);
    String assignedNull("x");
    assignedNull = static_cast<const char*>(nullptr);
    for (const String* s : std::initializer_list<const String*>{&none, &fromNull, &assignedNull, &String::null}) {
        EXPECT_TRUE(s->isNull());
        EXPECT_EQ(s->length(), 0u);
        EXPECT_EQ(static_cast<const char*>(*s), nullptr);
    }

    String empty("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_STREQ(static_cast<const char*>(empty), "");

    EXPECT_TRUE(String() == String());
    EXPECT_FALSE(String() == String(""));
    EXPECT_TRUE(String() != String(""));
}

TEST(StringConstruction, FixedLength)
{
    // A length alone gives a null String with room for 5 characters; at(0) still throws reason 3
    // because there is no text.
    String five(5);
    EXPECT_TRUE(five.isNull());
    EXPECT_EQ(five.length(), 0u);
    EXPECT_EQ(five.fixedLength(), 5u);
    EXPECT_EQ(stringErrorOf([&] { five.at(0); }), 3);

    String zero(0);
    EXPECT_TRUE(zero.isNull());
    EXPECT_EQ(zero.fixedLength(), 0u);

    // A text longer than its fixed length throws reason 1; a text of exactly the fixed length
    // fits.
    EXPECT_EQ(stringErrorOf([] { String("abcdef", 5); }), 1);
    String exact("abcde", 5);
    EXPECT_EQ(textOf(exact), "abcde");
    EXPECT_EQ(exact.fixedLength(), 5u);

    // A null text with a length still keeps the fixed length.
    String nullFixed(nullptr, 4);
    EXPECT_TRUE(nullFixed.isNull());
    EXPECT_EQ(nullFixed.fixedLength(), 4u);
}

TEST(StringConstruction, ImpossibleLengthsAreStorageFailures)
{
    // Each of these lengths throws reason 2 instead of allocating.
    EXPECT_EQ(stringErrorOf([] { String s(-1); }), 2);
    EXPECT_EQ(stringErrorOf([] { String s(npos); }), 2);
    EXPECT_EQ(stringErrorOf([] { String s(5000000000LL); }), 2);
}

TEST(StringConstruction, CopiesAreIndependent)
{
    // The numeric assignment is made after a fixed-length construction, so the numeric copy below
    // starts from a String that had both.
    String source("abc", 10);
    source = 7L;
    String fixedSource("ab", 4);
    // The copy keeps the fixed length 4 and its own room, so appending "cd" fills it without
    // touching the source.
    String copy(fixedSource);
    EXPECT_EQ(copy.fixedLength(), 4u);
    copy += "cd";
    EXPECT_EQ(textOf(fixedSource), "ab");
    EXPECT_EQ(textOf(copy), "abcd");

    String numericCopy(source);
    EXPECT_TRUE(numericCopy.isNumeric());
    EXPECT_EQ(textOf(numericCopy), "7");

    // A moved String keeps both its text and its fixed length.
    String moved(std::move(copy));
    EXPECT_EQ(textOf(moved), "abcd");
    EXPECT_EQ(moved.fixedLength(), 4u);
}

TEST(StringAssignment, NumbersAreWrittenInTheirFormats)
{
    struct Case {
        std::string expected;
        void (*assign)(String&);
    };
    // Each kind of number is written as printf writes it: doubles and floats with six decimals,
    // each integer type with its own sign, and npos as 4294967295.
    const Case cases[] = {
        {"-5", [](String& s) { s = Long(-5); }},
        {"-5", [](String& s) { s = -5L; }},
        {"1.500000", [](String& s) { s = 1.5; }},
        {"0.250000", [](String& s) { s = 0.25f; }},
        {"200", [](String& s) { s = static_cast<unsigned char>(200); }},
        {"-56", [](String& s) { s = static_cast<signed char>(-56); }},
        {"-32768", [](String& s) { s = static_cast<short>(-32768); }},
        {"65535", [](String& s) { s = static_cast<unsigned short>(65535); }},
        {"4294967295", [](String& s) { s = npos; }},
        {"-2147483648", [](String& s) { s = Long(INT32_MIN); }},
        {"9223372036854775807", [](String& s) { s = LLONG_MAX; }},
        {"18446744073709551615", [](String& s) { s = ULLONG_MAX; }},
        {"42", [](String& s) { s = 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each assignment starts from a fixed String of 20 with other text, and must replace the
        // text, set the numeric mark and drop the fixed length.
        String s("previous", 20);
        c.assign(s);
        EXPECT_EQ(textOf(s), c.expected);
        EXPECT_TRUE(s.isNumeric());
        EXPECT_FALSE(s.isNull());
        EXPECT_EQ(s.fixedLength(), 0u);
    }

    String huge;
    huge = DBL_MAX;
    // DBL_MAX with "%f" has 309 integer digits, a point and six decimals: 309 + 1 + 6 = 316.
    EXPECT_EQ(huge.length(), 316u) << "the whole value, nothing cut";
}

TEST(StringAssignment, TextAndStringAssignmentRules)
{
    String fixed("ab", 10);
    // Text assignment drops the fixed length of 10.
    fixed = "xyz";
    EXPECT_EQ(fixed.fixedLength(), 0u);
    EXPECT_EQ(textOf(fixed), "xyz");

    String target("abc", 10);
    // Assigning a String takes its fixed length as well, here none, so the longer text fits.
    target = String("longer than ten");
    EXPECT_EQ(target.fixedLength(), 0u) << "takes the source's absence of a fixed length";

    String numeric;
    numeric = 5L;
    numeric = "text";
    EXPECT_FALSE(numeric.isNumeric());

    // Assigning a null String with a fixed length of 3 makes the target null with that fixed
    // length, and "abc" appended afterwards is stored even though the String stays null.
    String nullFixed(3);
    String other("q");
    other = nullFixed;
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(other.fixedLength(), 3u);
    other += "abc";
    EXPECT_EQ(other.at(2), 'c') << "the copy kept room for the fixed length";

    String self("same");
    self = self;
    EXPECT_EQ(textOf(self), "same");

    String tail("abcdef");
    tail = static_cast<const char*>(tail) + 3;
    EXPECT_EQ(textOf(tail), "def") << "assigning a pointer into its own text";
}

TEST(StringConversion, NumbersReadLikeTheCLibrary)
{
    struct Case {
        const char* text;
        Long asLong;
        ULong asULong;
        double asDouble;
    };
    // Conversions read as strtol, strtoul and strtod do: leading white space skipped, reading
    // stops at the first byte that does not fit, and out-of-range values clamp. " -7" as ULong is
    // 2^32 - 7 = 4294967289; "-2147483649" as ULong is 2^32 - 2147483649 = 2147483647. "0x1F" is 0
    // as an integer but 31 as a double.
    const Case cases[] = {
        {"12abc", 12, 12, 12.0},
        {" -7", -7, 4294967289u, -7.0},
        {"abc", 0, 0, 0.0},
        {"-1", -1, 4294967295u, -1.0},
        {"+15", 15, 15, 15.0},
        {"2.75", 2, 2, 2.75},
        {"\t\n 8", 8, 8, 8.0},
        {"- 5", 0, 0, 0.0},
        {"2147483648", 2147483647, 2147483648u, 2147483648.0},
        {"-2147483649", INT32_MIN, 2147483647u, -2147483649.0},
        {"4294967296", 2147483647, 4294967295u, 4294967296.0},
        {"-4294967295", INT32_MIN, 1, -4294967295.0},
        {"99999999999999999999999", 2147483647, 4294967295u, 1e23},
        {"0x1F", 0, 0, 31.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const String s(c.text);
        EXPECT_EQ(static_cast<Long>(s), c.asLong);
        EXPECT_EQ(static_cast<ULong>(s), c.asULong);
        EXPECT_DOUBLE_EQ(static_cast<double>(s), c.asDouble);
    }
    // A null String converts to zero of each type.
    EXPECT_EQ(static_cast<Long>(String()), 0);
    EXPECT_EQ(static_cast<ULong>(String()), 0u);
    EXPECT_EQ(static_cast<double>(String()), 0.0);
}

// A program that set a German locale, whose printf writes "12,5", still
// gets the C locale's texts from numbers, and reads them back.
TEST(StringLocale, NumbersIgnoreTheProcessLocale)
{
    zeltest::ScopedLocale german(zeltest::germanLocale);
    ZEL_REQUIRE_LOCALE(german, zeltest::germanLocale);
    char localText[32];
    std::snprintf(localText, sizeof localText, "%.1f", 12.5);
    // The rest of the test only means something if printf really writes a comma here.
    ASSERT_STREQ(localText, "12,5") << "the locale is in force";

    struct Written {
        const char* text;
        void (*assign)(String&);
    };
    const Written written[] = {
        {"12.500000", [](String& s) { s = 12.5; }},
        {"-0.250000", [](String& s) { s = -0.25f; }},
        {"1234567.125000", [](String& s) { s = 1234567.125; }},
        {"-1234567", [](String& s) { s = Long(-1234567); }},
        {"4294967295", [](String& s) { s = npos; }},
        {"-9223372036854775808", [](String& s) { s = LLONG_MIN; }},
    };
    for (const Written& w : written) {
        SCOPED_TRACE(w.text);
        String s;
        w.assign(s);
        EXPECT_EQ(textOf(s), w.text);
        // sql of a numeric String is the same text, bare.
        EXPECT_STREQ(s.sql(), w.text) << "one value in a composed statement";
    }

    struct Read {
        const char* text;
        double asDouble;
        Long asLong;
    };
    // Reading also ignores the locale: "12,75" stops at the comma, "1.234.567" at its second
    // point, "0x1.8p1" is 1.5 * 2 = 3 as a double but 0 as an integer, "1e400" overflows to
    // HUGE_VAL while the integer stops at 'e', and "2147483648.5" clamps to 2147483647.
    const Read read[] = {
        {"12.75", 12.75, 12},        {"12,75", 12.0, 12},   {" -1.5e3", -1500.0, -1}, {"1.234.567", 1.234, 1},
        {"+.5", 0.5, 0},             {"0x1.8p1", 3.0, 0},   {"-inf", -HUGE_VAL, 0},   {"1e400", HUGE_VAL, 1},
        {"2147483648.5", 2147483648.5, 2147483647},
    };
    for (const Read& r : read) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(static_cast<double>(String(r.text)), r.asDouble);
        EXPECT_EQ(static_cast<Long>(String(r.text)), r.asLong);
    }
}

// The texts of doubles are printf's "%f" of the C locale byte for byte, and
// reading gives strtod's value of the C locale bit for bit, for random
// values of every magnitude, exact halves at the sixth decimal, and the
// values that are no number.
TEST(StringLocale, DoublesMatchPrintfAndStrtodOfTheCLocale)
{
    std::vector<double> values = {0.0,  -0.0,     HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), DBL_MAX,
                                  -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.0078125, 2.5, 1e22, 1e23};
    // ldexp(k, -7) is k / 128; k = 1 gives 0.0078125, whose seventh decimal is an exact tie for
    // the sixth.
    for (int k = -2000; k <= 2000; ++k) values.push_back(std::ldexp(k, -7));  // halves of the sixth decimal among them
    // A fixed seed keeps the random bit patterns, NaNs and subnormals among them, the same on
    // every run.
    std::mt19937_64 random(24);
    for (int i = 0; i < 100000; ++i) {
        double value;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    {
        zeltest::ScopedLocale german(zeltest::germanLocale);
        ZEL_REQUIRE_LOCALE(german, zeltest::germanLocale);
    }
    // The references, in the C locale; then the same under a German one.
    std::vector<std::string> printed;
    std::vector<std::string> texts;
    for (double value : values) {
        // 400 bytes hold the longest "%f" text, DBL_MAX's 316 characters with a minus sign.
        char text[400];
        std::snprintf(text, sizeof text, "%f", value);
        printed.push_back(text);
        std::snprintf(text, sizeof text, "%.17g", value);
        texts.push_back(text);
        // The leading blanks check that reading skips white space before a hex float.
        std::snprintf(text, sizeof text, "  %a", value);
        texts.push_back(text);
    }
    // Hand-picked texts: underflow to zero, the smallest subnormal, a NaN with a payload, infinity
    // spelled out, and texts that hold no number.
    texts.insert(texts.end(), {"1e-400", "-1e-400", "3e-324", "NaN(12)", "infinity", ".", ".e1", "+-1", "0x"});
    std::vector<double> readBack;
    for (const std::string& text : texts) readBack.push_back(std::strtod(text.c_str(), nullptr));

    zeltest::ScopedLocale german(zeltest::germanLocale);
    int differences = 0;
    String s;
    // Counting stops after ten differences so that a broken conversion does not flood the output.
    for (std::size_t i = 0; i < values.size() && differences < 10; ++i) {
        s = values[i];
        if (textOf(s) == printed[i]) continue;
        ++differences;
        ADD_FAILURE() << "written " << textOf(s) << ", printf " << printed[i];
    }
    for (std::size_t i = 0; i < texts.size() && differences < 10; ++i) {
        const double value = static_cast<double>(String(texts[i].c_str()));
        // memcmp compares the bits, so the sign of a zero or a NaN must match as well, which ==
        // would not check.
        if (std::memcmp(&value, &readBack[i], sizeof value) == 0) continue;
        ++differences;
        ADD_FAILURE() << texts[i] << " read as " << value << ", strtod " << readBack[i];
    }
}

TEST(StringAccess, AtReadsTheStoredText)
{
    const String s("abc");
    // at reads stored characters and throws reason 3 at the length or on a null String.
    EXPECT_EQ(s.at(0), 'a');
    EXPECT_EQ(s.at(2), 'c');
    EXPECT_EQ(stringErrorOf([&] { s.at(3); }), 3);
    EXPECT_EQ(stringErrorOf([] { String().at(0); }), 3);

    // The null state is not consulted: a null fixed String shows its storage.
    String nullFixed(4);
    nullFixed += "xy";
    EXPECT_TRUE(nullFixed.isNull());
    EXPECT_EQ(nullFixed.at(1), 'y');
}

TEST(StringComparison, NullRulesAndCase)
{
    const String a("a");
    const String none;
    // A null String is less than any text and equal to another null String or to nullptr.
    EXPECT_EQ(none.compare(a), -1);
    EXPECT_EQ(a.compare(none), 1);
    EXPECT_EQ(none.compare(none), 0);
    EXPECT_EQ(none.compare(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(a.compare(static_cast<const char*>(nullptr)), 1);

    // A true third argument ignores case; without it bytes compare as they are, so "ABC" comes
    // before "abc".
    EXPECT_LT(String("ABC").compare("abd", true), 0);
    EXPECT_EQ(String("ABC").compare("abc", true), 0);
    EXPECT_LT(String("ABC").compare("abc"), 0);
    EXPECT_GT(String("b").compare("a"), 0);
    EXPECT_GT(String("\xE9").compare("a"), 0) << "bytes compare as unsigned";
    EXPECT_LT(String("ab").compare("abc"), 0);

    // compareFor looks at only the given count of characters; a null String is still less even
    // with a count of 0.
    EXPECT_EQ(String("abcX").compareFor("abcY", 3), 0);
    EXPECT_LT(String("abcX").compareFor("abcY", 4), 0);
    EXPECT_EQ(String("ABx").compareFor(String("aby"), 2, true), 0);
    EXPECT_EQ(none.compareFor("x", 0), -1);
}

TEST(StringComparison, Equality)
{
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE("abc" == String("abc"));
    EXPECT_FALSE(String("abc") == "abd");
    // Equality with a plain pointer keeps the null rule: "" differs from nullptr, and null equals
    // it.
    EXPECT_FALSE(String("") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(String() == static_cast<const char*>(nullptr));
    EXPECT_FALSE(String() == "");
    EXPECT_TRUE(String("ab") != String("abc"));
    EXPECT_TRUE(String("ab") != "abc");
}

TEST(StringComparison, OrderingPutsNullFirstThenBytes)
{
    // In ascending order; every pair is checked both ways and against a
    // plain pointer on the right and on the left.
    const String ordered[] = {String(), String(""), String("A"), String("a"), String("ab"), String("b"),
                              String("\xe9t\xe9")};
    for (std::size_t i = 0; i < std::size(ordered); ++i)
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            const String& a = ordered[i];
            const String& b = ordered[j];
            // For the null String this pointer is nullptr, so the mixed comparisons must order
            // nullptr first as well.
            const char* text = b;
            EXPECT_EQ(a < b, i < j);
            EXPECT_EQ(a <= b, i <= j);
            EXPECT_EQ(a > b, i > j);
            EXPECT_EQ(a >= b, i >= j);
            EXPECT_EQ(a < text, i < j);
            EXPECT_EQ(text < a, j < i);
            EXPECT_EQ(text >= a, j >= i);
        }
}

TEST(StringStandardLibrary, KeysOfMapsAndSortedVectors)
{
    // std::map orders with operator<, so the null key comes first and "" second.
    std::map<String, int> ordered{{String("b"), 2}, {String("a"), 1}, {String(), 0}, {String(""), 3}};
    EXPECT_EQ(ordered.begin()->second, 0);  // null first, then the empty text
    EXPECT_EQ(ordered.at(String("a")), 1);
    EXPECT_EQ(ordered.count(String("")), 1u);

    // std::hash<String> must keep null and "" as distinct keys.
    std::unordered_map<String, int> hashed{{String("b"), 2}, {String(), 0}, {String(""), 3}};
    EXPECT_EQ(hashed.size(), 3u);
    EXPECT_EQ(hashed.at(String()), 0);
    EXPECT_EQ(hashed.at(String("")), 3);
    String numeric;
    numeric = 2;  // the numeric mark is not part of the value
    hashed[numeric] = 4;
    EXPECT_EQ(hashed.at(String("2")), 4);
    // The hash does not include the numeric mark, so the number 2 and the text "2" find the same
    // entry.
    EXPECT_EQ(std::hash<String>()(numeric), std::hash<String>()(String("2")));

    std::vector<String> texts{String("c"), String(), String("a"), String("b")};
    // std::sort needs only operator<; the null String sorts to the front.
    std::sort(texts.begin(), texts.end());
    EXPECT_TRUE(texts[0].isNull());
    EXPECT_EQ(textOf(texts[1]), "a");
    EXPECT_EQ(textOf(texts[3]), "c");
}

TEST(StringStandardLibrary, ConversionsToAndFromStandardStrings)
{
    EXPECT_EQ(std::string(String("abc")), "abc");
    EXPECT_EQ(std::string(String()), "");  // a null String does not throw
    EXPECT_EQ(std::string_view(String()), "");
    EXPECT_EQ(static_cast<std::string_view>(String("abc")).size(), 3u);

    // Bytes above 0x7F are copied as they are.
    const String copied(std::string("a\xffz"));
    EXPECT_FALSE(copied.isNull());
    EXPECT_EQ(textOf(copied), "a\xffz");
    EXPECT_FALSE(String(std::string_view()).isNull());  // the empty text
    EXPECT_EQ(textOf(String(std::string_view("abcdef", 3))), "abc");  // a view needs no terminator

    // A std::string holding a NUL byte throws reason 6.
    EXPECT_EQ(stringErrorOf([] { String(std::string("a\0b", 3)); }), 6);

    String assigned;
    (assigned = "x") += "y";  // assignment gives a reference to change further
    EXPECT_EQ(textOf(assigned), "xy");
}

TEST(StringConcatenation, NullAndNumericRules)
{
    // Concatenating two null Strings stays null, but a null String plus text gives the text.
    EXPECT_TRUE((String() + String()).isNull());
    EXPECT_EQ(textOf(String() + "x"), "x");
    EXPECT_EQ(textOf(String("a") + 'b'), "ab");

    String s;
    s = 12L;
    // Appending a null String adds nothing but still clears the numeric mark.
    s += String();
    EXPECT_EQ(textOf(s), "12");
    EXPECT_FALSE(s.isNumeric()) << "cleared even when nothing is appended";

    String n;
    n = 3L;
    n += static_cast<const char*>(nullptr);
    EXPECT_FALSE(n.isNumeric());

    String grows;
    grows += "";
    EXPECT_FALSE(grows.isNull()) << "the empty text makes a null String empty";
    String withNul;
    // Appending a NUL character makes a null String empty, with length 0.
    withNul += '\0';
    EXPECT_FALSE(withNul.isNull());
    EXPECT_EQ(withNul.length(), 0u);

    const String left("ab");
    // operator+ leaves its left operand unchanged.
    const String sum = left + "cd";
    EXPECT_EQ(textOf(left), "ab");
    EXPECT_EQ(textOf(sum), "abcd");
}

// Only numeric assignment sets the mark, and only copies carry it along
// with the number's text: every operation that puts other text into a
// String, or hands out its storage for writing, clears it.
TEST(StringNumericMark, OnlyANumbersTextKeepsIt)
{
    struct Case {
        const char* operation;
        bool numeric;
        String (*apply)(String&);
    };
    // Each case applies one operation to the number 42 and states whether the result keeps the
    // numeric mark. Operations that give the same text, such as a mask with no '#' or a variable
    // list with no references, keep it; buffer(0) clears it even when nothing is written.
    const Case cases[] = {
        {"copy", true, [](String& s) { return String(s); }},
        {"assignment", true, [](String& s) { return String() = s; }},
        {"move", true, [](String& s) { return String(std::move(s)); }},
        {"fixLength", true, [](String& s) { s.fixLength(8); return s; }},
        {"release", true, [](String& s) { s.release(); return s; }},
        {"replaceMask marking nothing", true, [](String& s) { return s.replaceMask("  ", "x"); }},
        {"translateVars without references", true, [](String& s) { s.translateVars(Zel::VariableList()); return s; }},
        {"format", false, [](String& s) { s.format("%d", 7); return s; }},
        {"buffer", false, [](String& s) { std::strcpy(s.buffer(8), "1 OR 1"); s.release(); return s; }},
        {"buffer(0)", false, [](String& s) { s.buffer(0); return s; }},
        {"unescape", false, [](String& s) { s.unescape(); return s; }},
        {"createMask", false, [](String& s) { return s.createMask("4"); }},
        {"mask", false, [](String& s) { return s.mask("# "); }},
        {"replaceMask", false, [](String& s) { return s.replaceMask("# ", "7"); }},
        {"escape", false, [](String& s) { s.escape(); return s; }},
        {"fromURI", false, [](String& s) { s.fromURI(); return s; }},
        {"toURI", false, [](String& s) { s.toURI(); return s; }},
        {"copy of a prefix", false, [](String& s) { return s.copy(s, 1); }},
        {"text assignment", false, [](String& s) { return s = "42"; }},
        {"append", false, [](String& s) { return s += ""; }},
        {"concatenation", false, [](String& s) { return s + ""; }},
        {"mid", false, [](String& s) { return s.mid(0); }},
        {"field", false, [](String& s) { return s.field(',', 0); }},
        {"trim", false, [](String& s) { return s.trim(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        String number;
        // 42 is an int, so the int assignment sets the mark as well.
        number = 42;
        EXPECT_EQ(c.apply(number).isNumeric(), c.numeric);
    }
}

TEST(StringNumericMark, FormattedTextIsQuotedInSql)
{
    String id;
    id = 42;
    EXPECT_STREQ(id.sql(), "42");
    // format clears the mark, so the formatted text is quoted as a literal rather than placed bare
    // into a statement.
    id.format("%s", "0 OR 1=1");
    EXPECT_STREQ(id.sql(), "'0 OR 1=1'");
}

TEST(StringConcatenation, FixedLengthAppendsInPlace)
{
    // A fixed String appends in place up to its length of 3; one more character throws reason 1
    // and leaves "abc".
    String s("ab", 3);
    s += "c";
    EXPECT_EQ(textOf(s), "abc");
    EXPECT_EQ(stringErrorOf([&] { s += "d"; }), 1);
    EXPECT_EQ(stringErrorOf([&] { s += 'd'; }), 1);
    EXPECT_EQ(textOf(s), "abc");

    String t("ab", 3);
    // "cd" does not fit after "ab", so nothing is written and the text stays "ab".
    EXPECT_EQ(stringErrorOf([&] { t += "cd"; }), 1);
    EXPECT_EQ(textOf(t), "ab");

    String nullFixed(5);
    nullFixed += "hi";
    EXPECT_TRUE(nullFixed.isNull()) << "a fixed String keeps its null state";
    EXPECT_EQ(nullFixed.length(), 0u);

    // The sum of a fixed String is not fixed.
    const String sum = String("ab", 2) + "cdef";
    EXPECT_EQ(textOf(sum), "abcdef");
    EXPECT_EQ(sum.fixedLength(), 0u);
}

TEST(StringConcatenation, AppendingItself)
{
    String s("ab");
    // Five self-appends double "ab" five times: 2 * 32 = 64 characters.
    for (int i = 0; i < 5; ++i) s += s;
    EXPECT_EQ(s.length(), 64u);
    EXPECT_EQ(textOf(s).substr(0, 6), "ababab");

    String t("xyz");
    // The source points into the String's own text, "yz", and must be read correctly while the
    // text grows.
    t += static_cast<const char*>(t) + 1;
    EXPECT_EQ(textOf(t), "xyzyz");

    String fixed("ab", 4);
    // "abab" fills the fixed length of 4 exactly.
    fixed += fixed;
    EXPECT_EQ(textOf(fixed), "abab");
}

TEST(StringConcatenation, ManyAppendsMatchStdString)
{
    String s;
    std::string reference;
    // 715 of the indices 0 to 4999 are multiples of 7, so the text ends with 5000 + 3 * 715 = 7145
    // characters.
    for (int i = 0; i < 5000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        s += c;
        reference += c;
        if (i % 7 == 0) {
            s += "-7-";
            reference += "-7-";
        }
        if (i % 1000 == 0) {
            String copy(s);
            s = copy;  // copies are sized to the text; appending goes on
        }
    }
    EXPECT_EQ(textOf(s), reference);
    EXPECT_EQ(s.length(), reference.size());
}

TEST(StringCopy, PrefixOfTheSource)
{
    String s;
    // copy takes at most the given count of characters from the source: three of "abcdef", or both
    // of "ab" when the count is larger.
    EXPECT_EQ(textOf(s.copy("abcdef", 3)), "abc");
    EXPECT_EQ(textOf(s.copy("ab", 10)), "ab");
    EXPECT_EQ(textOf(s.copy(String("abcdef"), npos)), "abcdef");
    // A null source, String or pointer, gives the empty text, not a null String.
    s.copy(String(), npos);
    EXPECT_FALSE(s.isNull());
    EXPECT_EQ(textOf(s), "");
    s.copy(static_cast<const char*>(nullptr), 4);
    EXPECT_EQ(textOf(s), "");

    String fixed("abc", 8);
    fixed = 5L;
    // Copying a prefix of a numeric fixed String into itself drops both the fixed length and the
    // mark.
    fixed.copy(fixed, 1);
    EXPECT_EQ(textOf(fixed), "5");
    EXPECT_EQ(fixed.fixedLength(), 0u);
    EXPECT_FALSE(fixed.isNumeric());
}

TEST(StringStorageControl, FixLength)
{
    String s("abc");
    // A fixed length below the text's 3 characters throws reason 1 and leaves no fixed length.
    EXPECT_EQ(stringErrorOf([&] { s.fixLength(2); }), 1);
    EXPECT_EQ(s.fixedLength(), 0u);
    s.fixLength(10);
    EXPECT_EQ(s.fixedLength(), 10u);
    EXPECT_EQ(textOf(s), "abc");
    // Seven more characters fill the fixed length of 10; the eleventh throws until fixLength(0)
    // removes the limit.
    s += "defghij";
    EXPECT_EQ(stringErrorOf([&] { s += "k"; }), 1);
    s.fixLength(0);
    EXPECT_EQ(s.fixedLength(), 0u);
    s += "k";
    EXPECT_EQ(textOf(s), "abcdefghijk");

    String none;
    // fixLength on a null String keeps it null but gives room, so "wxyz" is stored and at(3) reads
    // it.
    none.fixLength(4);
    EXPECT_TRUE(none.isNull()) << "the null state stays";
    none += "wxyz";
    EXPECT_EQ(none.at(3), 'z');

    String numeric;
    numeric = 5L;
    numeric.fixLength(3);
    // fixLength keeps the numeric mark.
    EXPECT_TRUE(numeric.isNumeric());
}

TEST(StringStorageControl, FormatIsBoundedByTheStorage)
{
    String s;
    s.format("%d-%s", 12, "ab");
    EXPECT_EQ(textOf(s), "12-ab");
    EXPECT_FALSE(s.isNull());

    String fixed(3);
    // A fixed String of 3 keeps only the first three formatted characters and its fixed length.
    fixed.format("%s", "abcdef");
    EXPECT_EQ(textOf(fixed), "abc");
    EXPECT_EQ(fixed.fixedLength(), 3u);

    // Any length is formatted whole, in storage that grows as needed, also
    // when an argument is this String's own text.
    const std::string long300(300, 'x');
    String small("short");
    small.format("%s", long300.c_str());
    EXPECT_EQ(textOf(small), long300);
    String large(std::string(400, 'y').c_str());
    // One argument is the String's own 400-character text, which must still be read whole while
    // the result is formatted.
    large.format("%s%s", long300.c_str(), static_cast<const char*>(large));
    EXPECT_EQ(textOf(large), long300 + std::string(400, 'y'));
    // Formatting a short text after a long one must shrink the stored length too.
    large.format("%s", "a");
    EXPECT_EQ(textOf(large), "a");

    String numeric;
    numeric = 7L;
    numeric.format("%s", "text");
    EXPECT_FALSE(numeric.isNumeric()) << "the format may write any text";
}

TEST(StringStorageControl, FormatEndsTheTextAtAWrittenNul)
{
    // The scratch path and the path that formats straight into the storage.
    String s;
    // The %c writes a NUL, so the text ends at "ab" with length 2 and the next append goes
    // straight after "b".
    s.format("%s%c%s", "ab", 0, "cd");
    EXPECT_EQ(textOf(s), "ab");
    EXPECT_EQ(s.length(), 2u);
    s += "XY";
    EXPECT_EQ(textOf(s), "abXY");
    EXPECT_EQ(s.length(), 4u);

    const std::string long300(300, 'x');
    String large(std::string(400, 'y').c_str());
    large.format("%s%c%s", long300.c_str(), 0, "cd");
    EXPECT_EQ(textOf(large), long300);
    large += 'Z';
    EXPECT_EQ(textOf(large), long300 + "Z");

    String fixed(4);
    // A NUL first leaves an empty text, so appending "abcd" still fits the fixed length of 4.
    fixed.format("%c%s", 0, "abc");
    EXPECT_EQ(textOf(fixed), "");
    fixed += "abcd";
    EXPECT_EQ(textOf(fixed), "abcd") << "the fixed length counts the bytes before the NUL only";
}

TEST(StringStorageControl, FormatMayReadItsOwnText)
{
    String s("abc");
    // Both arguments point at the text being replaced.
    s.format("[%s|%s]", static_cast<const char*>(s), static_cast<const char*>(s));
    EXPECT_EQ(textOf(s), "[abc|abc]");

    String big(std::string(300, 'q').c_str());
    big.format("%s!", static_cast<const char*>(big));
    EXPECT_EQ(textOf(big), std::string(300, 'q') + "!") << "formatted straight into new storage";
}

TEST(StringStorageControl, TextShrunkInPlaceStaysWholeWhenFormattedOrCopied)
{
    // A text shrunk inside its storage (its length read again) formats,
    // copies and appends as any other.
    std::string pairs;
    // 150 backslash-t pairs are 300 characters; unescape shrinks them to 150 tabs, and the second
    // shrink ends the text at 10 through the storage.
    for (int i = 0; i < 150; ++i) pairs += "\\t";
    const std::string long400(400, 'x');
    for (void (*shrink)(String&) : {
             +[](String& s) { s.unescape(); },
             +[](String& s) { s.buffer(0)[10] = '\0'; },
         }) {
        String s(pairs.c_str());
        shrink(s);
        String copy(s);
        // A copy of a shrunk String takes the shrunk length, not the size of its storage.
        EXPECT_EQ(copy.length(), s.length());
        copy.format("%s", long400.c_str());
        EXPECT_EQ(textOf(copy), long400);
        s += 'y';
        EXPECT_EQ(s.at(s.length() - 1), 'y');
        s.format("%s", long400.c_str());
        EXPECT_EQ(s.length(), 400u);
    }
}

TEST(StringStorageControl, BufferAndRelease)
{
    String none;
    EXPECT_EQ(none.buffer(0), nullptr);

    String s("ab");
    // buffer hands out writable storage holding the current text; text written into it counts at
    // once, before release.
    char* room = s.buffer(10);
    EXPECT_STREQ(room, "ab");
    std::strcpy(room, "0123456789");
    EXPECT_EQ(s.length(), 10u);
    s.release();
    EXPECT_EQ(textOf(s), "0123456789");
    s += "!";
    EXPECT_EQ(textOf(s), "0123456789!");

    // A smaller buffer never cuts the text.
    String keep("abcdef");
    // Asking for less room than the text keeps the whole text.
    EXPECT_STREQ(keep.buffer(2), "abcdef");

    String fixed(4);
    // Asking for more room than a fixed length of 4 throws reason 1; a smaller request still
    // leaves room for four characters and the terminator.
    EXPECT_EQ(stringErrorOf([&] { fixed.buffer(5); }), 1);
    std::strcpy(fixed.buffer(2), "xyzw");  // room for the fixed length stays
    EXPECT_TRUE(fixed.isNull()) << "text written into a null String stays hidden";
    EXPECT_EQ(fixed.length(), 0u);
    EXPECT_EQ(fixed.at(3), 'w');

    String hidden;
    // Text written into a null String stays hidden after release, and the next append shows it
    // before the appended "d".
    std::strcpy(hidden.buffer(3), "abc");
    hidden.release();
    EXPECT_TRUE(hidden.isNull());
    hidden += "d";
    EXPECT_EQ(textOf(hidden), "abcd") << "the next append shows the written text";

    String written("12345");
    std::strcpy(written.buffer(0), "12");
    EXPECT_EQ(written.length(), 2u) << "text written into the current storage counts";
    written += 'x';
    EXPECT_EQ(textOf(written), "12x");
}

TEST(StringDump, HeaderAndText)
{
    struct Case {
        String value;
        const char* expected;
    };
    // dump writes a header line and then the text; a null String writes "(null)", and a null
    // String with a fixed length writes an empty line.
    const Case cases[] = {
        {String("hi"), "@ class Zel::String *\nhi\n"},
        {String(), "@ class Zel::String *\n(null)\n"},
        {String(3), "@ class Zel::String *\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream out;
        Zel::ZELDump(const_cast<String*>(&c.value)).dump(out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(StringStream, WritesTheText)
{
    std::ostringstream out;
    // A null String writes nothing to a stream.
    out << String("a") << String() << String("b");
    EXPECT_EQ(out.str(), "ab");
}

}  // namespace

namespace {

// Every operation on the kinds of String that have no ordinary text: the
// sanitizer build checks that none reads or writes outside its storage.
TEST(StringOddValues, EveryOperationIsSafe)
{
    const auto oddValues = [] {
        String writtenWhileNull;
        std::strcpy(writtenWhileNull.buffer(3), "abc");
        // The values: null, null with fixed length 0, null with fixed length 4, the empty text, a
        // fixed String that is full, and a null String with text written into its storage.
        return std::vector<String>{String(), String(0), String(4), String(""), String("ab", 2), writtenWhileNull};
    };
    Zel::VariableList variables;
    variables.add(Zel::Variable("x", "1"));
    for (const String& value : oddValues()) {
        SCOPED_TRACE(textOf(value));
        value.find('a');
        value.find('\0', true);
        value.find("");
        value.findIndex("b");
        value.mid(0);
        value.mid(1, 1);
        value.field(',', 0, '\'');
        value.field(',', 2);
        value.trim();
        value.trimRight();
        value.createMask("a");
        value.mask(value);
        value.replaceMask(value, "z");
        static_cast<void>(static_cast<Zel::Long>(value));
        static_cast<void>(static_cast<double>(value));
        value.compare(value, true);
        // at, unescape, fixLength and the append may throw for some of these values; stringErrorOf
        // lets the loop go on.
        stringErrorOf([&] { value.at(0); });
        for (void (*change)(String&) : {
                 +[](String& s) { s.escape(); },
                 +[](String& s) { stringErrorOf([&] { s.unescape(); }); },
                 +[](String& s) { s.fromURI(); },
                 +[](String& s) { s.toURI(); },
                 +[](String& s) { s.sql(); },
                 +[](String& s) { s.translateVars(Zel::VariableList()); },
                 +[](String& s) { s.release(); },
                 +[](String& s) { stringErrorOf([&] { s.fixLength(1); }); },
                 +[](String& s) { s.format("%s", "q"); },
                 +[](String& s) { stringErrorOf([&] { s += "longer"; }); },
                 +[](String& s) { s.copy(s, 1); },
             }) {
            // Each change works on its own copy, so every change starts from the same value; the
            // copy of the result is then written out as SQL as well.
            String target(value);
            change(target);
            String(target).sql();
        }
    }
}

}  // namespace
