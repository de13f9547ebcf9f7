// SPDX-License-Identifier: Apache-2.0
// Real documents of many kinds, read by the library and by a conforming
// parser (libxml2): both trees must be equal, and the text the library
// writes back must read in libxml2 as the same tree again. The documents are
// files that the Debian packages of scripts/deps.sh install, and files that
// Python's ElementTree, minidom and lxml and xmllint write while the test
// runs (write_documents.py). Each source of documents is a test of its own;
// it prints a row of counts, and the program prints the whole table when
// it ends.
//
// Both trees are compared in one canonical form, line by line:
//   * the version and the DOCTYPE's name, then the root element's subtree;
//   * an element: its prefixed name, its attributes sorted by name (name
//     space declarations are attributes, an empty value equals none);
//   * an element with no child but text: that text, where text that is only
//     blanks, tabs and line breaks equals none;
//   * an element with other children: those children in order, and the text
//     runs between them, unless every run is only blanks and line breaks;
//   * a comment: its text; an instruction: its target, and its data as
//     "name=value;..." when it is a list of pseudo-attributes.
#include <zel/xml.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <fnmatch.h>
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// --- Trees of both parsers in one shape ------------------------------------------

// A node of either parser's tree, adjacent texts joined, before the other
// rules of the canonical form.
struct Node {
    enum Kind { Element, Text, Comment, Instruction, Other };
    Kind kind = Element;
    std::string name;  // an element's prefixed name, an instruction's target, what another node is
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // a text's or comment's text, an instruction's data
    std::vector<Node> children;
};

struct Document {
    std::string version;
    std::string docTypeName;
    Node root;
};

// Appends `child` to the children of `parent`, joined to the text before it
// when both are texts; an empty text is left out.
void appendChild(Node& parent, Node&& child)
{
    if (child.kind == Node::Text && child.text.empty()) return;
    if (child.kind == Node::Text && !parent.children.empty() && parent.children.back().kind == Node::Text)
        parent.children.back().text += child.text;
    else
        parent.children.push_back(std::move(child));
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r") == std::string::npos;
}

// `text` on one line: line breaks, tabs, backslashes and other control
// characters written as escapes.
std::string shown(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string joinedAttributes(const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::string joined;
    for (const auto& attribute : attributes) joined += attribute.first + "=" + attribute.second + ";";
    return joined;
}

// An instruction's data as "name=value;..." when it is a list of
// pseudo-attributes (name="v" or name='v', separated by blanks), else the
// data as it is.
std::string instructionData(const std::string& data)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t at = 0;
    while (at < data.size()) {
        if (!attributes.empty()) {
            const std::size_t next = data.find_first_not_of(" \t\n\r", at);
            if (next == std::string::npos) break;
            if (next == at) return data;  // no blank between two pairs
            at = next;
        }
        const std::size_t equals = data.find('=', at);
        if (equals == std::string::npos || equals == at || equals + 1 >= data.size()) return data;
        const std::string name = data.substr(at, equals - at);
        if (name.find_first_of(" \t\n\r\"'") != std::string::npos) return data;
        const char quote = data[equals + 1];
        if (quote != '"' && quote != '\'') return data;
        const std::size_t close = data.find(quote, equals + 2);
        if (close == std::string::npos) return data;
        attributes.emplace_back(name, data.substr(equals + 2, close - equals - 2));
        at = close + 1;
    }
    return attributes.empty() ? data : joinedAttributes(attributes);
}

// --- The canonical form ------------------------------------------------------------

// One line per fact: the path of the node, then the fact.
using Form = std::vector<std::string>;

std::string stepOf(const Node& node)
{
    switch (node.kind) {
    case Node::Element: return node.name;
    case Node::Text: return "#text";
    case Node::Comment: return "#comment";
    case Node::Instruction: return "?" + node.name;
    case Node::Other: break;
    }
    return "!" + node.name;
}

