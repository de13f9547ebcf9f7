// SPDX-License-Identifier: Apache-2.0
// The node tree: XMLNode, XMLAttr, XMLNodeList and XMLSNode.
#include <zel/xml.h>

#include "core/dump.h"
#include "xml/arena.h"
#include "xml/escaping.h"
#include "xml/tree.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace Zel {

struct XMLAttr::Strings {
    String name;
    String value;
};

namespace {

using detail::SharedText;
using detail::TextView;
using detail::XMLTree;

// The text of a String as a dump shows it: "(null)" for a null one.
const char* textOrNull(const char* text) { return text != nullptr ? text : "(null)"; }

void appendText(std::string& out, TextView text)
{
    if (!text.isNull()) out.append(text.text(), text.length());
}

void appendEscaped(std::string& out, TextView text, detail::Escape escape, bool asciiOnly = false)
{
    detail::appendEncoded(out, text.text(), text.length(), escape, asciiOnly);
}

// --- What may be written -----------------------------------------------------
// A name, or a comment or instruction text, that would change the markup
// around it is refused before anything is returned (reason 211).

std::string_view viewOf(TextView text)
{
    return text.isNull() ? std::string_view() : std::string_view(text.text(), text.length());
}

bool isName(TextView text) { return detail::isXMLName(text.text(), text.length()); }

void requireName(TextView text)
{
    if (!isName(text)) throw XMLException(211);
}

// A name space is written as a prefix: an XML name without ":", or nothing
// when it is empty.
void requireNameSpace(TextView nameSpace)
{
    if (nameSpace.length() != 0 && (!isName(nameSpace) || std::memchr(nameSpace.text(), ':', nameSpace.length())))
        throw XMLException(211);
}

// An instruction target is a name other than "xml" in any letter case,
// which only the declaration at the top of a document may use.
void requireTarget(TextView nameSpace, TextView name)
{
    requireNameSpace(nameSpace);
    requireName(name);
    if (nameSpace.length() == 0 && name.length() == 3 && strncasecmp(name.text(), "xml", 3) == 0)
        throw XMLException(211);
}

// Instruction data runs to the first "?>".
void requireInstructionData(TextView data)
{
    if (viewOf(data).find("?>") != std::string_view::npos) throw XMLException(211);
}

// One comment, "<!--" to the first "-->", which is the end of the text.
void requireWholeComment(std::string_view text)
{
    constexpr std::string_view open = "<!--";
    constexpr std::string_view close = "-->";
    const bool whole = text.size() >= open.size() + close.size() && text.substr(0, open.size()) == open &&
                       text.find(close, open.size()) == text.size() - close.size();
    if (!whole) throw XMLException(211);
}

// Checks the names of one write. A parsed tree shares one text among the
// nodes and attributes of one name, so each text found to be a name is
// remembered by its address, and the few names of a data document are
// checked once each rather than once a node. An address stays the same
// text for the whole write, as the tree does not change while it is
// written.
class NameCheck {
public:
    void require(TextView name)
    {
        const char* const text = name.text();
        const char*& known = slots[(reinterpret_cast<std::uintptr_t>(text) / sizeof(void*)) % slotCount];
        if (text == known && text != nullptr) return;
        requireName(name);
        known = text;
    }

private:
    static constexpr std::size_t slotCount = 16;
    const char* slots[slotCount] = {};
};

// name="value", the value escaped so that it reads back whole, double
// quotes, tabs and line breaks included; a null value written as empty.
// The name has been checked.
void appendAttribute(std::string& out, TextView name, TextView value, bool asciiOnly = false)
{
    appendText(out, name);
    out += "=\"";
    appendEscaped(out, value, detail::Escape::attribute, asciiOnly);
    out += '"';
}

// The tag name: "ns:name", or the name alone when the name space is empty.
void appendPrefixedName(std::string& out, TextView nameSpace, TextView name)
{
    if (nameSpace.length() != 0) {
        appendText(out, nameSpace);
        out += ':';
    }
    appendText(out, name);
}

bool startsWithCommentMark(TextView name)
{
    return name.length() >= 3 && std::memcmp(name.text(), "!--", 3) == 0;
}

String toString(const std::string& text) { return String(text.c_str()); }

template <typename Sink>
void writeNodeDump(Sink& out, const char* nameSpace, const char* name, const char* value)
{
    out << "@ class Zel::XMLNode *";
    detail::endDumpLine(out);
    out << "Ns=" << textOrNull(nameSpace) << " Nm=" << textOrNull(name) << " Va=" << textOrNull(value);
    detail::endDumpLine(out);
}

template <typename Sink>
void writeAttrDump(Sink& out, const char* name, const char* value)
{
    out << "@ class Zel::XMLAttr *\n";
    out << "Nm=" << textOrNull(name) << " Va=" << textOrNull(value);
    detail::endDumpLine(out);
}

}  // namespace

