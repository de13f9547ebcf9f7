// SPDX-License-Identifier: Apache-2.0
// What the library reads from the SQL states and native codes of the
// drivers: the states it gives the same meaning on every server, and the
// states that say a connection is gone or a statement was stopped.
#ifndef ZEL_SRC_DB_SQL_STATE_H
#define ZEL_SRC_DB_SQL_STATE_H

#include "db/connection.h"

namespace Zel::detail {

/// Gives a failure of `server` the state the other servers give it where
/// its driver reports a general one: a unique violation becomes 23505 on
/// MariaDB (native 1062, 1169, 1586, reported as 23000) and on SQLite
/// (native 19 with "UNIQUE constraint failed" or "is not unique", reported
/// as HY000; any other constraint failure there becomes 23000).
void harmonizeState(ServerKind server, Long native, const char* message, char (&state)[6]);

/// True when a statement under a time limit of the driver's own failed
/// because the limit passed: HYT00, HYT01, PostgreSQL's 57014, MariaDB's
/// 70100 or native 1969.
bool saysTimedOut(const char* state, Long native);

/// True for the SQL states that say the connection itself is gone: the
/// class of connection exceptions (08001 to 08S01), and a server that shut
/// down or is starting (57P01 to 57P03).
bool saysConnectionGone(const char* state);

/// True when a statement run with parameter arrays failed because `server`
/// takes no arrays for that statement, before running any of it: MariaDB's
/// bulk protocol, which its driver sends arrays with, refuses some
/// statements (INSERT ... SELECT among them) with native code 1295,
/// ER_UNSUPPORTED_PS.
bool refusesParameterArrays(ServerKind server, Long native);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_SQL_STATE_H