void appendElement(Form& form, const Node& element, const std::string& path)
{
    form.push_back(path + " <" + element.name + ">");
    auto attributes = element.attributes;
    std::sort(attributes.begin(), attributes.end());
    for (const auto& attribute : attributes) form.push_back(path + " @" + attribute.first + "=" + shown(attribute.second));

    const std::vector<Node>& content = element.children;
    const auto isText = [](const Node& node) { return node.kind == Node::Text; };
    if (std::all_of(content.begin(), content.end(), isText)) {
        if (!content.empty() && !isBlank(content.front().text)) form.push_back(path + " text " + shown(content.front().text));
        return;
    }
    const bool layoutOnly =
        std::all_of(content.begin(), content.end(), [&](const Node& node) { return !isText(node) || isBlank(node.text); });
    std::map<std::string, int> seen;
    for (const Node& node : content) {
        if (isText(node) && layoutOnly) continue;
        const std::string step = stepOf(node);
        const std::string nodePath = path + "/" + step + "[" + std::to_string(++seen[step]) + "]";
        if (node.kind == Node::Element)
            appendElement(form, node, nodePath);
        else
            form.push_back(nodePath + " " + shown(node.text));
    }
}

Form formOf(const Document& document)
{
    Form form{"version " + document.version, "doctype " + document.docTypeName};
    appendElement(form, document.root, "/" + document.root.name);
    return form;
}

// Lines `index` - 2 to `index` + 4 of `form`, the line at `index` marked.
std::string linesAround(const Form& form, std::size_t index)
{
    std::string lines;
    for (std::size_t i = index < 2 ? 0 : index - 2; i < form.size() && i <= index + 4; ++i)
        lines += (i == index ? "  > " : "    ") + form[i] + "\n";
    if (index >= form.size()) lines += "  > (end)\n";
    return lines;
}

// Where two forms first differ, or nothing when they are equal.
struct Difference {
    bool found = false;
    std::string path;    // of the first line that differs
    std::string detail;  // both forms around that line
    std::string brief;   // both lines that differ, on one line
};

Difference differenceOf(const Form& expected, const Form& actual, const char* actualName)
{
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    Difference difference;
    if (mismatch.first == expected.end() && mismatch.second == actual.end()) return difference;
    const auto index = static_cast<std::size_t>(mismatch.first - expected.begin());
    const std::string& line = index < expected.size() ? expected[index] : actual[index];
    const auto lineOr = [](const Form& form, std::size_t i) { return i < form.size() ? form[i] : std::string("(end)"); };
    difference.found = true;
    difference.path = line.substr(0, line.find(' '));
    difference.detail = "libxml2:\n" + linesAround(expected, index) + actualName + ":\n" + linesAround(actual, index);
    difference.brief = "libxml2 [" + lineOr(expected, index) + "] " + actualName + " [" + lineOr(actual, index) + "]";
    return difference;
}

// --- libxml2's tree ------------------------------------------------------------------

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using LibxmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Entities replaced, no DTD loaded, nothing from the network, CDATA sections
// as text.
constexpr int readOptions =
    XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Set when libxml2 asks for an external entity (a file of declarations, say),
// which it is never given: the library reads nothing from outside the
// document either.
bool askedForOutside = false;

xmlParserInputPtr loadNothing(const char*, const char*, xmlParserCtxtPtr)
{
    askedForOutside = true;
    return nullptr;
}

LibxmlDoc libxmlRead(const std::string& text, const std::string& url)
{
    return LibxmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(), nullptr, readOptions));
}

// libxml2's message for the last text it refused, and the line it names.
std::pair<std::string, int> libxmlError()
{
    const xmlError* error = xmlGetLastError();
    if (error == nullptr || error->message == nullptr) return {"(no message)", 0};
    std::string message = error->message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return {message + " (line " + std::to_string(error->line) + ")", error->line};
}

