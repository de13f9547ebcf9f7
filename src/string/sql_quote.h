// SPDX-License-Identifier: Apache-2.0
// The quoting rule of SQL string literals, shared by String::sql and the
// database classes.
#ifndef ZEL_SRC_STRING_SQL_QUOTE_H
#define ZEL_SRC_STRING_SQL_QUOTE_H

namespace Zel::detail {

/// Writes `in` into `out` with every apostrophe doubled, terminated; `out`
/// needs room for twice the length of `in` plus one byte. Returns a pointer
/// to the terminator written.
char* doubleApostrophes(char* out, const char* in);
/// As doubleApostrophes, doubling every backslash too: the inside of a
/// literal for a server that reads backslash as an escape. Same room.
char* doubleApostrophesAndBackslashes(char* out, const char* in);

}  // namespace Zel::detail

#endif  // ZEL_SRC_STRING_SQL_QUOTE_H
