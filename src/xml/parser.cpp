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

// Passed over after a tag name and after each attribute.
bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '?'; }
// Between a start tag and what decides child mode or text mode.
bool isContentBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipSkipped(const char* p)
{
    while (isSkipped(*p)) ++p;
    return p;
}

// The stretches the parser searches are mostly a few bytes long (a tag
// name, an attribute, the indentation before the next tag), where a plain
// loop is cheaper than a call into the C library.

// The first `wanted` at or after `from`, or null when the text ends first.
// A stretch longer than a few bytes is left to strchr, which reads long
// ones faster.
const char* findInText(const char* from, char wanted)
{
    constexpr int shortStretch = 16;
    for (int i = 0; i < shortStretch; ++i, ++from) {
        if (*from == wanted) return from;
        if (*from == '\0') return nullptr;
    }
    return std::strchr(from, wanted);
}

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
    endsTagName = 1,         // " ", ">", ":"
    endsAttributeName = 2,   // "=", '"'
    endsAttributeValue = 4,  // '"', "&"
};

struct ScanStops {
    std::uint8_t of[256] = {};

    constexpr ScanStops()
    {
        of[0] = endsTagName | endsAttributeName | endsAttributeValue;
        stop(' ', endsTagName);
        stop('>', endsTagName);
        stop(':', endsTagName);
        stop('&', endsAttributeValue);
        stop('=', endsAttributeName);
        stop('"', endsAttributeName | endsAttributeValue);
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

bool startsWith(const char* begin, const char* end, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return std::size_t(end - begin) >= length && std::memcmp(begin, prefix, length) == 0;
}

bool equalsIgnoringCase(const char* begin, const char* end, const char* text)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (; begin < end && *text != '\0'; ++begin, ++text)
        if (fold(*begin) != fold(*text)) return false;
    return begin == end && *text == '\0';
}

XMLNode::Type kindOf(char afterOpening)
{
    if (afterOpening == '!') return XMLNode::Declaration;
    if (afterOpening == '?') return XMLNode::Instruction;
    return XMLNode::Element;
}

// A field of a split text: null when it has no characters.
String fieldText(const char* begin, const char* end)
{
    String text;
    if (end > begin) text.copy(begin, ULong(end - begin));
    return text;
}

// The text of the attribute at `cursor`: its "=" (null in a declaration,
// whose attribute is all the text up to the next ">") and its end, just past
// the double quote that closes the value. Both searches run in one pass that
// also notes what decides how the fields are cut: a double quote before the
// "=", and an "&" in the value.
struct AttributeText {
    const char* equals;
    const char* end;
    bool quoteInName;
    bool referenceInValue;

    // name="value" with no quote in the name: the fields are the text before
    // the "=" and the text between the quotes.
    bool isPlain() const { return equals != nullptr && equals[1] == '"' && !quoteInName; }
};

AttributeText locateAttribute(const XMLNode* node, const char* cursor)
{
    if (cursor == nullptr) throw XMLException(206);
    if (node != nullptr && node->type() == XMLNode::Declaration) {
        const char* const end = std::strchr(cursor, '>');
        if (end == nullptr) throw XMLException(205);
        return {nullptr, end, false, false};
    }
    AttributeText found{cursor, nullptr, false, false};
    for (;; ++found.equals) {
        found.equals = skipTo(found.equals, endsAttributeName);
        if (*found.equals == '=') break;
        if (*found.equals == '\0') throw XMLException(206);
        found.quoteInName = true;
    }
    const char* closing = found.equals[1] == '"' ? found.equals + 2 : found.equals + 1;
    for (;; ++closing) {
        closing = skipTo(closing, endsAttributeValue);
        if (*closing == '"') break;
        if (*closing == '\0') throw XMLException(207);
        found.referenceInValue = true;
    }
    found.end = closing + 1;
    return found;
}

// A decoded value: null when it has no characters, as when its references
// decode to nothing (a character reference to 0), so that an empty value
// always reads as null and what is written reads back as itself.
SharedText nullWhenEmpty(SharedText value)
{
    return detail::TextView(value).length() == 0 ? SharedText() : std::move(value);
}

}  // namespace