std::string textOf(const xmlChar* text)
{
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

std::string contentOf(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = textOf(content);
    xmlFree(content);
    return text;
}

std::string prefixedName(const xmlNs* ns, const xmlChar* name)
{
    return (ns != nullptr && ns->prefix != nullptr ? textOf(ns->prefix) + ":" : "") + textOf(name);
}

bool holdsEntityReference(const xmlNode* first)
{
    for (const xmlNode* node = first; node != nullptr; node = node->next)
        if (node->type == XML_ENTITY_REF_NODE) return true;
    return false;
}

// The libxml2 node in the shape of the comparison. Sets `unresolved` when
// it meets an entity reference left unreplaced (an entity declared outside
// the document).
Node libxmlNode(const xmlNode* node, bool& unresolved)
{
    Node out;
    switch (node->type) {
    case XML_ELEMENT_NODE:
        out.name = prefixedName(node->ns, node->name);
        for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next)
            out.attributes.emplace_back(ns->prefix != nullptr ? "xmlns:" + textOf(ns->prefix) : "xmlns", textOf(ns->href));
        for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            unresolved = unresolved || holdsEntityReference(attr->children);
            out.attributes.emplace_back(prefixedName(attr->ns, attr->name),
                                        contentOf(reinterpret_cast<const xmlNode*>(attr)));
        }
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ENTITY_REF_NODE)
                unresolved = true;
            else
                appendChild(out, libxmlNode(child, unresolved));
        }
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        out.kind = Node::Text;
        out.text = contentOf(node);
        break;
    case XML_COMMENT_NODE:
        out.kind = Node::Comment;
        out.text = contentOf(node);
        break;
    case XML_PI_NODE:
        out.kind = Node::Instruction;
        out.name = textOf(node->name);
        out.text = instructionData(contentOf(node));
        break;
    default:
        out.kind = Node::Other;
        out.name = "libxml2 node type " + std::to_string(node->type);
    }
    return out;
}

Document libxmlDocument(xmlDoc* doc, bool& unresolved)
{
    Document document;
    document.version = textOf(doc->version);
    if (const xmlDtd* dtd = xmlGetIntSubset(doc)) document.docTypeName = textOf(dtd->name);
    if (const xmlNode* root = xmlDocGetRootElement(doc)) document.root = libxmlNode(root, unresolved);
    return document;
}

// True when the document declares an encoding other than UTF-8 or ASCII, or
// starts with a UTF-16 byte-order mark: the library reads bytes as UTF-8.
bool otherEncoding(const xmlDoc* doc, const std::string& text)
{
    if (text.compare(0, 2, "\xFE\xFF") == 0 || text.compare(0, 2, "\xFF\xFE") == 0) return true;
    if (doc->encoding == nullptr) return false;
    std::string name = textOf(doc->encoding);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name != "utf-8" && name != "utf8" && name != "us-ascii" && name != "ascii";
}

// --- The library's tree ----------------------------------------------------------------

std::string textOf(const Zel::String& text)
{
    const char* chars = text;
    return chars != nullptr ? chars : "";
}

std::string prefixedName(const Zel::XMLNode& node)
{
    return (node.nameSpace().isNull() ? "" : textOf(node.nameSpace()) + ":") + textOf(node.name());
}

std::vector<std::pair<std::string, std::string>> attributesOf(const Zel::XMLNode& node)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const Zel::XMLAttr* attr = node.attribute(nullptr); attr != nullptr;
         attr = node.attribute(const_cast<Zel::XMLAttr*>(attr)))
        attributes.emplace_back(textOf(attr->name()), textOf(attr->value()));
    return attributes;
}

// A comment's text: its value without "<!--" and "-->".
std::string commentText(const std::string& markup)
{
    const bool whole = markup.size() >= 7 && markup.compare(0, 4, "<!--") == 0 &&
                       markup.compare(markup.size() - 3, 3, "-->") == 0;
    return whole ? markup.substr(4, markup.size() - 7) : markup;
}

Node libraryNode(const Zel::XMLNode& node)
{
    Node out;
    switch (node.type()) {
    case Zel::XMLNode::Element:
        out.name = prefixedName(node);
        out.attributes = attributesOf(node);
        // Its value is text before any children: an element holding children
        // has none.
        if (!node.value().isNull()) appendChild(out, {Node::Text, {}, {}, textOf(node.value()), {}});
        for (const Zel::XMLNode* child = node.nextChild(nullptr); child != nullptr; child = node.nextChild(child))
            appendChild(out, libraryNode(*child));
        break;
    case Zel::XMLNode::Text:
        out.kind = Node::Text;
        out.text = textOf(node.value());
        break;
    case Zel::XMLNode::Comment:
        out.kind = Node::Comment;
        out.text = commentText(textOf(node.value()));
        break;
    case Zel::XMLNode::Instruction:
        out.kind = Node::Instruction;
        out.name = prefixedName(node);
        out.text = node.attribute(nullptr) != nullptr ? joinedAttributes(attributesOf(node)) : textOf(node.value());
        break;
    case Zel::XMLNode::Declaration:
        out.kind = Node::Other;
        out.name = prefixedName(node);
        out.text = textOf(node.value());
        break;
    }
    return out;
}

