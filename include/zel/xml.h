// SPDX-License-Identifier: Apache-2.0
// libzel: XML documents, read and written with the library's own lenient
// parser, entity set and indenting serialiser.
//
// The family's classes:
//
//   * `XMLUtil`: escaping of element and attribute text with the library's
//     entity table;
//   * `XMLNode`: an element, processing instruction, declaration, comment
//     or run of text, owning its attributes (`XMLAttr`) and child nodes; it
//     reads itself from text and writes itself as indented text (mixed
//     content on one line);
//   * `XMLNodeList` and its entries `XMLSNode`: the result of a search of a
//     node's descendants;
//   * `XMLDoc`: a whole document, owning its root element and holding the
//     version, encoding and document type of its prolog.
//
// The reader reads every well-formed document into the tree a conforming
// parser gives, within this node model:
//
//   * an element holding only text (and CDATA sections) has that text as
//     its value, references decoded, and no children; text that is only
//     blanks, tabs and line breaks, or nothing, gives a null value;
//   * an element holding child nodes (elements, comments, instructions) and
//     text that is only blanks and line breaks has those children alone
//     (the blanks are the layout of the document) and a null value;
//   * an element holding child nodes and any other text holds mixed
//     content: each run of text, blanks between two children included, is
//     a child of kind `Text` in its place, and the element's value is null;
//   * comments and instructions inside elements are children where they
//     stand; those outside the root element are not kept;
//   * entities declared in the document's DOCTYPE are replaced (never read
//     from outside the document), within a budget that stops expansion
//     bombs.
//
// It stays lenient on text that is not well-formed: end tags are not
// compared with their start tags, and the end of the text closes every
// element still open. It reads a NUL-terminated text through a cursor (a
// `const char*&` into the text) that it moves forward; a null cursor means
// that the text is used up. It never reads outside the text, whatever the
// text holds.
//
// Errors are `XMLException`s with these reasons:
//
//   101  a reference "&...;" whose ";" is not within 16 characters
//   102  a reference that is neither numeric ("&#...;") nor in the table, or
//        a character reference to a number that is no character
//   203  the cursor is null or not on a "<"; a DOCTYPE without ">"; a
//        comment without "-->" (a document takes this as its normal end)
//   205  no ">" anywhere at or after the start of a tag, or after the
//        attributes of a start tag
//   206  an attribute without "="
//   207  an attribute value without its closing double quote (this includes
//        a single-quoted value with no double quote after it)
//   208  element text with no "<" after it (the text ends inside an element)
//   209  elements nested deeper than `XMLNode::maximumDepth` in one parse,
//        or in a tree given to `XMLDoc::rootNode(node)` or written out
//        (`level()` of the node written plus the levels of its subtree)
//   210  the entities of one document expand past the budget (see
//        `XMLNode::entityBudget`), refer to themselves, or nest deeper than
//        `XMLNode::maximumDepth`
//   211  writing a node whose name or attribute name is not an XML name,
//        whose name space is not one without ":", whose instruction target
//        is not one or is "xml" (in any letter case), an instruction whose
//        data holds "?>", a comment whose value is not one whole comment,
//        or a document type that would not read back as itself (a ">" or
//        "<" outside its quotes and internal subset); nothing is returned
//   401  `XMLDoc::fromStream` with a null cursor; `XMLDoc::fromFile` with a
//        null path or a file smaller than 5 bytes
//   403  `XMLDoc::fromFile`: the file cannot be looked up, opened or read,
//        or it starts with a UTF-16 byte-order mark and is no UTF-16 text
//        (an odd number of bytes, or a surrogate that is not one of a pair)
//   404  `XMLDoc::fromFile`: no buffer for the file's text
//
// A failed parse links no half-read node into a tree and leaks nothing.
//
// A tree that nobody changes may be read (and written out as text) from
// several threads at once; a tree being changed must not be used by another
// thread without outside locking. Separate trees, copies of one another
// included, may be used from separate threads.
#ifndef ZEL_XML_H
#define ZEL_XML_H

#include <zel/base.h>
#include <zel/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

// Marks a member of an exported class that only the library itself calls,
// so that it stays out of the shared library's interface.
#define ZEL_XML_INTERNAL __attribute__((visibility("hidden")))

