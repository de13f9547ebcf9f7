// SPDX-License-Identifier: Apache-2.0
// Documents shaped like real files of several kinds (tests/xml/corpus),
// each with the tree the lenient reader gives. Where that differs from what
// a conforming parser gives, the README's XML section has a row for it.
#include <zel/xml.h>

#include "support/strings.h"
#include "support/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zeltest::shapeOf;
using zeltest::textOf;

// The version, encoding, document type and root of the document in the
// corpus file `name`, in one line.
std::string summaryOfFile(const char* name)
{
    Zel::XMLDoc doc;
    doc.fromFile((std::string(ZEL_XML_CORPUS) + "/" + name).c_str());
    return textOf(doc.version()) + "|" + textOf(doc.encoding()) + "|" + textOf(doc.docType()) + "|" +
           (doc.isNull() ? "<no root>" : shapeOf(*doc.rootNode()));
}

TEST(XMLCorpus, TreesTheReaderGives)
{
    struct Case {
        const char* file;
        const char* summary;
    };
    const Case cases[] = {
        // Comments inside elements are nodes of their own; the one before
        // the root is dropped. References decoded, &#8212; as UTF-8.
        {"settings.xml",
         "1.0|UTF-8|<null>|settings{#!--='<!-- Where the service listens -->' server[host=127.0.0.1 port=8080] "
         "database{source='orders' user='svc_orders' #!--='<!-- the password comes from the environment -->' "
         "timeout[unit=s]='30'} greeting='Welcome to Smith & Sons \xE2\x80\x94 orders <online>' "
         "paths{path[kind=spool]='/var/spool/orders' path[kind=log]='/var/log/orders'}}"},
        // The document type is the whole text after DOCTYPE; prefixes are
        // kept, xmlns attributes are ordinary ones; character references
        // give UTF-8 (&#233; is C3 A9); the CDATA section is text; an
        // instruction inside an element is a child.
        {"catalog.xml",
         "1.0|UTF-8|catalog SYSTEM \"catalog.dtd\"|cat:catalog[xmlns:cat=urn:example:catalog "
         "xmlns:dc=http://purl.org/dc/elements/1.1/]{cat:book[id=b1 lang=fr]{dc:title='Le Caf\xC3\xA9 & la "
         "Cr\xC3\xA8me' dc:creator='Ren\xC3\xA9" "e Dupr\xC3\xA9' cat:price[currency=EUR]='12.50 \xE2\x82\xAC' "
         "cat:summary='Recipes <with> markup & more' ?page-break} cat:book[id=b2 lang=en]{dc:title='Don't Panic' "
         "cat:price[currency=GBP]='7.99'}}"},
        // A byte-order mark and blank lines before the declaration.
        {"bom_blank_lines.xml",
         "1.0|UTF-8|<null>|feed{entry[seq=1]='\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82' "
         "entry[seq=2]='voil\xC3\xA0'}"},
        // Mixed content: each run of text is a Text child in its place,
        // line breaks and indentation included.
        {"mixed.xml",
         "1.0|<null>|<null>|article{title='Notes' para{\"Plain text \" em='with emphasis' \" and a tail.\"} "
         "para{\"Before a child\n    \" note='inner' \"\n    after it.\"} "
         "para{em='Leading' \" child first, then text.\"}}"},
        // Single and double quotes, also in the declaration.
        {"single_quotes.xml",
         "1.0|UTF-8|<null>|drawing[width=100 height=50 unit=mm]{shape[kind=circle r=5] label[text=say 'hi']='Hi'}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(summaryOfFile(c.file), c.summary);
    }
}

}  // namespace