Document libraryDocument(const Zel::XMLDoc& doc)
{
    Document document;
    // libxml2 gives 1.0 for a document without declaration.
    document.version = doc.version().length() != 0 ? textOf(doc.version()) : "1.0";
    const std::string docType = textOf(doc.docType());
    document.docTypeName = docType.substr(0, docType.find_first_of(" \t\r\n["));
    if (doc.rootNode() != nullptr)
        document.root = libraryNode(*doc.rootNode());
    else
        document.root = {Node::Other, "(no root)", {}, {}, {}};
    return document;
}

// --- Sources of documents --------------------------------------------------------------

enum class Origin {
    installed,  // files of Debian packages
    written     // files that write_documents.py writes, in folders of its own
};

struct Source {
    const char* id;    // the test's name
    const char* what;  // where the documents come from
    Origin origin;
    std::vector<const char*> patterns;  // "folder/**/pattern" descends into every folder below
    std::size_t minimum;                // fewer documents mean that packages are missing
};

// A source is shown by what it is, not by its bytes.
void PrintTo(const Source& source, std::ostream* out)
{
    *out << source.what;
}

const std::vector<Source>& sources()
{
    static const std::vector<Source> table = {
        {"DBus", "D-Bus interfaces (network-manager-dev)", Origin::installed, {"/usr/share/dbus-1/interfaces/*.xml"}, 20},
        {"Polkit", "polkit actions (polkitd)", Origin::installed, {"/usr/share/polkit-1/actions/*.policy"}, 3},
        {"Fontconfig", "fontconfig (fontconfig-config)", Origin::installed,
         {"/etc/fonts/fonts.conf", "/usr/share/fontconfig/conf.avail/*.conf"}, 10},
        {"MimeInfo", "MIME database (shared-mime-info)", Origin::installed, {"/usr/share/mime/*/*.xml"}, 100},
        {"GSettings", "GSettings schemas (libglib2.0-data, gsettings-desktop-schemas)", Origin::installed,
         {"/usr/share/glib-2.0/schemas/*.gschema.xml"}, 10},
        {"AppStream", "AppStream metadata (appstream)", Origin::installed,
         {"/usr/share/metainfo/*.xml", "/usr/share/appdata/*.xml"}, 1},
        {"SVG", "SVG (adwaita-icon-theme, docbook-xsl)", Origin::installed,
         {"/usr/share/icons/Adwaita/scalable/**/*.svg", "/usr/share/xml/docbook/stylesheet/docbook-xsl/**/*.svg"}, 50},
        {"XHTML", "XHTML (docbook-xsl slides)", Origin::installed,
         {"/usr/share/xml/docbook/stylesheet/docbook-xsl/slides/**/*.html",
          "/usr/share/xml/docbook/stylesheet/docbook-xsl/slides/**/*.xhtml"}, 3},
        {"DocBook", "DocBook (docbook-xml examples)", Origin::installed, {"/usr/share/doc/docbook-xml/examples/*.xml"}, 5},
        {"DocBookXSL", "DocBook XSL stylesheets and texts (docbook-xsl)", Origin::installed,
         {"/usr/share/xml/docbook/stylesheet/docbook-xsl/**/*.xsl", "/usr/share/xml/docbook/stylesheet/docbook-xsl/common/*.xml"},
         100},
        {"Maven", "Maven POMs (lib*-java)", Origin::installed, {"/usr/share/maven-repo/**/*.pom"}, 20},
        {"Glade", "glade catalogs (libgladeui-common)", Origin::installed, {"/usr/share/glade/catalogs/*.xml"}, 2},
        {"XMLCatalogs", "XML catalogs (xml-core, docbook-xml)", Origin::installed,
         {"/etc/xml/catalog", "/etc/xml/*.xml", "/usr/share/xml/**/catalog.xml"}, 3},
        {"ElementTree", "ElementTree, tree.write(path)", Origin::written, {"elementtree/*"}, 12},
        {"ElementTreeIndented", "ElementTree, ET.indent and UTF-8", Origin::written, {"elementtree-indented/*"}, 12},
        {"Minidom", "minidom, toxml()", Origin::written, {"minidom/*"}, 12},
        {"MinidomPretty", "minidom, toprettyxml()", Origin::written, {"minidom-pretty/*"}, 12},
        {"Lxml", "lxml, pretty_print=True", Origin::written, {"lxml/*"}, 12},
        {"Xmllint", "xmllint --format", Origin::written, {"xmllint/*"}, 12},
    };
    return table;
}

