// SPDX-License-Identifier: Apache-2.0
// The node parser: reads XML text into XMLNode trees through a cursor.
#ifndef ZEL_SRC_XML_PARSER_H
#define ZEL_SRC_XML_PARSER_H

#include <zel/xml.h>

#include "xml/arena.h"
#include "xml/entities.h"
#include "xml/escaping.h"
#include "xml/shared_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace Zel::detail {

/// The first `wanted` at or after `from`, or null when the text ends
/// first: a character, or a text.
const char* findFirst(const char* from, char wanted);
const char* findFirst(const char* from, const char* wanted);

/// The first match of a character or text at or after a position,
/// remembered: a later search from between the last start and its match
/// gives that match again without reading the text. Instructions that
/// share one far ">", or elements that end one after another where the text
/// ends without "<", would otherwise have the parser read one stretch of
/// text once per construct.
template <typename Wanted>
class ForwardSearch {
public:
    explicit ForwardSearch(Wanted wanted) : wanted(wanted) {}

    /// The first `wanted` at or after `position`, or null.
    const char* from(const char* position)
    {
        const bool remembered = start != nullptr && position >= start && (found == nullptr || position <= found);
        if (!remembered) {
            start = position;
            found = findFirst(position, wanted);
        }
        return found;
    }

private:
    Wanted wanted;
    const char* start = nullptr;
    const char* found = nullptr;
};

/// A stack of plain values with room for `inlineCount` of them inside
/// itself and in scratch memory beyond: reading a small document allocates
/// nothing for it, and what a large one needed goes back when it goes.
template <typename T, std::size_t inlineCount>
class SmallStack {
public:
    SmallStack() {}  // leaves the room inside unwritten
    SmallStack(const SmallStack&) = delete;
    SmallStack& operator=(const SmallStack&) = delete;
    ~SmallStack()
    {
        if (items != inlineItems) releaseScratch(items, scratchBytes);
    }

    std::size_t size() const { return count; }
    T& operator[](std::size_t i) { return items[i]; }
    T& back() { return items[count - 1]; }
    /// A new item on top, left for the caller to fill.
    T& push()
    {
        if (count == room) grow();
        return items[count++];
    }
    void pop_back() { --count; }
    /// Drops the items from `newSize` on.
    void resize(std::size_t newSize) { count = newSize; }
    void clear() { count = 0; }

private:
    void grow()
    {
        std::size_t bytes = room * 2 * sizeof(T);
        T* const larger = static_cast<T*>(allocateScratch(bytes));
        std::copy(items, items + count, larger);
        if (items != inlineItems) releaseScratch(items, scratchBytes);
        items = larger;
        room = bytes / sizeof(T);
        scratchBytes = bytes;
    }

    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    union {
        T inlineItems[inlineCount];
    };
    T* items = inlineItems;
    std::size_t count = 0;
    std::size_t room = inlineCount;
    std::size_t scratchBytes = 0;  // of `items` when it is scratch memory
};

/// The tag names of one text, each kept once: a document repeats a few
/// names many times, and its nodes share them.
class NameTable {
public:
    NameTable() {}  // makes no slot
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    /// Gives back the references counted in advance and not handed out.
    ~NameTable();

    /// The text from `begin` to `end`, shared with earlier calls for the
    /// same text while the table has room; new texts come from `arena`.
    SharedText get(const char* begin, const char* end, Arena& arena);

private:
    // A name with its characters and length at hand, so that a lookup
    // compares them without calling into the text, and references to it
    // counted in advance, so that handing one out to a node costs no atomic
    // operation.
    // Each slot also remembers the name asked for after its own the last
    // time it changed: documents repeat their names in the same order, so
    // that most lookups compare one or two names and hash none.
    struct Slot {
        SharedText name;
        const char* characters = nullptr;
        std::size_t length = 0;
        std::uint64_t hash = 0;
        std::uint32_t reserved = 0;
        Slot* following = nullptr;
    };
    static constexpr std::uint32_t reserveBatch = 1u << 16;

    static SharedText handOut(Slot& slot);
    // get() when the name is not the one expected after the previous one.
    __attribute__((noinline)) SharedText getUnexpected(const char* begin, const char* end, Arena& arena);
    // The slot of the text from `begin` to `end`, found through its hash or
    // filled now; null when the table is full.
    Slot* slotOf(const char* begin, const char* end, Arena& arena);

