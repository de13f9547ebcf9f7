// SPDX-License-Identifier: Apache-2.0
// XMLUtil: the entity table, and escaping and unescaping with it.
#include <zel/xml.h>

#include "core/words.h"
#include "xml/escaping.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

namespace Zel {

namespace {

struct Entity {
    char character;
    std::string_view text;  // empty in the sentinel row
};

// Searched from the first row; the first row that matches wins, so the
// double quote encodes as "&dq;" while both "&dq;" and "&quot;" decode. The
// last row, "&apos;", is one of the five entities every XML document may
// use: it decodes, and the single quote still encodes as "&sq;".
constexpr Entity entities[] = {
    {'%', "&per;"}, {'&', "&amp;"}, {'>', "&gt;"},  {'<', "&lt;"},   {'/', "&slash;"},
    {'?', "&qm;"},  {'!', "&em;"},  {'-', "&dash;"}, {'[', "&ob;"},  {']', "&cb;"},
    {'=', "&eq;"},  {'"', "&dq;"},  {'\'', "&sq;"}, {'"', "&quot;"}, {'\xA0', "&nbsp;"},
    {'\'', "&apos;"}, {'\0', {}},
};

// A reference is at most this long, "&" and ";" included.
constexpr std::size_t longestReference = 16;

// The largest number a character reference may write, and the surrogates,
// which are no characters.
constexpr std::int64_t lastCharacter = 0x10FFFF;
constexpr std::int64_t firstSurrogate = 0xD800;
constexpr std::int64_t lastSurrogate = 0xDFFF;

std::string_view entityOf(char c)
{
    const Entity* row = entities;
    while (!row->text.empty() && row->character != c) ++row;
    return row->text;
}

// For each kind of escaping, the bytes that may be written as references
// (0xA0 only when it is not part of a UTF-8 character), one flag per byte
// so that the runs between them are found with one load per byte.
struct EscapedBytes {
    bool text[256] = {};
    bool content[256] = {};
    bool attribute[256] = {};

