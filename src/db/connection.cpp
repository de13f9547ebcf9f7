// SPDX-License-Identifier: Apache-2.0
#include "db/connection.h"

#include "db/odbc_calls.h"

#include <cstring>
#include <strings.h>

namespace Zel::detail {

namespace {

ServerKind serverOf(void* handle)
{
    char name[64];
    // The driver's server name is read into 64 bytes and matched exactly, case included; MySQL and
    // MariaDB count as one kind, and any other name is other.
    odbc::readServerName(handle, name, sizeof name);
    if (std::strcmp(name, "PostgreSQL") == 0) return ServerKind::postgres;
    if (std::strcmp(name, "MariaDB") == 0 || std::strcmp(name, "MySQL") == 0) return ServerKind::mariadb;
    if (std::strcmp(name, "SQLite") == 0) return ServerKind::sqlite;
    return ServerKind::other;
}

// True when `text` holds `word`, in any case (ASCII).
bool mentions(const char* text, const char* word)
{
    const std::size_t length = std::strlen(word);
    // Tries the word at each position in turn, so it matches anywhere inside text, even in the
    // middle of a longer word.
    for (; *text != '\0'; ++text)
        if (strncasecmp(text, word, length) == 0) return true;
    return false;
}

// The first column of the first row of `query`, run on its own statement,
// into `value`; false when any step fails.
bool askServer(void* handle, const char* query, char* value, std::size_t size)
{
    void* statement = odbc::allocateStatement(handle);
    if (statement == nullptr) return false;
    const odbc::Outcome ran = odbc::executeDirect(statement, query);
    // A fetch that finds no row does not fail here; readText then decides.
    const bool answered = (ran == odbc::Outcome::success || ran == odbc::Outcome::successWithInfo) &&
                          odbc::fetch(statement) != odbc::Outcome::failure &&
                          odbc::readText(statement, 1, value, size);
    // The statement is reset and freed on every path after it was allocated, whatever the outcome.
    odbc::resetStatement(statement);
    odbc::freeStatement(statement);
    return answered;
}

}  // namespace

Connection::Connection(void* handle) : handle(handle), server(serverOf(handle)) {}

Connection::~Connection()
{
    // A driver refuses to disconnect inside a transaction, and the handle
    // could then never be freed: roll back (what the server does with a
    // dropped connection anyway) and disconnect again.
    if (!odbc::disconnect(handle)) {
        // The false argument asks for a rollback; freeConnection below runs even when the second
        // disconnect fails too.
        odbc::endTransaction(handle, false);
        odbc::disconnect(handle);
    }
    odbc::freeConnection(handle);
}

void Connection::startRunning(void* statement)
{
    std::lock_guard<std::mutex> guard(lock);
    running = statement;
    // The stop is cleared, so a stop recorded for an earlier statement is not reported for this
    // one.
    stop = Stop::none;
}

Stop Connection::stopRunning()
{
    std::lock_guard<std::mutex> guard(lock);
    running = nullptr;
    return stop;
}

Long Connection::cancel(Stop why)
{
    std::lock_guard<std::mutex> guard(lock);
    // Under the lock, so the statement cannot be released while the driver is asked to cancel it.
    if (running == nullptr) return 0;
    if (!odbc::cancel(running)) return -1;
    // Only the first reason is kept: a timeout followed by a cancel still reports timedOut.
    if (stop == Stop::none) stop = why;
    return 1;
}

bool Connection::backslashEscapes()
{
    // A failed question returns unknown, which is not literal, so the answer is true and the next
    // call asks again.
    if (backslash == Backslash::unknown) backslash = askBackslash();
    return backslash != Backslash::literal;
}

Backslash Connection::askBackslash()
{
    char value[1024];
    switch (server) {
    case ServerKind::mariadb:
        if (!askServer(handle, "SELECT @@SESSION.sql_mode", value, sizeof value)) return Backslash::unknown;
        return mentions(value, "NO_BACKSLASH_ESCAPES") ? Backslash::literal : Backslash::escape;
    case ServerKind::postgres:
        if (!askServer(handle, "SHOW standard_conforming_strings", value, sizeof value)) return Backslash::unknown;
        // Only "off" means escapes; any other value reads backslashes literally.
        return strcasecmp(value, "off") == 0 ? Backslash::escape : Backslash::literal;
    case ServerKind::sqlite:
    case ServerKind::other: break;
    }
    // SQLite and other servers always read backslashes literally.
    return Backslash::literal;
}

void Connection::noteStatementText(const char* sql)
{
    if (sql == nullptr || backslash == Backslash::unknown) return;
    // A plain substring test: any text naming sql_mode, even a SELECT, forgets the answer, which
    // costs only a later question.
    if (server == ServerKind::mariadb && mentions(sql, "sql_mode")) backslash = Backslash::unknown;
    if (server == ServerKind::postgres &&
        (mentions(sql, "standard_conforming_strings") || mentions(sql, "reset") || mentions(sql, "discard")))
        backslash = Backslash::unknown;
}

void Connection::noteTransactionEnd()
{
    if (server == ServerKind::postgres) backslash = Backslash::unknown;
}

}  // namespace Zel::detail
