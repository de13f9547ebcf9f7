// XMLUtil: the entity table, and escaping and unescaping with it.
#include <zel/xml.h>

#include "xml/escaping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Zel {

namespace {

struct Entity {
    char character;
    std::string_view text;  // empty in the sentinel row
};

// Searched from the first row; the first row that matches wins, so the
// double quote encodes as "&dq;" while both "&dq;" and "&quot;" decode.
constexpr Entity entities[] = {
    {'%', "&per;"}, {'&', "&amp;"}, {'>', "&gt;"},  {'<', "&lt;"},   {'/', "&slash;"},
    {'?', "&qm;"},  {'!', "&em;"},  {'-', "&dash;"}, {'[', "&ob;"},  {']', "&cb;"},
    {'=', "&eq;"},  {'"', "&dq;"},  {'\'', "&sq;"}, {'"', "&quot;"}, {'\xA0', "&nbsp;"},
    {'\0', {}},
};

// A reference is at most this long, "&" and ";" included.
constexpr std::size_t longestReference = 16;

bool isEncoded(unsigned char c) { return c == '&' || c == '>' || c == '<' || c == 0xA0; }

std::string_view entityOf(char c)
{
    const Entity* row = entities;
    while (!row->text.empty() && row->character != c) ++row;
    return row->text;
}

// The character of the reference from `begin` to `end` (both "&" and ";"
// included), or throws 102.
char characterOf(const char* begin, const char* end)
{
    const std::string_view reference(begin, std::size_t(end - begin));
    for (const Entity* row = entities; !row->text.empty(); ++row)
        if (row->text == reference) return row->character;
    throw XMLException(102);
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The low 8 bits of the decimal number between `begin` and `end`, read as a
// 32-bit strtol reads it: blanks, a sign, digits up to the first other
// character; no digits read as 0, and a number outside the 32-bit range
// saturates.
unsigned char lowByteOfNumber(const char* begin, const char* end)
{
    while (begin < end && isSpace(*begin)) ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    std::int64_t magnitude = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (*begin - '0'), std::int64_t{1} << 32);
    const std::int64_t number = negative ? std::max<std::int64_t>(-magnitude, INT32_MIN)
                                         : std::min<std::int64_t>(magnitude, INT32_MAX);
    return static_cast<unsigned char>(number & 0xFF);
}

String toString(const std::string& text) { return String(text.c_str()); }

}  // namespace

namespace detail {

void appendEncoded(std::string& out, const char* text, std::size_t length)
{
    const char* const end = text + length;
    while (text < end) {
        const char* run = text;
        while (text < end && !isEncoded(static_cast<unsigned char>(*text))) ++text;
        out.append(run, std::size_t(text - run));
        if (text == end) break;
        out += entityOf(*text++);
    }
}

char* decodeInto(char* out, const char* begin, const char* end)
{
    while (begin < end) {
        const char* ampersand = static_cast<const char*>(std::memchr(begin, '&', std::size_t(end - begin)));
        if (ampersand == nullptr) ampersand = end;
        std::memcpy(out, begin, std::size_t(ampersand - begin));
        out += ampersand - begin;
        if (ampersand == end) break;
        const std::size_t window = std::min(longestReference, std::size_t(end - ampersand));
        const char* semicolon = static_cast<const char*>(std::memchr(ampersand, ';', window));
        if (semicolon == nullptr) throw XMLException(101);
        if (ampersand[1] == '#') {
            const unsigned char code = lowByteOfNumber(ampersand + 2, semicolon);
            if (code != 0) *out++ = char(code);
        } else {
            *out++ = characterOf(ampersand, semicolon + 1);
        }
        begin = semicolon + 1;
    }
    return out;
}

String decodedString(const char* begin, const char* end)
{
    std::string decoded(std::size_t(end - begin), '\0');
    const char* const decodedEnd = decodeInto(decoded.data(), begin, end);
    String text;
    text.copy(decoded.data(), ULong(decodedEnd - decoded.data()));
    return text;
}

}  // namespace detail

const String XMLUtil::XMLEncode(const String& text)
{
    if (text.isNull()) return String();
    std::string out;
    out.reserve(text.length());
    detail::appendEncoded(out, text, text.length());
    return toString(out);
}

const String XMLUtil::XMLDecode(const String& text)
{
    if (text.isNull()) return String();
    const char* begin = text;
    return detail::decodedString(begin, begin + text.length());
}

const String& XMLUtil::getNode(const String&, bool*) { return String::null; }

}  // namespace Zel
