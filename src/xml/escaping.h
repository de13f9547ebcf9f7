// The entity table at work: escaping and unescaping runs of text into a
// growing buffer, for XMLUtil, the serialiser and the parser.
#ifndef ZEL_SRC_XML_ESCAPING_H
#define ZEL_SRC_XML_ESCAPING_H

#include <zel/string.h>

#include <cstddef>
#include <string>

namespace Zel::detail {

/// Where an escaped text goes: element text, or an attribute value between
/// double quotes, where the double quote is written as "&quot;" too.
enum class Escape { text, attribute };

/// Appends the `length` bytes at `text` to `out`, with "&", ">", "<" and a
/// byte 0xA0 that is not part of a well-formed UTF-8 character replaced by
/// their entities, and for an attribute value the double quote as well.
void appendEncoded(std::string& out, const char* text, std::size_t length, Escape escape);

/// Writes the text from `begin` to `end` to `out` with every reference
/// replaced by its character (a character reference above 255 by its UTF-8
/// bytes), and returns the end of what it wrote: never more bytes than the
/// text has. Reads nothing outside the range. Throws
/// XMLException 101 or 102.
char* decodeInto(char* out, const char* begin, const char* end);

/// The text from `begin` to `end` with every reference decoded, as a String.
String decodedString(const char* begin, const char* end);

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_ESCAPING_H
