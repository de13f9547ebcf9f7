// SPDX-License-Identifier: Apache-2.0
// The entity table at work: escaping and unescaping runs of text into a
// growing buffer, for XMLUtil, the serialiser and the parser.
#ifndef ZEL_SRC_XML_ESCAPING_H
#define ZEL_SRC_XML_ESCAPING_H

#include <zel/string.h>

#include <cstddef>
#include <string>

namespace Zel::detail {

/// Where an escaped text goes, which sets the bytes written as references:
///   * `text`: "&", "<", ">" and a byte 0xA0 that is not part of a
///     well-formed UTF-8 character (XMLUtil::XMLEncode);
///   * `content`: those, and CR as "&#13;", so that element text keeps its
///     CR through a reader's line-end joining (the writer's element text);
///   * `attribute`: those, and the double quote as "&quot;" and tab, LF and
///     CR as "&#9;", "&#10;", "&#13;", so that an attribute value between
///     double quotes keeps them through attribute value normalisation.
enum class Escape { text, content, attribute };

/// Appends the `length` bytes at `text` to `out`, each byte that `escape`
/// names replaced by its reference; with `asciiOnly` (a document declared
/// in US-ASCII) each well-formed UTF-8 character above 127 as a character
/// reference too.
void appendEncoded(std::string& out, const char* text, std::size_t length, Escape escape, bool asciiOnly = false);

/// True when `encoding` names US-ASCII, whose documents carry the
/// characters above 127 as character references only.
bool isAsciiEncoding(const String& encoding);

/// True when the `length` bytes at `text` are an XML name: a name start
/// character (a letter, "_" or ":") followed by name characters (also
/// digits, "-", ".", and the other characters of the XML 1.0 Name
/// production), characters above 127 as well-formed UTF-8. False for an
/// empty text.
bool isXMLName(const char* text, std::size_t length);

/// Writes the UTF-8 bytes of the character `code` (at most U+10FFFF, no
/// surrogate) to `out` and returns the end of what it wrote: 1 to 4 bytes.
char* writeUTF8(char* out, char32_t code);

/// How many bytes `writeUTF8` writes for `code`.
std::size_t lengthInUTF8(char32_t code);

/// Writes the text from `begin` to `end` to `out` with every reference
/// replaced by its character (a character reference above 255 by its UTF-8
/// bytes), and returns the end of what it wrote: never more bytes than the
/// text has. Reads nothing outside the range. Throws
/// XMLException 101 or 102.
char* decodeInto(char* out, const char* begin, const char* end);

/// How the reader decodes a text of a document, beyond what decodeInto
/// does: line ends read as XML reads them, and character references as
/// the document's encoding asks.
struct TextRules {
    /// An attribute value: a tab, LF, CR or CR LF reads as one blank.
    /// Otherwise element text: a CR or CR LF reads as LF.
    bool attributeValue = false;
    /// A character reference from 128 to 255 gives one byte (a document in
    /// a single-byte encoding), not the character's UTF-8 bytes.
    bool latinBytes = false;
};

/// decodeInto for a text of a document, by `rules`: never more bytes than
/// the text has either. Throws XMLException 101 or 102.
char* decodeDocumentText(char* out, const char* begin, const char* end, TextRules rules);

/// The character of the reference from `begin` ("&") to `end` (just past
/// its ";") in the library's table, or throws XMLException 102.
char tableCharacter(const char* begin, const char* end);

/// Writes what the character reference "&#" `begin` up to its ";" at `end`
/// stands for, by `rules`, and returns the end of what it wrote (at most
/// four bytes). Throws XMLException 102 for a number that is no character.
char* writeCharacterReference(char* out, const char* begin, const char* end, TextRules rules);

/// The text from `begin` to `end` with every reference decoded, as a String.
String decodedString(const char* begin, const char* end);

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_ESCAPING_H