namespace Zel {

class Socket;
class XMLAttr;
class XMLDoc;
class XMLNode;
class XMLNodeList;

namespace detail {

class XMLParser;
struct XMLTree;

class SharedText;
struct TextBlock;

/// Internal, not part of the interface: a name or value of a node, which
/// copies of a tree share or copy. Only the library makes, reads or changes
/// one.
class TextField {
public:
    TextField() noexcept = default;
    explicit TextField(SharedText&& text) noexcept;
    TextField(const TextField& other);
    TextField& operator=(const TextField& other);
    TextField& operator=(SharedText&& text) noexcept;
    ~TextField();

private:
    friend class SharedText;
    friend class TextView;
    friend class TreeRelease;
    TextBlock* block = nullptr;
};

}  // namespace detail

/// Escaping of element text and attribute values.
///
/// Both directions use one fixed entity table, searched from its first row:
/// "&per;" %, "&amp;" &, "&gt;" >, "&lt;" <, "&slash;" /, "&qm;" ?, "&em;" !,
/// "&dash;" -, "&ob;" [, "&cb;" ], "&eq;" =, "&dq;" \", "&sq;" ', "&quot;" \",
/// "&nbsp;" the byte 0xA0, and "&apos;" ' (read only: ' is written "&sq;").
/// Text is bytes; UTF-8 matters in two places only: a 0xA0 byte inside a
/// UTF-8 character is not escaped, and a character reference above 255
/// gives UTF-8 bytes.
class ZEL_API XMLUtil {
public:
    XMLUtil() = default;
    /// Copies nothing: the class has no data.
    XMLUtil(const XMLUtil&) = default;
    ///@{
    /// Changes nothing: the class has no data.
    XMLUtil& operator=(const XMLUtil&) = default;
    XMLUtil& operator=(XMLUtil&&) = default;
    ///@}

    /// A copy of `text` with each "&", ">", "<" replaced by "&amp;", "&gt;",
    /// "&lt;", and a byte 0xA0 by "&nbsp;" unless it continues a well-formed
    /// UTF-8 character (as in "à", C3 A0); every other byte, quotes included,
    /// stays. Null for a null `text`, empty for an empty one.
    /// `XMLDecode(XMLEncode(s))` is `s` for every text.
    static const String XMLEncode(const String& text);

    /// A copy of `text` with each reference replaced by its character. A
    /// reference runs from "&" through the first ";" and is at most 16
    /// characters long, both included. "&#" followed by a decimal number
    /// (blanks, a sign, digits; no digits read as 0), or by "x" and a
    /// hexadecimal one, is a character reference: up to 255 (and below 0) it
    /// gives the one byte of the number's low 8 bits, or nothing when those
    /// are 0; above 255 it gives the character's UTF-8 bytes. Any other
    /// reference must equal an entity of the table, letter case included.
    /// Null for a null `text`.
    /// Throws `XMLException` 101 for an "&" with no ";" within 16
    /// characters, 102 for a reference not in the table or a number above
    /// 255 that is no character (a surrogate, or beyond 0x10FFFF); `text` is
    /// untouched.
    static const String XMLDecode(const String& text);

    /// Always `String::null`; reads neither argument and writes nothing.
    static const String& getNode(const String& text, bool* found);
};

/// One attribute of a node: a name and an unescaped value, either of which
/// may be null.
///
/// An attribute in a node's chain is owned by that node, which releases it;
/// the destructor does not unlink it, so never delete an attribute that a
/// node holds.
///
/// Reading an attribute changes nothing that another reader sees, so one
/// attribute, like a whole tree that is not being changed, may be read from
/// several threads at once.
class ZEL_API XMLAttr : public ZELBase {
public:
    /// An attribute with copies of `name` and `value`; appended to the
    /// attributes of `node` when one is given (the node then owns it).
    XMLAttr(XMLNode* node, const String& name, const String& value);

