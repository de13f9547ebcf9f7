// SPDX-License-Identifier: Apache-2.0
// The node parser: XMLNode::fromStream, the parsing constructors and
// XMLAttr(node, cursor).
#include <zel/xml.h>

#include "core/words.h"
#include "xml/escaping.h"
#include "xml/parser.h"
#include "xml/tree.h"

#include <cstring>
#include <memory>
#include <utility>

namespace Zel {

namespace {

using detail::SharedText;
using detail::TextRules;

// The stretches the parser searches are mostly a few bytes long (a tag
// name, an attribute, the indentation before the next tag), where a plain
// loop is cheaper than a call into the C library.

// The first `wanted` from `begin` up to `end`, or null.
const char* findBetween(const char* begin, const char* end, char wanted)
{
    for (; begin < end; ++begin)
        if (*begin == wanted) return begin;
    return nullptr;
}

// The bytes that end a scan, one bit for each kind of scan; the terminator
// ends every scan. One table lookup a byte costs less than a test for each
// byte that ends a scan.
enum ScanStop : std::uint8_t {
    endsTagName = 1,         // white space, ">", "/", ":"
    endsAttributeName = 2,   // white space, "=", ">", "/"
    endsDoubleQuoted = 4,    // '"', and "&", tab, LF, CR, which need decoding
    endsSingleQuoted = 8,    // "'", and the same
    endsUnquoted = 16,       // white space, ">", "/", "&"
    whiteSpace = 32,         // blank, tab, LF, CR: a class, not a stop
};

struct ScanStops {
    std::uint8_t of[256] = {};