// --- Whole-tree operations ---------------------------------------------------

namespace detail {

bool XMLTree::Criteria::matches(const XMLNode& node) const
{
    if (!(node.nameText == name)) return false;
    if (nameSpace != nullptr && !(node.nameSpaceText == *nameSpace)) return false;
    if (attrName == nullptr) return true;
    const XMLAttr* attr = node.findAttribute(*attrName);
    return attr != nullptr ? TextView(attr->valueShared) == *attrValue : attrValue->isNull();
}

namespace {

// Up to this many attributes, copying looks each name up in the copy's
// chain; beyond it, through an index, so that copying stays linear.
constexpr int attributesCopiedByScan = 8;

}  // namespace

XMLAttr* XMLTree::findByName(const XMLNode& node, TextView name)
{
    for (XMLAttr* attr = node.firstAttribute; attr != nullptr; attr = attr->next)
        if (TextView(attr->nameShared) == name) return attr;
    return nullptr;
}

void XMLTree::copyAttributes(XMLNode& target, const XMLNode& source, Arena& arena)
{
    auto copyOf = [&](const XMLAttr& attr) { return copyAttribute(target, attr, arena); };
    int count = 0;
    for (const XMLAttr* attr = source.firstAttribute; attr != nullptr && count <= attributesCopiedByScan; attr = attr->next)
        ++count;
    if (count <= attributesCopiedByScan) {
        for (const XMLAttr* attr = source.firstAttribute; attr != nullptr; attr = attr->next) {
            if (XMLAttr* copy = findByName(target, attr->nameShared))
                copy->takeValue(*attr);
            else
                copyOf(*attr);
        }
        return;
    }
    std::unordered_map<std::string_view, XMLAttr*> byName;
    XMLAttr* nullNamed = nullptr;
    for (const XMLAttr* attr = source.firstAttribute; attr != nullptr; attr = attr->next) {
        const TextView name = attr->nameShared;
        XMLAttr*& copy = !name.isNull() ? byName[std::string_view(name.text(), name.length())] : nullNamed;
        if (copy != nullptr)
            copy->takeValue(*attr);
        else
            copy = copyOf(*attr);
    }
}

// A tree is released reading each of its objects once and writing to none
// but the links of the chain below: the library's own nodes and attributes
// go without their destructors, which would only empty fields and links
// whose memory goes with them anyway, their texts and memory handed to
// `release` instead. An object of a derived class goes
// through its own destructor and operator delete.
void XMLTree::releaseChildren(XMLNode& top, TreeRelease& release)
{
    // The subtree is flattened into one chain as it is released: a node's
    // children take its place at the head of the chain, so that no node is
    // released while it still has children and nothing recurses. The nodes
    // go in document order, the order they were made in.
    XMLNode* pending = std::exchange(top.firstChild, nullptr);
    while (pending != nullptr) {
        XMLNode* const node = pending;
        pending = node->next;
        if (node->firstChild != nullptr) {
            node->firstChild->previous->next = pending;
            pending = node->firstChild;
        }
        if (typeid(*node) == typeid(XMLNode)) {
            releaseAttributeChain(node->firstAttribute, release);
            release.drop(node->nameSpaceText);
            release.drop(node->nameText);
            release.drop(node->valueText);
            release.release(node);
        } else {
            // Its children are in the chain now: it must not reach them, nor
            // its siblings, from its destructor.
            node->parentNode = node->previous = node->next = nullptr;
            node->firstChild = nullptr;
            delete node;
        }
    }
}

void XMLTree::releaseAttributes(XMLNode& node, TreeRelease& release)
{
    releaseAttributeChain(std::exchange(node.firstAttribute, nullptr), release);
}

// For an attribute of the library's own, what the destructor does, with the
// texts dropped through `release`.
void XMLTree::releaseAttributeChain(XMLAttr* first, TreeRelease& release)
{
    for (XMLAttr* attr = first; attr != nullptr;) {
        XMLAttr* const current = std::exchange(attr, attr->next);
        if (typeid(*current) != typeid(XMLAttr)) {
            delete current;
            continue;
        }
        release.drop(current->nameShared);
        release.drop(current->valueShared);
        delete current->made.load(std::memory_order_acquire);
        release.release(current);
    }
}

XMLAttr* XMLTree::copyAttribute(XMLNode& target, const XMLAttr& source, Arena& arena)
{
    return createWith(arena, sizeof(XMLAttr), [&](void* memory) {
        SharedText name(source.nameShared, &arena, memory);
        SharedText value(source.valueShared, &arena, memory);
        std::unique_ptr<XMLAttr::Strings> strings(source.copyOfStrings());
        auto* const attr = ::new (memory) XMLAttr(&target, std::move(name), std::move(value));
        static_cast<ZELBase&>(*attr) = source;
        attr->made.store(strings.release(), std::memory_order_relaxed);
        return attr;
    });
}

void XMLTree::copyInto(XMLNode& target, const XMLNode& source)
{
    Arena arena;
    // `owner` is the copy when it comes from the arena, so that its texts
    // can be attached to it; null for `target`.
    auto copyNode = [&arena](XMLNode& into, const XMLNode& from, const void* owner) {
        into.nameSpaceText = SharedText(from.nameSpaceText, &arena, owner);
        into.nameText = SharedText(from.nameText, &arena, owner);
        into.valueText = SharedText(from.valueText, &arena, owner);
        into.kind = from.kind;
        copyAttributes(into, from, arena);
    };
    copyNode(target, source, nullptr);

    // Walk the source in document order, building each copy under the copy
    // of its parent.
    XMLNode* into = &target;
    for (const XMLNode* from = source.firstChild; from != nullptr;) {
        std::unique_ptr<XMLNode> copy(create<XMLNode>(arena));
        copyNode(*copy, *from, copy.get());
        XMLNode* const added = copy.release();
        added->linkTo(into);
        if (from->firstChild != nullptr) {
            into = added;
            from = from->firstChild;
            continue;
        }
        while (from->next == nullptr && from->parentNode != &source) {
            from = from->parentNode;
            into = into->parentNode;
        }
        from = from->next;
    }
}

bool XMLTree::writesChildren(const XMLNode& node)
{
    return (node.kind == XMLNode::Element || node.kind == XMLNode::Declaration) && node.firstChild != nullptr;
}

bool XMLTree::holdsText(const XMLNode& node)
{
    for (const XMLNode* child = node.firstChild; child != nullptr; child = child->next)
        if (child->kind == XMLNode::Text) return true;
    return false;
}

// Data documents (no text children) are written one node a line, indented
// by level. Inside an element that holds mixed content every tab and line
// feed would be text, so from its start tag to its end tag nothing is
// indented and no line ends. Names are checked as they are written.
void XMLTree::write(std::string& out, const XMLNode& top, bool indent, bool asciiOnly)
{
    // The level is counted once and then followed down and up the tree. A
    // node below `maximumDepth` levels fails as it is reached, so that no
    // line holds more tabs than that and a tree too deep fails after
    // writing at most the text before it.
    Long level = top.level();
    auto requireLevel = [&level] {
        if (level >= XMLNode::maximumDepth) throw XMLException(209);
    };
    requireLevel();

    NameCheck names;
    // The outermost element with mixed content being written, or null.
    const XMLNode* mixed = nullptr;
    auto endLine = [&] {
        if (mixed == nullptr) out += '\n';
    };
    auto appendIndentation = [&] {
        if (mixed == nullptr) out.append(std::size_t(level), '\t');
    };
    auto appendAttributes = [&](const XMLNode& node) {
        for (const XMLAttr* attr = node.firstAttribute; attr != nullptr; attr = attr->next) {
            names.require(attr->nameShared);
            out += ' ';
            appendAttribute(out, attr->nameShared, attr->valueShared, asciiOnly);
        }
    };
    // <?target attributes?>, or <?target data?>, or <?target?>.
    auto appendInstruction = [&](const XMLNode& node) {
        requireTarget(node.nameSpaceText, node.nameText);
        out += "<?";
        appendPrefixedName(out, node.nameSpaceText, node.nameText);
        if (node.firstAttribute != nullptr) {
            appendAttributes(node);
        } else if (TextView(node.valueText).length() != 0) {
            requireInstructionData(node.valueText);
            out += ' ';
            appendText(out, node.valueText);
        }
        out += "?>";
    };
    // An element named "!--..." without children writes its value as it
    // is after its name and attributes: the whole must be one comment.
    auto appendCommentElement = [&](const XMLNode& node) {
        const std::size_t start = out.size();
        out += '<';
        appendPrefixedName(out, node.nameSpaceText, node.nameText);
        appendAttributes(node);
        appendText(out, node.valueText);
        requireWholeComment(std::string_view(out).substr(start));
    };
    // Writes the start of `node`, and all of it when it has no children to
    // follow; true when its children come next.
    auto writeStart = [&](const XMLNode& node) {
        switch (node.kind) {
        case XMLNode::Comment:
            requireWholeComment(viewOf(node.valueText));
            appendText(out, node.valueText);
            endLine();
            return false;
        case XMLNode::Text:
            appendEscaped(out, node.valueText, detail::Escape::content, asciiOnly);
            endLine();
            return false;
        case XMLNode::Instruction:
            appendInstruction(node);
            endLine();
            return false;
        case XMLNode::Element:
        case XMLNode::Declaration:
            break;
        }
        const bool children = writesChildren(node);
        if (!children && TextView(node.valueText).length() != 0 && startsWithCommentMark(node.nameText)) {
            appendCommentElement(node);
            endLine();
            return false;
        }
        requireNameSpace(node.nameSpaceText);
        names.require(node.nameText);
        out += '<';
        appendPrefixedName(out, node.nameSpaceText, node.nameText);
        appendAttributes(node);
        if (children) {
            out += '>';
            if (mixed == nullptr && holdsText(node)) mixed = &node;
            endLine();
            return true;
        }
        if (TextView(node.valueText).length() == 0) {
            out += "/>";
        } else {
            out += '>';
            appendEscaped(out, node.valueText, detail::Escape::content, asciiOnly);
            out += "</";
            appendPrefixedName(out, node.nameSpaceText, node.nameText);
            out += '>';
        }
        endLine();
        return false;
    };
    auto writeEnd = [&](const XMLNode& node) {
        appendIndentation();
        out += "</";
        appendPrefixedName(out, node.nameSpaceText, node.nameText);
        out += '>';
        if (mixed == &node) mixed = nullptr;
        endLine();
    };

    const XMLNode* node = &top;
    bool indentNode = indent;
    for (;;) {
        if (indentNode) appendIndentation();
        indentNode = true;
        if (writeStart(*node)) {
            node = node->firstChild;
            ++level;
            requireLevel();
            continue;
        }
        while (node != &top && node->next == nullptr) {
            node = node->parentNode;
            --level;
            writeEnd(*node);
        }
        if (node == &top) break;
        node = node->next;
    }
}

bool XMLTree::nestedDeeperThan(const XMLNode& top, Long limit)
{
    Long level = 1;
    const XMLNode* node = &top;
    for (;;) {
        if (writesChildren(*node)) {
            if (level == limit) return true;
            node = node->firstChild;
            ++level;
            continue;
        }
        while (node != &top && node->next == nullptr) {
            node = node->parentNode;
            --level;
        }
        if (node == &top) return false;
        node = node->next;
    }
}

const XMLNode* XMLTree::findChild(const XMLNode& parent, const Criteria& criteria, const XMLNode* after)
{
    for (const XMLNode* child = after != nullptr ? after->next : parent.firstChild; child != nullptr; child = child->next)
        if (criteria.matches(*child)) return child;
    return nullptr;
}

void XMLTree::findNodes(XMLNode& top, const Criteria& criteria, XMLNodeList& list)
{
    auto deepestFirst = [](XMLNode* node) {
        while (node->firstChild != nullptr) node = node->firstChild;
        return node;
    };
    if (top.firstChild == nullptr) return;
    for (XMLNode* node = deepestFirst(top.firstChild); node != &top;) {
        if (criteria.matches(*node)) list.add(node);
        node = node->next != nullptr ? deepestFirst(node->next) : node->parentNode;
    }
}

}  // namespace detail

