// SPDX-License-Identifier: Apache-2.0
// The connection a Database and its copies share: the ODBC handle, what the
// library knows of the server behind it, and the statement it runs now,
// which another thread may cancel.
#ifndef ZEL_SRC_DB_CONNECTION_H
#define ZEL_SRC_DB_CONNECTION_H

#include <zel/base.h>

#include <mutex>

namespace Zel::detail {

/// The servers the library treats apart.
enum class ServerKind { other, sqlite, postgres, mariadb };

/// Why a running statement was stopped.
enum class Stop { none, cancelled, timedOut };

/// How the server reads a backslash inside a string literal.
enum class Backslash { unknown, escape, literal };

/// Owns one connected ODBC connection handle, shared by the copies of a
/// Database. Destroying it disconnects and frees the handle.
///
/// The running statement is the one thing other threads touch: `cancel`
/// and the statement's end meet under `lock`, so a statement is never
/// cancelled after it was released, and a stop is counted only for the
/// statement that was running when it came.
struct Connection {
    /// Takes `handle`, connected, and asks the driver which server it is.
    explicit Connection(void* handle);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Marks `statement` as running, open to `cancel`.
    void startRunning(void* statement);
    /// Ends the mark; returns why the statement was stopped, if it was.
    Stop stopRunning();
    /// Asks the driver to stop the running statement, recording `why`:
    /// 1 asked, 0 nothing runs, -1 the driver refused.
    Long cancel(Stop why);

    /// True when the server reads a backslash inside a string literal as an
    /// escape: MariaDB and MySQL unless sql_mode has NO_BACKSLASH_ESCAPES,
    /// PostgreSQL with standard_conforming_strings off. Asks the server
    /// when that is not known; a failed question counts as true, the safe
    /// side for quoting.
    bool backslashEscapes();
    /// After `sql` ran: forgets what the server does with backslashes when
    /// the text names the setting (sql_mode; standard_conforming_strings,
    /// RESET or DISCARD on PostgreSQL).
    void noteStatementText(const char* sql);
    /// After a commit or rollback: on PostgreSQL, forgets what the server
    /// does with backslashes (a SET LOCAL ends, a rolled back SET is undone).
    void noteTransactionEnd();
    /// After the session was reset: forgets what the server does with
    /// backslashes.
    void forgetServerSettings() { backslash = Backslash::unknown; }

    void* const handle;
    const ServerKind server;

private:
    // Asks the server how it reads backslashes.
    Backslash askBackslash();

    Backslash backslash = Backslash::unknown;  // only the owner thread reads and writes it
    std::mutex lock;
    void* running = nullptr;  // the statement running now, or null
    Stop stop = Stop::none;   // why `running` was stopped
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_CONNECTION_H