    constexpr ScanStops()
    {
        of[0] = 0xFF & ~whiteSpace;
        for (char c : {' ', '\t', '\n', '\r'}) stop(c, endsTagName | endsAttributeName | endsUnquoted | whiteSpace);
        for (char c : {'\t', '\n', '\r', '&'}) stop(c, endsDoubleQuoted | endsSingleQuoted);
        stop('>', endsTagName | endsAttributeName | endsUnquoted);
        stop('/', endsTagName | endsAttributeName | endsUnquoted);
        stop(':', endsTagName);
        stop('=', endsAttributeName);
        stop('&', endsUnquoted);
        stop('"', endsDoubleQuoted);
        stop('\'', endsSingleQuoted);
    }
    constexpr void stop(char c, int kinds) { of[static_cast<unsigned char>(c)] |= std::uint8_t(kinds); }
};
constexpr ScanStops scanStops;

// The first byte at or after `from` that ends a scan of kind `stop`.
const char* skipTo(const char* from, ScanStop stop)
{
    while ((scanStops.of[static_cast<unsigned char>(*from)] & stop) == 0) ++from;
    return from;
}

// XML white space: blank, tab, line feed, carriage return.
bool isBlank(char c) { return (scanStops.of[static_cast<unsigned char>(c)] & whiteSpace) != 0; }
// Passed over after a tag name and after each attribute of an element.
bool isSkipped(char c) { return isBlank(c) || c == '?'; }

const char* skipBlanks(const char* p)
{
    while (isBlank(*p)) ++p;
    return p;
}

const char* skipSkipped(const char* p)
{
    while (isSkipped(*p)) ++p;
    return p;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool equalsIgnoringCase(const char* begin, const char* end, const char* text)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (; begin < end && *text != '\0'; ++begin, ++text)
        if (fold(*begin) != fold(*text)) return false;
    return begin == end && *text == '\0';
}

bool startsWithIgnoringCase(const char* text, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return std::strlen(text) >= length && equalsIgnoringCase(text, text + length, prefix);
}

// A field of a split text: null when it has no characters.
String fieldText(const char* begin, const char* end)
{
    String text;
    if (end > begin) text.copy(begin, ULong(end - begin));
    return text;
}

// A decoded value: null when it has no characters, as when its references
// decode to nothing (a character reference to 0), so that an empty value
// always reads as null and what is written reads back as itself.
SharedText nullWhenEmpty(SharedText value)
{
    return detail::TextView(value).length() == 0 ? SharedText() : std::move(value);
}

// The attribute of a declaration: all the text up to the next ">", cut at
// the first "=" outside double quotes, the quotes dropped.
detail::AttributeTexts readDeclarationAttribute(const char*& cursor)
{
    const char* const end = std::strchr(cursor, '>');
    if (end == nullptr) throw XMLException(205);
    const String text = fieldText(cursor, end);
    detail::AttributeTexts texts;
    texts.name = SharedText(text.field('=', 0, '"'));
    const String raw = text.field('=', 1, '"');
    texts.value = nullWhenEmpty(SharedText(raw.isNull() ? raw : XMLUtil::XMLDecode(raw)));
    cursor = end;
    return texts;
}

// Where the value of an element's attribute lies, and whether it holds
// anything to decode.
struct ValueText {
    const char* begin;
    const char* end;
    const char* next;  // just past the value and its closing quote
    bool needsDecoding;
};

// The value at `p`: quoted with double or single quotes, or, leniently,
// unquoted up to a blank, ">" or "/". Throws 207 when the text ends first.
ValueText locateValue(const char* p)
{
    const char quote = *p;
    if (quote != '"' && quote != '\'') {
        const char* end = skipTo(p, endsUnquoted);
        bool reference = false;
        while (*end == '&' || (*end == '/' && end[1] != '>')) {
            reference = reference || *end == '&';
            end = skipTo(end + 1, endsUnquoted);
        }
        if (*end == '\0') throw XMLException(207);
        return {p, end, end, reference};
    }
    const ScanStop stop = quote == '"' ? endsDoubleQuoted : endsSingleQuoted;
    bool needsDecoding = false;
    const char* end = p + 1;
    for (;; ++end) {
        end = skipTo(end, stop);
        if (*end == quote) break;
        if (*end == '\0') throw XMLException(207);
        needsDecoding = true;
    }
    return {p + 1, end, end + 1, needsDecoding};
}

// Whether `encoding` names a single-byte encoding, whose bytes 128 to 255
// are characters of their own.
bool isSingleByteEncoding(const String& encoding)
{
    if (encoding.isNull()) return false;
    const char* const name = encoding;
    if (*name == 'U' || *name == 'u') return false;  // UTF-8, US-ASCII: the common case at once
    for (const char* prefix : {"ISO-8859", "ISO_8859", "ISO8859", "LATIN", "WINDOWS-125", "CP125", "KOI8"})
        if (startsWithIgnoringCase(name, prefix)) return true;
    return false;
}

}  // namespace

namespace detail {

// --- One attribute -----------------------------------------------------------------

AttributeTexts readAttribute(const XMLNode* node, const char*& cursor, Arena* arena, NameTable* names,
                             const void* owner, TextRules rules, EntityTable* entities)
{
    if (cursor == nullptr) throw XMLException(206);
    if (node != nullptr && node->type() == XMLNode::Declaration) return readDeclarationAttribute(cursor);

    const char* const nameEnd = skipTo(cursor, endsAttributeName);
    const char* equals = skipBlanks(nameEnd);
    if (*equals != '=') throw XMLException(206);
    const ValueText value = locateValue(skipBlanks(equals + 1));

    AttributeTexts texts;
    if (nameEnd > cursor)
        texts.name = names != nullptr ? names->get(cursor, nameEnd, *arena)
                                      : SharedText(cursor, std::size_t(nameEnd - cursor), arena);
    if (value.needsDecoding && entities != nullptr && !entities->empty()) {
        std::string expanded;
        entities->appendExpanded(expanded, value.begin, value.end, rules, false);
        if (!expanded.empty()) texts.value = SharedText(expanded.data(), expanded.size(), arena, owner);
    } else if (value.needsDecoding) {
        texts.value = nullWhenEmpty(SharedText::decoded(value.begin, value.end, rules, arena, owner));
    } else if (value.end > value.begin) {
        texts.value = SharedText(value.begin, std::size_t(value.end - value.begin), arena, owner);
    }
    cursor = value.next;
    return texts;
}

// --- Remembered searches and shared names -----------------------------------

// A stretch longer than a few bytes is left to strchr, which reads long
// ones faster.
const char* findFirst(const char* from, char wanted)
{
    constexpr int shortStretch = 16;
    for (int i = 0; i < shortStretch; ++i, ++from) {
        if (*from == wanted) return from;
        if (*from == '\0') return nullptr;
    }
    return std::strchr(from, wanted);
}

const char* findFirst(const char* from, const char* wanted) { return std::strstr(from, wanted); }

NameTable::~NameTable()
{
    for (std::size_t i = 0; i < used; ++i) {
        if (slots[i].reserved != 0) slots[i].name.releaseReserve(slots[i].reserved);
        slots[i].~Slot();
    }
}

SharedText NameTable::handOut(Slot& slot)
{
    if (slot.reserved == 0) {
        slot.name.reserve(reserveBatch);
        slot.reserved = reserveBatch;
    }
    --slot.reserved;
    return slot.name.takeReserved();
}

namespace {

// Names are mostly a few bytes long: they are hashed and compared a word at
// a time, the last word overlapping the one before it, and a name shorter
// than a word as two overlapping halves or its first, middle and last
// bytes. Nothing outside the name is read.

// The name's characters as a few words, given one by one to `take`.
template <typename Take>
void forEachWord(const char* name, std::size_t length, Take&& take)
{
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8) take(loadWord<std::uint64_t>(name + i));
        take(loadWord<std::uint64_t>(name + length - 8));
    } else if (length >= 4) {
        take(std::uint64_t(loadWord<std::uint32_t>(name)) << 32 | loadWord<std::uint32_t>(name + length - 4));
    } else if (length > 0) {
        const auto byte = [name](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(name[i])); };
        take(byte(0) | byte(length / 2) << 8 | byte(length - 1) << 16);
    }
}