// The regular files that `pattern` names, in the order of their names.
std::vector<std::string> filesMatching(const std::string& pattern)
{
    std::vector<std::string> files;
    const std::size_t deep = pattern.find("/**/");
    if (deep == std::string::npos) {
        glob_t found{};
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
            files.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        globfree(&found);
    } else {
        const std::string namePattern = pattern.substr(deep + 4);
        std::error_code error;
        for (fs::recursive_directory_iterator it(pattern.substr(0, deep), fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            if (fnmatch(namePattern.c_str(), it->path().filename().c_str(), 0) == 0) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The documents of `source` under `folder` (for written ones): regular
// files, each once however many links lead to it.
std::vector<std::string> documentsOf(const Source& source, const std::string& folder)
{
    std::vector<std::string> documents;
    std::set<fs::path> seen;
    for (const char* pattern : source.patterns) {
        for (const std::string& file : filesMatching(folder.empty() ? pattern : folder + "/" + pattern)) {
            std::error_code error;
            const fs::path real = fs::canonical(file, error);
            if (!error && fs::is_regular_file(real, error) && seen.insert(real).second) documents.push_back(file);
        }
    }
    return documents;
}

// --- Documents written while the test runs -----------------------------------------------

// Runs `arguments` and waits for it; its exit status, or -1 when it cannot
// be started.
int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder of the documents that write_documents.py writes, once per
// program, from the documents it builds and from the first files of each
// installed source; removed when the program ends. Empty when the script
// fails (it says why on its standard error).
class WrittenDocuments {
public:
    static const std::string& folder()
    {
        static WrittenDocuments written;
        return written.path;
    }

    ~WrittenDocuments()
    {
        std::error_code error;
        if (!made.empty()) fs::remove_all(made, error);
    }

private:
    static constexpr std::size_t rewrittenPerSource = 3;
    static constexpr std::uintmax_t largestRewritten = 256 * 1024;

    WrittenDocuments()
    {
        std::string pattern = (fs::temp_directory_path() / "zel-xml-documents-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        made = pattern;
        // Debian's own python3, which python3-lxml extends; a python3 found
        // first on the PATH may be another one.
        std::vector<std::string> command = {"/usr/bin/python3", ZEL_XML_DOCUMENT_WRITER, made};
        for (const Source& source : sources()) {
            if (source.origin != Origin::installed) continue;
            std::size_t taken = 0;
            for (const std::string& file : documentsOf(source, "")) {
                std::error_code error;
                if (taken == rewrittenPerSource) break;
                if (fs::file_size(file, error) > largestRewritten || error) continue;
                command.push_back(file);
                ++taken;
            }
        }
        if (run(command) == 0) path = made;
    }

    std::string made;
    std::string path;
};

// --- Checking documents ------------------------------------------------------------------

struct Counts {
    std::size_t found = 0;
    std::size_t notWellFormed = 0;     // libxml2 refuses it
    std::size_t externalEntities = 0;  // needs entities declared outside the document
    std::size_t otherEncoding = 0;     // neither UTF-8 nor ASCII
    std::size_t compared = 0;
    std::size_t readThrows = 0;
    std::size_t readDiffers = 0;
    std::size_t writtenRefused = 0;  // the written text throws or libxml2 refuses it
    std::size_t writtenDiffers = 0;

    std::size_t failures() const { return readThrows + readDiffers + writtenRefused + writtenDiffers; }
};

// What went wrong with documents of one source: the first ones in full, the
// others one line each.
class Failures {
public:
    void add(const std::string& file, const char* check, const std::string& brief, const std::string& detail)
    {
        ++count;
        if (count <= detailed)
            report += "\n" + file + "\n  " + check + ": " + brief + "\n" + detail;
        else if (count <= detailed + listed)
            report += "\n" + file + ": " + check + ": " + brief;
    }

    std::string text() const
    {
        if (count <= detailed + listed) return report;
        return report + "\n... and " + std::to_string(count - detailed - listed) + " more";
    }

private:
    static constexpr std::size_t detailed = 3;
    static constexpr std::size_t listed = 40;
    std::size_t count = 0;
    std::string report;
};

std::string fileText(const std::string& path)
{
    std::error_code error;
    std::string text(fs::file_size(path, error), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Lines `line` - 1 to `line` + 1 of `text` (counted from 1), each shown on
// a line of its own.
std::string linesOfText(const std::string& text, int line)
{
    std::string lines;
    std::size_t start = 0;
    for (int number = 1; start <= text.size() && number <= line + 1; ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (number >= line - 1) lines += "    " + std::to_string(number) + ": " + shown(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return lines;
}

// Reads the library's written text of `doc` with libxml2 and compares it
// with `expected`.
void checkWritten(const std::string& file, const Zel::XMLDoc& doc, const Form& expected, Counts& counts, Failures& failures)
{
    std::string written;
    try {
        written = textOf(doc.stream());
    } catch (const Zel::Exception& e) {
        ++counts.writtenRefused;
        failures.add(file, "written", std::string("stream() throws ") + e.what(), "");
        return;
    }
    const LibxmlDoc back = libxmlRead(written, "written");
    if (back == nullptr) {
        ++counts.writtenRefused;
        const auto [message, line] = libxmlError();
        failures.add(file, "written", "libxml2 refuses the text: " + message, "  written:\n" + linesOfText(written, line));
        return;
    }
    bool unresolved = false;
    const Difference difference = differenceOf(expected, formOf(libxmlDocument(back.get(), unresolved)), "written and read");
    if (difference.found) {
        ++counts.writtenDiffers;
        failures.add(file, "written", "at " + difference.path + ": " + difference.brief, difference.detail);
    }
}

void checkDocument(const std::string& file, Counts& counts, Failures& failures)
{
    const std::string text = fileText(file);
    askedForOutside = false;
    const LibxmlDoc doc = libxmlRead(text, file);
    if (askedForOutside) {
        ++counts.externalEntities;
        return;
    }
    if (doc == nullptr) {
        ++counts.notWellFormed;
        return;
    }
    if (otherEncoding(doc.get(), text)) {
        ++counts.otherEncoding;
        return;
    }
    bool unresolved = false;
    const Form expected = formOf(libxmlDocument(doc.get(), unresolved));
    if (unresolved) {
        ++counts.externalEntities;
        return;
    }
    ++counts.compared;

    Zel::XMLDoc ours;
    try {
        ours.fromFile(file.c_str());
    } catch (const Zel::Exception& e) {
        ++counts.readThrows;
        failures.add(file, "read", std::string("the library throws ") + e.what(), "");
        return;
    }
    const Difference difference = differenceOf(expected, formOf(libraryDocument(ours)), "the library");
    if (difference.found) {
        ++counts.readDiffers;
        failures.add(file, "read", "at " + difference.path + ": " + difference.brief, difference.detail);
    }
    checkWritten(file, ours, expected, counts, failures);
}

// --- The table of counts -------------------------------------------------------------------

std::vector<std::pair<std::string, Counts>>& countsOfSources()
{
    static std::vector<std::pair<std::string, Counts>> rows;
    return rows;
}

std::string tableHeader()
{
    char line[200];
    std::snprintf(line, sizeof line, "%-20s %6s %6s %6s %6s %6s | %6s %6s | %6s %6s\n", "source", "found", "not wf",
                  "ext", "enc", "comp", "throws", "differ", "w-fail", "w-diff");
    return line;
}

std::string tableRow(const std::string& name, const Counts& c)
{
    char line[200];
    std::snprintf(line, sizeof line, "%-20s %6zu %6zu %6zu %6zu %6zu | %6zu %6zu | %6zu %6zu\n", name.c_str(), c.found,
                  c.notWellFormed, c.externalEntities, c.otherEncoding, c.compared, c.readThrows, c.readDiffers,
                  c.writtenRefused, c.writtenDiffers);
    return line;
}

const char* const tableLegend =
    "found: documents; skipped: not wf (libxml2 refuses it), ext (entities declared outside the document),\n"
    "enc (an encoding other than UTF-8 and ASCII); comp: compared. Read by the library: throws, differ.\n"
    "Written by the library and read by libxml2: w-fail (stream() throws or libxml2 refuses), w-diff.\n";

// Sets libxml2 up before the tests, and prints the table of every source
// tested once they have run.
class DocumentsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xmlSetExternalEntityLoader(loadNothing); }

    void TearDown() override
    {
        const auto& rows = countsOfSources();
        if (rows.size() < 2) return;
        Counts total;
        std::string table = tableHeader();
        for (const auto& [name, c] : rows) {
            table += tableRow(name, c);
            total.found += c.found;
            total.notWellFormed += c.notWellFormed;
            total.externalEntities += c.externalEntities;
            total.otherEncoding += c.otherEncoding;
            total.compared += c.compared;
            total.readThrows += c.readThrows;
            total.readDiffers += c.readDiffers;
            total.writtenRefused += c.writtenRefused;
            total.writtenDiffers += c.writtenDiffers;
        }
        std::cout << "\nDocuments by source:\n" << table << tableRow("all", total) << tableLegend;
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new DocumentsEnvironment);

// --- The tests -------------------------------------------------------------------------------

Form libxmlForm(const std::string& text)
{
    const LibxmlDoc doc = libxmlRead(text, "text");
    bool unresolved = false;
    return doc != nullptr ? formOf(libxmlDocument(doc.get(), unresolved)) : Form{"refused"};
}

// The comparison itself: what it takes as equal, and where it sees the
// first difference.
TEST(XMLDocumentsForm, EqualAndDifferentTexts)
{
    struct Case {
        const char* first;
        const char* second;
        const char* difference;  // the path of the first difference; empty for equal forms
    };
    const Case cases[] = {
        {"<r><a>x</a></r>", "<r>\n  <a>x</a>\n</r>\n", ""},  // layout
        {"<r><a> \t</a><b/></r>", "<r><a/><b></b></r>", ""},  // blank text is none
        {"<r b='1' a='2'/>", "<r a=\"2\" b=\"1\"/>", ""},      // attribute order and quotes
        {"<r><?pi a='1' b=\"2\"?></r>", "<r><?pi a=\"1\"  b='2' ?></r>", ""},
        {"<r>a<![CDATA[<b>]]>c</r>", "<r>a&lt;b&gt;c</r>", ""},
        {"<r xmlns='u'><a/></r>", "<r xmlns=\"u\"><a/></r>", ""},
        {"<r>t<a/></r>", "<r>t <a/></r>", "/r/#text[1]"},  // mixed: every run counts
        {"<r><?pi a=1?></r>", "<r><?pi a='1'?></r>", "/r/?pi[1]"},
        {"<r><x:a xmlns:x='u'/></r>", "<r><y:a xmlns:y='u'/></r>", "/r/x:a[1]"},  // prefixes as written
        {"<r><a>1</a><a>2</a></r>", "<r><a>1</a><a>3</a></r>", "/r/a[2]"},
        {"<r><a/><!--c--></r>", "<r><a/></r>", "/r/#comment[1]"},
        {"<!DOCTYPE r><r/>", "<r/>", "doctype"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        const Difference difference = differenceOf(libxmlForm(c.first), libxmlForm(c.second), "second");
        EXPECT_EQ(difference.found ? difference.path : "", c.difference) << difference.detail;
    }
}

// A tree built in code in the shape the reader gives (mixed content as Text
// nodes, comments as markup, instructions with pseudo-attributes) compares
// equal to libxml2's reading of its text.
TEST(XMLDocumentsForm, ATreeBuiltInCodeEqualsLibxml2sReading)
{
    const char* const text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"and\">]>\n"
        "<r xmlns:p=\"urn:p\" a=\"1\">\n"
        "  <p:e p:b=\"2\">text &e; more</p:e>\n"
        "  <!-- note -->\n"
        "  <?pi x=\"1\" y='2'?>\n"
        "  <?raw some data?>\n"
        "  <m>mixed <b>bold</b> tail</m>\n"
        "  <blank>   </blank>\n"
        "</r>\n";
    Zel::XMLDoc doc("r", "1.0", Zel::String());
    doc.docType("r [<!ENTITY e \"and\">]");
    Zel::XMLNode* r = doc.rootNode();
    r->attribute("xmlns:p", "urn:p");
    r->attribute("a", "1");
    r->addNode("p", "e", "text and more")->attribute("p:b", "2");
    r->addNode("!--", "<!-- note -->")->type(Zel::XMLNode::Comment);
    Zel::XMLNode* pi = r->addNode("pi", Zel::String());
    pi->type(Zel::XMLNode::Instruction);
    pi->attribute("x", "1");
    pi->attribute("y", "2");
    r->addNode("raw", "some data")->type(Zel::XMLNode::Instruction);
    Zel::XMLNode* m = r->addNode("m", Zel::String());
    m->addNode(Zel::String(), "mixed ")->type(Zel::XMLNode::Text);
    m->addNode("b", "bold");
    m->addNode(Zel::String(), " tail")->type(Zel::XMLNode::Text);
    r->addNode("blank", Zel::String());

    const Difference difference = differenceOf(libxmlForm(text), formOf(libraryDocument(doc)), "built");
    EXPECT_FALSE(difference.found) << difference.detail;

    m->nextChild(nullptr)->value("mixed, ");
    EXPECT_EQ(differenceOf(libxmlForm(text), formOf(libraryDocument(doc)), "built").path, "/r/m[1]/#text[1]");
}

class XMLDocuments : public ::testing::TestWithParam<Source> {};

TEST_P(XMLDocuments, ReadAndWrittenAsLibxmlReadsThem)
{
    const Source& source = GetParam();
    std::string folder;
    if (source.origin == Origin::written) {
        folder = WrittenDocuments::folder();
        ASSERT_FALSE(folder.empty() && std::getenv("CI") != nullptr) << "write_documents.py failed";
        if (folder.empty()) GTEST_SKIP() << "write_documents.py failed (python3-lxml and libxml2-utils installed?)";
    }
    const std::vector<std::string> documents = documentsOf(source, folder);
    if (documents.size() < source.minimum) {
        const std::string reason = std::to_string(documents.size()) + " documents from " + source.what + ", fewer than " +
                                   std::to_string(source.minimum) + ": run scripts/deps.sh";
        if (std::getenv("CI") != nullptr) FAIL() << reason;
        if (documents.empty()) GTEST_SKIP() << reason;
        std::cout << reason << "\n";
    }

    Counts counts;
    counts.found = documents.size();
    Failures failures;
    for (const std::string& file : documents) checkDocument(file, counts, failures);

    countsOfSources().emplace_back(source.id, counts);
    std::cout << source.what << ":\n" << tableHeader() << tableRow(source.id, counts);
    RecordProperty("found", static_cast<int>(counts.found));
    RecordProperty("compared", static_cast<int>(counts.compared));
    RecordProperty("failed", static_cast<int>(counts.failures()));
    EXPECT_EQ(counts.failures(), 0u) << counts.failures() << " failures among " << counts.compared
                                     << " documents compared from " << source.what << ":" << failures.text();
}

INSTANTIATE_TEST_SUITE_P(Sources, XMLDocuments, ::testing::ValuesIn(sources()),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.id); });

}  // namespace
