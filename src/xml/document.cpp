// SPDX-License-Identifier: Apache-2.0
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

// --- UTF-16 files ---------------------------------------------------------------
// A file that starts with a UTF-16 byte-order mark is read as the same text
// in UTF-8, so that the tree holds UTF-8 whatever the file held.

enum class ByteOrder { none, littleEndian, bigEndian };

ByteOrder utf16ByteOrder(const unsigned char* bytes, std::size_t length)
{
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return ByteOrder::littleEndian;
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return ByteOrder::bigEndian;
    return ByteOrder::none;
}

// Calls `put` with each character of the UTF-16 text of `length` bytes at
// `bytes`, surrogate pairs joined. Throws XMLException 403 for an odd
// length or a surrogate that is not one of a pair: such a file cannot be
// read as text.
template <typename Put>
void forEachUTF16Character(const unsigned char* bytes, std::size_t length, ByteOrder order, Put put)
{
    if (length % 2 != 0) throw XMLException(403);
    auto unitAt = [&](std::size_t at) {
        return order == ByteOrder::bigEndian ? char32_t(bytes[at] << 8 | bytes[at + 1])
                                             : char32_t(bytes[at] | bytes[at + 1] << 8);
    };
    auto isHighSurrogate = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto isLowSurrogate = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t at = 0; at < length; at += 2) {
        char32_t character = unitAt(at);
        if (isHighSurrogate(character)) {
            at += 2;
            if (at == length || !isLowSurrogate(unitAt(at))) throw XMLException(403);
            character = 0x10000 + ((character - 0xD800) << 10) + (unitAt(at) - 0xDC00);
        } else if (isLowSurrogate(character)) {
            throw XMLException(403);
        }
        put(character);
    }
}

// The UTF-16 text of `length` bytes at `bytes` (its byte-order mark left
// out) in UTF-8, NUL-terminated, with its length in `converted`. Throws
// XMLException 403 (see above), or 404 when no buffer for the text can be
// had, also for a text of 4 GiB or more.
TextBuffer utf8FromUTF16(const unsigned char* bytes, std::size_t length, ByteOrder order, std::size_t& converted)
{
    std::uint64_t size = 0;
    forEachUTF16Character(bytes, length, order, [&size](char32_t c) { size += detail::lengthInUTF8(c); });
    if (size >= npos) throw XMLException(404);
    TextBuffer text(static_cast<char*>(std::malloc(std::size_t(size) + 1)));
    if (!text) throw XMLException(404);
    char* out = text.get();
    forEachUTF16Character(bytes, length, order, [&out](char32_t c) { out = detail::writeUTF8(out, c); });
    *out = '\0';
    converted = std::size_t(size);
    return text;
}

// The text of a file, and whether it was read from UTF-16.
struct FileText {
    TextBuffer text;
    bool fromUTF16 = false;
};

// The whole text of the file at `path`, NUL-terminated, in UTF-8 when the
// file starts with a UTF-16 byte-order mark, each CR LF read as LF. Throws
// XMLException 401, 403 or 404 (see XMLDoc::fromFile).
FileText readFile(const char* path)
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
    FileText read{TextBuffer(static_cast<char*>(std::calloc(size + 1, 1)))};
    if (!read.text) throw XMLException(404);
    std::size_t length = std::fread(read.text.get(), 1, size, file.get());
    if (std::ferror(file.get())) throw XMLException(403);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(read.text.get());
    const ByteOrder order = utf16ByteOrder(bytes, length);
    if (order != ByteOrder::none) {
        read.text = utf8FromUTF16(bytes + 2, length - 2, order, length);
        read.fromUTF16 = true;
    }
    joinLineEnds(read.text.get(), length);
    return read;
}

// A dump never throws: a document that cannot be written shows the
// exception's line, "XMLException (reason 211)" say, in place of its text.
String textForDump(const XMLDoc& doc)
{
    try {
        return doc.stream();
    } catch (const XMLException& e) {
        return String(e.what());
    }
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
    // It is written as the root it becomes, at level 0: a node deep in its
    // tree goes through a detached copy.
    const String text = node.parent() == nullptr ? node.stream(false) : XMLNode(node).stream(false);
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
        // The document type is written as it is: it must not end the
        // declaration early or open markup of its own.
        if (!detail::isDocTypeText(docTypeText)) throw XMLException(211);
        out += "<!DOCTYPE ";
        append(out, docTypeText);
        out += '>';
    }
    out += '\n';
    if (root != nullptr) detail::XMLTree::write(out, *root, true, detail::isAsciiEncoding(encodingText));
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
                parser.declareEncoding(encodingText);
            }
            break;
        case XMLNode::Declaration:
            if (node->name() == "DOCTYPE" && node->attribute(nullptr) != nullptr)
                docTypeText = node->attribute(nullptr)->name();
            break;
        case XMLNode::Comment:
        case XMLNode::Text:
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
    const FileText file = readFile(path);
    // A declared encoding would name the file's, not that of the text the
    // tree holds and stream() writes.
    auto relabel = [&] {
        if (file.fromUTF16 && encodingText.length() != 0) encodingText = "UTF-8";
    };
    const char* cursor = file.text.get();
    try {
        fromStream(cursor);
    } catch (const XMLException&) {
        relabel();
        throw;
    }
    relabel();
    return *this;
}

void XMLDoc::releaseUnusedMemory() noexcept { detail::releaseReservedMemory(); }

void XMLDoc::dump(Socket& out) { writeDump(out, textForDump(*this)); }

void XMLDoc::dump(std::ostream& out) { writeDump(out, textForDump(*this)); }

}  // namespace Zel
