// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>
#include <zel/xml.h>

#include "support/loopback.h"
#include "support/strings.h"
#include "support/xml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using zeltest::shapeOf;
using zeltest::textOf;
using zeltest::xmlErrorOf;

using Zel::String;
using Zel::XMLAttr;
using Zel::XMLNode;
using Zel::XMLNodeList;
using Zel::XMLSNode;

// The children of `node`, in order.
std::vector<XMLNode*> childrenOf(XMLNode& node)
{
    std::vector<XMLNode*> children;
    // The child chain is walked with nextChild: a null argument gives the first child, a child
    // gives the one after it, and null marks the end, so an empty node yields an empty vector.
    for (XMLNode* child = node.nextChild(nullptr); child != nullptr; child = node.nextChild(child))
        children.push_back(child);
    return children;
}

// The nodes of `list`, in order.
std::vector<XMLNode*> nodesOf(const XMLNodeList& list)
{
    std::vector<XMLNode*> nodes;
    // The list keeps no cursor of its own; next reads and advances this caller-held position,
    // starting from null for the first entry.
    XMLSNode* position = nullptr;
    while (XMLNode* node = list.next(position)) nodes.push_back(node);
    EXPECT_EQ(position, nullptr) << "the position is none again at the end";
    return nodes;
}

// --- Construction and adding -----------------------------------------------------

TEST(XMLNodeBuild, ConstructorsAndAdders)
{
    // A node built from a name alone has a null name space and value, the Element type and no
    // parent, and its shape is just the name.
    XMLNode root("root");
    EXPECT_EQ(shapeOf(root), "root");
    EXPECT_TRUE(root.nameSpace().isNull());
    EXPECT_TRUE(root.value().isNull());
    EXPECT_EQ(root.type(), XMLNode::Element);
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(shapeOf(XMLNode("ns", "item")), "ns:item");

    XMLNode* a = root.addNode("a", "1");
    XMLNode* b = root.addNode("ns", "b", String());
    XMLNode* c = root.addNode(XMLNode("c"));
    const char* text = "<d x=\"1\"/>rest";
    // This overload parses markup from the pointer and moves it past the element it read, so the
    // caller's pointer ends on the text after it.
    XMLNode* d = root.addNode(text);
    EXPECT_STREQ(text, "rest");
    // Every adder links the new child at the end of the chain, whatever form the child was given
    // in.
    EXPECT_EQ(childrenOf(root), (std::vector<XMLNode*>{a, b, c, d}));
    for (XMLNode* child : {a, b, c, d}) {
        EXPECT_EQ(child->parent(), &root);
        EXPECT_EQ(child->level(), 1);
    }
    // In a shape, quotes hold a value, brackets hold attributes and braces hold children; b shows
    // no quotes because its value is null, not empty.
    EXPECT_EQ(shapeOf(root), "root{a='1' ns:b c d[x=1]}");
}

TEST(XMLNodeBuild, InsertNodeAfterAppendsToTheParent)
{
    XMLNode root("root");
    XMLNode* first = root.addNode("a", "");
    root.addNode("b", "");
    root.addNode("c", "");
    // Although called on the first child, each insert lands after c, at the end of the parent's
    // children, as the expected shape shows.
    first->insertNodeAfter("x", "1");
    first->insertNodeAfter("ns", "y", "2");
    first->insertNodeAfter(XMLNode("z"));
    const char* text = "<w/>";
    first->insertNodeAfter(text);
    EXPECT_EQ(shapeOf(root), "root{a='' b='' c='' x='1' ns:y='2' z w}");

    // Without a parent the new node is detached and the caller's.
    XMLNode alone("alone");
    // With no parent to link into, the node is handed back unowned, which is why the test deletes
    // it itself.
    XMLNode* detached = alone.insertNodeAfter("n", "v");
    EXPECT_EQ(detached->parent(), nullptr);
    EXPECT_EQ(alone.nextChild(nullptr), nullptr);
    delete detached;
}

TEST(XMLNodeBuild, AttributesSetReadAndIterate)
{
    XMLNode node("n");
    node.attribute("k", "1");
    node.attribute("m", String());
    // Setting a name already present replaces its value in place, so k keeps its first position; a
    // null value shows as "~".
    node.attribute("k", "2");
    EXPECT_EQ(shapeOf(node), "n[k=2 m=~]");
    EXPECT_EQ(textOf(node.attribute("k")), "2");
    EXPECT_TRUE(node.attribute("m").isNull());
    EXPECT_TRUE(node.attribute("missing").isNull());

    // Attributes iterate like children: a null argument gives the first, an attribute gives the
    // next, and null ends the walk.
    XMLAttr* first = node.attribute(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first->name()), "k");
    XMLAttr* second = node.attribute(first);
    EXPECT_EQ(textOf(second->name()), "m");
    EXPECT_EQ(node.attribute(second), nullptr);

    // Unlike attribute(name, value), constructing an XMLAttr on a node adds a second k rather than
    // replacing the first.
    new XMLAttr(&node, "k", "3");  // appended, even with a name already there
    EXPECT_EQ(shapeOf(node), "n[k=2 m=~ k=3]");
}

// --- Deleting ----------------------------------------------------------------------

