// SPDX-License-Identifier: Apache-2.0
#include "core/reason_phrases.h"

#include <cstring>

namespace Zel::detail {

namespace {

// One row of the table: the family as the exception's `name()` gives it, the reason code, and
// static text. A family's codes need not be consecutive or positive: DatabaseException uses -1, -6
// and -7.
struct Phrase {
    const char* name;
    Long reason;
    const char* text;
};

// Each family's reasons, as its header lists them.
constexpr Phrase phrases[] = {
    {"StringException", 1, "the text does not fit the fixed length"},
    {"StringException", 2, "no storage could be obtained"},
    {"StringException", 3, "a position outside the text"},
    {"StringException", 4, "the mask and the text differ in length"},
    {"StringException", 5, "an unknown backslash escape"},
    {"StringException", 6, "a standard string holds a zero byte"},
    {"StringException", 17, "a variable that is not in the list"},
    {"StringException", 18, "too many substitutions (a variable refers to itself)"},
    {"CollectionException", 1, "the item is already a member of a collection"},
    {"CollectionException", 3, "the item is not a member of the collection"},
    {"DateTimeException", 1, "a value out of range"},
    {"DateTimeException", 2, "a day set while the month is 0"},
    {"DateTimeException", 3, "a day set while the year is 0"},
    {"DateTimeException", 4, "the text does not have the shape of the mask"},
    {"DateTimeException", 5, "the mask asks for a field width that does not exist"},
    {"XMLException", 101, "a reference whose \";\" is not within 16 characters"},
    {"XMLException", 102, "an unknown entity or a reference to no character"},
    {"XMLException", 203, "no tag where one was expected, or a comment or DOCTYPE without its end"},
    {"XMLException", 205, "a tag without its closing \">\""},
    {"XMLException", 206, "an attribute without \"=\" and a quoted value"},
    {"XMLException", 207, "an attribute value without its closing quote"},
    {"XMLException", 208, "the text ends inside an element"},
    {"XMLException", 209, "elements nested too deeply"},
    {"XMLException", 210, "entities expand too far or refer to themselves"},
    {"XMLException", 211, "a name, comment, instruction or document type that would not read back"},
    {"XMLException", 401, "no text to read (a null cursor, a null path or a file of fewer than 5 bytes)"},
    {"XMLException", 403, "the file cannot be read, or it is no UTF-16 text after a UTF-16 mark"},
    {"XMLException", 404, "no memory for the file's text"},
    {"DatabaseException", -1, "the driver refused"},
    {"DatabaseException", -6, "the statement ran past its time limit"},
    {"DatabaseException", -7, "the statement was cancelled"},
    {"DBPoolException", 1, "no connection could be obtained"},
};

}  // namespace

const char* reasonPhrase(const char* name, Long reason) noexcept
{
    // A linear scan over about thirty rows. The integer reason is tested first, so strcmp runs
    // only on rows with a matching code. `name` goes to strcmp as it stands, so it must point to a
    // terminated string.
    for (const Phrase& phrase : phrases)
        if (phrase.reason == reason && std::strcmp(phrase.name, name) == 0) return phrase.text;
    // Reached for a family not in the table or a code it does not list, such as
    // ("StringException", 7) or ("DBPoolException", 0). The first matching row wins, so a second
    // row with the same family and code would never be returned.
    return nullptr;
}

}  // namespace Zel::detail