// One multiplication per word; its top bits, which pick the slot, depend on
// every bit of the word. The rotation carries the top bits of one word's
// product into the low bits that the next multiplication spreads.
std::uint64_t hashName(const char* name, std::size_t length)
{
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t hash = length;
    forEachWord(name, length, [&hash](std::uint64_t word) {
        hash = ((hash << 32 | hash >> 32) ^ word) * multiplier;
    });
    return hash;
}

}  // namespace

// The name expected after the previous one is looked at here, before any
// register is saved for the rest of the lookup.
SharedText NameTable::get(const char* begin, const char* end, Arena& arena)
{
    const std::size_t length = std::size_t(end - begin);
    Slot* const expected = previous != nullptr ? previous->following : nullptr;
    if (expected != nullptr && expected->length == length && sameBytes(expected->characters, begin, length)) {
        previous = expected;
        return handOut(*expected);
    }
    return getUnexpected(begin, end, arena);
}

SharedText NameTable::getUnexpected(const char* begin, const char* end, Arena& arena)
{
    const std::size_t length = std::size_t(end - begin);
    // A name repeated (elements of a list) leaves the name expected after
    // the last of them as it is.
    if (previous != nullptr && previous->length == length && sameBytes(previous->characters, begin, length))
        return handOut(*previous);
    Slot* const slot = slotOf(begin, end, arena);
    if (previous != nullptr) previous->following = slot;
    previous = slot;
    return slot != nullptr ? handOut(*slot) : SharedText(begin, length, &arena);
}

NameTable::Slot* NameTable::slotOf(const char* begin, const char* end, Arena& arena)
{
    const std::size_t length = std::size_t(end - begin);
    const std::uint64_t hash = hashName(begin, length);
    // The top bits of the hash pick the first place in the index to look at.
    for (std::size_t i = std::size_t(hash >> 57);; i = (i + 1) % indexSize) {
        if (index[i] == 0) {
            if (used == slotCount) return nullptr;
            SharedText name(begin, length, &arena);
            const char* const characters = name.text();
            Slot* const slot = new (&slots[used]) Slot{std::move(name), characters, length, hash};
            index[i] = std::uint8_t(++used);
            return slot;
        }
        Slot& slot = slots[index[i] - 1];
        if (slot.hash == hash && slot.length == length && sameBytes(slot.characters, begin, length)) return &slot;
    }
}

// --- Nodes -------------------------------------------------------------------------

