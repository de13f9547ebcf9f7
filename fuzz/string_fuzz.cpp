// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the text operations of String: each input is a series of
// operations on texts and numbers taken from it. Fields, trimming, finding
// and slicing, unescaping, URI coding, SQL quoting, masks and variable
// substitution are each compared with a small model written from their
// documented rules; escaping and URI coding must also give their text back.
#include <zel/string.h>

#include "input.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using zelfuzz::check;
using zelfuzz::Input;
using zelfuzz::untilNul;
using Zel::String;
using Zel::ULong;

// The library's not-found index; mid also reads it as the count meaning "to the end", so the
// models treat it the same way.
constexpr ULong npos = Zel::npos;

// The text of a String; a null String reads as the empty text.
std::string textOf(const String& s)
{
    const char* text = s;
    return text != nullptr ? text : "";
}

// A String's text and null state, for comparing with a model.
bool holds(const String& s, const std::optional<std::string>& expected)
{
    if (!expected) return s.isNull();
    // Both the text and the length are compared, so a String whose stored length disagrees with
    // the bytes before its terminator fails here even when the texts match.
    return !s.isNull() && textOf(s) == *expected && s.length() == expected->size();
}

// Reason of the StringException `action` throws, 0 when none.
template <typename Action>
long stringErrorOf(Action action)
{
    return zelfuzz::reasonOf("StringException", action);
}

// --- Models -------------------------------------------------------------------

std::optional<std::string> modelMid(const std::string& text, ULong start, ULong count)
{
    const std::uint64_t n = text.size();
    std::uint64_t wanted = count;
    // With count npos the rest is taken: for "abc" and start 1, wanted is 2 and the result is
    // "bc"; a start past the end wraps to a huge wanted that the bound below rejects.
    if (count == npos) wanted = static_cast<ULong>(n - start);  // as unsigned 32-bit arithmetic
    // The sum is done in 64 bits, so a large start plus count cannot wrap back under n; an empty
    // or out-of-range slice is expected as a null String, not an empty one.
    if (wanted == 0 || wanted == npos || start + wanted > n) return std::nullopt;
    return text.substr(start, wanted);
}

std::optional<std::string> modelField(const std::string& text, char separator, ULong index, char quote)
{
    // The first loop skips `index` separators outside quotes. Quote characters toggle the quoted
    // state and are never copied. For `a,"b,c",d` with ',' and '"', index 1 gives "b,c".
    std::size_t i = 0;
    bool quoted = false;
    for (ULong separators = 0; separators < index && i < text.size(); ++i) {
        if (quote != '\0' && text[i] == quote)
            quoted = !quoted;
        else if (!quoted && text[i] == separator)
            ++separators;
    }
    // It stays empty until a character is copied, so an empty field is expected as a null String.
    std::optional<std::string> field;
    for (; i < text.size(); ++i) {
        if (quote != '\0' && text[i] == quote)
            quoted = !quoted;
        else if (!quoted && text[i] == separator)
            break;
        else
            field = field.value_or("") + text[i];
    }
    return field;
}

// Only space and tab count; newlines and other whitespace are kept by both trims.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string modelTrimLeft(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

std::string modelTrimRight(std::string text)
{
    while (text.size() > 1 && isBlank(text.back())) text.pop_back();
    return text;
}

std::string modelCreateMask(const std::string& text, const std::string& characters)
{
    std::string mask;
    // Each character becomes '#' when it is in `characters` and ' ' otherwise: "a1b" with "1"
    // gives " # ". An empty set gives all blanks.
    for (char c : text) mask += characters.find(c) != std::string::npos ? '#' : ' ';
    return mask;
}

// Unescaping: the decoded text, and whether it stopped at a bad pair.
std::pair<std::string, bool> modelUnescape(const std::string& text)
{
    // The two tables run in parallel: the letter's index in `letters` picks the decoded byte in
    // `decoded`.
    static const std::string letters = "\"'?\\abfnrtv";
    static const std::string decoded = "\"'?\\\a\b\f\n\r\t\v";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const std::size_t which = i + 1 < text.size() ? letters.find(text[i + 1]) : std::string::npos;
        // A backslash before any other letter, or at the very end, stops decoding. The rest is
        // copied as it stands, and the check expects reason 5: "x\qy" gives "x\qy".
        if (which == std::string::npos) return {out + text.substr(i), true};
        out += decoded[which];
        ++i;
    }
    return {out, false};
}

std::string modelFromURI(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        // Up to two characters after '%' go to strtol. Whatever it reads becomes the byte, a zero
        // byte is dropped, and the position moves past those characters either way: "%41b" gives
        // "Ab", and "%zz" gives nothing.
        const std::string digits = text.substr(i + 1, 2);
        const auto byte = static_cast<unsigned char>(std::strtol(digits.c_str(), nullptr, 16));
        if (byte != 0) out += char(byte);
        i += 1 + digits.size();
    }
    return out;
}

