// SPDX-License-Identifier: Apache-2.0
// What the library shows of an ODBC connection string: everything but its
// passwords.
#ifndef ZEL_SRC_DB_CONNECTION_STRING_H
#define ZEL_SRC_DB_CONNECTION_STRING_H

#include <zel/string.h>

namespace Zel::detail {

/// `connectionString` with the value of every PWD and PASSWORD attribute
/// (the key in any case, blanks around it allowed, the value plain or in
/// braces) replaced by "****". The rest stays as it was.
String maskPasswords(const char* connectionString);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_CONNECTION_STRING_H
