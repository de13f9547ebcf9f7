#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes XML documents the way common Python tools and xmllint write them,
for the XML documents test to read with the library and with libxml2.

Usage: write_documents.py OUTDIR [CORPUS_FILE...]

Each writer gets a folder of its own under OUTDIR:

  elementtree           ElementTree's tree.write(path): US-ASCII, every other
                        character as a character reference; documents that
                        are re-written also get its declaration
                        <?xml version='1.0' encoding='us-ascii'?>
  elementtree-indented  ET.indent, then UTF-8 with a declaration
  minidom               toxml(): <?xml version="1.0" ?>, no layout
  minidom-pretty        toprettyxml(encoding="UTF-8")
  lxml                  pretty_print=True, UTF-8 with a declaration
  xmllint               xmllint --format of the corpus files and of the
                        documents lxml writes unindented

Every writer writes the documents built below, and re-writes the texts
below and the corpus files given (a file a writer cannot read is left out).
The output depends on nothing but the input: no clock, no random names.
"""

import io
import os
import subprocess
import sys
import xml.dom.minidom as minidom
import xml.etree.ElementTree as ET

from lxml import etree

# --- Documents, built node by node ------------------------------------------
# An element is E(name, [(attribute, value)...], child...); a child is an
# element, a text (str), Comment, PI or CData. Names are written with their
# prefixes, and name spaces are declared by xmlns attributes, as in a file;
# each writer turns them into its own kind of names.


class E:
    def __init__(self, name, attrs=(), *children):
        self.name, self.attrs, self.children = name, list(attrs), list(children)


class Comment:
    def __init__(self, text):
        self.text = text


class PI:
    def __init__(self, target, data=""):
        self.target, self.data = target, data


class CData:
    """A CDATA section where the writer has them, else plain text."""

    def __init__(self, text):
        self.text = text


XML_NS = "http://www.w3.org/XML/1998/namespace"


def deep_document(levels):
    node = E("level", [("n", str(levels))], "bottom")
    for n in range(levels - 1, 0, -1):
        node = E("level", [("n", str(n))], node)
    return node


DOCUMENTS = {
    "mixed": E("article", [("id", "a1")],
               E("title", [], "Notes on ", E("em", [], "mixed"), " content"),
               E("para", [], "Plain text ", E("em", [], "emphasised"), " and ",
                 E("code", [], "a < b && c > d"), "."),
               E("para", [], "  blanks  ", E("b", [], "bold"), " ", E("i", [], "italic"), "  "),
               E("para", [], E("b", [], "starts"), " with a child and ends with text"),
               E("para", [], "a ", Comment(" note "), " b ", PI("break"), " c"),
               E("list", [], E("item", [], "one"), E("item", [], "two"))),
    "attributes": E("attributes", [("double", 'say "hi"'), ("single", "it's"),
                                   ("both", "\"'\"'"), ("tab", "a\tb"), ("newline", "line 1\nline 2"),
                                   ("cr", "x\ry"), ("crlf", "x\r\ny"), ("markup", "a<b & c>d"),
                                   ("blanks", "  two  blanks  "), ("empty", "")],
                    E("e", [("z", "last"), ("a", "first"), ("m", "middle")]),
                    E("e", [("entity-like", "&amp; &#65; &lt;")], "text")),
    "non-ascii": E("texte", [("langue", "fran\u00e7ais"), ("nom", "\u5024")],
                   E("p", [], "Caf\u00e9 cr\u00e8me, voil\u00e0 \u00e0 la ma\u00efs"),
                   E("p", [], "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac "
                             "\u65e5\u672c\u8a9e \u0627\u0644\u0639\u0631\u0628\u064a\u0629"),
                   E("p", [], "no-break\u00a0space, euro \u20ac, emoji \U0001f600, \U00010348"),
                   Comment(" commentaire \u00e0 la fran\u00e7aise "),
                   E("p", [], "Latin-1 range: \u00a1\u00bf\u00c0\u00ff")),
    # ElementTree writes names outside ASCII as character references, which
    # no parser reads: its copy of this one is not well-formed.
    "non-ascii-names": E("donn\u00e9es", [("\u540d", "\u5024")],
                         E("\u00e9l\u00e9ment", [], "name with accents")),
    "comments": E("root", [],
                  Comment(" first "),
                  E("a", [], "x"),
                  Comment("no blanks"),
                  Comment(" with - a dash "),
                  Comment(""),
                  Comment("\n  several\n  lines\n"),
                  E("b", [], Comment(" alone in b ")),
                  Comment(" last ")),
    "instructions": E("root", [],
                      PI("xml-stylesheet", 'href="style.css" type="text/css"'),
                      PI("pseudo", "a='1' b=\"two words\""),
                      PI("php", "echo $x; ?"),
                      PI("empty"),
                      PI("data", "just some words"),
                      E("a", [], PI("inside", "x=\"1\"")),
                      E("b", [], "text")),
    "cdata": E("root", [],
               E("script", [], CData("if (a < b && c > d) { x(); }")),
               E("joined", [], "before ", CData("<inside>"), " after"),
               E("markup", [], CData("<b>not markup</b> & ]]")),
               E("blank", [], CData("   ")),
               E("empty", [], CData(""))),
    "namespaces": E("feed", [("xmlns", "http://www.w3.org/2005/Atom"),
                             ("xmlns:dc", "http://purl.org/dc/elements/1.1/"),
                             ("xmlns:xhtml", "http://www.w3.org/1999/xhtml"),
                             ("xml:lang", "en")],
                    E("title", [], "A feed"),
                    E("dc:creator", [], "Someone"),
                    E("entry", [],
                      E("content", [("type", "xhtml")],
                        E("xhtml:div", [], "Some ", E("xhtml:b", [], "bold"), " text")),
                      E("link", [("rel", "alternate"), ("href", "http://example.org/1")])),
                    E("svg", [("xmlns", "http://www.w3.org/2000/svg"),
                              ("xmlns:xlink", "http://www.w3.org/1999/xlink"), ("width", "16")],
                      E("use", [("xlink:href", "#a"), ("x", "1")]))),
    "whitespace": E("root", [],
                    E("blanks", [], "   "),
                    E("tabs", [], "\t\t"),
                    E("lines", [], "\n\n"),
                    E("crlf", [], "one\r\ntwo\rthree"),
                    E("around", [], "  text with blanks around  "),
                    E("inner", [], "a\n\tb"),
                    E("empty", [], "")),
    "markup-characters": E("root", [],
                           E("lt", [], "a < b"),
                           E("amp", [], "fish & chips"),
                           E("gt", [], "x > y"),
                           E("cdata-end", [], "]]>"),
                           E("quotes", [], "\"double\" and 'single'"),
                           E("reference-like", [], "&amp; &#65; &lt;"),
                           E("comment-like", [], "<!-- not a comment -->")),
    "deep": deep_document(60),
    "settings": E("settings", [("version", "2")],
                  Comment(" Where the service listens "),
                  E("server", [("host", "127.0.0.1"), ("port", "8080")]),
                  E("database", [],
                    E("source", [], "orders"),
                    E("timeout", [("unit", "s")], "30")),
                  E("greeting", [], "Welcome to Smith & Sons \u2014 orders <online>"),
                  E("paths", [],
                    E("path", [("kind", "spool")], "/var/spool/orders"),
                    E("path", [("kind", "log")], "/var/log/orders"))),
}


# --- Documents given as text, read and written again --------------------------
# What cannot be built through every writer's interface: a DOCTYPE with an
# internal subset whose entities the text uses, and comments and
# instructions before the root.
TEXTS = {
    "internal-entities": """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE book [
  <!ENTITY product "Widget &amp; Co">
  <!ENTITY version "2.1">
  <!ENTITY copy "&#169;">
  <!ENTITY nested "&product; &version;">
]>
<book>
  <title>&product; manual</title>
  <para>Version &version;, &copy; 2024.</para>
  <para>Mixed &nested; <emphasis>text</emphasis> here.</para>
  <meta value="&product; &version;"/>