namespace detail {

// --- One attribute -----------------------------------------------------------------

AttributeTexts readAttribute(const XMLNode* node, const char*& cursor, Arena* arena, NameTable* names,
                             const void* owner)
{
    const AttributeText attribute = locateAttribute(node, cursor);
    AttributeTexts texts;
    if (attribute.isPlain()) {
        const char* const nameEnd = attribute.equals;
        const char* const valueBegin = attribute.equals + 2;
        const char* const valueEnd = attribute.end - 1;
        if (nameEnd > cursor)
            texts.name = names != nullptr ? names->get(cursor, nameEnd, *arena)
                                          : SharedText(cursor, std::size_t(nameEnd - cursor), arena);
        if (attribute.referenceInValue)
            texts.value = nullWhenEmpty(SharedText::decoded(valueBegin, valueEnd, arena, owner));
        else if (valueEnd > valueBegin)
            texts.value = SharedText(valueBegin, std::size_t(valueEnd - valueBegin), arena, owner);
    } else {
        const String text = fieldText(cursor, attribute.end);
        texts.name = SharedText(text.field('=', 0, '"'));
        const String raw = text.field('=', 1, '"');
        texts.value = nullWhenEmpty(SharedText(raw.isNull() ? raw : XMLUtil::XMLDecode(raw)));
    }
    cursor = attribute.end;
    return texts;
}

// --- Remembered searches and shared names -----------------------------------

const char* ForwardSearch::from(const char* position)
{
    const bool remembered = start != nullptr && position >= start && (found == nullptr || position <= found);
    if (!remembered) {
        start = position;
        found = findInText(position, wanted);
    }
    return found;
}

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
    : cursor(cursor), tagEnds('>'), tagStarts('<')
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

void XMLParser::readTree(XMLNode& node)
{
    if (readStartTag(node) == Content::children) readChildren(node);
}

XMLParser::Content XMLParser::readStartTag(XMLNode& node)
{
    const char* const start = cursor;
    if (start == nullptr || *start != '<') throw XMLException(203);
    const char* nameBegin = start + 1;

    // The name runs to the first blank or ">"; its first ":" is noted in
    // the same pass.
    const char* nameEnd = start + 1;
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
    node.kind = kindOf(start[1]);

    // The tag ends at its first ">", unless a comment or attribute value
    // runs past that one: then it ends at the first ">" after them, so that
    // no text is read twice.
    const char* tagEnd = nameEnd;
    if (*nameEnd == ' ') {
        if (*nameBegin == '!' && equalsIgnoringCase(nameBegin, nameEnd, "!DOCTYPE")) {
            tagEnd = firstTagEnd(start);
            cursor = skipSkipped(nameEnd);
            readDocTypeAttribute(node);
        } else if (*nameBegin == '!' && startsWith(nameBegin, nameEnd, "!--")) {
            firstTagEnd(start);
            cursor = skipSkipped(nameEnd);
            readComment(node, start);
            tagEnd = cursor - 1;
        } else {
            tagEnd = readAttributesOfTag(node, start, nameEnd);
        }
    } else {
        cursor = nameEnd;
    }
    if (node.kind == XMLNode::Instruction || node.kind == XMLNode::Declaration) ++nameBegin;

    const bool selfClosing = tagEnd[-1] == '/';
    if (selfClosing) {
        cursor = tagEnd + 1;
        if (nameEnd > nameBegin && nameEnd[-1] == '/') --nameEnd;
    }
    setName(node, nameBegin, nameEnd, colon);
    if (selfClosing) return Content::none;
    if (node.kind != XMLNode::Element) {
        cursor = tagStarts.from(cursor);
        return Content::none;
    }
    return readContent(node, tagEnd);
}

const char* XMLParser::firstTagEnd(const char* start)
{
    const char* const end = tagEnds.from(start);
    if (end == nullptr) throw XMLException(205);
    return end;
}

const char* XMLParser::readAttributesOfTag(XMLNode& node, const char* start, const char* nameEnd)
{
    // The attributes are read before the ">" is looked for, so that their
    // text is read once. A tag with no ">" after its start fails with 205
    // whatever its attributes hold, with the cursor on its start, as if that
    // had been checked first.
    cursor = skipSkipped(nameEnd);
    try {
        readAttributes(node);
    } catch (...) {
        if (tagEnds.from(start) == nullptr) failWithoutTagEnd(start);
        throw;
    }
    // The first ">" from the cursor: the tag's first ">" when no attribute
    // value ran past it (none lies between the name and the cursor), else
    // the first after them.
    const char* const end = tagEnds.from(cursor);
    if (end == nullptr) {
        if (tagEnds.from(start) == nullptr) failWithoutTagEnd(start);
        throw XMLException(205);
    }
    return end;
}

void XMLParser::failWithoutTagEnd(const char* start)
{
    cursor = start;
    throw XMLException(205);
}

void XMLParser::readDocTypeAttribute(XMLNode& node)
{
    const char* const end = tagEnds.from(cursor);
    if (end == nullptr) throw XMLException(203);
    String name;
    name.copy(cursor, ULong(end - cursor));
    XMLTree::create<XMLAttr>(arena, &node, name, String());
    cursor = end;
}

void XMLParser::readComment(XMLNode& node, const char* start)
{
    node.kind = XMLNode::Comment;
    const char* const close = std::strstr(cursor, "-->");
    if (close == nullptr) throw XMLException(203);
    cursor = close + 3;
    node.valueText = SharedText(start, std::size_t(cursor - start), &arena, ownerOf(node));
}

void XMLParser::readAttributes(XMLNode& node)
{
    while (*cursor != '/' && *cursor != '>') {
        XMLTree::createWith(arena, sizeof(XMLAttr), [&](void* memory) {
            AttributeTexts texts = readAttribute(&node, cursor, &arena, &names, memory);
            return ::new (memory) XMLAttr(&node, std::move(texts.name), std::move(texts.value));
        });
        cursor = skipSkipped(cursor);
    }
}

XMLParser::Content XMLParser::readContent(XMLNode& node, const char* tagEnd)
{
    const char* first = tagEnd + 1;
    while (isContentBlank(*first)) ++first;
    if (*first == '<') {
        cursor = first;
        return Content::children;
    }
    // Text mode: the text runs to the next "<"; the tag there, normally the
    // end tag, is passed over unread. Texts, and an end tag with the
    // indentation after it, run to tens of bytes, where the C library's
    // search is faster than a loop over the bytes.
    const char* const textEnd = std::strchr(first, '<');
    if (textEnd == nullptr) throw XMLException(208);
    node.valueText = SharedText::decoded(tagEnd + 1, textEnd, &arena, ownerOf(node));
    cursor = std::strchr(textEnd + 1, '<');
    return Content::none;
}

void XMLParser::readChildren(XMLNode& top)
{
    // An element with children is linked to its parent as soon as its
    // start tag is read, and the elements being read are found through
    // their parents: the outermost of them is the last child of `top`,
    // which goes on failure with all that was read inside it.
    XMLNode* current = &top;
    Long depth = 0;  // of `current` below `top`
    try {
        for (;;) {
            const char* const next = cursor != nullptr ? tagStarts.from(cursor) : nullptr;
            if (next != nullptr && next[1] != '/') {
                if (depth + 2 > XMLNode::maximumDepth) throw XMLException(209);
                cursor = next;
                std::unique_ptr<XMLNode> child(XMLTree::create<XMLNode>(arena));
                const bool hasChildren = readStartTag(*child) == Content::children;
                child->linkTo(current);
                if (hasChildren) {
                    current = child.get();
                    ++depth;
                }
                child.release();
                continue;
            }
            // An end tag, whatever its name, or the end of the text: the
            // current element is complete.
            if (next != nullptr) {
                const char* const endTagEnd = tagEnds.from(next);
                cursor = endTagEnd != nullptr ? endTagEnd + 1 : nullptr;
            }
            if (current == &top) return;
            current = current->parentNode;
            --depth;
        }
    } catch (...) {
        if (depth > 0) delete top.firstChild->previous;
        throw;
    }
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
    detail::AttributeTexts texts = detail::readAttribute(node, cursor, nullptr, nullptr, nullptr);
    nameShared = std::move(texts.name);
    valueShared = std::move(texts.value);
    if (node != nullptr) node->addAttr(this);
}

}  // namespace Zel