    /// Reads one attribute written as name="value" or name='value' at
    /// `cursor`, blanks allowed around the "=", and moves the cursor just
    /// past its closing quote; appended to the attributes of `node` when one
    /// is given. The quotes are dropped, the value is decoded with its
    /// references (a character reference from 128 up gives UTF-8) and
    /// normalised as XML says (a tab, LF, CR or CR LF reads as one blank),
    /// and an empty name or value reads as null. An unquoted value, which is
    /// not XML, runs to the next blank, ">" or "/>". For a `Declaration`
    /// node the attribute is the whole text up to the next ">", cut at the
    /// first "=" outside double quotes, quotes removed.
    /// Throws `XMLException` 206 when no "=" follows the name (also for a
    /// null cursor), 207 when the closing quote is missing, 205 when a
    /// declaration has no ">", 101 or 102 for a bad reference; the cursor
    /// and `node` are then unchanged.
    XMLAttr(XMLNode* node, const char*& cursor);

    /// Copies the dump mark, name, value and both chain links of `other`:
    /// the copy belongs to no node, but `XMLNode::attribute(&copy)` continues
    /// where `other` stands.
    XMLAttr(const XMLAttr& other);
    /// Copies the dump mark, name and value of `other`. The attribute keeps
    /// its own place in its own node's chain.
    XMLAttr& operator=(const XMLAttr& other);
    ~XMLAttr() override;

    ///@{
    /// Attributes have allocation functions of their own (a parsed tree
    /// keeps its objects together): create them with `new`, never \::new.
    static void* operator new(std::size_t size);
    static void operator delete(void* attr) noexcept;
    ///@}

    /// The name; valid until the attribute dies.
    const String& name() const;
    /// The value; valid until the value is replaced or the attribute dies.
    const String& value() const;
    /// Replaces the value.
    void value(const String& text);

    /// The attribute as markup: name="value", with the value escaped by
    /// `XMLUtil::XMLEncode`, its double quotes written as "&quot;" and its
    /// tabs, LFs and CRs as "&#9;", "&#10;", "&#13;" (a reader turns them
    /// into blanks otherwise), and a null value written as empty text. No
    /// length limit. Throws `XMLException` 211 when the name is not an XML
    /// name (null and empty names included).
    const String stream() const;

protected:
    /// Header "@ class Zel::XMLAttr *" and "\n", then "Nm=" name " Va=" value
    /// ("(null)" for a null text) and the end of line.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class XMLNode;
    friend class detail::XMLParser;
    friend struct detail::XMLTree;

    // The name and value as the Strings that `name()` and `value()` return.
    struct Strings;

    // An attribute with these texts, appended to `node` when given.
    ZEL_XML_INTERNAL XMLAttr(XMLNode* node, detail::SharedText name, detail::SharedText value);

    // The Strings, made from the texts on first use.
    const Strings& strings() const;
    // A new copy of the Strings, or null when none are made.
    ZEL_XML_INTERNAL Strings* copyOfStrings() const;
    // Takes the value of `source`, as `value(source.value())` would.
    ZEL_XML_INTERNAL void takeValue(const XMLAttr& source);
    // A copy of the value as `value()` returns it, without making the Strings.
    ZEL_XML_INTERNAL String valueCopy() const;

    // The texts are what the library itself reads (searching, writing, copying
    // trees); copies of the tree share or copy them. A parsed attribute
    // makes its Strings only when `name()` or `value()` is first called, so
    // that parsing allocates no String per attribute; an attribute given
    // Strings keeps them as given, numeric mark and fixed length included.
    // Making them is the one step a const call takes, and it is atomic:
    // readers on several threads all get the Strings that one of them made.
    detail::TextField nameShared;
    detail::TextField valueShared;
    mutable std::atomic<Strings*> made{nullptr};
    // In a node's chain: the attribute before this one, and for the first
    // one the last.
    XMLAttr* previous = nullptr;
    XMLAttr* next = nullptr;
};

/// A node of a document tree: an element, processing instruction,
/// declaration or comment, with its attributes and child nodes in document
/// order.
///
/// A node owns its children and attributes. A node created with a parent
/// is appended as the parent's last child and owned by it; deleting it
/// unlinks it from the parent and releases its subtree. A node created
/// without a parent is detached and owned by the caller. Every lookup is a
/// linear scan in document order. Copying, serialising, searching and
/// destroying work without recursion, so a tree of any depth is safe.
class ZEL_API XMLNode : public ZELBase {
public:
    /// The kind of a node.
    enum Type {
        Element = 0,      ///< an ordinary element: the default
        Instruction = 1,  ///< a processing instruction, read from "<?"
        Declaration = 2,  ///< a markup declaration, read from "<!" (DOCTYPE)
        Comment = 3,      ///< a comment; its value is the whole markup
        Text = 4          ///< a run of text in mixed content; its value is the text
    };

