// SPDX-License-Identifier: Apache-2.0
// The entities a document declares, read from its internal subset and
// expanded within a budget.
#include "xml/entities.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Zel::detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Stops at the terminating NUL at the latest, since NUL is not a blank; every caller hands it a
// NUL-terminated text.
const char* skipBlanks(const char* p)
{
    while (isBlank(*p)) ++p;
    return p;
}

// strncmp stops at the text's NUL, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Just past the first `close` at or after `from`, or null.
const char* pastText(const char* from, const char* close)
{
    const char* const found = std::strstr(from, close);
    return found != nullptr ? found + std::strlen(close) : nullptr;
}

// Just past the ">" that ends the declaration at `from`, passing over
// quoted texts, or null.
const char* pastDeclaration(const char* from)
{
    for (const char* p = from;; ++p) {
        if (*p == '\0') return nullptr;
        if (*p == '>') return p + 1;
        if (*p == '"' || *p == '\'') {
            // Jumps to the matching closing quote, and the loop's increment then moves past it, so
            // a ">" inside "a>b" does not end the declaration.
            p = std::strchr(p + 1, *p);
            if (p == nullptr) return nullptr;
        }
    }
}

// The end of the name at `p`: the first blank, quote, ">" or "%", or the end.
const char* nameEnd(const char* p)
{
    while (*p != '\0' && !isBlank(*p) && *p != '"' && *p != '\'' && *p != '>' && *p != '%') ++p;
    return p;
}

// The text of an entity value as declared: character references expanded
// and line ends read as LF, other references kept for the time of use.
std::string declaredText(const char* begin, const char* end, TextRules rules)
{
    std::string text;
    // The result is never longer than the input: CR LF shrinks to one byte, and a character
    // reference such as "&#65;" (five bytes) writes at most four.
    text.reserve(std::size_t(end - begin));
    for (const char* p = begin; p < end; ++p) {
        if (*p == '\r') {
            text += '\n';
            // CR LF and a lone CR both become one LF.
            if (p + 1 < end && p[1] == '\n') ++p;
            continue;
        }
        // Only "&#" starts a decoded reference, and the ";" is looked for within this value, so
        // "&name;" and an "&#" without ";" are copied byte by byte.
        const char* const semicolon = p[0] == '&' && p + 1 < end && p[1] == '#'
                                          ? static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)))
                                          : nullptr;
        if (semicolon == nullptr) {
            text += *p;
            continue;
        }
        char character[4];
        const char* const written = writeCharacterReference(character, p + 2, semicolon, rules);
        text.append(character, std::size_t(written - character));
        // The loop's increment then moves past the ";".
        p = semicolon;
    }
    return text;
}

// The character of a predefined entity named from `begin` to `end`, or 0.
char predefinedCharacter(const char* begin, const char* end)
{
    const std::string_view name(begin, std::size_t(end - begin));
    if (name == "amp") return '&';
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    // 0 means none, and callers test the result as a truth value.
    return 0;
}

// The ";" of the reference whose "&" is at `ampersand`: the first one
// before a blank, "&" or "<", or the end; null when there is none.
const char* referenceEnd(const char* ampersand, const char* end)
{
    for (const char* p = ampersand + 1; p < end; ++p) {
        if (*p == ';') return p;
        // For example, "&a b;" is no reference: the blank comes before the ";".
        if (isBlank(*p) || *p == '&' || *p == '<') return nullptr;
    }
    return nullptr;
}

}  // namespace