// --- XMLNode -------------------------------------------------------------------

void* XMLNode::operator new(std::size_t size) { return detail::allocateObject(size, nullptr); }

void XMLNode::operator delete(void* node) noexcept { detail::releaseObject(node); }

XMLNode::XMLNode() = default;

XMLNode::XMLNode(const String& name) : nameText(SharedText(name)) {}

XMLNode::XMLNode(const String& nameSpace, const String& name)
    : nameSpaceText(SharedText(nameSpace)), nameText(SharedText(name))
{
}

XMLNode::XMLNode(const XMLNode& other) : XMLNode(nullptr, other) {}

// Delegating to the default constructor makes the node complete before the
// copy starts, so that a failed copy still releases what it had built.
XMLNode::XMLNode(XMLNode* parent, const XMLNode& other) : XMLNode()
{
    XMLTree::copyInto(*this, other);
    linkTo(parent);
}

XMLNode::XMLNode(XMLNode* parent, const String& nameSpace, const String& name, const String& value)
    : nameSpaceText(SharedText(nameSpace)), nameText(SharedText(name)), valueText(SharedText(value))
{
    linkTo(parent);
}

XMLNode::XMLNode(XMLNode* parent, const String& name, const String& value)
    : nameText(SharedText(name)), valueText(SharedText(value))
{
    linkTo(parent);
}