</book>
""",
    "prolog": """<?xml version="1.0"?>
<!-- a comment before the root -->
<?xml-stylesheet href="a.xsl" type="text/xsl"?>
<!DOCTYPE note SYSTEM "note.dtd">
<note date='2024-01-02'>
  <to>Tove</to>
  <body>Don't forget <b>me</b> this weekend!</body>
</note>
<!-- after the root -->
""",
}


# --- ElementTree and lxml ------------------------------------------------------

def split_name(name):
    return name.split(":", 1) if ":" in name else (None, name)


def clark_name(name, scope, is_attribute):
    prefix, local = split_name(name)
    if prefix == "xml":
        return "{%s}%s" % (XML_NS, local)
    if prefix is not None:
        return "{%s}%s" % (scope[prefix], local)
    if not is_attribute and scope.get("") is not None:
        return "{%s}%s" % (scope[""], local)
    return local


def declared_names(element, scope):
    """The name spaces in scope inside `element` and its other attributes."""
    inner, attrs = dict(scope), []
    for name, value in element.attrs:
        if name == "xmlns":
            inner[""] = value
        elif name.startswith("xmlns:"):
            inner[name[6:]] = value
        else:
            attrs.append((name, value))
    return inner, attrs


def register_prefixes(element):
    """Makes ElementTree write the prefixes the documents declare."""
    for name, value in element.attrs:
        if name.startswith("xmlns:"):
            ET.register_namespace(name[6:], value)
    for child in element.children:
        if isinstance(child, E):
            register_prefixes(child)


def to_element(api, element, scope=None):
    """The element as ElementTree (api=ET) or lxml (api=etree) builds it."""
    inner, attrs = declared_names(element, scope or {})
    name = clark_name(element.name, inner, False)
    attrib = {clark_name(n, inner, True): v for n, v in attrs}
    if api is etree:
        declared = {p or None: u for p, u in inner.items() if (scope or {}).get(p) != u}
        node = etree.Element(name, attrib, nsmap=declared)
        if len(element.children) == 1 and isinstance(element.children[0], CData):
            # lxml writes a CDATA section only as the whole text of an element.
            node.text = etree.CDATA(element.children[0].text)
            return node
    else:
        node = ET.Element(name, attrib)
    last = None  # the node whose tail the next text joins
    for child in element.children:
        if isinstance(child, (str, CData)):
            text = child if isinstance(child, str) else child.text
            if last is None:
                node.text = (node.text or "") + text
            else:
                last.tail = (last.tail or "") + text
            continue
        if isinstance(child, E):
            last = to_element(api, child, inner)
        elif isinstance(child, Comment):
            last = api.Comment(child.text)
        else:
            last = api.ProcessingInstruction(child.target, child.data or None)
        node.append(last)
    return node


def read_with_elementtree(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    return ET.parse(path, parser)


# --- minidom -------------------------------------------------------------------

def to_minidom(document, element):
    node = document.createElement(element.name)
    for name, value in element.attrs:
        node.setAttribute(name, value)
    for child in element.children:
        if isinstance(child, str):
            node.appendChild(document.createTextNode(child))
        elif isinstance(child, CData):
            node.appendChild(document.createCDATASection(child.text))
        elif isinstance(child, Comment):
            node.appendChild(document.createComment(child.text))
        elif isinstance(child, PI):
            node.appendChild(document.createProcessingInstruction(child.target, child.data))
        else:
            node.appendChild(to_minidom(document, child))
    return node


def minidom_document(root):
    document = minidom.getDOMImplementation().createDocument(None, None, None)
    document.appendChild(to_minidom(document, root))
    return document


LXML_PARSER = etree.XMLParser(resolve_entities=False, strip_cdata=False, remove_blank_text=True,
                              no_network=True, load_dtd=False)


def lxml_bytes(tree, pretty):
    return etree.tostring(tree, pretty_print=pretty, xml_declaration=True, encoding="UTF-8")


# --- Writing -------------------------------------------------------------------

def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


def write_built(outdir, name, root):
    tree = ET.ElementTree(to_element(ET, root))
    tree.write(os.path.join(outdir, "elementtree", name + ".xml"))
    ET.indent(tree)
    tree.write(os.path.join(outdir, "elementtree-indented", name + ".xml"),
               encoding="UTF-8", xml_declaration=True)

    document = minidom_document(root)
    write_file(os.path.join(outdir, "minidom", name + ".xml"), document.toxml().encode("UTF-8"))
    write_file(os.path.join(outdir, "minidom-pretty", name + ".xml"), document.toprettyxml(encoding="UTF-8"))

    tree = etree.ElementTree(to_element(etree, root))
    write_file(os.path.join(outdir, "lxml", name + ".xml"), lxml_bytes(tree, True))
    return lxml_bytes(tree, False)


def rewrite(outdir, name, path):
    """Writes the document at `path` again with each writer that reads it."""
    writers = (("elementtree", rewrite_elementtree), ("elementtree-indented", rewrite_elementtree_indented),
               ("minidom", lambda p: minidom.parse(p).toxml().encode("UTF-8")),
               ("minidom-pretty", lambda p: minidom.parse(p).toprettyxml(encoding="UTF-8")),
               ("lxml", lambda p: lxml_bytes(etree.parse(p, LXML_PARSER), True)))
    for folder, writer in writers:
        try:
            data = writer(path)
        except Exception:  # a document this writer cannot read: left out
            continue
        write_file(os.path.join(outdir, folder, name), data)


def rewrite_elementtree(path):
    out = io.BytesIO()
    read_with_elementtree(path).write(out, xml_declaration=True)
    return out.getvalue()


def rewrite_elementtree_indented(path):
    tree = read_with_elementtree(path)
    ET.indent(tree)
    out = io.BytesIO()
    tree.write(out, encoding="UTF-8", xml_declaration=True)
    return out.getvalue()


def format_with_xmllint(source, target):
    result = subprocess.run(["xmllint", "--nonet", "--format", source], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    if result.returncode == 0:
        write_file(target, result.stdout)


def corpus_name(index, path):
    """A file name for a re-written corpus file: unique and recognisable."""
    parts = os.path.normpath(path).split(os.sep)
    return "%03d-%s" % (index, "-".join(parts[-2:]))


def main():
    outdir, corpus = sys.argv[1], sys.argv[2:]
    for folder in ("elementtree", "elementtree-indented", "minidom", "minidom-pretty", "lxml", "xmllint"):
        os.makedirs(os.path.join(outdir, folder), exist_ok=True)
    texts = os.path.join(outdir, "texts")
    os.makedirs(texts, exist_ok=True)

    for root in DOCUMENTS.values():
        register_prefixes(root)
    for name, root in sorted(DOCUMENTS.items()):
        plain = os.path.join(texts, name + ".xml")
        write_file(plain, write_built(outdir, name, root))
        format_with_xmllint(plain, os.path.join(outdir, "xmllint", name + ".xml"))
    for name, text in sorted(TEXTS.items()):
        source = os.path.join(texts, name + ".xml")
        write_file(source, text.encode("UTF-8"))
        rewrite(outdir, name + ".xml", source)
        format_with_xmllint(source, os.path.join(outdir, "xmllint", name + ".xml"))
    for index, path in enumerate(corpus):
        name = corpus_name(index, path)
        rewrite(outdir, name, path)
        format_with_xmllint(path, os.path.join(outdir, "xmllint", name))


if __name__ == "__main__":
    main()