XMLParser::XMLParser(const char*& cursor)
    : cursor(cursor), tagEnds('>'), commentEnds("-->"), instructionEnds("?>"), cdataEnds("]]>")
{
}

void XMLParser::read(XMLNode& node)
{
    outside = &node;
    readTree(node);
}

std::unique_ptr<XMLNode> XMLParser::readNode()
{
    std::unique_ptr<XMLNode> node(XMLTree::create<XMLNode>(arena));
    readTree(*node);
    return node;
}

void XMLParser::declareEncoding(const String& encoding) { latinBytes = isSingleByteEncoding(encoding); }

void XMLParser::readTree(XMLNode& node)
{
    if (readStartTag(node) == Content::children) readContent(node);
}

// --- Tags ----------------------------------------------------------------------------

XMLParser::Content XMLParser::readStartTag(XMLNode& node)
{
    const char* const start = cursor;
    if (start == nullptr || *start != '<') throw XMLException(203);
    if (start[1] == '?') {
        readInstruction(node, start);
        return Content::none;
    }
    if (start[1] != '!') return readElementTag(node, start);
    if (start[2] == '-' && start[3] == '-') {
        firstTagEnd(start);
        readComment(node, start);
        return Content::none;
    }
    const char* nameEnd = start + 2;
    while (*nameEnd != '\0' && !isBlank(*nameEnd) && *nameEnd != '>') ++nameEnd;
    if (equalsIgnoringCase(start + 1, nameEnd, "!DOCTYPE")) {
        firstTagEnd(start);
        readDocType(node, start, nameEnd);
        return Content::none;
    }
    return readDeclaration(node, start);
}

XMLParser::Content XMLParser::readElementTag(XMLNode& node, const char* start)
{
    // The name runs to the first white space, ">" or "/"; its first ":" is
    // noted in the same pass.
    const char* const nameBegin = start + 1;
    const char* nameEnd = nameBegin;
    const char* colon = nullptr;
    for (;; ++nameEnd) {
        nameEnd = skipTo(nameEnd, endsTagName);
        if (*nameEnd != ':') break;
        if (colon == nullptr) colon = nameEnd;
    }
    if (*nameEnd == '\0') throw XMLException(205);
    // The caller's node, which outlives a failed parse, is left as it is by
    // a tag without ">".
    if (&node == outside) firstTagEnd(start);
    node.kind = XMLNode::Element;
    tagName = {nameBegin, std::size_t(nameEnd - nameBegin)};
    cursor = nameEnd;
    const char* const tagEnd = readElementAttributes(node, start);
    setName(node, nameBegin, nameEnd, colon);
    if (*tagEnd == '/') {
        cursor = tagEnd + 2;
        return Content::none;
    }
    cursor = tagEnd + 1;
    return Content::children;
}

const char* XMLParser::readElementAttributes(XMLNode& node, const char* start)
{
    // The attributes are read before the ">" is looked for, so that their
    // text is read once. A tag with no ">" after its start fails with 205
    // whatever its attributes hold, with the cursor on its start, as if that
    // had been checked first.
    try {
        for (cursor = skipSkipped(cursor);; cursor = skipSkipped(cursor)) {
            const char c = *cursor;
            if (c == '>') return cursor;
            if (c == '/') {
                if (cursor[1] == '>') return cursor;
                ++cursor;  // a stray "/"
                continue;
            }
            if (c == '\0') throw XMLException(205);
            XMLTree::createWith(arena, sizeof(XMLAttr), [&](void* memory) {
                AttributeTexts texts = readAttribute(&node, cursor, &arena, &names, memory, attributeRules(), &entities);
                return ::new (memory) XMLAttr(&node, std::move(texts.name), std::move(texts.value));
            });
        }
    } catch (...) {
        if (tagEnds.from(start) == nullptr) failWithoutTagEnd(start);
        throw;
    }
}

const char* XMLParser::firstTagEnd(const char* start)
{
    const char* const end = tagEnds.from(start);
    if (end == nullptr) throw XMLException(205);
    return end;
}

void XMLParser::failWithoutTagEnd(const char* start)
{
    cursor = start;
    throw XMLException(205);
}