XMLNode::~XMLNode()
{
    deleteContent();
    if (parentNode == nullptr) return;
    detail::XMLTree::unlink(parentNode->firstChild, this);
}

const XMLNode& XMLNode::operator=(const XMLNode& other)
{
    if (this == &other) return *this;
    // The copy is complete before anything here changes, which also covers
    // a source inside this node's own subtree.
    XMLNode copy(other);
    deleteContent();
    takeContent(copy);
    nameSpaceText = copy.nameSpaceText;
    nameText = copy.nameText;
    valueText = copy.valueText;
    kind = copy.kind;
    return *this;
}

void XMLNode::linkTo(XMLNode* newParent)
{
    if (newParent == nullptr) return;
    parentNode = newParent;
    newParent->addNodeToParent(this);
}

void XMLNode::takeContent(XMLNode& source)
{
    firstChild = std::exchange(source.firstChild, nullptr);
    firstAttribute = std::exchange(source.firstAttribute, nullptr);
    for (XMLNode* child = firstChild; child != nullptr; child = child->next) child->parentNode = this;
}

void XMLNode::addNodeToParent(XMLNode* child)
{
    detail::XMLTree::append(firstChild, child);
}

void XMLNode::addAttr(XMLAttr* attr)
{
    detail::XMLTree::append(firstAttribute, attr);
}