    /// The deepest nesting one parse reads: the node being read is level 1,
    /// and a node at level 1,001 ends the parse with `XMLException` 209.
    /// (Deeper documents are almost always hostile, and this keeps the
    /// indented text of a parsed tree within reason.) Writing keeps to it
    /// too: a node written (`stream`) at `level()` L whose subtree nests D
    /// levels, itself included, fails with 209 when L + D exceeds it, so
    /// every node of a parsed tree can be written and no line of the text
    /// holds 1,000 tabs or more.
    static constexpr Long maximumDepth = 1000;

    /// The most bytes that the entities declared in one document may expand
    /// to, all references together (16 MiB). A document that needs more
    /// fails with `XMLException` 210, and so does an entity that refers to
    /// itself, at once.
    static constexpr ULong entityBudget = 16u << 20;

    /// A detached element named `name`; name space and value null.
    explicit XMLNode(const String& name);
    /// A detached element; value null.
    XMLNode(const String& nameSpace, const String& name);
    /// A detached deep copy of `other`: name space, name, value, type,
    /// children, and attributes, where attributes sharing a name collapse
    /// into the first of them holding the value of the last. The dump mark
    /// is not copied.
    XMLNode(const XMLNode& other);
    /// Releases the subtree and attributes, then unlinks the node from its
    /// parent, leaving its siblings linked to each other.
    ~XMLNode() override;

    /// Replaces the content (name space, name, value, type, children,
    /// attributes) by a deep copy of `other`, as the copy constructor copies
    /// it; `other` may lie inside this node's own subtree. The node keeps
    /// its place in its tree and its dump mark. Nothing changes when the
    /// copy fails.
    const XMLNode& operator=(const XMLNode& other);

    ///@{
    /// Nodes have allocation functions of their own (a parsed tree keeps its
    /// objects together): create them with `new`, never \::new.
    static void* operator new(std::size_t size);
    static void operator delete(void* node) noexcept;
    ///@}

    // --- Adding nodes --------------------------------------------------------
    // Each form returns the new node, owned by its parent.

    /// Reads one node from `cursor` (see `fromStream`) and appends it as the
    /// last child. On failure nothing is appended and the exception of
    /// `fromStream` leaves.
    XMLNode* addNode(const char*& cursor);
    /// Appends a deep copy of `other`, which may be this node or one of its
    /// ancestors or descendants.
    XMLNode* addNode(const XMLNode& other);
    /// Appends a new element.
    XMLNode* addNode(const String& nameSpace, const String& name, const String& value);
    /// Appends a new element without name space.
    XMLNode* addNode(const String& name, const String& value);
    /// Appends a run of text: a child of kind `Text` whose value is a copy
    /// of `text`, with null name and name space. Its parent then holds
    /// mixed content and is written on one line (see `stream`); a null or
    /// empty `text` writes nothing.
    XMLNode* addText(const String& text);

    ///@{
    /// The same four forms, creating the new node with this node's parent as
    /// its parent: it becomes the last child of the parent, wherever this
    /// node stands. For a node without parent the new node is detached, and
    /// the caller owns it and must delete it.
    XMLNode* insertNodeAfter(const char*& cursor);
    XMLNode* insertNodeAfter(const XMLNode& other);
    XMLNode* insertNodeAfter(const String& nameSpace, const String& name, const String& value);
    XMLNode* insertNodeAfter(const String& name, const String& value);
    ///@}

    // --- Attributes ----------------------------------------------------------

    /// Sets the value of the first attribute named `name`, or appends a new
    /// attribute.
    void attribute(const String& name, const String& value);
    /// A copy of the value of the first attribute named `name`; null when
    /// there is none.
    const String attribute(const String& name) const;
    /// Iteration: the first attribute when `after` is null, else the one
    /// after `after`; null at the end. The node owns what it returns.
    XMLAttr* attribute(XMLAttr* after) const;

