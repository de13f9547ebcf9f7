// The consumer's calls into the XML and profile families: every inline
// function of xml.h and profile.h and every protected operation a derived
// class reaches, including the members of Profile::ProfileSection and
// Profile::ProfileEntry that a class derived from Profile gets through
// find() and addSection().
#include <zel/profile.h>
#include <zel/xml.h>
#include <zel/zel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "consumer_checks.h"

namespace {

using consumer::check;

class Tree : public Zel::XMLNode {
public:
    explicit Tree(const char* name) : XMLNode(name) {}
    void adopt(Zel::XMLNode* child) { addNodeToParent(child); }
    void adopt(Zel::XMLAttr* attr) { addAttr(attr); }
    Zel::XMLAttr* attributeNamed(const char* name) { return findAttribute(name); }
    const Zel::XMLAttr* attributeNamed(const char* name) const { return findAttribute(name); }
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

class Found : public Zel::XMLNodeList {
public:
    void append(Zel::XMLNode* node) { add(node); }
};

class ShownAttr : public Zel::XMLAttr {
public:
    ShownAttr() : XMLAttr(nullptr, "a", "1") {}
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

class ShownDoc : public Zel::XMLDoc {
public:
    using XMLDoc::XMLDoc;
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

void callXml()
{
    Zel::XMLUtil util;
    Zel::XMLUtil copy(util);
    copy = util;
    copy = Zel::XMLUtil();
    check(Zel::XMLUtil::XMLEncode("<") == "&lt;" && Zel::XMLUtil::XMLDecode("&lt;") == "<", "XMLUtil");

    Tree tree("root");
    check(tree.name() == "root" && tree.nameSpace().isNull() && tree.value().isNull(), "XMLNode accessors");
    tree.value("text");
    check(tree.value() == "text", "XMLNode::value(set)");
    tree.type(Zel::XMLNode::Comment);
    check(tree.type() == Zel::XMLNode::Comment, "XMLNode::type");
    tree.type(Zel::XMLNode::Element);
    Zel::XMLNode* child = tree.addNode("child", "1");
    check(child->parent() == &tree && static_cast<const Zel::XMLNode*>(child)->parent() == &tree,
          "XMLNode::parent");
    tree.adopt(new Zel::XMLNode("adopted"));
    tree.adopt(new Zel::XMLAttr(nullptr, "kind", "test"));
    const Tree& constant = tree;
    check(tree.attributeNamed("kind") != nullptr && constant.attributeNamed("kind") != nullptr, "findAttribute");
    Zel::XMLAttr* attr = tree.attributeNamed("kind");
    check(attr->name() == "kind" && attr->value() == "test", "XMLAttr accessors");
    attr->value("other");
    check(attr->value() == "other", "XMLAttr::value(set)");
    check(!tree.shown().empty(), "XMLNode::dump");
    ShownAttr loose;
    check(!loose.shown().empty(), "XMLAttr::dump");

    Found found;
    found.append(child);
    Zel::XMLSNode* position = nullptr;
    check(found.next(position) == child && found.next(position) == nullptr, "XMLNodeList");
    found.clear();
    const Zel::XMLSNode entry;

    ShownDoc doc("<?xml version=\"1.0\"?><a><b>x</b></a>");
    const ShownDoc& constDoc = doc;
    check(!doc.isNull() && doc.rootNode() == constDoc.rootNode(), "XMLDoc::rootNode");
    check(doc.rootNode()->findChild("b")->value() == "x", "parsed value");
    check(doc.version() == "1.0" && doc.encoding().isNull() == doc.encoding().isNull(), "XMLDoc accessors");
    doc.docType("a");
    check(doc.docType() == "a", "XMLDoc::docType");
    check(!doc.shown().empty(), "XMLDoc::dump");
}

class Settings : public Zel::Profile {
public:
    Settings() : Profile(nullptr, nullptr) {}
    void callSections()
    {
        ProfileSection* section = addSection("s");
        check(find("s") == section, "Profile::find");
        ProfileEntry* text = section->addEntry("text", "v");
        ProfileEntry* number = section->addEntry("number", Zel::Long(7));
        check(section->findEntry("text") == text, "ProfileSection::findEntry");
        check(std::strcmp(section->getString("text", "none"), "v") == 0, "ProfileSection::getString");
        check(section->getLong("number", 0) == 7, "ProfileSection::getLong");
        section->setString("text", "w");
        section->setLong("number", 8);
        text->setValue("x");
        number->setValue(Zel::Long(9));
        check(number->getLong() == 9 && std::strcmp(text->value, "x") == 0 && !text->global, "ProfileEntry");
        check(std::strcmp(section->name, "s") == 0 && section->firstEntry == text && section->lastEntry == number &&
                  text->next == number && section->next == nullptr,
              "ProfileSection fields");
        ProfileSection copy(*section);
        ProfileEntry entryCopy(*text);
        ProfileEntry loose("k", Zel::Long(1));
        ProfileEntry looseText("k", "v");
        check(copy.findEntry("number") != nullptr && entryCopy.getLong() == 0 && loose.getLong() == 1, "copies");
        ProfileSection standalone("t");
        standalone.addEntry("k", "v");

        std::FILE* file = std::tmpfile();
        check(file != nullptr && section->write(file), "ProfileSection::write");
        std::rewind(file);
        processFile(file);
        std::fclose(file);
        check(std::strcmp(getProfileString("s", "text", "none"), "x") == 0, "Profile::processFile");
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
}

}  // namespace

void callXmlAndProfiles()
{
    callXml();
    callProfiles();
}