void XMLParser::readComment(XMLNode& node, const char* start)
{
    node.kind = XMLNode::Comment;
    const char* const close = commentEnds.from(start + 4);
    if (close == nullptr) throw XMLException(203);
    cursor = close + 3;
    node.nameText = names.get(start + 1, start + 4, arena);
    node.valueText = SharedText(start, std::size_t(cursor - start), &arena, ownerOf(node));
}

void XMLParser::readDocType(XMLNode& node, const char* start, const char* nameEnd)
{
    node.kind = XMLNode::Declaration;
    setName(node, start + 2, nameEnd, nullptr);
    const char* const text = skipBlanks(nameEnd);
    const char* const end = docTypeEnd(text);
    if (end == nullptr) throw XMLException(203);
    // The document type is all of the text after DOCTYPE and its blanks.
    if (text > nameEnd) {
        String name;
        name.copy(text, ULong(end - text));
        XMLTree::create<XMLAttr>(arena, &node, name, String());
    }
    cursor = end + 1;
}

namespace {

// The first "<", ">" or the terminator in the text of a DOCTYPE from `from`
// that is outside its quoted texts and its internal subset, whose entities
// go to `entities`; null when a quoted text or the subset does not close.
const char* docTypeTextEnd(const char* from, EntityTable& entities, TextRules rules)
{
    for (const char* p = from;; ++p) {
        switch (*p) {
        case '\0':
        case '<':
        case '>':
            return p;
        case '"':
        case '\'':
            p = std::strchr(p + 1, *p);
            if (p == nullptr) return nullptr;
            break;
        case '[':
            p = entities.readSubset(p + 1, rules);
            if (p == nullptr) return nullptr;
            break;
        default:
            break;
        }
    }
}

}  // namespace

// A DOCTYPE that does not read so ends, leniently, at its first ">".
const char* XMLParser::docTypeEnd(const char* from)
{
    const char* const end = docTypeTextEnd(from, entities, textRules());
    return end != nullptr && *end == '>' ? end : tagEnds.from(from);
}

bool isDocTypeText(const char* text)
{
    EntityTable entities;
    const char* const end = docTypeTextEnd(text, entities, TextRules());
    return end != nullptr && *end == '\0';
}

XMLParser::Content XMLParser::readDeclaration(XMLNode& node, const char* start)
{
    // A declaration other than a DOCTYPE (not well-formed inside a
    // document): named by the text up to its first blank, with one attribute
    // made of the rest up to its ">".
    const char* const tagEnd = firstTagEnd(start);
    node.kind = XMLNode::Declaration;
    const char* nameEnd = start + 2;
    while (nameEnd < tagEnd && !isBlank(*nameEnd)) ++nameEnd;
    if (nameEnd < tagEnd) {
        cursor = skipSkipped(nameEnd);
        if (*cursor != '/' && *cursor != '>') {
            AttributeTexts texts = readDeclarationAttribute(cursor);
            XMLTree::create<XMLAttr>(arena, &node, std::move(texts.name), std::move(texts.value));
        }
    }
    const bool selfClosing = tagEnd[-1] == '/';
    if (selfClosing && nameEnd == tagEnd) --nameEnd;
    setName(node, start + 2, nameEnd, findBetween(start + 2, nameEnd, ':'));
    cursor = tagEnd + 1;
    return Content::none;
}

void XMLParser::readInstruction(XMLNode& node, const char* start)
{
    node.kind = XMLNode::Instruction;
    const char* const targetBegin = start + 2;
    const char* targetEnd = targetBegin;
    while (*targetEnd != '\0' && !isBlank(*targetEnd) && *targetEnd != '?' && *targetEnd != '>') ++targetEnd;
    // An instruction ends at "?>"; leniently, without one, at its first ">".
    const char* dataEnd = instructionEnds.from(targetBegin);
    if (dataEnd != nullptr) {
        cursor = dataEnd + 2;
    } else {
        const char* const tagEnd = firstTagEnd(start);
        cursor = tagEnd + 1;
        dataEnd = tagEnd;
    }
    if (targetEnd > dataEnd) targetEnd = dataEnd;
    setName(node, targetBegin, targetEnd, findBetween(targetBegin, targetEnd, ':'));
    const char* const data = skipBlanks(targetEnd);
    if (data < dataEnd && !readPseudoAttributes(node, data, dataEnd))
        node.valueText = SharedText(data, std::size_t(dataEnd - data), &arena, ownerOf(node));
}