void XMLNode::deleteContent()
{
    if (firstChild == nullptr && firstAttribute == nullptr) return;
    detail::TreeRelease release;
    XMLTree::releaseChildren(*this, release);
    XMLTree::releaseAttributes(*this, release);
}

// --- Adding nodes ----------------------------------------------------------------

XMLNode* XMLNode::addNode(const char*& cursor) { return new XMLNode(this, cursor); }

XMLNode* XMLNode::addNode(const XMLNode& other) { return new XMLNode(this, other); }

XMLNode* XMLNode::addNode(const String& nameSpace, const String& name, const String& value)
{
    return new XMLNode(this, nameSpace, name, value);
}

XMLNode* XMLNode::addNode(const String& name, const String& value) { return new XMLNode(this, name, value); }

XMLNode* XMLNode::addText(const String& text)
{
    XMLNode* const node = new XMLNode(this, String(), text);
    node->kind = Text;
    return node;
}

XMLNode* XMLNode::insertNodeAfter(const char*& cursor) { return new XMLNode(parentNode, cursor); }

XMLNode* XMLNode::insertNodeAfter(const XMLNode& other) { return new XMLNode(parentNode, other); }

XMLNode* XMLNode::insertNodeAfter(const String& nameSpace, const String& name, const String& value)
{
    return new XMLNode(parentNode, nameSpace, name, value);
}

