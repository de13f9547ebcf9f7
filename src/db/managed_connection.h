// SPDX-License-Identifier: Apache-2.0
// What the pooled and the automatic connections, and their two managers,
// have in common: opening a managed connection, and the one dump line of a
// manager's credentials.
#ifndef ZEL_SRC_DB_MANAGED_CONNECTION_H
#define ZEL_SRC_DB_MANAGED_CONNECTION_H

#include <zel/database.h>

#include "core/dump.h"
#include "db/connection_string.h"

namespace Zel::detail {

/// Opens `database` with `src`, `usr` and `pwd`, or, with `wholeString`,
/// with `src` as a whole connection string; a refused connection throws
/// DatabaseException with the driver's message, SQL state and native code.
inline void openOrThrow(Database& database, const char* src, const char* usr, const char* pwd, bool wholeString)
{
    if ((wholeString ? database.open(src) : database.open(src, usr, pwd)) < 0)
        throw DatabaseException(-1, database.lastError(), database.lastSQLState(), database.lastNativeCode());
}

inline const char* textOrNull(const String& text) { return text.isNull() ? "(null)" : static_cast<const char*>(text); }

/// The dump of a manager: its header, then its data source (a connection
/// string with its passwords masked) and user, and four asterisks in place
/// of the password, whatever it holds.
template <typename Sink>
void writeManagerDump(Sink& out, const char* header, const String& src, const String& uid, bool wholeString)
{
    writeDumpHeader(out, header);
    const String masked = wholeString ? maskPasswords(textOrNull(src)) : String();
    out << "Src=" << (wholeString ? static_cast<const char*>(masked) : textOrNull(src)) << " Uid=" << textOrNull(uid)
        << " Pwd=****";
    endDumpLine(out);
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_MANAGED_CONNECTION_H