    constexpr EscapedBytes()
    {
        for (unsigned char c : {'&', '<', '>', '\xA0'}) text[c] = content[c] = attribute[c] = true;
        content[int('\r')] = true;
        for (unsigned char c : {'"', '\t', '\n', '\r'}) attribute[c] = true;
    }
    constexpr const bool* of(detail::Escape escape) const
    {
        return escape == detail::Escape::text ? text : escape == detail::Escape::content ? content : attribute;
    }
};
constexpr EscapedBytes escapedBytes;

// The reference written for a byte that `EscapedBytes` names. The double
// quote is "&quot;", which every reader knows, rather than the table's
// "&dq;"; tab, LF and CR are character references.
std::string_view referenceWritten(unsigned char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return entityOf(char(c));
    }
}

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at `lead`, or 0 when none does (the ranges of the Unicode
// standard's table of well-formed byte sequences).
std::size_t utf8SequenceAt(const unsigned char* lead, const unsigned char* end)
{
    const unsigned char c = *lead;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else return 0;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
    if (std::size_t(end - lead) < length || lead[1] < low || lead[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (lead[i] < 0x80 || lead[i] > 0xBF) return 0;
    return length;
}

// True when the byte at `at` continues a well-formed UTF-8 sequence that
// lies within `begin` to `end`: then it is part of a character, not a
// Latin-1 no-break space.
bool continuesCharacter(const unsigned char* begin, const unsigned char* at, const unsigned char* end)
{
    for (std::size_t back = 1; back <= 3 && std::size_t(at - begin) >= back; ++back) {
        const unsigned char c = at[-std::ptrdiff_t(back)];
        if (c >= 0x80 && c <= 0xBF) continue;  // an earlier continuation byte
        return utf8SequenceAt(at - back, end) > back;
    }
    return false;
}

// Stands for bytes that are no UTF-8 character: a noncharacter, in no range
// of the name characters.
constexpr char32_t noCharacter = 0xFFFF;

// The character of the well-formed UTF-8 sequence at `lead`, its length in
// `length`; `noCharacter` with a length of 1 when the bytes there are not
// one.
char32_t characterAt(const unsigned char* lead, const unsigned char* end, std::size_t& length)
{
    length = utf8SequenceAt(lead, end);
    if (length == 0) {
        length = 1;
        return noCharacter;
    }
    char32_t code = *lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = code << 6 | (lead[i] & 0x3F);
    return code;
}

struct CharacterRange {
    char32_t first;
    char32_t last;
};

// The XML 1.0 Name production: the characters a name may start with, and
// those it may hold after its first character besides them.
constexpr CharacterRange nameStartRanges[] = {
    {':', ':'},         {'A', 'Z'},         {'_', '_'},         {'a', 'z'},         {0xC0, 0xD6},
    {0xD8, 0xF6},       {0xF8, 0x2FF},      {0x370, 0x37D},     {0x37F, 0x1FFF},    {0x200C, 0x200D},
    {0x2070, 0x218F},   {0x2C00, 0x2FEF},   {0x3001, 0xD7FF},   {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD},
    {0x10000, 0xEFFFF},
};
constexpr CharacterRange moreNameRanges[] = {
    {'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <std::size_t count>
constexpr bool isInRanges(char32_t code, const CharacterRange (&ranges)[count])
{
    for (const CharacterRange& range : ranges)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

bool isNameStartCharacter(char32_t code) { return isInRanges(code, nameStartRanges); }

bool isNameCharacter(char32_t code) { return isNameStartCharacter(code) || isInRanges(code, moreNameRanges); }

// The same for ASCII, one flag per character, as most names are ASCII.
struct ASCIINames {
    bool start[128] = {};
    bool within[128] = {};

    constexpr ASCIINames()
    {
        for (char32_t c = 0; c < 128; ++c) {
            start[c] = isInRanges(c, nameStartRanges);
            within[c] = start[c] || isInRanges(c, moreNameRanges);
        }
    }
};
constexpr ASCIINames asciiNames;

// The character of the reference from `begin` to `end` (both "&" and ";"
// included), or throws 102.
// The rows of the table chained by the byte after their "&": for each byte
// the first row whose reference continues with it, and for each row the
// next such row, in table order; `noRow` ends a chain.
constexpr std::size_t rowCount = sizeof entities / sizeof entities[0] - 1;
constexpr std::uint8_t noRow = rowCount;
struct RowChains {
    std::uint8_t first[256];
    std::uint8_t next[rowCount];
};
constexpr RowChains rowChains = [] {
    RowChains chains{};
    for (std::uint8_t& row : chains.first) row = noRow;
    for (std::size_t row = rowCount; row-- > 0;) {
        std::uint8_t& first = chains.first[static_cast<unsigned char>(entities[row].text[1])];
        chains.next[row] = first;
        first = std::uint8_t(row);
    }
    return chains;
}();

char characterOf(const char* begin, const char* end)
{
    // References are a few bytes long: compared in place rather than
    // through a call, and only with the rows that share their first letter.
    // Both start with "&".
    auto equals = [begin, end](std::string_view text) {
        if (text.size() != std::size_t(end - begin)) return false;
        for (std::size_t i = 2; i < text.size(); ++i)
            if (text[i] != begin[i]) return false;
        return true;
    };
    for (std::uint8_t row = rowChains.first[static_cast<unsigned char>(begin[1])]; row != noRow;
         row = rowChains.next[row])
        if (equals(entities[row].text)) return entities[row].character;
    throw XMLException(102);
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number of a character reference, from just past its "#" to its ";":
// decimal as a 32-bit strtol reads it (blanks, a sign, digits up to the
// first other character), or hexadecimal after an "x" (digits up to the
// first other character). No digits read as 0, and a number outside the
// 32-bit range saturates.
std::int64_t numberOf(const char* begin, const char* end)
{
    constexpr std::int64_t beyond = std::int64_t{1} << 32;
    if (begin < end && *begin == 'x') {
        std::int64_t number = 0;
        for (++begin; begin < end && hexDigit(*begin) >= 0; ++begin)
            number = std::min<std::int64_t>(number * 16 + hexDigit(*begin), beyond);
        return std::min<std::int64_t>(number, INT32_MAX);
    }
    while (begin < end && isSpace(*begin)) ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    std::int64_t magnitude = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (*begin - '0'), beyond);
    return negative ? std::max<std::int64_t>(-magnitude, INT32_MIN) : std::min<std::int64_t>(magnitude, INT32_MAX);
}

// Writes what the character reference for `number` stands for and returns
// the end of what it wrote. Below 128 (and below 0), and up to 255 with
// `latinBytes`, it is the one byte of the number's low 8 bits, nothing when
// those are 0, as documents written for single-byte code pages expect;
// above that it is the character's UTF-8 bytes, never more than the
// reference is long. A number that is no character (a surrogate, or beyond
// U+10FFFF) throws 102.
char* writeCharacter(char* out, std::int64_t number, bool latinBytes)
{
    if (number < 0x80 || (latinBytes && number <= 0xFF)) {
        const auto code = static_cast<unsigned char>(number & 0xFF);
        if (code != 0) *out++ = char(code);
        return out;
    }
    if (number > lastCharacter || (number >= firstSurrogate && number <= lastSurrogate)) throw XMLException(102);
    return detail::writeUTF8(out, char32_t(number));
}

String toString(const std::string& text) { return String(text.c_str()); }

// Which bytes of a text stop a copy besides "&": none (XMLUtil), CR
// (element text of a document, where CR and CR LF read as LF), or CR, LF
// and tab (an attribute value of a document, where each reads as a blank).
enum class LineEnds { kept, text, attribute };

template <LineEnds lineEnds, typename Word>
Word stopBytes(Word word)
{
    Word stops = detail::firstByteEqualTo(word, '&');
    // Each mask's lowest set bit is exact, so is the lowest of them all.
    if (lineEnds != LineEnds::kept) stops |= detail::firstByteEqualTo(word, '\r');
    if (lineEnds == LineEnds::attribute)
        stops |= detail::firstByteEqualTo(word, '\n') | detail::firstByteEqualTo(word, '\t');
    return stops;
}

template <LineEnds lineEnds>
bool isStopByte(char c)
{
    if (c == '&') return true;
    if (lineEnds == LineEnds::kept) return false;
    return c == '\r' || (lineEnds == LineEnds::attribute && (c == '\n' || c == '\t'));
}

// Copies the `Word` at `begin` whole to `out` and moves both past its bytes
// before its first stop byte, or past all of them when it has none; says
// whether it had one.
template <LineEnds lineEnds, typename Word>
bool copyWordUntilStop(char*& out, const char*& begin)
{
    const auto word = detail::loadWord<Word>(begin);
    std::memcpy(out, &word, sizeof word);
    const Word stops = stopBytes<lineEnds>(word);
    const std::size_t copied = stops != 0 ? detail::firstBytePosition(stops) : sizeof word;
    out += copied;
    begin += copied;
    return stops != 0;
}

// Copies the text from `begin` up to its first stop byte (or `end`) to
// `out`, moves `out` past what it wrote and returns where it stopped. The
// texts of a document are mostly tens of bytes between references, where
// eight bytes at a time without a call beat a search and a copy in the C
// library. Each word is stored whole, the stop byte and what follows it
// included: they are written over next, and the output never runs ahead of
// the input, so the store stays within the room of the text.
template <LineEnds lineEnds>
const char* copyUntilStop(char*& out, const char* begin, const char* end)
{
    while (end - begin >= 8)
        if (copyWordUntilStop<lineEnds, std::uint64_t>(out, begin)) return begin;
    if (end - begin >= 4 && copyWordUntilStop<lineEnds, std::uint32_t>(out, begin)) return begin;
    while (begin < end && !isStopByte<lineEnds>(*begin)) *out++ = *begin++;
    return begin;
}

// The table's references as words, byte i of a reference in byte i of its
// word (a little-endian machine), so that a reference read as a word is
// compared with each row in one step. A row longer than a word would keep
// its first eight bytes, which hold no ";", and so match no word read.
constexpr std::size_t wordReference = sizeof(std::uint64_t);
struct ReferenceWords {
    std::uint64_t of[rowCount] = {};

    constexpr ReferenceWords()
    {
        for (std::size_t row = 0; row < rowCount; ++row)
            for (std::size_t i = 0; i < entities[row].text.size() && i < wordReference; ++i)
                of[row] |= std::uint64_t(static_cast<unsigned char>(entities[row].text[i])) << (8 * i);
    }
};
constexpr ReferenceWords referenceWords;

// The length of the named reference at `ampersand` and its character, found
// in one word when the text holds eight bytes from the "&" and the
// reference, ";" included, is one of the table's within them; else a
// length of 0, and the caller reads the reference byte by byte (numbers,
// longer or unknown references, the last bytes of a text).
struct QuickReference {
    std::size_t length;
    char character;
};

inline __attribute__((always_inline)) QuickReference quickReference(const char* ampersand, const char* end)
{
    if (end - ampersand < std::ptrdiff_t(wordReference)) return {0, 0};
    const auto word = detail::loadWord<std::uint64_t>(ampersand);
    const std::uint64_t semicolons = detail::firstByteEqualTo(word, ';');
    if (semicolons == 0) return {0, 0};
    const std::size_t length = detail::firstBytePosition(semicolons) + 1;
    const std::uint64_t reference = length == wordReference ? word : word & ((std::uint64_t(1) << (8 * length)) - 1);
    for (std::uint8_t row = rowChains.first[static_cast<unsigned char>(ampersand[1])]; row != noRow;
         row = rowChains.next[row])
        if (referenceWords.of[row] == reference) return {length, entities[row].character};
    return {0, 0};
}

}  // namespace

namespace detail {

void appendEncoded(std::string& out, const char* text, std::size_t length, Escape escape, bool asciiOnly)
{
    const bool* const escaped = escapedBytes.of(escape);
    const unsigned kept = asciiOnly ? 0x80 : 0x100;  // the bytes below it are kept unless escaped
    const auto* const begin = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = begin + length;
    const unsigned char* at = begin;
    while (at < end) {
        const unsigned char* run = at;
        while (at < end && !escaped[*at] && *at < kept) ++at;
        out.append(reinterpret_cast<const char*>(run), std::size_t(at - run));
        if (at == end) break;
        if (*at >= 0x80 && asciiOnly) {
            std::size_t bytes = 0;
            const char32_t code = characterAt(at, end, bytes);
            if (code != noCharacter) {
                out += "&#" + std::to_string(std::uint32_t(code)) + ';';
                at += bytes;
                continue;
            }
            if (!escaped[*at]) {  // a byte that is no character: kept
                out += char(*at++);
                continue;
            }
        }
        if (*at == 0xA0 && continuesCharacter(begin, at, end))
            out += char(*at);
        else
            out += referenceWritten(*at);
        ++at;
    }
}

bool isAsciiEncoding(const String& encoding)
{
    if (encoding.isNull()) return false;
    const char* const name = encoding;
    for (const char* ascii : {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "ISO646-US"})
        if (strcasecmp(name, ascii) == 0) return true;
    return false;
}

bool isXMLName(const char* text, std::size_t length)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = begin + length;
    if (begin == end) return false;
    const unsigned char* at = begin;
    while (at < end) {
        // Most names are ASCII: a run of it is checked one flag a byte.
        if (*at < 0x80) {
            if (!(at == begin ? asciiNames.start : asciiNames.within)[*at]) return false;
            ++at;
            continue;
        }
        std::size_t bytes = 0;
        const char32_t code = characterAt(at, end, bytes);
        if (!(at == begin ? isNameStartCharacter(code) : isNameCharacter(code))) return false;
        at += bytes;
    }
    return true;
}

char* writeUTF8(char* out, char32_t code)
{
    auto put = [&out](char32_t byte) { *out++ = char(byte); };
    if (code < 0x80) {
        put(code);
        return out;
    }
    if (code < 0x800) {
        put(0xC0 | code >> 6);
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
    } else {
        put(0xF0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3F));
        put(0x80 | (code >> 6 & 0x3F));
    }
    put(0x80 | (code & 0x3F));
    return out;
}

std::size_t lengthInUTF8(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

namespace {

// The decoding loop of every text, by which bytes besides "&" it stops at.
template <LineEnds lineEnds>
char* decodeText(char* out, const char* begin, const char* end, bool latinBytes)
{
    for (;;) {
        const char* const stop = copyUntilStop<lineEnds>(out, begin, end);
        if (stop == end) return out;
        if (*stop != '&') {
            // A line end or tab: CR LF counts as one.
            const bool pair = *stop == '\r' && stop + 1 < end && stop[1] == '\n';
            *out++ = lineEnds == LineEnds::attribute ? ' ' : '\n';
            begin = stop + (pair ? 2 : 1);
            continue;
        }
        const QuickReference quick = quickReference(stop, end);
        if (quick.length != 0) {
            *out++ = quick.character;
            begin = stop + quick.length;
            continue;
        }
        // The window is a few bytes: searched in place, without a call.
        const char* const windowEnd = stop + std::min(longestReference, std::size_t(end - stop));
        const char* semicolon = stop;
        while (semicolon < windowEnd && *semicolon != ';') ++semicolon;
        if (semicolon == windowEnd) throw XMLException(101);
        if (stop[1] == '#')
            out = writeCharacter(out, numberOf(stop + 2, semicolon), latinBytes);
        else
            *out++ = characterOf(stop, semicolon + 1);
        begin = semicolon + 1;
    }
}

}  // namespace

char* decodeInto(char* out, const char* begin, const char* end)
{
    return decodeText<LineEnds::kept>(out, begin, end, true);
}

char* decodeDocumentText(char* out, const char* begin, const char* end, TextRules rules)
{
    if (rules.attributeValue) return decodeText<LineEnds::attribute>(out, begin, end, rules.latinBytes);
    return decodeText<LineEnds::text>(out, begin, end, rules.latinBytes);
}

char tableCharacter(const char* begin, const char* end) { return characterOf(begin, end); }

char* writeCharacterReference(char* out, const char* begin, const char* end, TextRules rules)
{
    return writeCharacter(out, numberOf(begin, end), rules.latinBytes);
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
    detail::appendEncoded(out, text, text.length(), detail::Escape::text);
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