bool XMLParser::readPseudoAttributes(XMLNode& node, const char* begin, const char* end)
{
    // Read as an element's attributes, which here must be quoted, apart
    // from one another, and fill the data exactly; otherwise the data is
    // the value and the attributes read here go.
    XMLAttr* const before = node.firstAttribute != nullptr ? node.firstAttribute->previous : nullptr;
    try {
        for (const char* p = begin; p < end; p = skipBlanks(p)) {
            XMLTree::createWith(arena, sizeof(XMLAttr), [&](void* memory) {
                AttributeTexts texts = readAttribute(&node, p, &arena, &names, memory, attributeRules(), nullptr);
                return ::new (memory) XMLAttr(&node, std::move(texts.name), std::move(texts.value));
            });
            const bool quoted = p[-1] == '"' || p[-1] == '\'';
            if (p > end || !quoted || (p < end && !isBlank(*p))) throw XMLException(206);
        }
    } catch (const XMLException&) {
        TreeRelease release;
        if (before == nullptr) {
            XMLTree::releaseAttributes(node, release);
        } else {
            XMLTree::releaseAttributeChain(std::exchange(before->next, nullptr), release);
            node.firstAttribute->previous = before;
        }
        return false;
    }
    return true;
}

void XMLParser::setName(XMLNode& node, const char* begin, const char* end, const char* colon)
{
    if (colon == nullptr) {
        node.nameText = names.get(begin, end, arena);
        return;
    }
    const char* nameEnd = findBetween(colon + 1, end, ':');
    if (nameEnd == nullptr) nameEnd = end;
    node.nameSpaceText = colon > begin ? names.get(begin, colon, arena) : SharedText();
    node.nameText = nameEnd > colon + 1 ? names.get(colon + 1, nameEnd, arena) : SharedText();
}

// --- Content -------------------------------------------------------------------------
//
// The elements being read form a stack of frames, the element whose start
// tag came last on top. Text is gathered into one run until the next child
// node or end tag decides what it is: the value of an element without
// children, nothing (blanks between the children of an element that holds
// elements only), or a Text child (mixed content). The blanks between
// children are noted, not copied, until the element turns out to hold
// mixed content, which is rare; then they become Text children in their
// places. Each element with children is linked to its parent as soon as its
// start tag is read, so that what was read goes with the outermost element
// being read when the parse fails.

namespace {

// CDATA text: no references, line ends read as LF.
void appendCdata(std::string& out, const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\r') {
            out += *p;
            continue;
        }
        out += '\n';
        if (p + 1 < end && p[1] == '\n') ++p;
    }
}

}  // namespace

XMLNode* XMLParser::lastChildOf(const XMLNode& node)
{
    return node.firstChild != nullptr ? node.firstChild->previous : nullptr;
}

// The stacks and the run are written a field at a time: a value built
// whole and then copied was read back by wider loads than the stores that
// built it, which stalls the processor on every element.
void XMLParser::openFrame(XMLNode* node)
{
    Frame& frame = frames.push();
    frame.node = node;
    frame.name = tagName;
    frame.blankRunsFrom = blankRuns.size();
    frame.hasChild = false;
    frame.mixed = false;
}

void XMLParser::startRun(const char* begin, const char* end, bool blank)
{
    run.begin = begin;
    run.end = end;
    run.blank = blank;
    run.isComposed = false;
}

void XMLParser::readContent(XMLNode& top)
{
    openFrame(&top);
    try {
        readContentFrom(0, false);
    } catch (...) {
        // The outermost element being read below `top` is its last child.
        if (frames.size() > 1) delete frames[1].node;
        frames.clear();
        blankRuns.clear();
        run = TextRun();
        throw;
    }
}