TEST(XMLNodeDelete, UnlinksFromTheParent)
{
    XMLNode root("root");
    XMLNode* a = root.addNode("a", "");
    XMLNode* b = root.addNode("b", "");
    XMLNode* c = root.addNode("c", "");
    // The subtree under b, with its attribute, must go with b when b is deleted.
    b->addNode("inner", "x")->attribute("k", "v");
    // Deleting a child unlinks it, so a's successor becomes c directly.
    delete b;
    EXPECT_EQ(childrenOf(root), (std::vector<XMLNode*>{a, c}));
    EXPECT_EQ(root.nextChild(a), c);
    // The last child goes: a new one follows the child before it.
    delete c;
    // Had the parent kept pointing at the deleted c as its last child, this add would link after
    // freed memory; d follows a instead.
    XMLNode* d = root.addNode("d", "");
    EXPECT_EQ(childrenOf(root), (std::vector<XMLNode*>{a, d}));
    // The first child goes: a new one still comes last.
    delete a;
    XMLNode* e = root.addNode("e", "");
    EXPECT_EQ(childrenOf(root), (std::vector<XMLNode*>{d, e}));
    delete e;
    delete d;
    // After every child is deleted the chain is empty, and adding must start it anew.
    EXPECT_EQ(root.nextChild(nullptr), nullptr);
    root.addNode("f", "");
    EXPECT_EQ(shapeOf(root), "root{f=''}") << "the chain works after emptying";
}

// Nodes and attributes of derived classes, linked in through the protected
// adders, are destroyed through their own destructors when the tree goes,
// next to the library's own objects that a parse made.
int derivedDestroyed = 0;

class CountedNode : public XMLNode {
public:
    explicit CountedNode(const char* name) : XMLNode(name) {}
    ~CountedNode() override { ++derivedDestroyed; }
    // These expose the protected adders, which link objects the test made itself into the tree
    // that will then delete them.
    void adopt(XMLNode* child) { addNodeToParent(child); }
    void adopt(XMLAttr* attr) { addAttr(attr); }
};

class CountedAttr : public XMLAttr {
public:
    // A null node leaves the attribute unlinked until adopt attaches it.
    CountedAttr() : XMLAttr(nullptr, "k", "v") {}
    ~CountedAttr() override { ++derivedDestroyed; }
};

TEST(XMLNodeDelete, DerivedObjectsInATreeGoThroughTheirDestructors)
{
    derivedDestroyed = 0;
    {
        // The root lives on the stack, so its destruction at the closing brace tears down the
        // whole tree, derived and parsed objects alike.
        CountedNode root("root");
        const char* text = "<a x=\"1\"><b>t</b></a>";
        XMLNode* parsed = root.addNode(text);
        auto* inner = new CountedNode("inner");
        root.adopt(inner);
        inner->adopt(new CountedAttr);
        inner->adopt(new CountedNode("leaf"));
        root.adopt(new CountedAttr);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(textOf(parsed->attribute("x")), "1");
    }
    // The parsed a and b and its attribute are library objects and do not count; only the five
    // counted objects do.
    EXPECT_EQ(derivedDestroyed, 5) << "inner, leaf, two attributes and the root itself";
}

TEST(XMLNodeDelete, DeleteContentKeepsTheNodesOwnFields)
{
    XMLNode node("ns", "n");
    node.value("v");
    node.type(XMLNode::Instruction);
    node.attribute("k", "1");
    node.addNode("child", "")->addNode("grandchild", "");
    // Attributes and children go; the name space, name, value and type stay, and the node accepts
    // new children afterwards.
    node.deleteContent();
    // The leading "?" in a shape marks an Instruction node.
    EXPECT_EQ(shapeOf(node), "?ns:n='v'");
    node.addNode("again", "");
    EXPECT_EQ(shapeOf(node), "?ns:n='v'{again=''}");
}

// --- Copying -------------------------------------------------------------------------

XMLNode sampleTree()
{
    XMLNode root("ns", "root");
    root.value("v");
    root.attribute("k", "1");
    XMLNode* a = root.addNode("a", "x");
    a->attribute("p", "q");
    // A Comment child shows as "#b" in the shapes below.
    a->addNode("b", String())->type(XMLNode::Comment);
    root.addNode("c", "");
    return root;
}

TEST(XMLNodeCopy, IsDeepAndDetached)
{
    XMLNode parent("parent");
    XMLNode* source = parent.addNode(sampleTree());
    // The exclusion mark is set on the source only to check that copying does not carry it over.
    source->excludeFromDump();
    XMLNode copy(*source);
    EXPECT_EQ(shapeOf(copy), "ns:root[k=1]='v'{a[p=q]='x'{#b} c=''}");
    EXPECT_EQ(copy.parent(), nullptr);
    // The copy is deep yet detached: the parent pointer is null, not the source's parent.
    EXPECT_FALSE(copy.excludedFromDump()) << "a new node starts with a fresh object base";

    // Independent: changing the copy leaves the source alone.
    copy.nextChild(nullptr)->value("changed");
    copy.attribute("k", "2");
    EXPECT_EQ(shapeOf(*source), "ns:root[k=1]='v'{a[p=q]='x'{#b} c=''}");
}

TEST(XMLNodeCopy, AttributesSharingANameCollapse)
{
    // Few attributes are looked up one by one, many through an index: both
    // give the first position and the last value.
    for (int extra : {0, 20}) {
        // With no extra attributes the duplicates are met through a short lookup; with twenty
        // extra, through an index, and both must give the same result.
        SCOPED_TRACE(extra);
        XMLNode node("n");
        new XMLAttr(&node, "k", "1");
        // i % 5 gives the names 0 to 4, four times each, all with value x, so they collapse to
        // five attributes.
        for (int i = 0; i < extra; ++i) new XMLAttr(&node, String(std::to_string(i % 5).c_str()), "x");
        // A null name counts as a name of its own: the two null-named attributes collapse to one
        // in the first one's place with the last value b.
        new XMLAttr(&node, String(), "a");
        new XMLAttr(&node, "k", "2");
        new XMLAttr(&node, String(), "b");
        std::string expected = "n[k=2";
        if (extra != 0) expected += " 0=x 1=x 2=x 3=x 4=x";
        expected += " ~=b]";
        // The expected shape keeps k first with its last value 2, followed by the extra five and
        // then the null name.
        EXPECT_EQ(shapeOf(XMLNode(node)), expected);
    }
}

