// The node parser: reads XML text into XMLNode trees through a cursor.
#ifndef ZEL_SRC_XML_PARSER_H
#define ZEL_SRC_XML_PARSER_H

#include <zel/xml.h>

#include "xml/arena.h"
#include "xml/shared_text.h"

#include <cstdint>
#include <memory>

namespace Zel::detail {

/// The first match at or after a position, remembered: a later search from
/// between the last start and its match gives that match again without
/// reading the text. Instructions that share one far ">", or elements that
/// end one after another where the text ends without "<", would otherwise
/// have the parser read one stretch of text once per construct.
class ForwardSearch {
public:
    explicit ForwardSearch(char wanted) : wanted(wanted) {}

    /// The first `wanted` at or after `position`, or null.
    const char* from(const char* position);

private:
    char wanted;
    const char* start = nullptr;
    const char* found = nullptr;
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
/// attribute, from `arena`) when given, the name from `names` when given.
AttributeTexts readAttribute(const XMLNode* node, const char*& cursor, Arena* arena, NameTable* names,
                             const void* owner);

/// Reads nodes from one text through one cursor. Use one parser for one run
/// over a text: its searches remember what they found.
class XMLParser {
public:
    explicit XMLParser(const char*& cursor);

    /// Reads one node at the cursor into `node` (XMLNode::fromStream), a
    /// node of the caller's.
    void read(XMLNode& node);
    /// Reads one new node at the cursor; the caller owns it.
    std::unique_ptr<XMLNode> readNode();

private:
    enum class Content { none, children };

    // Reads one node at the cursor into `node`, and its children.
    void readTree(XMLNode& node);
    // What the texts of `node` may be attached to: the node itself when it
    // comes from the arena.
    const void* ownerOf(const XMLNode& node) const { return &node != outside ? &node : nullptr; }

    // Reads the start tag at the cursor, and the text of an element in text
    // mode. Says whether child nodes follow.
    Content readStartTag(XMLNode& node);
    // The start tag's special forms and its attributes, from the cursor
    // just past the tag name.
    void readDocTypeAttribute(XMLNode& node);
    void readComment(XMLNode& node, const char* start);
    void readAttributes(XMLNode& node);
    // Reads the attributes of the tag at `start`, whose name ends at
    // `nameEnd`; returns where the tag ends.
    const char* readAttributesOfTag(XMLNode& node, const char* start, const char* nameEnd);
    // The first ">" from `from`; throws XMLException(205) when there is none.
    const char* firstTagEnd(const char* from);
    // Throws XMLException(205) for the tag at `start`, the cursor back there.
    [[noreturn]] void failWithoutTagEnd(const char* start);
    // What follows the start tag of an element, which ends at `tagEnd`:
    // text, or children.
    Content readContent(XMLNode& node, const char* tagEnd);
    // Reads children of `top`, and theirs, until the end tag of `top`.
    void readChildren(XMLNode& top);
    // Sets the name (and name space, given a ":") from a tag name, whose
    // first ":" is `colon` (null when it has none).
    void setName(XMLNode& node, const char* begin, const char* end, const char* colon);

    const char*& cursor;
    const XMLNode* outside = nullptr;  // the caller's node given to read()
    Arena arena;  // for every object the parse creates
    ForwardSearch tagEnds;
    ForwardSearch tagStarts;
    NameTable names;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_PARSER_H
