// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>
#include <zel/xml.h>

#include "support/loopback.h"
#include "support/strings.h"
#include "support/xml.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using zeltest::shapeOf;
using zeltest::textOf;
using zeltest::xmlErrorOf;

using Zel::String;
using Zel::XMLDoc;
using Zel::XMLNode;

// The version, encoding, document type and root of `doc` in one line.
std::string summaryOf(const XMLDoc& doc)
{
    // Each prolog part shows as <null> when unset, so "1.0|<null>|<null>|a" is a document with a
    // version but no encoding or type; the root is dereferenced only when isNull() is false.
    return textOf(doc.version()) + "|" + textOf(doc.encoding()) + "|" + textOf(doc.docType()) + "|" +
           (doc.isNull() ? "<no root>" : shapeOf(*doc.rootNode()));
}

TEST(XMLDocBuild, ConstructorsAndStream)
{
    // Each case holds its document by value, so cases[0], cases[1] and cases[3] checked below are
    // the same documents whose text was just compared.
    struct Case {
        const char* name;
        XMLDoc doc;
        const char* text;
    };
    Case cases[] = {
        {"empty", XMLDoc(), "<?xml version=\"1.0\"?>\n"},  // a version is needed, an encoding not
        {"root", XMLDoc("root", "1.0", "UTF-8"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root/>\n"},
        {"doctype and root", XMLDoc("root", "1.0", "UTF-8", true),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE root>\n<root/>\n"},
        {"doctype only", XMLDoc("root", "1.0", "UTF-8", false),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE root>\n"},
        {"with doctype", XMLDoc("doc", true, "1.1", String()),
         "<?xml version=\"1.1\"?><!DOCTYPE doc>\n<doc/>\n"},
        {"without doctype", XMLDoc("doc", false, "1.1", "latin1"),
         "<?xml version=\"1.1\" encoding=\"latin1\"?>\n<doc/>\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts show the declaration always written, the DOCTYPE placed straight
        // after "?>" with no line break, and a root without children written as an empty element.
        EXPECT_EQ(textOf(c.doc.stream()), c.text);
    }
    // An empty document and one built with false for its last argument both have a declaration but
    // no root element.
    EXPECT_TRUE(cases[0].doc.isNull());
    EXPECT_TRUE(cases[3].doc.isNull());
    EXPECT_EQ(shapeOf(*cases[1].doc.rootNode()), "root");

    XMLDoc doc("root", "1.0", "UTF-8");
    // addNode returns the new child, so the attribute lands on "a"; the expected text shows the
    // ampersand in its value escaped and the child indented by one tab.
    doc.rootNode()->addNode("a", "x&y")->attribute("k", "v");
    EXPECT_EQ(textOf(doc.stream()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n\t<a k=\"v\">x&amp;y</a>\n</root>\n");
}

TEST(XMLDocBuild, LongPrologTextsAreWrittenWhole)
{
    const std::string longName(1000, 'n');
    // The same 1000 characters serve as root name, version, encoding and document type, so any
    // limit on one of these texts would show as a cut in the expected string.
    XMLDoc doc(longName.c_str(), longName.c_str(), longName.c_str(), true);
    const std::string text = textOf(doc.stream());
    EXPECT_EQ(text, "<?xml version=\"" + longName + "\" encoding=\"" + longName + "\"?><!DOCTYPE " + longName + ">\n<" +
                        longName + "/>\n");
    // Reading the written text back checks that the long texts also parse whole, not just that
    // they are written whole.
    const XMLDoc back(text.c_str());
    EXPECT_EQ(textOf(back.docType()), longName);
    EXPECT_EQ(textOf(back.version()), longName);
}

TEST(XMLDocRead, Documents)
{
    struct Case {
        const char* text;
        const char* summary;
    };
    // Shown by these cases: only the first element becomes the root, text that is not markup ends
    // the read with no root, a second byte-order mark is not passed over, and "<?XML" and
    // "<!doctype" set nothing.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE note>\n<note><to>A</to></note>", "1.0|<null>|note|note{to='A'}"},
        {"<a/><b/>", "<null>|<null>|<null>|a"},                              // the first element only
        {"<!-- c --><a/>", "<null>|<null>|<null>|a"},                        // comments dropped
        {" \t\r\n<a/>", "<null>|<null>|<null>|a"},                        // leading blanks passed over
        {"\xEF\xBB\xBF\n<?xml version=\"1.0\"?><a/>", "1.0|<null>|<null>|a"},   // and one byte-order mark
        {"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", "<null>|<null>|<null>|<no root>"},     // only one
        {" x<a/>", "<null>|<null>|<null>|<no root>"},                        // not markup: the end
        {"<!DOCTYPE r/>\n<?i/> <r/>", "<null>|<null>|r/|r"},               // blanks in the prolog passed over
        {"text", "<null>|<null>|<null>|<no root>"},
        {"", "<null>|<null>|<null>|<no root>"},
        {"<a><!-- no end ></a>", "<null>|<null>|<null>|<no root>"},          // 203 inside the root
        {"<?xml version=\"1\" encoding=\"a\"?><?xml version=\"2\"?><!DOCTYPE x><!DOCTYPE y><r/>",
         "2|<null>|y|r"},                                                     // later ones win
        {"<?XML version=\"1\"?><?other version=\"2\"?><!doctype x><r/>", "<null>|<null>|<null>|r"},
        {"<!DOCTYPE><r/>", "<null>|<null>|<null>|r"},                        // no attribute: no type
        {"<?xml version=\"1.0\"?><r/> trailing <x/>", "1.0|<null>|<null>|r"},
        {"<r>\r\n\t<a/>\r\n\t<b>x</b>\r\n</r>\r\n", "<null>|<null>|<null>|r{a b='x'}"},  // CRLF between elements
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from a document that already has a root, version, encoding and type,
        // so a <null> in a summary shows that fromStream cleared the old value rather than kept
        // it.
        XMLDoc doc("old", "9", "old-encoding", true);
        const char* cursor = c.text;
        // fromStream returns the document it was called on.
        EXPECT_EQ(&doc.fromStream(cursor), &doc);
        EXPECT_EQ(summaryOf(doc), c.summary);
    }
}

// The document type is written as it stands, internal subset included: it
// must read back as itself, or the document is not written.
TEST(XMLDocWrite, DocumentTypes)
{
    // Each type here must come back unchanged after a write and a read, including a '>' inside
    // quotes and a comment inside the subset that holds "]>".
    const char* const written[] = {
        "r", "r SYSTEM \"r.dtd\"", "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" 'x>.dtd'",
        "r [<!ENTITY e \"a>b\"><!-- ]> --><!ATTLIST r a CDATA \">\">]",
    };
    for (const char* docType : written) {
        SCOPED_TRACE(docType);
        XMLDoc doc("r", "1.0", "UTF-8");
        doc.docType(docType);
        // The document read from stream()'s text is compared with the original, so the type must
        // survive a full write and read.
        const XMLDoc back(doc.stream());
        EXPECT_EQ(textOf(back.docType()), docType);
        EXPECT_EQ(summaryOf(back), summaryOf(doc));
    }
    // Each of these types would not read back as itself, so stream() throws 211 instead of writing
    // it.
    for (const char* docType : {"r><evil/", "r><evil", "r [<!ENTITY e \"x\">", "r \"open", "r <x", "r [ junk ]"}) {
        SCOPED_TRACE(docType);
        XMLDoc doc("r", "1.0", "UTF-8");
        doc.docType(docType);
        EXPECT_EQ(xmlErrorOf([&] { doc.stream(); }), 211);
    }

    // A version or encoding holding markup is written escaped, and reads back
    // as itself: nothing it holds becomes a node.
    const XMLDoc injected("r", "1.0\"?><x/><?y", "UTF-8\"?><z/>");
    // Reading the written text back must give one root and the same version, so the quotes and
    // markup in the version and encoding were escaped when written.
    const XMLDoc reread(injected.stream());
    EXPECT_EQ(summaryOf(reread), summaryOf(injected));
    EXPECT_EQ(textOf(reread.version()), "1.0\"?><x/><?y");

    // A document read with entities writes their text, and its subset again.
    const XMLDoc read("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"&#38;#60;x&#62;\">]><r a=\"&e;\">&e;</r>");
    const XMLDoc again(read.stream());
    EXPECT_EQ(summaryOf(again), summaryOf(read));
    // The entity is replaced in both the attribute and the text, while the type keeps its subset
    // as written, so the rewritten text still declares e.
    EXPECT_EQ(summaryOf(again), "1.0|<null>|r [<!ENTITY e \"&#38;#60;x&#62;\">]|r[a=<x>]='<x>'");
}

TEST(XMLDocRead, CursorAndFailures)
{
    // The cursor cases below reuse one document, each read replacing the last.
    XMLDoc doc("old", "9", "e", true);
    const char* text = "<a>t</a>";
    const char* cursor = text;
    doc.fromStream(cursor);
    // The text is 8 bytes long, so the cursor now stands at its end.
    EXPECT_EQ(cursor, text + 8) << "just past the last node";
    cursor = "<a><b/>";
    doc.fromStream(cursor);
    // A text that ends inside the root sets the cursor to null without throwing here.
    EXPECT_EQ(cursor, nullptr) << "the text used up inside the root";
    cursor = "<a/>  rest";
    doc.fromStream(cursor);
    // Reading stops after the root element and leaves the rest, blanks included, for the caller.
    EXPECT_STREQ(cursor, "  rest");

    const char* null = nullptr;
    // A null cursor throws 401, but only after the document has been cleared, as the next check
    // shows.
    EXPECT_EQ(xmlErrorOf([&] { doc.fromStream(null); }), 401);
    EXPECT_EQ(summaryOf(doc), "<null>|<null>|<null>|<no root>") << "cleared before the check";
    EXPECT_EQ(xmlErrorOf([] { XMLDoc fromNull(static_cast<const char*>(nullptr)); }), 401);

    // Other reasons leave, keeping what was stored before.
    struct Case {
        const char* text;
        Zel::Long reason;
        const char* summary;
    };
    // On these failures, what was read before the error is kept: the version in every case, and
    // the root only when it was already complete.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><r/><bad", 205, "1.0|<null>|<null>|r"},
        {"<?xml version=\"1.0\"?><r>&x;</r>", 102, "1.0|<null>|<null>|<no root>"},
        {"<r/><a b>", 206, "<null>|<null>|<null>|r"},
        {"<r>text", 208, "<null>|<null>|<null>|<no root>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cursor = c.text;
        EXPECT_EQ(xmlErrorOf([&] { doc.fromStream(cursor); }), c.reason);
        EXPECT_EQ(summaryOf(doc), c.summary);
        // Building a document from the same text throws the same reason as fromStream.
        EXPECT_EQ(xmlErrorOf([&] { XMLDoc failed(c.text); }), c.reason);
    }
}

TEST(XMLDocRoot, ByName)
{
    // This document has no type and the encoding latin1, so the summaries below show what
    // rootNode(name, flag) changes.
    XMLDoc doc("old", "1.0", "latin1");
    doc.rootNode()->addNode("child", "");
    // The old root and its child are replaced, the encoding becomes UTF-8, and true sets the type
    // to the new root's name.
    doc.rootNode("doc", true);
    EXPECT_EQ(summaryOf(doc), "1.0|UTF-8|doc|doc");
    // With false the type set before stays as it was.
    doc.rootNode("other", false);
    EXPECT_EQ(summaryOf(doc), "1.0|UTF-8|doc|other");
}

TEST(XMLDocRoot, FromANode)
{
    XMLNode node("ns", "item");
    node.attribute("k", "a<b");
    node.addNode("child", "t")->addNode("grandchild", "");
    XMLDoc doc;
    // The document type becomes the node's name without its prefix, and the node's value is lost
    // because a node with children does not write its value.
    doc.rootNode(node);
    EXPECT_EQ(summaryOf(doc), "<null>|<null>|item|ns:item[k=a<b]{child{grandchild}}")
        << "the value of a node with children is not written, so not read back";

    // A node of the document's own tree.
    doc.rootNode(*doc.rootNode()->nextChild(nullptr));
    EXPECT_EQ(summaryOf(doc), "<null>|<null>|child|child{grandchild}");

    // A node that does not read back as one node leaves no root.
    XMLNode blank("t");
    blank.type(XMLNode::Text);
    // A Text node read back is not one element, so this throws 203 and the old root is already
    // gone.
    EXPECT_EQ(xmlErrorOf([&] { doc.rootNode(blank); }), 203);
    EXPECT_TRUE(doc.isNull());

    // A node that cannot be written fails before the old root goes.
    doc.rootNode(node);
    XMLNode comment("c");
    comment.type(XMLNode::Comment);
    // A Comment node cannot be written as a root, so this throws 211 while the old root stays, as
    // the next summary shows.
    EXPECT_EQ(xmlErrorOf([&] { doc.rootNode(comment); }), 211);
    EXPECT_EQ(summaryOf(doc), "<null>|<null>|item|ns:item[k=a<b]{child{grandchild}}");
}

// A tree deeper than a parse reads fails before its text is written: the
// text of this chain would hold five billion tabs.
TEST(XMLDocRoot, FromATreeTooDeepFailsAtOnce)
{
    XMLNode top("n");
    XMLNode* bottom = &top;
    // This builds a chain 100000 elements deep; the expected 209 must come within five seconds, so
    // the depth is checked before any text is written.
    for (int i = 1; i < 100000; ++i) bottom = bottom->addNode("n", "");
    XMLDoc doc("old", "1.0", "UTF-8");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(xmlErrorOf([&] { doc.rootNode(top); }), 209);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(doc.isNull());

    // The deepest tree a parse reads is taken; a comment writes no children.
    XMLNode chain("n");
    bottom = &chain;
    // The chain starts at depth 1 and this loop adds maximumDepth - 2 levels, so bottom is at
    // depth maximumDepth - 1 and its children at exactly maximumDepth.
    for (int i = 2; i < XMLNode::maximumDepth; ++i) bottom = bottom->addNode("n", "");
    XMLNode* comment = bottom->addNode("c", "<!-- c -->");
    comment->type(XMLNode::Comment);
    // This child would sit one level below the limit, but a comment writes no children, so the
    // root below is still taken.
    comment->addNode("unwritten", "");
    XMLNode* const leaf = bottom->addNode("leaf", "");
    doc.rootNode(chain);
    EXPECT_FALSE(doc.isNull());
    // "below" is at maximumDepth + 1, so the same chain now fails with 209.
    leaf->addNode("below", "");
    EXPECT_EQ(xmlErrorOf([&] { doc.rootNode(chain); }), 209);

    // A node takes its depth as the root it becomes, wherever it stands.
    XMLNode* middle = chain.nextChild(nullptr);
    // nextChild(nullptr) gives depth 2 and this loop goes 598 steps further, so middle stands at
    // depth 600 of the chain.
    for (int i = 2; i < 600; ++i) middle = middle->nextChild(nullptr);
    doc.rootNode(*middle);
    EXPECT_FALSE(doc.isNull());
    // The node becomes the root at level 0; its old depth in the chain does not count against the
    // limit.
    EXPECT_EQ(doc.rootNode()->level(), 0);
}

TEST(XMLDocCopy, CopiesAreIndependent)
{
    XMLDoc source("<?xml version=\"1.0\" encoding=\"e\"?><!DOCTYPE r><r><a k=\"v\">t</a></r>");
    // The copy below keeps this exclusion flag.
    source.excludeFromDump();
    XMLDoc copy(source);
    EXPECT_EQ(summaryOf(copy), "1.0|e|r|r{a[k=v]='t'}");
    EXPECT_TRUE(copy.excludedFromDump());

    XMLDoc assigned("x", "2", "f", true);
    assigned = source;
    // The changes made through the assignment stay out of source, as the two summaries after them
    // show.
    assigned.rootNode()->nextChild(nullptr)->value("changed");
    assigned.rootNode()->addNode("new", "");
    EXPECT_EQ(summaryOf(assigned), "1.0|e|r|r{a[k=v]='changed' new=''}");
    EXPECT_EQ(summaryOf(source), "1.0|e|r|r{a[k=v]='t'}");

    const XMLNode* root = assigned.rootNode();
    // Assigning a document to itself keeps the same root node.
    assigned = assigned;
    EXPECT_EQ(assigned.rootNode(), root);
    // Assigning an empty document clears the root, version, encoding and type.
    assigned = XMLDoc();
    EXPECT_EQ(summaryOf(assigned), "<null>|<null>|<null>|<no root>");
}

// --- Files ------------------------------------------------------------------------

class XMLDocFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters and creates the folder.
        char pattern[] = "/tmp/zel_xml_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The file goes first, because rmdir removes only an empty folder.
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }

    // Writes `contents` to the test's file and returns its path.
    const char* write(const std::string& contents)
    {
        // Every write in a test overwrites the same file, so path names one file for TearDown to
        // remove.
        path = folder + "/doc.xml";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
        return path.c_str();
    }

    std::string folder;
    std::string path;
};

TEST_F(XMLDocFile, ReadsLineEndsAsLineFeeds)
{
    XMLDoc doc;
    // The expected text shows CR LF and a lone CR, as in "y\r", both reading as LF.
    doc.fromFile(write("<?xml version=\"1.0\"?>\r\n<r>\r\n\t<a>x\r\ny\r</a>\r\n</r>\r\n"));
    EXPECT_EQ(summaryOf(doc), "1.0|<null>|<null>|r{a='x\ny\n'}") << "a lone CR reads as LF too";
    EXPECT_EQ(&doc.fromFile(write("<r/>\r\n")), &doc);
    EXPECT_EQ(summaryOf(doc), "<null>|<null>|<null>|r");
    // This 5-byte file is the shortest that reads; the 4-byte "<r/>" in Failures throws 401.
    EXPECT_EQ(summaryOf(doc.fromFile(write("<r/>\n"))), "<null>|<null>|<null>|r") << "5 bytes, the shortest read";
}

// A UTF-16 file with a byte-order mark reads as the same document in UTF-8
// (iconv gives the UTF-16 bytes); its declared encoding then reads as
// "UTF-8", the encoding of the tree's text and of what stream() writes.
class XMLDocUTF16File : public XMLDocFile {
protected:
    // `utf8` in UTF-16 of the given byte order ("UTF-16LE" or "UTF-16BE"),
    // after its byte-order mark.
    static std::string utf16(const std::string& utf8, const char* order)
    {
        const iconv_t convert = iconv_open(order, "UTF-8");
        EXPECT_NE(convert, iconv_t(-1));
        // UTF-16 takes at most two bytes for each byte of UTF-8, so four times the input size
        // leaves room to spare.
        std::string out(utf8.size() * 4, '\0');
        // iconv takes its input as a non-const char**, hence the cast.
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        char* to = out.data();
        std::size_t outLeft = out.size();
        EXPECT_NE(iconv(convert, &in, &inLeft, &to, &outLeft), std::size_t(-1));
        iconv_close(convert);
        // outLeft is the room iconv did not use, so the string is cut to the bytes it wrote.
        out.resize(out.size() - outLeft);
        // The byte-order mark is FF FE for little-endian and FE FF for big-endian.
        return (std::string(order) == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF") + out;
    }

    std::string read(const std::string& contents)
    {
        XMLDoc doc;
        doc.fromFile(write(contents));
        // The contents must have a root whose first child has an attribute k, since the child is
        // dereferenced with no check.
        return summaryOf(doc) + "|" + textOf(doc.rootNode()->nextChild(nullptr)->attribute("k"));
    }
};

TEST_F(XMLDocUTF16File, ReadsAsTheSameDocumentInUTF8)
{
    // A character outside the first plane (a surrogate pair), two-byte and
    // three-byte characters, CR LF line ends.
    const std::string body = "<r>\r\n\t<a k=\"\xF0\x9F\x98\x80 \xC3\xA9\">caf\xC3\xA9 \xE2\x82\xAC\r\n\xF0\x9F\x98\x80</a>\r\n</r>\r\n";
    const std::string utf8 = read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + body);
    EXPECT_EQ(utf8, "1.0|UTF-8|<null>|r{a[k=\xF0\x9F\x98\x80 \xC3\xA9]='caf\xC3\xA9 \xE2\x82\xAC\n\xF0\x9F\x98\x80'}|"
                    "\xF0\x9F\x98\x80 \xC3\xA9");
    for (const char* order : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(order);
        // Declared UTF-16 reads as the same document as the UTF-8 text, including the reported
        // encoding "UTF-8".
        EXPECT_EQ(read(utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + body, order)), utf8);
        // The first 10 characters are exactly "1.0|<null>", the version and the encoding part of
        // the summary.
        EXPECT_EQ(read(utf16("<?xml version=\"1.0\"?>" + body, order)).substr(0, 10), "1.0|<null>")
            << "no encoding declared, none reported";
    }
}

TEST_F(XMLDocUTF16File, TextThatIsNoUTF16Fails)
{
    using namespace std::string_literals;
    const std::string text = utf16("<r>x</r>", "UTF-16LE");
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"odd length", text + "x"},
        {"high surrogate at the end", text + "\x3D\xD8"},
        {"high surrogate before another unit", "\xFF\xFE\x3D\xD8<\0r\0/\0>\0"s},
        {"low surrogate alone", "\xFF\xFE\x00\xDE<\0r\0/\0>\0"s},
        {"low surrogate alone, big-endian", "\xFE\xFF\xDE\x00\0<\0r\0/\0>"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLDoc doc("old", "1", "e");
        // Each of these fails with 403 and leaves the document without its old root.
        EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(write(c.contents)); }), 403);
        EXPECT_TRUE(doc.isNull());
    }

    // A parse that fails after the declaration keeps it, relabelled too.
    XMLDoc doc;
    // The text ends inside the root, so reading fails with 208 after the declaration was read.
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(write(utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>text", "UTF-16BE"))); }),
              208);
    EXPECT_EQ(summaryOf(doc), "1.0|UTF-8|<null>|<no root>");
}