    // --- Searching -------------------------------------------------------------
    // Comparisons are exact: case-sensitive, and a null text equals only a
    // null text. A missing attribute reads as null, so a null `attrValue`
    // finds the nodes that lack the attribute.

    ///@{
    /// The first direct child after `after` (from the first child when
    /// `after` is null) whose name equals `name`; null when there is none.
    /// Pass the last hit as `after` to continue a search. `after` must be a
    /// child of this node.
    XMLNode* findChild(const String& name, const XMLNode* after = nullptr);
    const XMLNode* findChild(const String& name, const XMLNode* after = nullptr) const;
    ///@}
    ///@{
    /// As above; the name space must be equal too.
    XMLNode* findChild(const String& nameSpace, const String& name, const XMLNode* after = nullptr);
    const XMLNode* findChild(const String& nameSpace, const String& name, const XMLNode* after = nullptr) const;
    ///@}
    ///@{
    /// As the first form; `attribute(attrName)` must equal `attrValue` too.
    XMLNode* findChild(const String& name, const String& attrName, const String& attrValue,
                       const XMLNode* after = nullptr);
    const XMLNode* findChild(const String& name, const String& attrName, const String& attrValue,
                             const XMLNode* after = nullptr) const;
    ///@}
    ///@{
    /// As the first form; the name space must be equal and
    /// `attribute(attrName)` must equal `attrValue` too.
    XMLNode* findChild(const String& nameSpace, const String& name, const String& attrName,
                       const String& attrValue, const XMLNode* after = nullptr);
    const XMLNode* findChild(const String& nameSpace, const String& name, const String& attrName,
                             const String& attrValue, const XMLNode* after = nullptr) const;
    ///@}

    ///@{
    /// Appends to `list` every descendant that matches, in post-order: a
    /// node's matching descendants come before the node. This node itself
    /// is not tested, and `list` is not cleared first. The criteria are
    /// those of `findChild`.
    void findNodeS(XMLNodeList& list, const String& name);
    void findNodeS(XMLNodeList& list, const String& nameSpace, const String& name);
    void findNodeS(XMLNodeList& list, const String& name, const String& attrName, const String& attrValue);
    void findNodeS(XMLNodeList& list, const String& nameSpace, const String& name, const String& attrName,
                   const String& attrValue);
    ///@}

    // --- Navigation and fields ---------------------------------------------------

    ///@{
    /// The first child when `after` is null, else the sibling after `after`;
    /// null at the end.
    XMLNode* nextChild(const XMLNode* after);
    const XMLNode* nextChild(const XMLNode* after) const;
    ///@}
    ///@{
    /// The parent, or null for a detached node.
    XMLNode* parent() { return parentNode; }
    const XMLNode* parent() const { return parentNode; }
    ///@}
    /// 0 for a node without parent, else the parent's level plus 1.
    Long level() const;

    ///@{
    /// Copies of the fields; null when unset.
    const String name() const;
    const String nameSpace() const;
    const String value() const;
    ///@}
    /// Replaces the value: the unescaped text of an element or of a `Text`
    /// node, the whole markup of a comment, or the data of an instruction.
    void value(const String& text);
    /// The kind of the node; `Element` unless set.
    Type type() const { return kind; }
    /// Sets the kind; name, value, children and attributes stay as they are.
    void type(Type newType) { kind = newType; }

    /// Releases all children and attributes; name space, name, value and
    /// type stay.
    void deleteContent();

    // --- Text ------------------------------------------------------------------