TEST(XMLNodeCopy, CopiesOfParsedTextsOutliveTheParsedTree)
{
    // Long and short texts, so that some lie in blocks of their own; an
    // attribute repeated, so that a copy takes the value of the last.
    const std::string longText(3000, 'L');
    // The 3000-character text makes some values large; the second k is the one a copy of the whole
    // node keeps.
    const std::string text = "<r><a k=\"1\" k=\"" + longText + "\" m=\"&amp;\">x &lt; y</a><b>" + longText +
                             "</b><!-- note --><c>z</c></r>";
    const char* cursor = text.c_str();
    auto* parsed = new XMLNode("top");
    // Parsing into the node replaces its name "top" with the root element's name, r.
    parsed->fromStream(cursor);
    XMLNode* a = parsed->nextChild(nullptr);
    XMLNode* b = parsed->nextChild(a);

    // All the copies are taken while the parsed tree exists, and are checked only after it is
    // deleted.
    const XMLNode wholeCopy(*parsed);
    const XMLNode copyOfA(*a);
    // Copying a single attribute keeps that attribute's own value, 1, not the value of the later
    // k.
    const XMLAttr attrCopy(*a->attribute(nullptr));
    XMLNode assigned("assigned");
    assigned = *b;
    XMLNode valueTaken("v");
    // The value taken from a parsed attribute is already decoded, so it reads "&" later.
    valueTaken.attribute("k", a->attribute("m"));

    // Single nodes and values replaced and deleted before the rest goes.
    b->value("replaced");
    delete parsed->nextChild(b);
    delete a;
    EXPECT_EQ(shapeOf(*parsed), "r{b='replaced' c='z'}");
    // From here on nothing of the parsed tree is left, so every check below reads only the copies'
    // own storage.
    delete parsed;

    const std::string aShape = "a[k=" + longText + " m=&]='x < y'";
    // A parsed comment comes back with the name "!--" and the whole comment, markers included, as
    // its value.
    EXPECT_EQ(shapeOf(wholeCopy), "r{" + aShape + " b='" + longText + "' #!--='<!-- note -->' c='z'}");
    EXPECT_EQ(shapeOf(copyOfA), aShape);
    EXPECT_EQ(textOf(attrCopy.name()), "k");
    EXPECT_EQ(textOf(attrCopy.value()), "1");
    EXPECT_EQ(shapeOf(assigned), "b='" + longText + "'");
    EXPECT_EQ(textOf(valueTaken.attribute("k")), "&");
}

TEST(XMLNodeAssign, ReplacesTheContentAndKeepsThePlace)
{
    XMLNode parent("parent");
    XMLNode* before = parent.addNode("before", "");
    XMLNode* target = parent.addNode("target", "old");
    XMLNode* after = parent.addNode("after", "");
    target->addNode("old-child", "");
    target->excludeFromDump();

    *target = sampleTree();
    // Assignment replaces name, value, attributes and children but keeps the target's place among
    // its siblings, its parent and its exclusion mark.
    EXPECT_EQ(shapeOf(*target), "ns:root[k=1]='v'{a[p=q]='x'{#b} c=''}");
    EXPECT_EQ(childrenOf(parent), (std::vector<XMLNode*>{before, target, after}));
    EXPECT_EQ(target->parent(), &parent);
    EXPECT_TRUE(target->excludedFromDump());
    // The new children are re-parented to the target, not to the temporary they came from.
    EXPECT_EQ(target->nextChild(nullptr)->parent(), target);

    *target = *target;
    // Assigning a node to itself leaves its content unchanged.
    EXPECT_EQ(shapeOf(*target), "ns:root[k=1]='v'{a[p=q]='x'{#b} c=''}");
}

TEST(XMLNodeAssign, FromInsideTheOwnSubtree)
{
    XMLNode root = sampleTree();
    // The source is a child of the node being overwritten, so it must be copied before the old
    // content is freed.
    root = *root.nextChild(nullptr);
    EXPECT_EQ(shapeOf(root), "a[p=q]='x'{#b}");

    XMLNode deeper = sampleTree();
    // The same holds two levels down, where the source is a grandchild of the target.
    deeper = *deeper.nextChild(nullptr)->nextChild(nullptr);
    EXPECT_EQ(shapeOf(deeper), "#b");

    // A node added as a copy of its own ancestor.
    XMLNode self("self");
    self.addNode("child", "");
    // The copy of self is taken before it is linked, so it holds only one level of self and the
    // recursion stops.
    self.nextChild(nullptr)->addNode(self);
    EXPECT_EQ(shapeOf(self), "self{child=''{self{child=''}}}");
}

// --- Searching ---------------------------------------------------------------------

