// What the pooled and the automatic connections, and their two managers,
// have in common: opening a managed connection, and the one dump line of a
// manager's credentials.
#ifndef ZEL_SRC_DB_MANAGED_CONNECTION_H
#define ZEL_SRC_DB_MANAGED_CONNECTION_H

#include <zel/database.h>

#include "core/dump.h"
#include "core/internal_exceptions.h"

namespace Zel::detail {

/// Opens `database`; a refused connection throws DatabaseException with the
/// driver's message.
inline void openOrThrow(Database& database, const char* src, const char* usr, const char* pwd)
{
    if (database.open(src, usr, pwd) < 0) throw DatabaseException(database.lastError());
}

inline const char* textOrNull(const String& text) { return text.isNull() ? "(null)" : static_cast<const char*>(text); }

/// The dump of a manager: its header, then its data source and user, and
/// four asterisks in place of the password, whatever it holds.
template <typename Sink>
void writeManagerDump(Sink& out, const char* header, const String& src, const String& uid)
{
    writeDumpHeader(out, header);
    out << "Src=" << textOrNull(src) << " Uid=" << textOrNull(uid) << " Pwd=****";
    endDumpLine(out);
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_MANAGED_CONNECTION_H