    // Few documents use more than a few dozen names. The table lives inside
    // the parser: a parse makes no allocation of its own beyond the tree.
    // The slots are made in order as names come, and only those are
    // destroyed; an index of slot numbers, the one part cleared for every
    // parse, finds them by hash.
    static constexpr std::size_t indexSize = 128;
    static_assert(indexSize == 128, "the top 7 bits of a hash pick a place in the index");
    static constexpr std::size_t slotCount = indexSize / 2;  // the index at most half full

    std::uint8_t index[indexSize] = {};  // 1 + the number of a slot, or 0
    union {
        Slot slots[slotCount];  // the first `used` of them made
    };
    std::size_t used = 0;
    Slot* previous = nullptr;  // of the last lookup
};

/// The name and value of one attribute.
struct AttributeTexts {
    SharedText name;
    SharedText value;
};

/// Reads the attribute at `cursor` (of `node`, when given, whose kind
/// decides how) as XMLAttr(node, cursor) describes, and moves the cursor
/// just past it; on an exception the cursor stays. The texts come from
/// `arena` when given, the value attached to `owner` (the memory of the
/// attribute, from `arena`) when given, the name from `names` when given;
/// the value is decoded by `rules`, with the entities of `entities` when
/// given.
AttributeTexts readAttribute(const XMLNode* node, const char*& cursor, Arena* arena, NameTable* names,
                             const void* owner, TextRules rules, EntityTable* entities);

/// True when "<!DOCTYPE " `text` ">" reads back as a DOCTYPE whose text is
/// `text`: no ">" or "<" outside its quoted texts and internal subset, and
/// those closed and well-formed.
bool isDocTypeText(const char* text);

/// Reads nodes from one text through one cursor. Use one parser for one run
/// over a text: its searches remember what they found, and the entities a
/// DOCTYPE declares serve the rest of the text.
class XMLParser {
public:
    explicit XMLParser(const char*& cursor);

    /// Reads one node at the cursor into `node` (XMLNode::fromStream), a
    /// node of the caller's.
    void read(XMLNode& node);
    /// Reads one new node at the cursor; the caller owns it.
    std::unique_ptr<XMLNode> readNode();
    /// Takes the encoding that the document declares: in a single-byte
    /// encoding such as ISO-8859-1 a character reference from 128 to 255
    /// gives one byte, in any other its UTF-8 bytes.
    void declareEncoding(const String& encoding);

private:
    enum class Content { none, children };

    // An element whose content is being read, and what its content held so
    // far.
    struct Frame {
        XMLNode* node;
        std::string_view name;      // as its start tag has it
        std::size_t blankRunsFrom;  // its entries in `blankRuns`
        bool hasChild;              // a child node read in this parse
        bool mixed;                 // its text runs are Text children
    };
    // A run of blanks between two children of an element that holds
    // elements only so far: dropped if it stays so, a Text child in its
    // place if the element turns out to hold mixed content.
    struct BlankRun {
        XMLNode* after;  // the child before it, or null for the first place
        const char* begin;
        const char* end;
    };
    // The text read since the last child of the element being read: one
    // stretch of the document still to decode, or text decoded into
    // `composed` (several stretches, CDATA, replaced entities).
    struct TextRun {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool blank = false;  // one stretch of blanks and line breaks only
        bool isComposed = false;
    };

    // Reads one node at the cursor into `node`, and its content.
    void readTree(XMLNode& node);
    // What the texts of `node` may be attached to: the node itself when it
    // comes from the arena.
    const void* ownerOf(const XMLNode& node) const { return &node != outside ? &node : nullptr; }
    TextRules textRules() const { return {false, latinBytes}; }
    TextRules attributeRules() const { return {true, latinBytes}; }