TEST(XMLNodeFind, ChildrenByNameNameSpaceAndAttribute)
{
    XMLNode root("root");
    XMLNode* b1 = root.addNode("b", "");
    XMLNode* nsb = root.addNode("ns", "b", "");
    XMLNode* b2 = root.addNode("b", "");
    XMLNode* nsb2 = root.addNode("ns", "b", "");
    XMLNode* empty = root.addNode(String(""), String());
    b1->attribute("k", "1");
    nsb->attribute("k", "1");
    b2->attribute("k", "");
    root.addNode("x", "")->addNode("b", "");  // not a direct child

    // A name alone matches any name space, so the search by "b" also finds ns:b.
    EXPECT_EQ(root.findChild("b"), b1);
    EXPECT_EQ(root.findChild("b", b1), nsb);
    // Searching after the last match finds nothing.
    EXPECT_EQ(root.findChild("b", nsb2), nullptr);
    // With a name space given, only children in that name space match.
    EXPECT_EQ(root.findChild("ns", "b"), nsb);
    EXPECT_EQ(root.findChild("ns", "b", nsb), nsb2);
    EXPECT_EQ(root.findChild("b", "k", "1"), b1);
    EXPECT_EQ(root.findChild("b", "k", "1", b1), nsb);
    // An empty value matches only an attribute whose value is empty, so b1 with k=1 is skipped.
    EXPECT_EQ(root.findChild("b", "k", ""), b2) << "empty is not null";
    // A null value matches a b with no k at all, which only nsb2 is among the b children.
    EXPECT_EQ(root.findChild("b", "k", String()), nsb2) << "a null value finds a missing attribute";
    EXPECT_EQ(root.findChild("ns", "b", "k", "1"), nsb);
    EXPECT_EQ(root.findChild("ns", "b", "k", String()), nsb2);
    EXPECT_EQ(root.findChild("B"), nullptr) << "case-sensitive";
    // An empty name finds the child named with an empty string.
    EXPECT_EQ(root.findChild(""), empty);
    EXPECT_EQ(root.findChild(String()), nullptr) << "null is not empty";

    // Passing each hit as `after` visits all of them, in order.
    std::vector<XMLNode*> hits;
    // Each hit passed back as the starting point yields the next one, so this loop collects all
    // four direct b children.
    for (XMLNode* hit = root.findChild("b"); hit != nullptr; hit = root.findChild("b", hit)) hits.push_back(hit);
    EXPECT_EQ(hits, (std::vector<XMLNode*>{b1, nsb, b2, nsb2}));

    // The const overloads must find the same nodes as the non-const ones.
    const XMLNode& constant = root;
    EXPECT_EQ(constant.findChild("b"), b1);
    EXPECT_EQ(constant.findChild("ns", "b"), nsb);
    EXPECT_EQ(constant.findChild("b", "k", "1"), b1);
    // After nsb only nsb2 is left, and it has no k, so nothing is found.
    EXPECT_EQ(constant.findChild("ns", "b", "k", "1", nsb), nullptr);
}

TEST(XMLNodeFind, DescendantsInPostOrder)
{
    const char* text = "<a><b id=\"outer\"><b id=\"inner\"/><ns:b/></b><c><b id=\"x\"/></c></a>";
    XMLNode a("a");
    a.fromStream(text);

    XMLNodeList list;
    // findNodeS searches all descendants, at every depth, appending to the given list.
    a.findNodeS(list, "b");
    std::vector<std::string> ids;
    for (XMLNode* node : nodesOf(list)) ids.push_back(textOf(node->attribute("id")));
    // In post-order the inner b and ns:b come before the outer b that holds them; ns:b carries no
    // id.
    EXPECT_EQ(ids, (std::vector<std::string>{"inner", "<null>", "outer", "x"}));

    a.findNodeS(list, "a");
    // The list still holds the four b nodes; the search for a adds none, since a itself is not
    // checked.
    EXPECT_EQ(nodesOf(list).size(), 4u) << "the node searched is not tested itself";
    a.findNodeS(list, "b");
    // Searching for b again appends the same four, giving eight.
    EXPECT_EQ(nodesOf(list).size(), 8u) << "the list is not cleared first";

    struct Case {
        void (*search)(XMLNode&, XMLNodeList&);
        std::size_t count;
    };
    // Each case searches the same parsed tree into a fresh list; with ns and id inner nothing is
    // found because the inner b has no name space, and a null id matches only ns:b, which lacks
    // one.
    const Case cases[] = {
        {[](XMLNode& n, XMLNodeList& l) { n.findNodeS(l, "ns", "b"); }, 1},
        {[](XMLNode& n, XMLNodeList& l) { n.findNodeS(l, "b", "id", "x"); }, 1},
        {[](XMLNode& n, XMLNodeList& l) { n.findNodeS(l, "b", "id", String()); }, 1},
        {[](XMLNode& n, XMLNodeList& l) { n.findNodeS(l, String(), "b", "id", "inner"); }, 1},
        {[](XMLNode& n, XMLNodeList& l) { n.findNodeS(l, "ns", "b", "id", "inner"); }, 0},
    };
    for (const Case& c : cases) {
        XMLNodeList found;
        c.search(a, found);
        EXPECT_EQ(nodesOf(found).size(), c.count);
    }
}

TEST(XMLNodeList, OwnsItsEntriesAlone)
{
    XMLNode root("root");
    XMLNode* a = root.addNode("x", "a");
    XMLNode* b = root.addNode("x", "b");

    // The original is on the heap so that it can be deleted while its copy and the assigned list
    // remain in use.
    auto* original = new XMLNodeList;
    root.findNodeS(*original, "x");
    XMLNodeList copy(*original);
    XMLNodeList assigned;
    root.findNodeS(assigned, "x");  // released by the assignment below
    // Assignment drops the list's own two entries and takes copies of the original's.
    assigned = *original;
    delete original;
    // After the original is deleted, both lists still give a and b, so each holds its own entries.
    EXPECT_EQ(nodesOf(copy), (std::vector<XMLNode*>{a, b}));
    EXPECT_EQ(nodesOf(assigned), (std::vector<XMLNode*>{a, b}));

    // Self-assignment and then a move both keep the two entries in the list that ends up holding
    // them.
    assigned = assigned;
    XMLNodeList moved(std::move(assigned));
    EXPECT_EQ(nodesOf(moved), (std::vector<XMLNode*>{a, b}));
    // A cleared list is empty and can be filled again by a new search.
    moved.clear();
    EXPECT_TRUE(nodesOf(moved).empty());
    root.findNodeS(moved, "x");
    EXPECT_EQ(nodesOf(moved).size(), 2u) << "a cleared list takes new entries";
}

// --- Text ------------------------------------------------------------------------------