    /// The node and its subtree as text. With `indent`, the start tag is
    /// preceded by one tab per `level()`; children are indented one tab per
    /// level (counted from the top of the whole tree) and so is the end tag
    /// of a node with children. Every node ends with one line feed:
    ///   * a `Comment` writes its value alone (its children are not
    ///     written);
    ///   * a `Text` node writes its value, escaped as element text;
    ///   * an `Instruction` writes <?ns:target attrs?> when it has
    ///     attributes, else <?ns:target value?>, or <?ns:target?> for an
    ///     empty or null value (its children are not written);
    ///   * an element or declaration with children writes <ns:name attrs>,
    ///     its children, and </ns:name> (its value is not written);
    ///   * one with an empty or null value writes <ns:name attrs/>;
    ///   * one whose name begins with "!--" writes <ns:name attrs and its
    ///     value as it is: the whole must then be one comment;
    ///   * any other writes <ns:name attrs>value</ns:name>, the value
    ///     escaped as element text.
    /// An element with a `Text` child holds mixed content, where tabs and
    /// line feeds would be text: from its start tag to its end tag nothing
    /// is indented and no line ends, its descendants' included; one line
    /// feed follows its end tag. A tree without `Text` nodes and
    /// instructions is written as it always was.
    /// Element text is escaped by `XMLUtil::XMLEncode` with each CR written
    /// as "&#13;"; the prefix "ns:" is written when the name space is not
    /// empty; attributes are written as a blank and `XMLAttr::stream()`.
    /// The values written cannot change the markup around them: throws
    /// `XMLException` 211 for a name, name space, attribute name,
    /// instruction target, instruction data or comment that would (see the
    /// top of this header), and 209 for a tree too deep (see
    /// `maximumDepth`), and returns nothing then. Time and memory grow with
    /// the text written.
    const String stream(bool indent) const;

    /// Reads one node from `cursor` into this node and moves the cursor
    /// just past it; existing children and attributes stay and the new ones
    /// are appended. The kind follows the text after "<": "!--" a comment
    /// that runs to "-->", "?" an instruction that runs to "?>" (or, without
    /// one, to its first ">"), "!" a declaration (a DOCTYPE runs past its
    /// internal subset, whose entities the rest of the text may use), else
    /// an element. A tag name ends at white space, ">" or "/"; with a ":" it
    /// gives the name space (before the first ":") and the name (up to the
    /// next ":"). An element's content is read as the top of this header
    /// says (value, children, or mixed content with `Text` children) up to
    /// the next end tag that closes it, whatever its name. When the text
    /// ends inside an element, that ends every element still open and the
    /// cursor becomes null.
    /// Throws `XMLException` 203, 205, 206, 207, 208, 209, 210, 101 or 102
    /// (see the top of this header). On failure no node of the failed part
    /// is linked into the tree, but this node may keep the tag name, kind
    /// and attributes read so far, and the children read completely before.
    void fromStream(const char*& cursor);

protected:
    /// Links `child` at the end of this node's child chain. It does not set
    /// the child's parent: the caller must, so that the tree stays whole.
    void addNodeToParent(XMLNode* child);
    /// Links `attr` at the end of this node's attribute chain; the node
    /// then owns it.
    void addAttr(XMLAttr* attr);
    ///@{
    /// The first attribute named `name`, or null.
    XMLAttr* findAttribute(const String& name);
    const XMLAttr* findAttribute(const String& name) const;
    ///@}

    /// Header "@ class Zel::XMLNode *", end of line, then "Ns=" name space,
    /// " Nm=" name, " Va=" value ("(null)" for a null text), end of line.
    /// Children and attributes are not listed.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class XMLAttr;
    friend class XMLDoc;
    friend class detail::XMLParser;
    friend struct detail::XMLTree;

    /// A detached element with null texts.
    XMLNode();
    /// Reads a node from `cursor` and appends it to `parent` if given.
    XMLNode(XMLNode* parent, const char*& cursor);
    /// A deep copy of `other`, appended to `parent` if given.
    XMLNode(XMLNode* parent, const XMLNode& other);
    /// A new element, appended to `parent` if given.
    XMLNode(XMLNode* parent, const String& nameSpace, const String& name, const String& value);
    XMLNode(XMLNode* parent, const String& name, const String& value);

    // Sets the parent and links this node as the parent's last child; does
    // nothing for a null parent.
    ZEL_XML_INTERNAL void linkTo(XMLNode* newParent);
    // Moves the children and attributes of `source` to this node, which has
    // none; `source` is left without them.
    ZEL_XML_INTERNAL void takeContent(XMLNode& source);