const char* EntityTable::readSubset(const char* begin, TextRules rules)
{
    for (const char* p = begin;;) {
        p = skipBlanks(p);
        // The "]" is returned unconsumed so that the caller can go on reading the DOCTYPE from it.
        if (*p == ']') return p;
        if (*p == '%') {
            // A parameter-entity reference such as "%p;" is passed over without expanding it.
            const char* const semicolon = std::strchr(p, ';');
            if (semicolon == nullptr) return nullptr;
            p = semicolon + 1;
        } else if (startsWith(p, "<!--")) {
            p = pastText(p + 4, "-->");
        } else if (startsWith(p, "<?")) {
            p = pastText(p + 2, "?>");
        } else if (startsWith(p, "<!ENTITY") && isBlank(p[8])) {
            p = readEntityDeclaration(p + 8, rules);
        } else if (startsWith(p, "<!")) {
            // Any other declaration, such as an element or attribute-list declaration, is skipped,
            // quoted texts included.
            p = pastDeclaration(p + 2);
        } else {
            return nullptr;
        }
        // A null from any branch (an unclosed comment, PI, declaration or reference) ends the read
        // as ill-formed.
        if (p == nullptr) return nullptr;
    }
}

const char* EntityTable::readEntityDeclaration(const char* begin, TextRules rules)
{
    const char* p = skipBlanks(begin);
    if (*p == '%') return pastDeclaration(p);  // a parameter entity
    const char* const nameBegin = p;
    p = nameEnd(p);
    // An empty name, for example "<!ENTITY >", is ill-formed.
    if (p == nameBegin) return nullptr;
    std::string name(nameBegin, std::size_t(p - nameBegin));
    p = skipBlanks(p);
    Entity entity;
    if (*p == '"' || *p == '\'') {
        const char* const close = std::strchr(p + 1, *p);
        if (close == nullptr) return nullptr;
        entity.text = declaredText(p + 1, close, rules);
        // A plain entity can later be decoded directly without recursing, and a markup one may
        // stop expansion when stopAtMarkup is set.
        entity.plain = entity.text.find_first_of("<&") == std::string::npos;
        entity.markup = entity.text.find('<') != std::string::npos;
        p = close + 1;
    } else {
        // Any value that does not begin with a quote, SYSTEM or PUBLIC included, is recorded only
        // as external, and its text stays empty.
        entity.external = true;
    }
    const char* const end = pastDeclaration(p);
    // The entity is stored only when its declaration closes, and emplace leaves an existing entry
    // of the same name untouched, so the first declaration wins.
    if (end != nullptr) entities.emplace(std::move(name), std::move(entity));
    return end;
}

EntityTable::Entity* EntityTable::find(const char* begin, const char* end)
{
    const auto found = entities.find(std::string(begin, std::size_t(end - begin)));
    return found != entities.end() ? &found->second : nullptr;
}

void EntityTable::charge(std::size_t bytes)
{
    // Compared as a subtraction so that the sum cannot overflow; expanded never exceeds the
    // budget, because it only grows here after this check.
    if (bytes > XMLNode::entityBudget - expanded) throw XMLException(210);
    expanded += bytes;
}

void EntityTable::enter(Entity& entity, Long depth)
{
    if (entity.inUse || depth > XMLNode::maximumDepth) throw XMLException(210);
    // The entity's whole expansion is checked against the remaining budget before anything is
    // appended. For example, with 100 bytes left and an expansion of 150 bytes, this throws at
    // once.
    if (expandedSize(entity, depth) > XMLNode::entityBudget - expanded) throw XMLException(210);
    charge(entity.text.size());
    entity.inUse = true;
}