// Substitution searching from the start after every pass, with the limits
// of translateVars. Gives up (no value) once the work gets large, so that a
// reference loop does not slow the run down.
struct SubstitutionModel {
    std::string text;
    long reason = 0;
};

std::optional<SubstitutionModel> modelTranslate(std::string text,
                                                const std::vector<std::pair<std::string, std::string>>& variables)
{
    ULong count = 0;
    std::size_t substituted = 0;
    std::size_t work = 0;
    // Every pass searches from the start again, so the text a value brings in is itself searched,
    // and chains and loops expand until a limit stops them.
    for (;;) {
        const std::size_t at = text.find("$(");
        if (at == std::string::npos) return SubstitutionModel{text, 0};
        // The work counter adds the whole text's length each pass; past 4194304 bytes the model
        // gives no answer and only the reason's range is checked.
        if ((work += text.size()) > (1u << 22)) return std::nullopt;
        // The count limit is tested before the name is looked up, so an unknown name after the
        // last allowed substitution gives 18, not 17.
        if (count == String::maximumSubstitutions) return SubstitutionModel{text, 18};
        const std::size_t close = text.find(')', at + 2);
        // A "$(" without a closing parenthesis takes the rest of the text as the name and leaves
        // nothing after it.
        const std::string name = text.substr(at + 2, close == std::string::npos ? std::string::npos : close - at - 2);
        const std::string after = close == std::string::npos ? "" : text.substr(close + 1);
        const std::pair<std::string, std::string>* found = nullptr;
        for (const auto& variable : variables)
            if (variable.first == name && found == nullptr) found = &variable;
        if (found == nullptr) return SubstitutionModel{text, 17};
        if (substituted + found->second.size() > String::maximumSubstitutedLength) return SubstitutionModel{text, 18};
        substituted += found->second.size();
        ++count;
        text = text.substr(0, at) + found->second + after;
    }
}

// --- Checks -------------------------------------------------------------------

void findAndSlice(Input& in, const std::string& text)
{
    const String s(text.c_str());
    const char c = char(in.byte());
    const bool last = in.byte() % 2 != 0;
    // With c zero, strchr and strrchr find the terminator, so find and findIndex must both report
    // the text's length.
    const char* expected = last ? std::strrchr(text.c_str(), c) : std::strchr(text.c_str(), c);
    const char* found = s.find(c, last);
    check((found == nullptr) == (expected == nullptr));
    // find returns a pointer into the String's own buffer, so offsets are compared rather than
    // pointers.
    if (found != nullptr) check(ULong(found - static_cast<const char*>(s)) == ULong(expected - text.c_str()));
    check(s.findIndex(c, last) == (expected != nullptr ? ULong(expected - text.c_str()) : npos));

    const std::string needle = untilNul(in.text(8));
    // An empty needle matches at 0.
    const char* at = std::strstr(text.c_str(), needle.c_str());
    check(s.findIndex(needle.c_str()) == (at != nullptr ? ULong(at - text.c_str()) : npos));

    // number() reaches both small values near the text's length and the all-ones value, the edges
    // of mid's bounds.
    const ULong start = in.number();
    const ULong count = in.number();
    check(holds(s.mid(start, count), modelMid(text, start, count)));
    check(holds(s.mid(start), modelMid(text, start, npos)));
}

void fields(Input& in, const std::string& text)
{
    const String s(text.c_str());
    const char separator = char(in.byte());
    const char quote = in.byte() % 2 != 0 ? char(in.byte()) : '\0';
    // Most indexes are below 16, so fields are often found; one choice in four takes a full 32-bit
    // index.
    const ULong index = in.byte() % 4 == 0 ? in.number() : in.byte() % 16;
    check(holds(s.field(separator, index, quote), modelField(text, separator, index, quote)));
}

void trimming(const std::string& text)
{
    const String s(text.c_str());
    check(holds(s.trimLeft(), modelTrimLeft(text)));
    check(holds(s.trimRight(), modelTrimRight(text)));
    check(holds(s.trim(), modelTrimRight(modelTrimLeft(text))));
    check(String().trim().isNull());
}

void escaping(const std::string& text)
{
    String escaped(text.c_str());
    escaped.escape();
    String back(escaped);
    // Escaping and then unescaping must give the text back with no exception.
    check(stringErrorOf([&] { back.unescape(); }) == 0);
    check(holds(back, text));

    String raw(text.c_str());
    const auto [decoded, bad] = modelUnescape(text);
    // Unescaping raw text is compared with the model in both its reason and the partly decoded
    // text it leaves.
    check(stringErrorOf([&] { raw.unescape(); }) == (bad ? 5 : 0));
    check(holds(raw, decoded));
}