    // The kind comes first, so that it fills the room after the object
    // base. The last child is the `previous` of the first, and the last
    // attribute the `previous` of the first attribute, so that a node stays
    // small.
    Type kind = Element;
    detail::TextField nameSpaceText;
    detail::TextField nameText;
    detail::TextField valueText;
    XMLNode* previous = nullptr;
    XMLNode* next = nullptr;
    XMLNode* firstChild = nullptr;
    XMLAttr* firstAttribute = nullptr;
    XMLNode* parentNode = nullptr;
};

/// One entry of an `XMLNodeList`: it points to a node it does not own. An
/// entry belongs to one list and cannot be copied.
class ZEL_API XMLSNode {
public:
    /// An entry with no node, in no list.
    XMLSNode() = default;
    XMLSNode(const XMLSNode&) = delete;
    XMLSNode& operator=(const XMLSNode&) = delete;
    virtual ~XMLSNode() = default;

private:
    friend class XMLNodeList;

    explicit XMLSNode(XMLNode* found) : node(found) {}

    XMLNode* node = nullptr;
    XMLSNode* next = nullptr;
};

/// The nodes found by `XMLNode::findNodeS`, in the order found.
///
/// The list owns its entries alone; it never owns the nodes, which stay
/// owned by their tree and must outlive their use through the list. A copy
/// holds entries of its own that point to the same nodes.
class ZEL_API XMLNodeList {
public:
    XMLNodeList() = default;
    /// New entries pointing to the nodes of `other`, in the same order.
    XMLNodeList(const XMLNodeList& other);
    /// Takes the entries of `other`, which is left empty.
    XMLNodeList(XMLNodeList&& other) noexcept;
    /// Releases the entries held, then copies those of `other`.
    XMLNodeList& operator=(const XMLNodeList& other);
    /// Releases the entries held, then takes those of `other`.
    XMLNodeList& operator=(XMLNodeList&& other) noexcept;
    /// Releases every entry.
    virtual ~XMLNodeList();

    /// Iteration: start with a null `position`; each call moves it to the
    /// first entry (from null) or to the next one, and returns that entry's
    /// node. At the end it returns null and `position` is null again.
    XMLNode* next(XMLSNode*& position) const;
    /// Releases every entry; the list is then empty.
    void clear();

protected:
    /// Appends a new entry for `node`.
    void add(XMLNode* node);

private:
    friend class XMLNode;
    friend struct detail::XMLTree;

    XMLSNode* first = nullptr;
    XMLSNode* last = nullptr;
};

/// A whole document: its root element and the version, encoding and
/// document type of its prolog.
///
/// The document owns its root tree. Every operation that sets a new root
/// releases the old tree first and leaves the document without a root until
/// the new one is complete, so a failure leaves no root rather than a
/// released one. A root pointer from `rootNode()` stays valid until then.
class ZEL_API XMLDoc : public ZELBase {
public:
    /// No root; version, encoding and document type null.
    XMLDoc();
    /// A root element named `rootName`; document type null.
    XMLDoc(const String& rootName, const String& version, const String& encoding);
    /// Document type `name`; a root element named `name` if `createRoot`,
    /// else no root.
    XMLDoc(const String& name, const String& version, const String& encoding, bool createRoot);
    /// A root element named `name`; document type `name` if `withDocType`,
    /// else null.
    XMLDoc(const String& name, bool withDocType, const String& version, const String& encoding);
    /// The document read from `text` (see `fromStream`). Throws what
    /// `fromStream` throws: 401 for a null `text`.
    explicit XMLDoc(const char* text);
    /// The three texts and a deep copy of the root of `other`.
    XMLDoc(const XMLDoc& other);
    ~XMLDoc() override;

    /// Copies the three texts, releases the root tree and takes a deep copy
    /// of the root of `other`; nothing when `other` is this document.
    const XMLDoc& operator=(const XMLDoc& other);