std::size_t EntityTable::expandedSize(Entity& entity, Long depth)
{
    if (entity.measured) return entity.expandedSize;
    // Being in use while it is measured means the entity reaches itself, directly ("&a;" inside a)
    // or through others, which throws 210.
    if (entity.inUse || depth > XMLNode::maximumDepth) throw XMLException(210);
    constexpr std::size_t beyond = std::size_t(XMLNode::entityBudget) + 1;
    entity.inUse = true;
    std::size_t size = 0;
    const char* const end = entity.text.data() + entity.text.size();
    // Measuring stops once the size passes the budget, so nested repeats cost no more than the
    // budget's worth of work.
    for (const char* p = entity.text.data(); p < end && size < beyond;) {
        const char* const ampersand = static_cast<const char*>(std::memchr(p, '&', std::size_t(end - p)));
        const char* const semicolon = ampersand != nullptr ? referenceEnd(ampersand, end) : nullptr;
        if (semicolon == nullptr) {
            size += std::size_t(end - p);
            break;
        }
        size += std::size_t(ampersand - p);
        Entity* const inner = ampersand[1] != '#' ? find(ampersand + 1, semicolon) : nullptr;
        // Character, predefined, unknown and external references count as 4 bytes, the most that
        // one character takes in UTF-8.
        size += inner != nullptr && !inner->external ? expandedSize(*inner, depth + 1) : 4;  // at most one character
        p = semicolon + 1;
    }
    entity.inUse = false;
    entity.measured = true;
    // Before each addition size is below beyond, and an inner size is at most beyond, so the sum
    // stays below twice beyond; it is stored clamped, so the cached size never exceeds budget + 1.
    entity.expandedSize = std::min(size, beyond);
    return entity.expandedSize;
}

const char* EntityTable::appendExpanded(std::string& out, const char* begin, const char* end, TextRules rules,
                                        bool stopAtMarkup)
{
    // Top-level text starts at depth 0, and each entity entered adds one.
    return appendExpanded(out, begin, end, rules, stopAtMarkup, 0);
}

const char* EntityTable::appendExpanded(std::string& out, const char* begin, const char* end, TextRules rules,
                                        bool stopAtMarkup, Long depth)
{
    // Decodes the stretch to the next reference, or to `end`, by `rules`:
    // never longer than it is.
    auto appendDecoded = [&out, rules](const char* from, const char* to) {
        const std::size_t size = out.size();
        // Room for the raw stretch is made first, since decoding never lengthens it; the line
        // after trims it to what was written.
        out.resize(size + std::size_t(to - from));
        char* const written = decodeDocumentText(&out[size], from, to, rules);
        out.resize(std::size_t(written - out.data()));
    };
    for (const char* p = begin;;) {
        const char* const ampersand = static_cast<const char*>(std::memchr(p, '&', std::size_t(end - p)));
        if (ampersand == nullptr) {
            appendDecoded(p, end);
            return end;
        }
        appendDecoded(p, ampersand);
        const char* const semicolon = referenceEnd(ampersand, end);
        if (semicolon == nullptr) throw XMLException(101);
        p = semicolon + 1;
        if (ampersand[1] == '#') {
            char character[4];
            out.append(character, std::size_t(writeCharacterReference(character, ampersand + 2, semicolon, rules) -
                                              character));
            continue;
        }
        // The five predefined names are tried before the declared ones, so a declaration that
        // reuses one of these names is never used.
        if (const char predefined = predefinedCharacter(ampersand + 1, semicolon)) {
            out += predefined;
            continue;
        }
        Entity* const entity = find(ampersand + 1, semicolon);
        if (entity == nullptr) {
            // A name that is neither predefined nor declared goes to the library's table, which
            // throws 102 when the name is not there either.
            out += tableCharacter(ampersand, semicolon + 1);
            continue;
        }
        if (entity->external) throw XMLException(102);
        // Returned before enter, so nothing is charged for an entity that the caller will read as
        // content.
        if (entity->markup && stopAtMarkup) return ampersand;
        enter(*entity, depth + 1);
        const char* const text = entity->text.c_str();
        const char* const textEnd = text + entity->text.size();
        const std::size_t before = out.size();
        // Whole is true when the expansion reached the end of the entity text; a nested stop at
        // markup returns an earlier position.
        const bool whole = entity->plain ? (appendDecoded(text, textEnd), true)
                                         : appendExpanded(out, text, textEnd, rules, stopAtMarkup, depth + 1) == textEnd;
        // The entity is left before the result is examined, so it can be entered again by a later
        // reference.
        leave(*entity);
        if (!whole) {
            // Markup deeper down: the caller reads this entity as content.
            out.resize(before);
            return ampersand;
        }
    }
}

}  // namespace Zel::detail
