// XMLDoc: a whole document read from text or a file and written as text.
#include <zel/xml.h>

#include "core/dump.h"
#include "xml/arena.h"
#include "xml/escaping.h"
#include "xml/parser.h"
#include "xml/tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace Zel {

namespace {

// --- Reading a file -------------------------------------------------------------
// The only place where this family calls the operating system.

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct BufferReleaser {
    void operator()(char* buffer) const { std::free(buffer); }
};

using TextBuffer = std::unique_ptr<char, BufferReleaser>;

// Turns each CR LF of the `length` bytes at `text` into LF, in place, and
// terminates the result.
void joinLineEnds(char* text, std::size_t length)
{
    char* out = text;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        *out++ = text[i];
    }
    *out = '\0';
}

// The whole text of the file at `path`, NUL-terminated, each CR LF read as
// LF. Throws XMLException 401, 403 or 404 (see XMLDoc::fromFile).
TextBuffer readFile(const char* path)
{
    if (path == nullptr) throw XMLException(401);
    struct stat status;
    if (::stat(path, &status) != 0) throw XMLException(403);
    if (status.st_size < 5) throw XMLException(401);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) throw XMLException(403);
    // Text lengths are 32-bit throughout the library.
    if (std::uint64_t(status.st_size) >= npos) throw XMLException(404);
    const std::size_t size = std::size_t(status.st_size);
    TextBuffer text(static_cast<char*>(std::calloc(size + 1, 1)));
    if (!text) throw XMLException(404);
    const std::size_t length = std::fread(text.get(), 1, size, file.get());
    if (std::ferror(file.get())) throw XMLException(403);
    joinLineEnds(text.get(), length);
    return text;
}

template <typename Sink>
void writeDump(Sink& out, const String& text)
{
    out << "@ class Zel::XMLDoc *";
    detail::endDumpLine(out);
    out << text;
    detail::endDumpLine(out);
}

void append(std::string& out, const String& text)
{
    if (!text.isNull()) out.append(static_cast<const char*>(text), text.length());
}

// The text of an attribute value of the declaration, escaped as a value is.
void appendValue(std::string& out, const String& text)
{
    detail::appendEncoded(out, text, text.length(), detail::Escape::attribute);
}

const char* skipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    return text;
}

// What a document may hold before its first node: one UTF-8 byte-order
// mark, then blanks and line breaks.
const char* skipLeadingBlanks(const char* text)
{
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    return skipBlanks(text);
}

}  // namespace

// --- Construction ------------------------------------------------------------------

XMLDoc::XMLDoc() = default;

XMLDoc::XMLDoc(const String& rootName, const String& version, const String& encoding)
    : versionText(version), encodingText(encoding), root(new XMLNode(rootName))
{
}

XMLDoc::XMLDoc(const String& name, const String& version, const String& encoding, bool createRoot)
    : versionText(version), encodingText(encoding), docTypeText(name), root(createRoot ? new XMLNode(name) : nullptr)
{
}

XMLDoc::XMLDoc(const String& name, bool withDocType, const String& version, const String& encoding)
    : versionText(version), encodingText(encoding), docTypeText(withDocType ? name : String()), root(new XMLNode(name))
{
}

// Delegating to the default constructor makes the document complete before
// reading starts, so that a failed read still releases the root it stored.
XMLDoc::XMLDoc(const char* text) : XMLDoc()
{
    const char* cursor = text;
    fromStream(cursor);
}

XMLDoc::XMLDoc(const XMLDoc& other)
    : ZELBase(other),
      versionText(other.versionText),
      encodingText(other.encodingText),
      docTypeText(other.docTypeText),
      root(other.root != nullptr ? new XMLNode(nullptr, *other.root) : nullptr)
{
}

XMLDoc::~XMLDoc() { releaseRoot(); }