TEST(XMLNodeStream, Forms)
{
    // Each case holds its node by value, so the builders below hand nodes out by copy or move.
    struct Case {
        const char* name;
        XMLNode node;
        const char* expected;
    };
    auto named = [](const char* nameSpace, const char* name, const char* value, XMLNode::Type type) {
        XMLNode node(nameSpace != nullptr ? String(nameSpace) : String(), name);
        node.value(value);
        node.type(type);
        return node;
    };
    auto withChildAndValue = [] {
        XMLNode node("root");
        node.value("ignored");
        node.addNode("a", String())->attribute("x", "1");
        return node;
    };
    auto withAttributes = [] {
        XMLNode node("n");
        node.attribute("q", "say \"a<b\"");
        node.attribute("none", String());
        node.attribute("blanks", "tab\tLF\nCR\r");
        return node;
    };
    auto instruction = [](const char* value) {
        XMLNode node("pi");
        node.type(XMLNode::Instruction);
        node.value(value);
        node.addNode("unwritten", "");
        return node;
    };
    auto instructionWithAttributes = [] {
        XMLNode node("xml-stylesheet");
        node.type(XMLNode::Instruction);
        node.value("unwritten");
        node.attribute("href", "a?>b.xsl");
        node.attribute("type", "text/xsl");
        return node;
    };
    auto commentWithChild = [] {
        XMLNode node("c");
        node.type(XMLNode::Comment);
        node.value("<!-- c -->");
        node.addNode("hidden", "");
        return node;
    };
    // The value of an element with children is not written; in element text only CR becomes a
    // reference, while in attributes tab, LF, CR, quotes and "<" all do and a null value writes
    // "".
    Case cases[] = {
        {"empty", XMLNode("root"), "<root/>\n"},
        {"value", named(nullptr, "root", "a<b", XMLNode::Element), "<root>a&lt;b</root>\n"},
        {"empty value", named(nullptr, "root", "", XMLNode::Element), "<root/>\n"},
        {"name space", named("ns", "item", "v", XMLNode::Element), "<ns:item>v</ns:item>\n"},
        {"empty name space", named("", "item", "v", XMLNode::Element), "<item>v</item>\n"},
        {"children win over value", withChildAndValue(), "<root>\n\t<a x=\"1\"/>\n</root>\n"},
        {"value with CR", named(nullptr, "root", "a\r\nb\tc", XMLNode::Element), "<root>a&#13;\nb\tc</root>\n"},
        {"attributes", withAttributes(),
         "<n q=\"say &quot;a&lt;b&quot;\" none=\"\" blanks=\"tab&#9;LF&#10;CR&#13;\"/>\n"},
        {"comment", commentWithChild(), "<!-- c -->\n"},
        {"comment mark", named(nullptr, "!--", " x < y -->", XMLNode::Element), "<!-- x < y -->\n"},
        {"instruction", named(nullptr, "pi", "", XMLNode::Instruction), "<?pi?>\n"},
        {"instruction data", instruction("data  as it is &amp;"), "<?pi data  as it is &amp;?>\n"},
        {"instruction attributes", instructionWithAttributes(),
         "<?xml-stylesheet href=\"a?&gt;b.xsl\" type=\"text/xsl\"?>\n"},
        {"text", named(nullptr, "ignored", "a < b\r", XMLNode::Text), "a &lt; b&#13;\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.node.stream(false)), c.expected);
        // At level 0 the leading indent is empty, so both calls must give the same text.
        EXPECT_EQ(textOf(c.node.stream(true)), c.expected) << "level 0: no tabs";
    }
}

TEST(XMLNodeStream, IndentsByLevelInTheWholeTree)
{
    XMLNode root("root");
    XMLNode* level1 = root.addNode("l1", "");
    XMLNode* level2 = level1->addNode("l2", "");
    level2->addNode("l3", "v");
    level2->addNode("l3b", "");
    // Without the leading indent only the start tag of l2 loses its tabs; the lines inside still
    // follow the absolute levels, three tabs for l3 and two for the end tag.
    EXPECT_EQ(textOf(level2->stream(false)), "<l2>\n\t\t\t<l3>v</l3>\n\t\t\t<l3b/>\n\t\t</l2>\n");
    EXPECT_EQ(textOf(level2->stream(true)), "\t\t<l2>\n\t\t\t<l3>v</l3>\n\t\t\t<l3b/>\n\t\t</l2>\n");
    // This is l3 at level 3, written with its three leading tabs.
    EXPECT_EQ(textOf(level1->nextChild(nullptr)->nextChild(nullptr)->stream(true)), "\t\t\t<l3>v</l3>\n");
}

// Inside an element with a Text child every tab and line feed would be
// text: from its start tag to its end tag, descendants included, nothing is
// indented and no line ends. Around it the layout stays.
TEST(XMLNodeStream, MixedContentOnOneLine)
{
    XMLNode root("root");
    root.addNode("before", "");
    // p's value is not written because p gets children.
    XMLNode* p = root.addNode("p", "ignored");
    p->addText("one ");
    p->addNode("b", "x & y");
    // The CR becomes a reference and the LF stays as text, which is content and not a layout line
    // end.
    p->addText(" two\r\n");
    XMLNode* list = p->addNode("list", String());
    list->addNode("item", "1");
    list->addNode("item", String())->addNode("deep", "2");
    p->addNode("c", "<!-- note -->")->type(XMLNode::Comment);
    p->addNode("pi", "data")->type(XMLNode::Instruction);
    XMLNode* inner = p->addNode("q", String());
    inner->addText("nested");
    inner->addNode("r", String());
    p->addText("end");
    root.addNode("after", "");

    // Everything inside p, comments, instructions and the nested list included, stays on one line
    // with no tabs.
    const std::string mixedLine = "<p>one <b>x &amp; y</b> two&#13;\n<list><item>1</item><item><deep>2</deep></item>"
                                  "</list><!-- note --><?pi data?><q>nested<r/></q>end</p>\n";
    EXPECT_EQ(textOf(root.stream(true)), "<root>\n\t<before/>\n\t" + mixedLine + "\t<after/>\n</root>\n");
    EXPECT_EQ(textOf(p->stream(true)), "\t" + mixedLine);
    // q has a Text child of its own, so written alone it is laid out the same way.
    EXPECT_EQ(textOf(inner->stream(false)), "<q>nested<r/></q>\n") << "a node is laid out by its own content";

    // The text added first is a Text node with a null name and name space, linked under p.
    XMLNode* text = p->nextChild(nullptr);
    EXPECT_EQ(text->type(), XMLNode::Text);
    EXPECT_EQ(textOf(text->value()), "one ");
    EXPECT_TRUE(text->name().isNull());
    EXPECT_TRUE(text->nameSpace().isNull());
    EXPECT_EQ(text->parent(), p);

    XMLNode empty("e");
    // A null text still makes p-style mixed content, so e is written with separate start and end
    // tags instead of self-closing.
    empty.addText(String());
    EXPECT_EQ(textOf(empty.stream(true)), "<e></e>\n") << "an empty text writes nothing";
}

// What the writer writes cannot be changed by the values it writes: a name
// that is not an XML name, an instruction holding "?>" and a comment that
// is not one whole comment are refused, wherever they stand in the tree,
// and nothing is returned.
TEST(XMLNodeStream, NamesThatWouldChangeTheMarkupAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(XMLNode& parent)> build;
    };
    // These helpers build the bad node under the given parent with a value, so only its name,
    // target or comment text is at fault.
    auto element = [](XMLNode& parent, const String& nameSpace, const String& name) {
        parent.addNode(nameSpace, name, "v");
    };
    auto instruction = [](XMLNode& parent, const char* target, const char* data) {
        parent.addNode(target, data)->type(XMLNode::Instruction);
    };
    auto comment = [](XMLNode& parent, const String& value) { parent.addNode("!--", value)->type(XMLNode::Comment); };
    // Names are checked as UTF-8: a no-break space or combining mark first, a Latin-1 byte or a
    // cut sequence are all refused.
    const Case cases[] = {
        {"blank in a name", [](XMLNode& p) { p.addNode("a b", "v"); }},
        {"digit first", [](XMLNode& p) { p.addNode("1a", "v"); }},
        {"markup in a name", [](XMLNode& p) { p.addNode("a><evil/", "v"); }},
        {"empty name", [](XMLNode& p) { p.addNode("", "v"); }},
        {"null name", [](XMLNode& p) { p.addNode(String(), "v"); }},
        {"no-break space", [](XMLNode& p) { p.addNode("a\xC2\xA0" "b", "v"); }},
        {"combining mark first", [](XMLNode& p) { p.addNode("\xCC\x80" "a", "v"); }},
        {"not UTF-8", [](XMLNode& p) { p.addNode("caf\xE9", "v"); }},
        {"cut UTF-8", [](XMLNode& p) { p.addNode("a\xC3", "v"); }},
        {"empty element with a bad name", [](XMLNode& p) { p.addNode("a b", String()); }},
        {"element with children and a bad name", [](XMLNode& p) { p.addNode("a b", String())->addNode("c", ""); }},
        {"colon in a name space", [=](XMLNode& p) { element(p, "n:s", "a"); }},
        {"blank in a name space", [=](XMLNode& p) { element(p, "n s", "a"); }},
        {"attribute name", [](XMLNode& p) { p.addNode("a", "v")->attribute("role=\"admin\" x", "user"); }},
        {"empty attribute name", [](XMLNode& p) { p.addNode("a", "v")->attribute("", "x"); }},
        {"null attribute name", [](XMLNode& p) { p.addNode("a", "v")->attribute(String(), "x"); }},
        {"attribute name of an instruction", [](XMLNode& p) {
             XMLNode* pi = p.addNode("pi", String());
             pi->type(XMLNode::Instruction);
             pi->attribute("a b", "x");
         }},
        {"instruction target xml", [=](XMLNode& p) { instruction(p, "xml", "version=\"1.0\""); }},
        {"instruction target XmL", [=](XMLNode& p) { instruction(p, "XmL", ""); }},
        {"instruction target with a blank", [=](XMLNode& p) { instruction(p, "p i", ""); }},
        {"empty instruction target", [=](XMLNode& p) { instruction(p, "", "data"); }},
        {"instruction data with ?>", [=](XMLNode& p) { instruction(p, "pi", "a ?><evil/><?pi b"); }},
        {"comment ending early", [=](XMLNode& p) { comment(p, "<!-- a --><evil/><!-- b -->"); }},
        {"comment without its end", [=](XMLNode& p) { comment(p, "<!-- a "); }},
        {"comment without its start", [=](XMLNode& p) { comment(p, "a -->"); }},
        {"comment of three dashes", [=](XMLNode& p) { comment(p, "<!--->"); }},
        {"empty comment value", [=](XMLNode& p) { comment(p, ""); }},
        {"null comment value", [=](XMLNode& p) { comment(p, String()); }},
        {"comment mark ending early", [](XMLNode& p) { p.addNode("!--", " a --><evil/>"); }},
        {"comment mark without its end", [](XMLNode& p) { p.addNode("!--", " a "); }},
        {"comment mark with a name space", [](XMLNode& p) { p.addNode("ns", "!--", " a -->"); }},
        {"comment mark without value", [](XMLNode& p) { p.addNode("!--", ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh document with a fine sibling before the bad node, so the check
        // cannot depend on the bad node coming first.
        Zel::XMLDoc doc("root", "1.0", "UTF-8");
        XMLNode* parent = doc.rootNode()->addNode("parent", String());
        parent->addNode("fine", "v");
        c.build(*parent);
        // Writing from the root, from the parent without indent, or the whole document all fail
        // with the same reason 211.
        EXPECT_EQ(xmlErrorOf([&] { doc.rootNode()->stream(true); }), 211);
        EXPECT_EQ(xmlErrorOf([&] { parent->stream(false); }), 211);
        EXPECT_EQ(xmlErrorOf([&] { doc.stream(); }), 211);
        // Dumping the document writes the exception's reason and message where the text would be.
        EXPECT_EQ(zeltest::dumpOf(&doc), "@ class Zel::XMLDoc *\nXMLException (reason 211): a name, comment, "
                                         "instruction or document type that would not read back\n")
            << "a dump shows the reason in place of the text";
    }
}

TEST(XMLNodeStream, NamesAccepted)
{
    // Accepted: non-ASCII letters, a combining mark after the first character, a four-byte
    // character and a colon inside the name, plus xml and xmlns as element names.
    for (const char* name : {"a", "_", "a-b.c_9", "x:y", "xml", "xmlns", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                             "a\xCC\x80", "\xF0\x90\x80\x80"}) {
        SCOPED_TRACE(name);
        XMLNode node("ns", name);
        node.attribute(name, "v");
        const std::string tag = std::string("ns:") + name;
        EXPECT_EQ(textOf(node.stream(false)), "<" + tag + " " + name + "=\"v\"/>\n");
    }
    // Only the exact target xml is refused; names that start with xml are accepted.
    for (const char* target : {"pi", "xml-stylesheet", "xmlfoo", "x"}) {
        SCOPED_TRACE(target);
        XMLNode node(target);
        node.type(XMLNode::Instruction);
        EXPECT_EQ(textOf(node.stream(false)), std::string("<?") + target + "?>\n");
    }
}

TEST(XMLAttr, StreamCopyAndAssign)
{
    // An attribute writes its name, "=" and the quoted value with no space before it; quotes and
    // ampersands become references.
    EXPECT_EQ(textOf(XMLAttr(nullptr, "k", "a\"b&c").stream()), "k=\"a&quot;b&amp;c\"");
    // Tab, CR and LF each become a numeric reference so they read back as written.
    EXPECT_EQ(textOf(XMLAttr(nullptr, "k", "a\tb\r\nc").stream()), "k=\"a&#9;b&#13;&#10;c\"");
    EXPECT_EQ(textOf(XMLAttr(nullptr, "k", String()).stream()), "k=\"\"");
    // Null, empty and markup-bearing names fail with 211 even for a lone attribute.
    for (const String& name : {String(), String(""), String("role=\"admin\" x")}) {
        EXPECT_EQ(xmlErrorOf([&] { XMLAttr(nullptr, name, "v").stream(); }), 211);
    }
    const std::string longValue(1000, 'v');
    EXPECT_EQ(textOf(XMLAttr(nullptr, "k", longValue.c_str()).stream()), "k=\"" + longValue + "\"");

    XMLNode node("n");
    node.attribute("a", "1");
    node.attribute("b", "2");
    node.attribute("c", "3");
    // b is the second attribute, found by stepping once from the first.
    XMLAttr* b = node.attribute(node.attribute(nullptr));

    // A copy belongs to no node but iteration continues where it stood.
    const XMLAttr copy(*b);
    EXPECT_EQ(textOf(copy.value()), "2");
    // Passing the copy gives the same next attribute as passing b itself, which is c.
    EXPECT_EQ(node.attribute(const_cast<XMLAttr*>(&copy)), node.attribute(b));

    // Assigning over an attribute of a node keeps that node's chain whole.
    XMLNode other("o");
    other.attribute("x", "9");
    other.attribute("y", "8");
    *b = *other.attribute(nullptr);
    // The assignment took the name and value of x but left b in the middle of node's chain; other
    // is untouched.
    EXPECT_EQ(shapeOf(node), "n[a=1 x=9 c=3]");
    EXPECT_EQ(shapeOf(other), "o[x=9 y=8]");
}

TEST(XMLAttr, ValuesKeepTheirMarksThroughSettersAndCopies)
{
    // A linear walk finds an attribute by name even when a name repeats, unlike the value lookup
    // by name.
    auto named = [](const XMLNode& node, const char* name) {
        XMLAttr* attr = node.attribute(nullptr);
        while (attr != nullptr && textOf(attr->name()) != name) attr = node.attribute(attr);
        return attr;
    };
    // The number is assigned as a long, which marks the String as numeric.
    String number;
    number = 42L;
    XMLNode node("n");
    node.attribute("count", number);
    // A String of fixed length 5 is built from "ab"; the mark must survive being stored in an
    // attribute.
    new XMLAttr(&node, "fixed", String("ab", 5));
    EXPECT_TRUE(named(node, "count")->value().isNumeric());
    EXPECT_EQ(named(node, "fixed")->value().fixedLength(), 5u);

    // A copy of the node must keep both marks on its attribute values.
    const XMLNode copy(node);
    EXPECT_TRUE(named(copy, "count")->value().isNumeric());
    EXPECT_EQ(named(copy, "fixed")->value().fixedLength(), 5u);
    EXPECT_TRUE(copy.attribute(String("count")).isNumeric());

    // A parsed attribute: its value read, replaced, and read again.
    const char* cursor = "<p a=\"x &amp; y\" b=\"\"/>";
    // The parsed attribute's value is decoded from "&amp;" to "&" when read.
    XMLNode parsed("p");
    parsed.fromStream(cursor);
    XMLAttr* a = named(parsed, "a");
    EXPECT_EQ(textOf(a->value()), "x & y");
    // Setting a numeric value over a parsed one keeps the numeric mark, and the writer prints it
    // as 42.
    a->value(number);
    EXPECT_TRUE(a->value().isNumeric());
    EXPECT_EQ(textOf(a->value()), "42");
    EXPECT_EQ(textOf(parsed.stream(false)), "<p a=\"42\" b=\"\"/>\n");
    // An empty value read from the text comes back null, not as an empty string.
    EXPECT_TRUE(named(parsed, "b")->value().isNull());
}

// --- Depth -------------------------------------------------------------------------------

TEST(XMLNodeDepth, DeepTreesAreCopiedSearchedAndReleasedWithoutRecursion)
{
    // At 200000 levels a walk that recursed once per level could exhaust the stack.
    constexpr int depth = 200000;
    auto* root = new XMLNode("root");
    XMLNode* deepest = root;
    // Each new node is added under the last, giving one straight chain with the attribute on its
    // deepest node.
    for (int i = 0; i < depth; ++i) deepest = deepest->addNode("d", "");
    deepest->attribute("k", "v");
    EXPECT_EQ(deepest->level(), depth);

    // Copying, searching and the copy's destruction at the end of the test all cross the full
    // depth.
    XMLNode copy(*root);
    XMLNodeList list;
    copy.findNodeS(list, "d", "k", "v");
    ASSERT_EQ(nodesOf(list).size(), 1u);
    EXPECT_EQ(nodesOf(list)[0]->level(), depth);
    // Deleting the original root releases all 200000 levels at once.
    delete root;
}

// A tree deeper than a parse reads fails before it is written: the
// indented text of a chain of N nodes holds N*N tabs. The level of the
// node written counts, so every node of a parsed tree can be written.
TEST(XMLNodeDepth, TreesTooDeepToWriteFailAtOnce)
{
    XMLNode top("n");
    XMLNode* bottom = &top;
    // At 60000 levels the indented text would need about 60000 * 60000 tabs, which is why writing
    // must fail before producing any.
    for (int i = 1; i < 60000; ++i) bottom = bottom->addNode("n", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(xmlErrorOf([&] { top.stream(true); }), 209);
    EXPECT_EQ(xmlErrorOf([&] { top.stream(false); }), 209);
    // bottom is a leaf, yet it fails without indent too, because its own level alone is beyond
    // what a parse reads.
    EXPECT_EQ(xmlErrorOf([&] { bottom->stream(false); }), 209) << "a leaf at level 59,999";
    // The time bound checks that the refusal comes before any output is built.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The deepest chain a parse reads: levels 0 to 999.
    constexpr std::size_t last = XMLNode::maximumDepth - 1;
    XMLNode chain("n");
    bottom = &chain;
    for (std::size_t level = 1; level < last; ++level) bottom = bottom->addNode("n", "");
    // The leaf sits at level last, the deepest a parse reads.
    XMLNode* const leaf = bottom->addNode("n", "");
    const std::string text = textOf(chain.stream(true));
    // Levels 0 to 998 each write two lines with as many tabs as their level, 2 * (0 + 1 + ... +
    // 998) = 998 * 999 tabs; the leaf adds 999, giving 999 * 999, which is last * last.
    EXPECT_EQ(text.size(), last * last + last * std::string("<n>\n</n>\n").size() + std::string("<n/>\n").size())
        << "a start and an end line for levels 0 to 998, a tab per level on each, and the leaf";
    EXPECT_EQ(textOf(leaf->stream(true)), std::string(last, '\t') + "<n/>\n");
    // A child below the leaf would stand one level past the limit, so writing now fails.
    leaf->addNode("below", "");
    EXPECT_EQ(xmlErrorOf([&] { chain.stream(false); }), 209);
    // Even the leaf alone fails, since the child it would write is too deep.
    EXPECT_EQ(xmlErrorOf([&] { leaf->stream(false); }), 209);
    // A comment, text or instruction writes no children: its own do not count.
    for (XMLNode::Type type : {XMLNode::Comment, XMLNode::Text, XMLNode::Instruction}) {
        SCOPED_TRACE(type);
        leaf->type(type);
        // The value is a whole comment, so the Comment type passes the name check and only depth
        // is tested.
        leaf->value("<!-- c -->");
        // Each of these types writes no children, so the too-deep child is never reached and
        // writing succeeds.
        EXPECT_EQ(xmlErrorOf([&] { chain.stream(false); }), -1);
    }
}

// --- Dumps ---------------------------------------------------------------------------------

TEST(XMLNodeDump, FieldsToAStream)
{
    XMLNode node("ns", "n");
    node.value("v");
    node.addNode("child", "");
    // A node's dump holds its name space, name and value only; children are not shown.
    EXPECT_EQ(zeltest::dumpOf(&node), "@ class Zel::XMLNode *\nNs=ns Nm=n Va=v\n");
    XMLNode bare{String()};
    // Null fields dump as "(null)".
    EXPECT_EQ(zeltest::dumpOf(&bare), "@ class Zel::XMLNode *\nNs=(null) Nm=(null) Va=(null)\n");

    XMLAttr attr(nullptr, "k", String());
    EXPECT_EQ(zeltest::dumpOf(&attr), "@ class Zel::XMLAttr *\nNm=k Va=(null)\n");
}

TEST(XMLNodeDump, FieldsToASocket)
{
    // A loopback listener receives what the socket sends, so the test can see exactly when bytes
    // leave.
    zeltest::LoopbackListener listener;
    Zel::Socket socket;
    socket.connect("127.0.0.1", listener.port());
    listener.accept();

    XMLNode node("n");
    XMLAttr attr(nullptr, "k", "v");
    // Dumps to a socket go into its buffer; nothing is sent until the flush.
    Zel::ZELDump(&node).dump(socket);
    Zel::ZELDump(&attr).dump(socket);
    // The bounded receive returns empty because the dumps are still in the socket's buffer.
    EXPECT_EQ(listener.receive(100), "") << "a dump only fills the buffer";
    // Flushing sends both dumps together, in the order they were written.
    socket << Zel::Socket::flush;
    EXPECT_EQ(listener.receive(),
              "@ class Zel::XMLNode *\nNs=(null) Nm=n Va=(null)\n@ class Zel::XMLAttr *\nNm=k Va=v\n");
    socket.close();
}

}  // namespace