void XMLParser::readContentFrom(std::size_t keep, bool inEntity)
{
    for (;;) {
        const char* const text = cursor;
        const char* tag = skipBlanks(text);
        const bool blank = *tag == '<' || *tag == '\0';
        if (!blank) {
            tag = std::strchr(tag, '<');
            if (tag == nullptr) tag = text + std::strlen(text);
        }
        if (tag > text) {
            // Most often the blanks before a child or an end tag, the only
            // text since the last child.
            if (blank && runIsEmpty())
                startRun(text, tag, true);
            else
                addText(text, tag, blank);
        }
        cursor = tag;
        if (*tag == '\0') {
            // The text ends: inside an element, that closes what is open;
            // an element that ends before holding any child is an error.
            if (!inEntity && !frames.back().hasChild) throw XMLException(208);
            while (frames.size() > keep) closeElement();
            if (!inEntity) cursor = nullptr;
            return;
        }
        if (tag[1] == '/') {
            const char* const tagEnd = endTagEnd(tag, frames.back().name);
            cursor = tagEnd != nullptr ? tagEnd + 1 : nullptr;
            // An entity's text cannot end the element it stands in.
            if (frames.size() > keep) closeElement();
            if (cursor == nullptr) {
                while (frames.size() > keep) closeElement();
                return;
            }
            if (frames.size() == keep && !inEntity) return;
            continue;
        }
        if (tag[1] == '!' && startsWith(tag + 2, "[CDATA[")) {
            const char* const close = cdataEnds.from(tag + 9);
            if (close == nullptr) throw XMLException(203);
            appendCdata(composedRun(), tag + 9, close);
            cursor = close + 3;
            continue;
        }
        readChild();
    }
}

void XMLParser::readChild()
{
    if (Long(frames.size()) + 1 > XMLNode::maximumDepth) throw XMLException(209);
    placeTextRun();
    Frame& frame = frames.back();
    std::unique_ptr<XMLNode> child(XMLTree::create<XMLNode>(arena));
    const bool hasContent = readStartTag(*child) == Content::children && !readTextOnly(*child);
    XMLNode* const added = child.release();
    added->linkTo(frame.node);
    frame.hasChild = true;
    if (hasContent) openFrame(added);
}

const char* XMLParser::endTagEnd(const char* tag, std::string_view name)
{
    // Compared a byte at a time: the text may end (a NUL, which no name
    // holds) before the name does.
    const char* p = tag + 2;
    for (const char c : name)
        if (*p++ != c) return tagEnds.from(tag);
    return *p == '>' ? p : tagEnds.from(tag);
}

bool XMLParser::readTextOnly(XMLNode& node)
{
    const char* const text = cursor;
    const char* const tag = std::strchr(text, '<');
    if (tag == nullptr || tag[1] != '/') return false;
    if (mayReferToEntities(text, tag)) return false;
    const char* const tagEnd = endTagEnd(tag, tagName);
    if (tagEnd == nullptr) return false;
    if (tag > text && (!isBlank(*text) || skipBlanks(text) < tag)) node.valueText = textOf(node, text, tag, false);
    cursor = tagEnd + 1;
    return true;
}

void XMLParser::closeElement()
{
    Frame& frame = frames.back();
    if (!runIsEmpty()) {
        if (!frame.hasChild) {
            if (!run.blank) frame.node->valueText = textOf(*frame.node, run.begin, run.end, run.isComposed);
        } else if (frame.mixed || !run.blank) {
            turnMixed(frame);
            addTextChild(frame, lastChildOf(*frame.node), run.begin, run.end, run.isComposed);
        }
    }
    run = TextRun();
    blankRuns.resize(frame.blankRunsFrom);
    frames.pop_back();
}