const XMLDoc& XMLDoc::operator=(const XMLDoc& other)
{
    if (this == &other) return *this;
    ZELBase::operator=(other);
    versionText = other.versionText;
    encodingText = other.encodingText;
    docTypeText = other.docTypeText;
    releaseRoot();
    if (other.root != nullptr) root = new XMLNode(nullptr, *other.root);
    return *this;
}

void XMLDoc::releaseRoot() { delete std::exchange(root, nullptr); }

// --- Root ----------------------------------------------------------------------------

void XMLDoc::rootNode(const String& name, bool withDocType)
{
    releaseRoot();
    root = new XMLNode(name);
    if (withDocType) docTypeText = name;
    encodingText = "UTF-8";
}

void XMLDoc::rootNode(const XMLNode& node)
{
    // A tree nested deeper than a parse reads fails before its text is
    // written: the text of a chain of N nodes holds N*N/2 tabs.
    if (detail::XMLTree::nestedDeeperThan(node, XMLNode::maximumDepth)) {
        releaseRoot();
        throw XMLException(209);
    }
    // The text is taken first: `node` may belong to the tree released next.
    const String text = node.stream(false);
    releaseRoot();
    const char* cursor = text;
    root = new XMLNode(nullptr, cursor);
    docTypeText = root->name();
}

// --- Text ------------------------------------------------------------------------------

String XMLDoc::stream() const
{
    // An XML declaration needs a version, and an encoding attribute needs a
    // name: a document without them says "1.0" and leaves the encoding out.
    std::string out = "<?xml version=\"";
    if (versionText.length() != 0)
        appendValue(out, versionText);
    else
        out += "1.0";
    out += '"';
    if (encodingText.length() != 0) {
        out += " encoding=\"";
        appendValue(out, encodingText);
        out += '"';
    }
    out += "?>";
    if (!docTypeText.isNull()) {
        out += "<!DOCTYPE ";
        append(out, docTypeText);
        out += '>';
    }
    out += '\n';
    if (root != nullptr) detail::XMLTree::write(out, *root, true);
    return String(out.c_str());
}

const XMLDoc& XMLDoc::fromStream(const char*& cursor)
{
    releaseRoot();
    versionText = String();
    encodingText = String();
    docTypeText = String();
    if (cursor == nullptr) throw XMLException(401);
    cursor = skipLeadingBlanks(cursor);

    // One parser for the whole text, so that its searches serve every
    // top-level construct.
    detail::XMLParser parser(cursor);
    // Reason 203 ends reading normally: text that is not markup, or the end
    // of the text. The common case, a cursor not on "<", is seen here
    // without the cost of an exception.
    while (cursor != nullptr && *cursor == '<') {
        std::unique_ptr<XMLNode> node;
        try {
            node = parser.readNode();
        } catch (const XMLException& e) {
            if (e.reason() == 203) break;
            throw;
        }
        switch (node->type()) {
        case XMLNode::Element:
            if (root == nullptr) root = node.release();
            break;
        case XMLNode::Instruction:
            if (node->name() == "xml") {
                versionText = node->attribute("version");
                encodingText = node->attribute("encoding");
            }
            break;
        case XMLNode::Declaration:
            if (node->name() == "DOCTYPE" && node->attribute(nullptr) != nullptr)
                docTypeText = node->attribute(nullptr)->name();
            break;
        case XMLNode::Comment:
            break;
        }
        // Blanks and line breaks in the prolog are passed over, also after
        // a declaration or instruction that closes itself with "/>" and so
        // leaves the cursor just past its ">".
        if (root == nullptr && cursor != nullptr) cursor = skipBlanks(cursor);
    }
    return *this;
}

const XMLDoc& XMLDoc::fromFile(const char* path)
{
    releaseRoot();
    const TextBuffer text = readFile(path);
    const char* cursor = text.get();
    return fromStream(cursor);
}

void XMLDoc::releaseUnusedMemory() noexcept { detail::releaseReservedMemory(); }

void XMLDoc::dump(Socket& out) { writeDump(out, stream()); }

void XMLDoc::dump(std::ostream& out) { writeDump(out, stream()); }

}  // namespace Zel