XMLNode* XMLNode::insertNodeAfter(const String& name, const String& value)
{
    return new XMLNode(parentNode, name, value);
}

// --- Attributes --------------------------------------------------------------------

void XMLNode::attribute(const String& name, const String& value)
{
    if (XMLAttr* attr = findAttribute(name))
        attr->value(value);
    else
        new XMLAttr(this, name, value);
}

const String XMLNode::attribute(const String& name) const
{
    const XMLAttr* attr = findAttribute(name);
    return attr != nullptr ? attr->valueCopy() : String();
}

XMLAttr* XMLNode::attribute(XMLAttr* after) const { return after != nullptr ? after->next : firstAttribute; }

XMLAttr* XMLNode::findAttribute(const String& name)
{
    return const_cast<XMLAttr*>(std::as_const(*this).findAttribute(name));
}

const XMLAttr* XMLNode::findAttribute(const String& name) const
{
    for (const XMLAttr* attr = firstAttribute; attr != nullptr; attr = attr->next)
        if (attr->nameShared == name) return attr;
    return nullptr;
}

// --- Searching ---------------------------------------------------------------------

const XMLNode* XMLNode::findChild(const String& name, const XMLNode* after) const
{
    return XMLTree::findChild(*this, {nullptr, name, nullptr, nullptr}, after);
}

const XMLNode* XMLNode::findChild(const String& nameSpace, const String& name, const XMLNode* after) const
{
    return XMLTree::findChild(*this, {&nameSpace, name, nullptr, nullptr}, after);
}

const XMLNode* XMLNode::findChild(const String& name, const String& attrName, const String& attrValue,
                                  const XMLNode* after) const
{
    return XMLTree::findChild(*this, {nullptr, name, &attrName, &attrValue}, after);
}

const XMLNode* XMLNode::findChild(const String& nameSpace, const String& name, const String& attrName,
                                  const String& attrValue, const XMLNode* after) const
{
    return XMLTree::findChild(*this, {&nameSpace, name, &attrName, &attrValue}, after);
}

XMLNode* XMLNode::findChild(const String& name, const XMLNode* after)
{
    return const_cast<XMLNode*>(std::as_const(*this).findChild(name, after));
}