TEST_F(XMLDocFile, Failures)
{
    XMLDoc doc("old", "1", "e");
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(nullptr); }), 401);
    // The old root is cleared before the null check throws.
    EXPECT_TRUE(doc.isNull()) << "the root goes first";
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile((folder + "/missing.xml").c_str()); }), 403);
    // The 4-byte file throws 401, one byte short of the 5-byte read that works in
    // ReadsLineEndsAsLineFeeds.
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(write("<r/>")); }), 401) << "4 bytes";
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(folder.c_str()); }), 403) << "a folder cannot be read";
    EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(write("<r>text")); }), 208);

    // A file too large for one text: a sparse file costs no disk space.
    const char* huge = write("");
    // 5LL << 30 bytes is 5 GiB; when the file system refuses the truncate, the check is skipped.
    if (truncate(huge, 5LL << 30) == 0) {
        EXPECT_EQ(xmlErrorOf([&] { doc.fromFile(huge); }), 404);
    }
}

// --- Dumps --------------------------------------------------------------------------

TEST(XMLDocDump, TheWholeText)
{
    XMLDoc doc("r", "1.0", String());
    // A dump is a header line naming the class, then the whole text stream() gives, then an empty
    // line.
    EXPECT_EQ(zeltest::dumpOf(&doc), "@ class Zel::XMLDoc *\n<?xml version=\"1.0\"?>\n<r/>\n\n");
    XMLDoc deep("r", "1.0", String());
    XMLNode* bottom = deep.rootNode();
    // This loop adds maximumDepth levels below the root, one more than writing allows.
    for (int i = 0; i < XMLNode::maximumDepth; ++i) bottom = bottom->addNode("n", "");
    EXPECT_EQ(zeltest::dumpOf(&deep), "@ class Zel::XMLDoc *\nXMLException (reason 209): elements nested too deeply\n")
        << "a dump never throws: the reason stands in place of the text";

    // The same dump is sent over a loopback socket, to check that the socket receives the same
    // text as dumpOf.
    zeltest::LoopbackListener listener;
    Zel::Socket socket;
    socket.connect("127.0.0.1", listener.port());
    listener.accept();
    Zel::ZELDump(&doc).dump(socket);
    // The socket is flushed before the listener reads, so receive() gets the whole dump.
    socket << Zel::Socket::flush;
    EXPECT_EQ(listener.receive(), "@ class Zel::XMLDoc *\n<?xml version=\"1.0\"?>\n<r/>\n\n");
    socket.close();
}

}  // namespace
