// SPDX-License-Identifier: Apache-2.0
// The consumer's calls into the XML and profile families: every public
// operation of xml.h, the inline ones included, and the protected ones a
// derived class reaches; every inline function of profile.h and every
// protected operation of a class derived from Profile, including the members
// of Profile::ProfileSection and Profile::ProfileEntry that it gets through
// find() and addSection().
#include <zel/profile.h>
#include <zel/xml.h>
#include <zel/zel.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "consumer_checks.h"

namespace {

using consumer::check;

// The String is read through its conversion to const char*, and a null pointer counts as a
// mismatch so that strcmp, which is undefined on null, never sees it.
bool equals(const Zel::String& text, const char* expected)
{
    const char* characters = text;
    return characters != nullptr && std::strcmp(characters, expected) == 0;
}

// Reaches the protected operations of a node.
class Node : public Zel::XMLNode {
public:
    explicit Node(const Zel::String& name) : XMLNode(name) {}

    // The checks compare pointers, so they expect addAttr to keep this very attribute object, and
    // both the mutable and the const findAttribute overloads to return it.
    void useProtected()
    {
        auto* attr = new Zel::XMLAttr(nullptr, "p", "q");
        addAttr(attr);
        check(findAttribute("p") == attr, "findAttribute");
        check(std::as_const(*this).findAttribute("p") == attr, "findAttribute const");
        // A child linked by hand gets no parent: unlink it before it goes.
        auto* child = new Zel::XMLNode("c");
        addNodeToParent(child);
        // nextChild(nullptr) is expected to give the first child, which here is the one just
        // linked.
        check(nextChild(nullptr) == child, "addNodeToParent");
        std::ostringstream out;
        dump(out);
        // The dump of a node is expected to show its name, n from the constructor, after the Nm=
        // tag.
        check(out.str().find("Nm=n") != std::string::npos, "XMLNode::dump");
        deleteContent();
    }
};

// Reaches the protected operation of a result list.
class List : public Zel::XMLNodeList {
public:
    // The list is given the caller's node pointer unchanged.
    void useProtected(Zel::XMLNode* node) { add(node); }
};

class Attr : public Zel::XMLAttr {
public:
    Attr() : XMLAttr(nullptr, "n", "v") {}
    void useProtected()
    {
        std::ostringstream out;
        dump(out);
        // The attribute dump is expected to show the name and the value as "Nm=n Va=v".
        check(out.str().find("Nm=n Va=v") != std::string::npos, "XMLAttr::dump");
    }
};

class Doc : public Zel::XMLDoc {
public:
    Doc() : XMLDoc("r", "1.0", "UTF-8") {}
    void useProtected()
    {
        std::ostringstream out;
        dump(out);
        // A document built with only a root name is expected to dump that root as an empty
        // element.
        check(out.str().find("<r/>") != std::string::npos, "XMLDoc::dump");
    }
};

// Covers XMLUtil's copy construction, copy assignment and assignment from a temporary, then its
// static helpers.
void useUtil()
{
    Zel::XMLUtil util;
    Zel::XMLUtil copy(util);
    util = copy;
    util = Zel::XMLUtil();
    check(equals(Zel::XMLUtil::XMLEncode("a<b"), "a&lt;b"), "XMLEncode");
    check(equals(Zel::XMLUtil::XMLDecode("&#x41;&apos;"), "A'"), "XMLDecode");
    bool found = false;
    // An unknown node name is expected to yield a reference to the shared String::null rather than
    // a new value.
    check(&Zel::XMLUtil::getNode("x", &found) == &Zel::String::null, "getNode");
    try {
        Zel::XMLUtil::XMLDecode("&bad;");
        check(false, "XMLDecode throws");
    } catch (const Zel::XMLException& e) {
        check(e.reason() == 102, "XMLException reason");
    }
}

void useNode()
{
    Zel::XMLNode root("root");
    Zel::XMLNode spaced("ns", "item");
    check(equals(spaced.nameSpace(), "ns") && equals(spaced.name(), "item"), "name and nameSpace");
    Zel::XMLNode* a = root.addNode("a", "1");
    Zel::XMLNode* b = root.addNode("ns", "b", "2");
    root.addNode(spaced);
    const char* text = "<c k=\"v\">t</c>";
    // The node c is built by parsing this markup, and its attribute k="v" is what the later
    // lookups search for.
    Zel::XMLNode* c = root.addNode(text);
    a->insertNodeAfter("d", "");
    a->insertNodeAfter("ns", "e", "");
    a->insertNodeAfter(spaced);
    text = "<f/>";
    a->insertNodeAfter(text);
    // Inserting after a node with no parent still returns a node, which the caller deletes here;
    // delete of nullptr would also be harmless.
    delete Zel::XMLNode("detached").insertNodeAfter("x", "");

    // The two-argument form sets an attribute, and the one-argument form reads one back.
    c->attribute("k2", "v2");
    check(equals(c->attribute("k"), "v"), "attribute(name)");
    // With nullptr it is expected to give the first attribute, k, ahead of k2 added just before.
    Zel::XMLAttr* first = c->attribute(nullptr);
    check(first != nullptr && equals(first->name(), "k") && equals(first->value(), "v"), "attribute(after)");
    // Changing k to w matters beyond this check: the findChild calls below search for k="w".
    first->value(Zel::String("w"));
    check(equals(first->stream(), "k=\"w\""), "XMLAttr::stream");
    Zel::XMLAttr copied(*first);
    copied = *first;
    const char* attrText = "x=\"y\"";
    Zel::XMLAttr* parsed = new Zel::XMLAttr(c, attrText);
    check(equals(parsed->value(), "y"), "XMLAttr(node, cursor)");

    const Zel::XMLNode& constRoot = root;
    // Each lookup is asked through both root and constRoot, so the mutable and the const overloads
    // must return the same node.
    check(root.findChild("a") == a && constRoot.findChild("a") == a, "findChild(name)");
    check(root.findChild("ns", "b") == b && constRoot.findChild("ns", "b") == b, "findChild(ns, name)");
    check(root.findChild("c", "k", "w") == c && constRoot.findChild("c", "k", "w") == c, "findChild(attr)");
    check(root.findChild(Zel::String(), "c", "k", "w") == c && constRoot.findChild(Zel::String(), "c", "k", "w") == c,
          "findChild(ns, attr)");
    Zel::XMLNodeList list;
    // The four searches append to the same list, and next with a null position is expected to
    // start at its first entry, a.
    root.findNodeS(list, "a");
    root.findNodeS(list, "ns", "b");
    root.findNodeS(list, "c", "k", "w");
    root.findNodeS(list, "ns", "item", "k", "none");
    Zel::XMLSNode* position = nullptr;
    check(list.next(position) == a, "XMLNodeList::next");
    // Copy and move construction, then copy and move assignment, are covered before the list is
    // cleared.
    Zel::XMLNodeList listCopy(list);
    Zel::XMLNodeList listMoved(std::move(listCopy));
    listCopy = list;
    listMoved = std::move(listCopy);
    list.clear();
    Zel::XMLSNode entry;
    (void)entry;

    check(root.nextChild(nullptr) == a && constRoot.nextChild(nullptr) == a, "nextChild");
    check(a->parent() == &root && std::as_const(*a).parent() == &root, "parent");
    // A direct child of root is expected to be at level 1.
    check(a->level() == 1, "level");
    check(equals(a->value(), "1"), "value");
    a->value("one");
    // The type is set to Comment and back to Element, so the tree is streamed with a as an
    // element.
    a->type(Zel::XMLNode::Comment);
    check(a->type() == Zel::XMLNode::Comment, "type");
    a->type(Zel::XMLNode::Element);
    check(root.stream(true).length() > 0, "stream");
    Zel::XMLNode assigned("x");
    assigned = root;
    Zel::XMLNode copy(root);
    // The copy's contents are removed before fromStream parses the new element into it.
    copy.deleteContent();
    const char* nodeText = "<g h=\"i\"/>";
    copy.fromStream(nodeText);
    check(equals(copy.attribute("h"), "i"), "fromStream");
    delete new Zel::XMLNode("heap");

    Node derived("n");
    derived.useProtected();
    List derivedList;
    // derivedList is declared after root, so it is destroyed before root and never outlives the
    // node it holds.
    derivedList.useProtected(&root);
    Attr attr;
    attr.useProtected();
}

void useDoc()
{
    Zel::XMLDoc empty;
    check(empty.isNull(), "isNull");
    Zel::XMLDoc a("r", "1.0", "UTF-8");
    Zel::XMLDoc b("r", "1.0", "UTF-8", true);
    Zel::XMLDoc c("r", true, "1.0", "UTF-8");
    // The text has leading bytes and a space before the declaration; d is still expected to have a
    // root, version "1.0", and a null encoding because the declaration names none.
    Zel::XMLDoc d("\xEF\xBB\xBF <?xml version=\"1.0\"?><r><s/></r>");
    Zel::XMLDoc e(d);
    e = a;
    check(d.rootNode() != nullptr && std::as_const(d).rootNode() != nullptr, "rootNode");
    e.rootNode("s", true);
    e.rootNode(*d.rootNode());
    e.docType("t");
    check(equals(e.docType(), "t") && equals(d.version(), "1.0") && d.encoding().isNull(), "prolog");
    // A document made from root, version and encoding is expected to stream as a declaration line
    // followed by an empty root element, each line ending in a newline.
    check(equals(a.stream(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n"), "XMLDoc::stream");
    const char* cursor = "<x/>";
    e.fromStream(cursor);
    try {
        // A file that cannot be opened is expected to throw XMLException with reason 403.
        e.fromFile("/nonexistent/file.xml");
        check(false, "fromFile throws");
    } catch (const Zel::XMLException& error) {
        check(error.reason() == 403, "fromFile reason");
    }
    Doc derived;
    derived.useProtected();
}

class Settings : public Zel::Profile {
public:
    // With both names null, no file is read, so the profile starts empty and profileFound() is
    // false.
    Settings() : Profile(nullptr, nullptr) {}
    void callSections()
    {
        ProfileSection* section = addSection("s");
        // find is expected to return the very section addSection created, and nullptr for a name
        // never added.
        check(find("s") == section && find("missing") == nullptr, "Profile::find, addSection");
        check(std::strcmp(section->name(), "s") == 0 && section->next() == nullptr, "ProfileSection::name, next");
        ProfileEntry* text = section->addEntry("text", "v");
        ProfileEntry* number = section->addEntry("number", Zel::Long(7));
        // Entries are expected in the order they were added: text first, number last and linked
        // after text.
        check(section->firstEntry() == text && section->lastEntry() == number && text->next() == number,
              "ProfileSection::firstEntry, lastEntry, ProfileEntry::next");
        check(section->findEntry("text") == text && std::strcmp(text->key(), "text") == 0,
              "ProfileSection::findEntry, ProfileEntry::key");
        check(std::strcmp(section->getString("text", "none"), "v") == 0, "ProfileSection::getString");
        check(section->getLong("number", 0) == 7, "ProfileSection::getLong");
        section->setString("text", "w");
        section->setLong("number", 8);
        text->setValue("x");
        number->setValue(Zel::Long(9));
        // The values set directly on the entries, x and 9, replace the ones set through the
        // section just before.
        check(number->getLong() == 9 && std::strcmp(text->value(), "x") == 0 && !text->global(), "ProfileEntry");

        std::FILE* file = std::tmpfile();
        check(file != nullptr, "tmpfile");
        if (file == nullptr) return;
        std::fputs("[t]\nu=1\n", file);
        // fputs left the position at the end, so the file is rewound before processFile reads it
        // as section t with u=1.
        std::rewind(file);
        processFile(file);
        std::fclose(file);
        // The value stays after the file is closed, so processFile kept what it read.
        check(getProfileLong("t", "u", 0) == 1, "Profile::processFile");
        std::ostringstream out;
        dump(out);
        check(!out.str().empty(), "Profile::dump");
    }
};

void callProfiles()
{
    Settings settings;
    check(!settings.profileFound() && Zel::Profile::mode() == Zel::Profile::Open, "Profile accessors");
    settings.callSections();
    // Both the copy and the assignment are expected to carry section t, read from the file
    // earlier.
    Settings copy(settings);
    copy = settings;
    check(copy.getProfileLong("t", "u", 0) == 1, "Profile copy");

    copy.writeProfileString("t", "b", "yes");
    copy.writeProfileString("t", "d", "0.5");
    // "yes" is expected to read as true and "0.5" as exactly 0.5.
    check(copy.getProfileBool("t", "b", false) && copy.getProfileDouble("t", "d", 0) == 0.5, "typed getters");
    copy.removeProfileKey("t", "b");
    copy.removeProfileSection("s");
    check(copy.getProfileBool("t", "b", false) == false, "Profile::removeProfileKey");
    copy.save();  // without a local name, nothing to write
    copy.reload();
    // A local file whose folder does not exist cannot be saved.
    Zel::Profile unsaved("/nonexistent-folder-of-the-consumer/app.ini", nullptr);
    unsaved.writeProfileString("s", "k", "v");
    try {
        unsaved.save();
        check(false, "Profile::save reports its failure");
    } catch (const Zel::ProfileException& failure) {
        // A failed save is expected to throw ProfileException with reason 4 and a nonzero
        // systemError.
        check(failure.reason() == 4 && failure.systemError() != 0, "ProfileException");
    }
}

}  // namespace

// Runs the XML helpers, nodes, documents and profiles in turn; each failed check is reported and
// counted by consumer::check.
void callXmlAndProfiles()
{
    useUtil();
    useNode();
    useDoc();
    callProfiles();
}