void XMLParser::addText(const char* begin, const char* end, bool blank)
{
    if (!mayReferToEntities(begin, end)) {
        if (runIsEmpty()) {
            startRun(begin, end, blank);
        } else {
            std::string& text = composedRun();
            const std::size_t size = text.size();
            text.resize(size + std::size_t(end - begin));
            char* const written = decodeDocumentText(&text[size], begin, end, textRules());
            text.resize(std::size_t(written - text.data()));
        }
        return;
    }
    for (const char* from = begin;;) {
        const char* const ampersand = entities.appendExpanded(composedRun(), from, end, textRules(), true);
        if (ampersand == end) return;
        const char* const semicolon = static_cast<const char*>(std::memchr(ampersand, ';', std::size_t(end - ampersand)));
        readEntityContent(ampersand, semicolon);
        from = semicolon + 1;
    }
}

void XMLParser::readEntityContent(const char* ampersand, const char* semicolon)
{
    EntityTable::Entity& entity = *entities.find(ampersand + 1, semicolon);
    entities.enter(entity, ++entityDepth);
    const char* const resume = cursor;
    cursor = entity.text.c_str();
    try {
        readContentFrom(frames.size(), true);
    } catch (...) {
        cursor = resume;  // never into the text of the entity, which goes with the parser
        throw;
    }
    cursor = resume;
    entities.leave(entity);
    --entityDepth;
}

std::string& XMLParser::composedRun()
{
    if (!run.isComposed) {
        composed.clear();
        if (run.begin != run.end) {
            composed.resize(std::size_t(run.end - run.begin));
            char* const written = decodeDocumentText(&composed[0], run.begin, run.end, textRules());
            composed.resize(std::size_t(written - composed.data()));
        }
        run = TextRun();
        run.isComposed = true;
    }
    return composed;
}

void XMLParser::placeTextRun()
{
    if (runIsEmpty()) {
        run = TextRun();
        return;
    }
    Frame& frame = frames.back();
    XMLNode* const last = lastChildOf(*frame.node);
    if (run.blank && !frame.mixed) {
        BlankRun& blanks = blankRuns.push();
        blanks.after = last;
        blanks.begin = run.begin;
        blanks.end = run.end;
    } else {
        turnMixed(frame);
        addTextChild(frame, last, run.begin, run.end, run.isComposed);
    }
    run = TextRun();
}

void XMLParser::turnMixed(Frame& frame)
{
    if (frame.mixed) return;
    frame.mixed = true;
    for (std::size_t i = frame.blankRunsFrom; i < blankRuns.size(); ++i)
        addTextChild(frame, blankRuns[i].after, blankRuns[i].begin, blankRuns[i].end, false);
    blankRuns.resize(frame.blankRunsFrom);
}

void XMLParser::addTextChild(Frame& frame, XMLNode* after, const char* begin, const char* end, bool isComposed)
{
    if (Long(frames.size()) + 1 > XMLNode::maximumDepth) throw XMLException(209);
    std::unique_ptr<XMLNode> child(XMLTree::create<XMLNode>(arena));
    child->kind = XMLNode::Text;
    child->valueText = textOf(*child, begin, end, isComposed);
    XMLNode* const text = child.release();
    text->parentNode = frame.node;
    XMLTree::insertAfter(frame.node->firstChild, after, text);
}

SharedText XMLParser::textOf(const XMLNode& holder, const char* begin, const char* end, bool isComposed)
{
    if (isComposed)
        return composed.empty() ? SharedText() : SharedText(composed.data(), composed.size(), &arena, ownerOf(holder));
    return nullWhenEmpty(SharedText::decoded(begin, end, textRules(), &arena, ownerOf(holder)));
}

}  // namespace detail

// --- Entry points ----------------------------------------------------------------------

void XMLNode::fromStream(const char*& cursor) { detail::XMLParser(cursor).read(*this); }

// Delegating to the default constructor makes the node complete before the
// parse starts, so that a failed parse still releases what it had read.
XMLNode::XMLNode(XMLNode* parent, const char*& cursor) : XMLNode()
{
    fromStream(cursor);
    linkTo(parent);
}

XMLAttr::XMLAttr(XMLNode* node, const char*& cursor)
{
    detail::AttributeTexts texts =
        detail::readAttribute(node, cursor, nullptr, nullptr, nullptr, detail::TextRules{true, false}, nullptr);
    nameShared = std::move(texts.name);
    valueShared = std::move(texts.value);
    if (node != nullptr) node->addAttr(this);
}

}  // namespace Zel