XMLNode* XMLNode::findChild(const String& nameSpace, const String& name, const XMLNode* after)
{
    return const_cast<XMLNode*>(std::as_const(*this).findChild(nameSpace, name, after));
}

XMLNode* XMLNode::findChild(const String& name, const String& attrName, const String& attrValue, const XMLNode* after)
{
    return const_cast<XMLNode*>(std::as_const(*this).findChild(name, attrName, attrValue, after));
}

XMLNode* XMLNode::findChild(const String& nameSpace, const String& name, const String& attrName,
                            const String& attrValue, const XMLNode* after)
{
    return const_cast<XMLNode*>(std::as_const(*this).findChild(nameSpace, name, attrName, attrValue, after));
}

void XMLNode::findNodeS(XMLNodeList& list, const String& name)
{
    XMLTree::findNodes(*this, {nullptr, name, nullptr, nullptr}, list);
}

void XMLNode::findNodeS(XMLNodeList& list, const String& nameSpace, const String& name)
{
    XMLTree::findNodes(*this, {&nameSpace, name, nullptr, nullptr}, list);
}

void XMLNode::findNodeS(XMLNodeList& list, const String& name, const String& attrName, const String& attrValue)
{
    XMLTree::findNodes(*this, {nullptr, name, &attrName, &attrValue}, list);
}

void XMLNode::findNodeS(XMLNodeList& list, const String& nameSpace, const String& name, const String& attrName,
                        const String& attrValue)
{
    XMLTree::findNodes(*this, {&nameSpace, name, &attrName, &attrValue}, list);
}

// --- Navigation and text -------------------------------------------------------------

XMLNode* XMLNode::nextChild(const XMLNode* after) { return after != nullptr ? after->next : firstChild; }

const XMLNode* XMLNode::nextChild(const XMLNode* after) const { return after != nullptr ? after->next : firstChild; }

Long XMLNode::level() const
{
    Long level = 0;
    for (const XMLNode* node = parentNode; node != nullptr; node = node->parentNode) ++level;
    return level;
}

const String XMLNode::stream(bool indent) const
{
    std::string out;
    XMLTree::write(out, *this, indent);
    return toString(out);
}

const String XMLNode::name() const { return TextView(nameText).toString(); }

const String XMLNode::nameSpace() const { return TextView(nameSpaceText).toString(); }

const String XMLNode::value() const { return TextView(valueText).toString(); }

void XMLNode::value(const String& text) { valueText = SharedText(text); }

void XMLNode::dump(Socket& out)
{
    writeNodeDump(out, TextView(nameSpaceText).text(), TextView(nameText).text(), TextView(valueText).text());
}

void XMLNode::dump(std::ostream& out)
{
    writeNodeDump(out, TextView(nameSpaceText).text(), TextView(nameText).text(), TextView(valueText).text());
}

// --- XMLAttr -------------------------------------------------------------------------

void* XMLAttr::operator new(std::size_t size) { return detail::allocateObject(size, nullptr); }

void XMLAttr::operator delete(void* attr) noexcept { detail::releaseObject(attr); }

XMLAttr::Strings* XMLAttr::copyOfStrings() const
{
    const Strings* strings = made.load(std::memory_order_acquire);
    return strings != nullptr ? new Strings(*strings) : nullptr;
}

XMLAttr::XMLAttr(XMLNode* node, const String& name, const String& value)
    : nameShared(SharedText(name)), valueShared(SharedText(value)), made(new Strings{name, value})
{
    if (node != nullptr) node->addAttr(this);
}

XMLAttr::XMLAttr(XMLNode* node, SharedText name, SharedText value)
    : nameShared(std::move(name)), valueShared(std::move(value))
{
    if (node != nullptr) node->addAttr(this);
}

XMLAttr::XMLAttr(const XMLAttr& other)
    : ZELBase(other),
      nameShared(other.nameShared),
      valueShared(other.valueShared),
      made(other.copyOfStrings()),
      previous(other.previous),
      next(other.next)
{
}