void uriCoding(const std::string& text)
{
    String encoded(text.c_str());
    encoded.toURI();
    // The encoded text may hold only '%' and unreserved characters; decoding it must then give the
    // original.
    for (char c : textOf(encoded))
        check(c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '-' || c == '.' || c == '_' || c == '~');
    encoded.fromURI();
    check(holds(encoded, text));

    String decoded(text.c_str());
    decoded.fromURI();
    check(holds(decoded, modelFromURI(text)));
}

void sqlQuoting(Input& in, const std::string& text)
{
    String s(text.c_str());
    std::string quoted = "'";
    // Every single quote is doubled and the whole is wrapped in quotes: it's becomes 'it''s'.
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    check(s.sql() == quoted + "'");
    String null;
    check(std::strcmp(null.sql(), "NULL") == 0);
    String number;
    number = static_cast<long>(std::int32_t(in.number()));
    // A number's SQL form is its own text, without quotes.
    check(std::strcmp(number.sql(), number) == 0);
}

void masks(Input& in, const std::string& text)
{
    const String s(text.c_str());
    const std::string characters = untilNul(in.text(8));
    const String created = s.createMask(characters.c_str());
    check(holds(created, modelCreateMask(text, characters)));

    // Half the time the pattern is the mask just created, whose length matches, so mask succeeds;
    // otherwise a length mismatch must throw reason 4.
    const std::string pattern = in.byte() % 2 == 0 ? textOf(created) : untilNul(in.text(64));
    String masked;
    const long reason = stringErrorOf([&] { masked = s.mask(pattern.c_str()); });
    check(reason == (pattern.size() == text.size() ? 0 : 4));
    if (reason == 0) {
        std::string expected = text;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (pattern[i] == ' ') expected[i] = ' ';
        check(holds(masked, expected));
    }

    const std::string replacement = untilNul(in.text(16));
    const String replaced = s.replaceMask(pattern.c_str(), replacement.c_str());
    const std::size_t hash = pattern.find('#');
    if (hash == std::string::npos) {
        check(textOf(replaced) == text);
    } else {
        // The width replaced is the pattern's length after trimming blanks, not its count of '#':
        // "abcdef" with "  ##  " keeps "ab" and "ef" around the replacement.
        const ULong width = ULong(modelTrimRight(modelTrimLeft(pattern)).size());
        const std::string expected = modelMid(text, 0, ULong(hash)).value_or("") + replacement +
                                     modelMid(text, ULong(hash + width), npos).value_or("");
        check(textOf(replaced) == expected);
    }
}

void formatting(Input& in, const std::string& text)
{
    // Half the runs start from a null String, which any format must leave non-null.
    String s(in.byte() % 2 == 0 ? text.c_str() : nullptr);
    const std::string piece = untilNul(in.text(64));
    const char c = char(in.byte());
    const int number = int(in.number());
    switch (in.choice(3)) {
    case 0: s.format("%s", piece.c_str()); break;
    case 1: s.format("%s%c%s", piece.c_str(), c, text.c_str()); break;
    default: s.format("%d|%x|%c", number, unsigned(number), c); break;
    }
    // Whatever the format wrote, the length counts the bytes before the
    // terminator, and appending keeps what it appends.
    check(!s.isNull());
    check(s.length() == std::strlen(s));
    const std::string before = textOf(s);
    s += "XY";
    check(textOf(s) == before + "XY");
}

void substitution(Input& in, const std::string& text)
{
    // A few variables with short names; values may refer to any of them,
    // themselves included, so loops and chains are common.
    std::vector<std::pair<std::string, std::string>> model;
    Zel::VariableList variables;
    // Up to four variables with names of at most three bytes, so equal names and self-references
    // are frequent.
    const unsigned count = in.choice(5);
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = untilNul(in.text(3));
        const std::string value = untilNul(in.text(24));
        model.emplace_back(name, value);
        variables.add(Zel::Variable(name.c_str(), value.c_str()));
    }
    String s(text.c_str());
    const long reason = stringErrorOf([&] { s.translateVars(variables); });
    check(reason == 0 || reason == 17 || reason == 18);
    // When the model gives up, only the reason checked above is required.
    if (const auto expected = modelTranslate(text, model)) {
        check(reason == expected->reason);
        check(textOf(s) == expected->text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    while (!in.empty()) {
        // The operation is read before the text, and each operation then reads its own further
        // bytes from the same input.
        const unsigned operation = in.choice(9);
        // Texts are cut at the first zero byte, since a String made from c_str would end there
        // anyway.
        const std::string text = untilNul(in.text());
        switch (operation) {
        case 0: findAndSlice(in, text); break;
        case 1: fields(in, text); break;
        case 2: trimming(text); break;
        case 3: escaping(text); break;
        case 4: uriCoding(text); break;
        case 5: sqlQuoting(in, text); break;
        case 6: masks(in, text); break;
        case 7: formatting(in, text); break;
        default: substitution(in, text); break;
        }
    }
    return 0;
}