    ///@{
    /// The root, or null.
    XMLNode* rootNode() { return root; }
    const XMLNode* rootNode() const { return root; }
    ///@}
    /// Replaces the root by a new element named `name`; with `withDocType`
    /// the document type becomes `name`. The encoding becomes "UTF-8"; the
    /// version stays.
    void rootNode(const String& name, bool withDocType);
    /// Replaces the root by `node` read back from its text (`stream(false)`)
    /// and sets the document type to the new root's name. `node` may belong
    /// to this document. A node that does not read back as one node (a
    /// comment without value, say) throws the parser's `XMLException` and
    /// leaves the document without root; so does a tree whose text would
    /// nest more than `XMLNode::maximumDepth` levels (209), before any text
    /// is written. A node that cannot be written (211, see
    /// `XMLNode::stream`) throws before the old root is released: the
    /// document is unchanged.
    void rootNode(const XMLNode& node);

    /// The document type: the name in <!DOCTYPE name>; null for none.
    String docType() const { return docTypeText; }
    /// Sets the document type to `name`; null for none.
    void docType(const String& name) { docTypeText = name; }
    ///@{
    /// The version and encoding of the declaration; null for none.
    String version() const { return versionText; }
    String encoding() const { return encodingText; }
    ///@}
    /// True when there is no root.
    bool isNull() const { return root == nullptr; }

    /// The document as text: <?xml version="..." encoding="..."?>, with
    /// version "1.0" when none (or an empty one) is set and no encoding
    /// attribute when none (or an empty one) is set, both escaped as
    /// attribute values; then <!DOCTYPE name> on the same line when the
    /// document type is not null, a line feed, and the root's
    /// `stream(true)`; in a document declared in US-ASCII, the characters
    /// above 127 of element texts and attribute values are written as
    /// character references. No length limit. Throws what
    /// `XMLNode::stream` throws (209, 211), and 211 for a document type
    /// that would not read back as itself, before anything is returned.
    String stream() const;

    /// Replaces the whole document by the one read from `cursor`, after one
    /// UTF-8 byte-order mark; blanks and line breaks before the root are
    /// passed over. The first top-level element is the root (later ones are
    /// dropped), an "xml" instruction gives the version and encoding, a
    /// "DOCTYPE" declaration the document type and the entities the root may
    /// use; later ones override earlier ones; comments and other
    /// instructions outside the root are dropped. A declared single-byte
    /// encoding (ISO-8859-1, windows-1252, ...) makes character references
    /// from 128 to 255 give one byte, as the document's other bytes are
    /// kept. Reading ends without error where the text ends or where a
    /// top-level construct is not markup (the cursor is left there). Throws
    /// `XMLException` 401 for a null cursor, and the parser's other reasons
    /// (see the top of this header), keeping what was stored before the
    /// failure. A root is stored only once it is read completely, so a
    /// root element that ends in a comment without "-->" leaves no root.
    const XMLDoc& fromStream(const char*& cursor);

    /// Replaces the whole document by the one read from the file at `path`,
    /// with each CR LF read as LF. A file that starts with a UTF-16
    /// byte-order mark (FF FE little-endian, FE FF big-endian) is read as
    /// the same text in UTF-8, without the mark; its declared encoding,
    /// when it names one, then reads as "UTF-8", the encoding of the text
    /// the tree holds and `stream()` writes. Any other file is read as its
    /// bytes, whatever encoding it declares (see `fromStream`). The root
    /// is released first, even when the file cannot be read. Throws
    /// `XMLException` 401 for a null path or a file smaller than 5 bytes,
    /// 403 when the file cannot be looked up, opened or read, or is no
    /// UTF-16 text after its mark (an odd number of bytes, a surrogate that
    /// is not one of a pair), 404 when no buffer for its text can be had
    /// (also for a text of 4 GiB or more), and what `fromStream` throws.
    const XMLDoc& fromFile(const char* path);

    /// Gives back to the system, at once, the memory that released large
    /// trees keep for the next large parse in this process (up to 256 MB,
    /// already marked for the system to take back when it runs short).
    /// Trees still alive keep theirs. Safe from any thread.
    static void releaseUnusedMemory() noexcept;

protected:
    /// Header "@ class Zel::XMLDoc *", end of line, the `stream()` text, end
    /// of line. A document that cannot be written shows the exception's
    /// line (its `what()`) instead of its text: a dump never throws.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Releases the root tree; the document has no root afterwards.
    void releaseRoot();

    String versionText;
    String encodingText;
    String docTypeText;
    XMLNode* root = nullptr;
};

}  // namespace Zel

#endif  // ZEL_XML_H