XMLAttr& XMLAttr::operator=(const XMLAttr& other)
{
    // The links stay: taking those of `other` would splice another node's
    // chain into this attribute's node, which would then release it twice.
    if (this != &other) {
        std::unique_ptr<Strings> strings(other.copyOfStrings());
        ZELBase::operator=(other);
        nameShared = other.nameShared;
        valueShared = other.valueShared;
        delete made.exchange(strings.release(), std::memory_order_acq_rel);
    }
    return *this;
}

XMLAttr::~XMLAttr() { delete made.load(std::memory_order_acquire); }

const String& XMLAttr::name() const { return strings().name; }

const String& XMLAttr::value() const { return strings().value; }

// Readers on several threads may each make the Strings; the first to store
// them wins and the others drop their own.
const XMLAttr::Strings& XMLAttr::strings() const
{
    Strings* existing = made.load(std::memory_order_acquire);
    if (existing != nullptr) return *existing;
    auto fresh = std::make_unique<Strings>(Strings{TextView(nameShared).toString(), TextView(valueShared).toString()});
    if (made.compare_exchange_strong(existing, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh.release();
    return *existing;
}

void XMLAttr::value(const String& text)
{
    SharedText shared(text);
    if (Strings* strings = made.load(std::memory_order_relaxed)) strings->value = text;
    valueShared = std::move(shared);
}

void XMLAttr::takeValue(const XMLAttr& source)
{
    if (const Strings* strings = source.made.load(std::memory_order_acquire)) {
        value(strings->value);
        return;
    }
    if (Strings* strings = made.load(std::memory_order_relaxed)) strings->value = TextView(source.valueShared).toString();
    valueShared = source.valueShared;
}

String XMLAttr::valueCopy() const
{
    const Strings* strings = made.load(std::memory_order_acquire);
    return strings != nullptr ? strings->value : TextView(valueShared).toString();
}

const String XMLAttr::stream() const
{
    requireName(nameShared);
    std::string out;
    appendAttribute(out, nameShared, valueShared);
    return toString(out);
}

void XMLAttr::dump(Socket& out) { writeAttrDump(out, TextView(nameShared).text(), TextView(valueShared).text()); }

void XMLAttr::dump(std::ostream& out) { writeAttrDump(out, TextView(nameShared).text(), TextView(valueShared).text()); }

// --- XMLNodeList -----------------------------------------------------------------------

XMLNodeList::XMLNodeList(const XMLNodeList& other)
{
    for (const XMLSNode* entry = other.first; entry != nullptr; entry = entry->next) add(entry->node);
}

XMLNodeList::XMLNodeList(XMLNodeList&& other) noexcept
    : first(std::exchange(other.first, nullptr)), last(std::exchange(other.last, nullptr))
{
}

XMLNodeList& XMLNodeList::operator=(const XMLNodeList& other)
{
    if (this != &other) *this = XMLNodeList(other);
    return *this;
}

XMLNodeList& XMLNodeList::operator=(XMLNodeList&& other) noexcept
{
    if (this != &other) {
        clear();
        first = std::exchange(other.first, nullptr);
        last = std::exchange(other.last, nullptr);
    }
    return *this;
}

XMLNodeList::~XMLNodeList() { clear(); }

XMLNode* XMLNodeList::next(XMLSNode*& position) const
{
    position = position != nullptr ? position->next : first;
    return position != nullptr ? position->node : nullptr;
}

void XMLNodeList::clear()
{
    for (XMLSNode* entry = std::exchange(first, nullptr); entry != nullptr;) delete std::exchange(entry, entry->next);
    last = nullptr;
}

void XMLNodeList::add(XMLNode* node)
{
    auto* entry = new XMLSNode(node);
    (last != nullptr ? last->next : first) = entry;
    last = entry;
}

}  // namespace Zel
