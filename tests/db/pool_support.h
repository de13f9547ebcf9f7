// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests of the connection managers: what a borrowed
// connection is on the server, and waiting for the server to notice.
#ifndef ZEL_TESTS_DB_POOL_SUPPORT_H
#define ZEL_TESTS_DB_POOL_SUPPORT_H

#include <zel/database.h>

#include "db/db_support.h"
#include "support/dumps.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace zeltest {

/// The PostgreSQL server process that serves `db`'s connection, or -1.
inline Zel::Long backendPid(Zel::Database& db) { return queryNumber(db, "SELECT pg_backend_pid()"); }

/// A number that tells one session of `backend` from another: the server's
/// own id, or on SQLite, which has none and needs no reset, a random number
/// kept in a temporary table.
inline Zel::Long sessionId(Zel::Database& connection, Backend backend)
{
    switch (backend) {
    case Backend::postgres: return queryNumber(connection, "SELECT pg_backend_pid()");
    case Backend::mariadb: return queryNumber(connection, "SELECT CONNECTION_ID()");
    case Backend::sqlite: break;
    }
    connection.execute("CREATE TEMPORARY TABLE IF NOT EXISTS session_id AS SELECT abs(random() % 1000000000) AS n");
    return queryNumber(connection, "SELECT n FROM session_id");
}

/// 1 while the server has a session with process id `pid`, 0 once it has
/// none, -1 when the question fails.
inline Zel::Long sessionAlive(Zel::Database& observer, Zel::Long pid)
{
    return queryNumber(observer, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
}

/// Waits until the server has ended the session `pid` (a server process
/// leaves a little after its client disconnected). False when it still runs
/// after ten seconds.
inline bool sessionEnds(Zel::Database& observer, Zel::Long pid)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (sessionAlive(observer, pid) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zeltest

#endif  // ZEL_TESTS_DB_POOL_SUPPORT_H