    // Reads the tag at the cursor, of any kind, and moves the cursor just
    // past it. Says whether an element's content follows.
    Content readStartTag(XMLNode& node);
    Content readElementTag(XMLNode& node, const char* start);
    void readComment(XMLNode& node, const char* start);
    void readDocType(XMLNode& node, const char* start, const char* nameEnd);
    Content readDeclaration(XMLNode& node, const char* start);
    void readInstruction(XMLNode& node, const char* start);
    // The ">" that ends the DOCTYPE whose text starts at `from`, past its
    // internal subset, whose entities it reads; null when there is none.
    const char* docTypeEnd(const char* from);
    // Sets the attributes of an instruction from its data, from `begin` to
    // `end`, when the data reads as name="value" pairs; says whether it did.
    bool readPseudoAttributes(XMLNode& node, const char* begin, const char* end);
    // Reads the attributes of the element tag at `start` from the cursor;
    // returns where the tag's ">" or "/>" stands.
    const char* readElementAttributes(XMLNode& node, const char* start);
    // The first ">" from `from`; throws XMLException(205) when there is none.
    const char* firstTagEnd(const char* from);
    // Throws XMLException(205) for the tag at `start`, the cursor back there.
    [[noreturn]] void failWithoutTagEnd(const char* start);
    // Sets the name (and name space, given a ":") from a tag name, whose
    // first ":" is `colon` (null when it has none).
    void setName(XMLNode& node, const char* begin, const char* end, const char* colon);

    // The element `node`, whose start tag was the last read, is read next.
    void openFrame(XMLNode* node);
    // The run starts anew with the stretch from `begin` to `end`.
    void startRun(const char* begin, const char* end, bool blank);
    // Reads the content of `top`, whose start tag was read, and all below
    // it, to its end tag.
    void readContent(XMLNode& top);
    // Reads content from the cursor until the end tag that leaves `keep`
    // elements open, or, `inEntity`, until the text of an entity ends,
    // closing what it opened.
    void readContentFrom(std::size_t keep, bool inEntity);
    // Reads the child node at the cursor into the element being read.
    void readChild();
    // The content of `node`, whose start tag was just read, when it is one
    // stretch of text and an end tag, the commonest element of a data
    // document, read in one step; false, the cursor as it was, for any
    // other content.
    bool readTextOnly(XMLNode& node);
    // The ">" of the end tag at `tag`: most often right after the name of
    // the element it closes, else the first ">" after it; null when none.
    const char* endTagEnd(const char* tag, std::string_view name);
    // The end tag at the cursor: the element being read is complete.
    void closeElement();
    // The text from `begin` to `end` (no markup) joins the run; `blank`
    // when it holds blanks and line breaks only.
    __attribute__((noinline)) void addText(const char* begin, const char* end, bool blank);
    // True when the text from `begin` to `end` holds a reference and the
    // document declares entities, which the text may then use.
    bool mayReferToEntities(const char* begin, const char* end) const
    {
        return !entities.empty() && std::memchr(begin, '&', std::size_t(end - begin)) != nullptr;
    }
    // Reads the content of the declared entity referenced at `ampersand`.
    __attribute__((noinline)) void readEntityContent(const char* ampersand, const char* semicolon);
    static XMLNode* lastChildOf(const XMLNode& node);
    bool runIsEmpty() const { return run.isComposed ? composed.empty() : run.begin == run.end; }
    // Before a child node: what to do with the text run read before it.
    void placeTextRun();
    // The element of `frame` holds mixed content: its blank runs so far
    // become Text children.
    __attribute__((noinline)) void turnMixed(Frame& frame);
    // A Text child of the element of `frame`, after `after` (or first),
    // holding the text from `begin` to `end` decoded, or the composed text.
    __attribute__((noinline)) void addTextChild(Frame& frame, XMLNode* after, const char* begin, const char* end, bool isComposed);
    // That text, for `holder`; null when it is empty.
    SharedText textOf(const XMLNode& holder, const char* begin, const char* end, bool isComposed);
    // Decodes the run's stretch into `composed`, so that more text can join.
    __attribute__((noinline)) std::string& composedRun();

    const char*& cursor;
    const XMLNode* outside = nullptr;  // the caller's node given to read()
    bool latinBytes = false;
    std::string_view tagName;  // of the last element start tag read
    Arena arena;  // for every object the parse creates
    ForwardSearch<char> tagEnds;
    ForwardSearch<const char*> commentEnds;
    ForwardSearch<const char*> instructionEnds;
    ForwardSearch<const char*> cdataEnds;
    NameTable names;
    EntityTable entities;
    SmallStack<Frame, 16> frames;
    SmallStack<BlankRun, 32> blankRuns;
    TextRun run;
    std::string composed;
    Long entityDepth = 0;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_PARSER_H
