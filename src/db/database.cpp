// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "db/connection.h"
#include "db/connection_string.h"
#include "db/odbc_calls.h"
#include "db/odbcenvironment.h"
#include "db/sql_state.h"
#include "db/time_limit.h"
#include "string/sql_quote.h"

#include <cstring>
#include <optional>
#include <ostream>
#include <strings.h>

namespace Zel {

namespace {

using detail::odbc::HandleKind;
using detail::odbc::Outcome;

constexpr const char* notOpenMessage = "The database connection is not open";
constexpr const char* notOpenState = "08003";
constexpr const char* credentialTooLongMessage =
    "The data source name, user name, password and connection string may have at most 32767 characters each";
constexpr const char* nothingToRollBackMessage =
    "Nothing to roll back: auto-commit is on and no begin() came first, so every statement was committed as it ran";

const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool fitsCredential(const char* text)
{
    return strnlen(text, Database::maximumCredentialLength + 1) <= Database::maximumCredentialLength;
}

// True when `sql` is a searched UPDATE or DELETE: its first word, after
// blanks, is one of them.
bool isUpdateOrDelete(const char* sql)
{
    while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r') ++sql;
    return strncasecmp(sql, "UPDATE", 6) == 0 || strncasecmp(sql, "DELETE", 6) == 0;
}

// A new connection handle that gives up a login after `loginSeconds`, or
// null.
detail::odbc::Handle newConnectionHandle(ULong loginSeconds)
{
    detail::odbc::Handle handle = detail::odbc::allocateConnection(ODBCEnvironment::instance().handle());
    if (handle != nullptr) detail::odbc::setLoginTimeout(handle, loginSeconds);
    return handle;
}

template <typename Sink>
void writeDump(Sink& out, const char* src, const char* usr)
{
    detail::writeDumpHeader(out, "@ class Zel::Database *");
    out << "Src=" << src << " Usr=" << usr << "Pwd=****";
    detail::endDumpLine(out);
}

}  // namespace

// --- Life ------------------------------------------------------------------------

Database::~Database()
{
    try {
        if (inTransaction && connection.use_count() == 1) rollback();
    } catch (...) {
        // Only the copy of a message can fail here; the connection is
        // released below all the same.
    }
}

Long Database::open(const char* src, const char* usr, const char* pwd)
{
    const ODBCEnvironment& environment = ODBCEnvironment::instance();
    if (!environment.isValid()) return -3;
    src = textOrEmpty(src);
    usr = textOrEmpty(usr);
    pwd = textOrEmpty(pwd);
    if (!fitsCredential(src) || !fitsCredential(usr) || !fitsCredential(pwd)) {
        noteOwnError(credentialTooLongMessage, "");
        return -5;
    }
    prepareOpen(src, usr);
    detail::odbc::Handle handle = newConnectionHandle(loginSeconds);
    if (handle == nullptr) return finishOpen(nullptr, false);
    return finishOpen(handle, detail::odbc::connect(handle, src, usr, pwd));
}

Long Database::open(const char* connectionString)
{
    const ODBCEnvironment& environment = ODBCEnvironment::instance();
    if (!environment.isValid()) return -3;
    connectionString = textOrEmpty(connectionString);
    if (!fitsCredential(connectionString)) {
        noteOwnError(credentialTooLongMessage, "");
        return -5;
    }
    prepareOpen(detail::maskPasswords(connectionString), "");
    detail::odbc::Handle handle = newConnectionHandle(loginSeconds);
    if (handle == nullptr) return finishOpen(nullptr, false);
    return finishOpen(handle, detail::odbc::driverConnect(handle, connectionString));
}

void Database::prepareOpen(const char* shownSource, const char* shownUser)
{
    connection.reset();
    callFailed = false;
    connectionGone = false;
    inTransaction = 0;
    beganTransaction = false;
    sessionChanged = false;
    isolationBefore = 0;
    autoCommit = 1;  // a new connection commits each statement
    src = shownSource;
    usr = shownUser;
}

Long Database::finishOpen(void* handle, bool connected)
{
    if (handle == nullptr) {
        lastNative = detail::odbc::readDiagnostic(HandleKind::environment, ODBCEnvironment::instance().handle(),
                                                  lastErrorText, lastState);
        return -2;
    }
    if (!connected) {
        lastNative = detail::odbc::readDiagnostic(HandleKind::connection, handle, lastErrorText, lastState);
        detail::odbc::freeConnection(handle);
        return -1;
    }
    connection = std::make_shared<detail::Connection>(handle);
    return 0;
}

Long Database::close()
{
    connection.reset();
    src = "";
    usr = "";
    return 0;
}

Long Database::isOpen() const { return connection != nullptr ? 1 : 0; }

void Database::setLoginTimeout(ULong seconds) { loginSeconds = seconds; }

ULong Database::loginTimeout() const { return loginSeconds; }

void Database::setQueryTimeout(ULong seconds)
{
    querySeconds = seconds;
    sessionChanged = true;
}

ULong Database::queryTimeout() const { return querySeconds; }

// --- Statements ---------------------------------------------------------------------

Long Database::execute(const char* sql) { return execute(sql, querySeconds); }

Long Database::execute(const char* sql, ULong seconds)
{
    detail::odbc::Handle statement = detail::odbc::allocateStatement(handle());
    if (statement == nullptr) {
        noteConnectionError();
        return -4;
    }
    Long result = run(statement, sql, seconds);
    if (result > 0) result = 0;  // a notice of the driver is success
    affectedRows = detail::odbc::rowCount(statement);
    if (!detail::odbc::freeStatement(statement)) {
        noteStatementError(statement);
        result = 1;
    }
    return result;
}

Long Database::run(void* statement, const char* sql, ULong seconds)
{
    const Long result = runStatement(statement, sql, seconds, false);
    return result == noDataRun ? -1 : result;
}

Long Database::runStatement(void* statement, const char* sql, ULong seconds, bool prepared)
{
    detail::Connection& running = *connection;
    sessionChanged = true;
    // The driver's own limit where it keeps one, else a thread of ours.
    const bool ownLimit = seconds > 0 && !detail::odbc::setQueryTimeout(statement, seconds);
    running.startRunning(statement);
    std::optional<detail::StatementTimeLimit> limit;
    if (ownLimit) limit.emplace(running, seconds);
    Outcome outcome = prepared ? detail::odbc::execute(statement) : detail::odbc::executeDirect(statement, sql);
    // Unmarked before the limit's thread goes: it then finds nothing to
    // cancel once the statement has ended.
    const detail::Stop stop = running.stopRunning();
    limit.reset();
    running.noteStatementText(sql);

    // A driver that reports success for an UPDATE or DELETE that matched
    // no row (MariaDB's) gives no data, as ODBC 3 says.
    if (outcome == Outcome::success && running.server == detail::ServerKind::mariadb && sql != nullptr &&
        isUpdateOrDelete(sql) && detail::odbc::rowCount(statement) == 0)
        outcome = Outcome::noData;
    if (outcome == Outcome::success) return 0;
    if (outcome == Outcome::successWithInfo) return 1;

    noteStatementError(statement);
    if (outcome == Outcome::noData) return noDataRun;
    if (stop == detail::Stop::cancelled) {
        std::memcpy(lastState, "HY008", sizeof lastState);
        return -7;
    }
    if (stop == detail::Stop::timedOut || (seconds > 0 && detail::saysTimedOut(lastState, lastNative))) {
        std::memcpy(lastState, "HYT00", sizeof lastState);
        return -6;
    }
    return -1;
}

Long Database::rowCount() const { return affectedRows; }

Long Database::cancel()
{
    // A copy of the pointer: the owner thread may not change it meanwhile
    // (see the header), but holding it keeps the connection for the call.
    const std::shared_ptr<detail::Connection> current = connection;
    return current != nullptr ? current->cancel(detail::Stop::cancelled) : 0;
}

// --- Transactions -------------------------------------------------------------------

Long Database::begin()
{
    if (inTransaction && (beganTransaction || !autoCommit)) return 0;
    if (autoCommit) {
        if (!detail::odbc::setAutoCommit(handle(), false)) {
            noteConnectionError();
            return -1;
        }
        beganTransaction = true;
        sessionChanged = true;
    }
    inTransaction = 1;
    return 0;
}

Long Database::commit() { return endTransaction(true); }

Long Database::rollback()
{
    if (connection != nullptr && autoCommit && !beganTransaction) {
        inTransaction = 0;
        noteOwnError(nothingToRollBackMessage, "");
        return -1;
    }
    return endTransaction(false);
}

Long Database::endTransaction(bool commit)
{
    if (!detail::odbc::endTransaction(handle(), commit)) {
        noteConnectionError();
        return -1;
    }
    connection->noteTransactionEnd();
    if (beganTransaction && !detail::odbc::setAutoCommit(handle(), true)) {
        noteConnectionError();
        inTransaction = 0;
        beganTransaction = false;
        autoCommit = 0;  // the driver stayed in manual mode
        return -1;
    }
    inTransaction = 0;
    beganTransaction = false;
    return 0;
}

Long Database::enableAutoCommit(Long enable)
{
    if (!detail::odbc::setAutoCommit(handle(), enable != 0)) {
        noteConnectionError();
        return -1;
    }
    autoCommit = enable != 0 ? 1 : 0;
    beganTransaction = false;
    sessionChanged = true;
    return 0;
}

Long Database::setIsolation(Isolation level)
{
    // The level to restore at a pool's reset, read before the first change.
    if (isolationBefore == 0 && connection != nullptr)
        isolationBefore = static_cast<ULong>(detail::odbc::isolation(connection->handle));
    sessionChanged = true;
    if (detail::odbc::setIsolation(handle(), static_cast<unsigned long>(level))) return 0;
    noteConnectionError();
    return -1;
}

// --- Sessions of pooled connections -------------------------------------------------

namespace {

// What makes the server forget a session's settings, in one round trip;
// null where nothing is sent.
//
// PostgreSQL: what DISCARD ALL does, spelled out, since DISCARD ALL itself
// cannot share a query with other statements; then the two settings the
// PostgreSQL driver makes at connect, which RESET ALL undoes (it reads
// dates in the ISO style only).
//
// MariaDB: its driver takes the reset attribute of ODBC 3.8 and does
// nothing with it, and the server's own reset is not reachable through SQL;
// the session variables that change what statements do or how values read
// go back to the server's defaults. User variables (@name) and temporary
// tables stay. The character sets stay as the driver set them.
//
// SQLite keeps no session state beyond the transaction.
const char* sessionResetStatement(detail::ServerKind server)
{
    switch (server) {
    case detail::ServerKind::postgres:
        return "CLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; DEALLOCATE ALL; UNLISTEN *; "
               "SELECT pg_advisory_unlock_all(); DISCARD PLANS; DISCARD TEMP; DISCARD SEQUENCES; "
               "SET DateStyle = 'ISO'; SET extra_float_digits = 2";
    case detail::ServerKind::mariadb:
        return "SET SESSION sql_mode = DEFAULT, SESSION time_zone = DEFAULT, SESSION tx_isolation = DEFAULT, "
               "SESSION tx_read_only = DEFAULT, SESSION max_statement_time = DEFAULT, "
               "SESSION sql_select_limit = DEFAULT, SESSION foreign_key_checks = DEFAULT, "
               "SESSION unique_checks = DEFAULT, SESSION sql_safe_updates = DEFAULT";
    case detail::ServerKind::sqlite:
    case detail::ServerKind::other: break;
    }
    return nullptr;
}

}  // namespace

bool Database::answers(const char* sql)
{
    detail::odbc::Handle statement = detail::odbc::allocateStatement(handle());
    if (statement == nullptr) {
        noteConnectionError();
        return false;
    }
    const Outcome outcome = detail::odbc::executeDirect(statement, sql);
    const bool answered = outcome == Outcome::success || outcome == Outcome::successWithInfo;
    if (!answered) noteStatementError(statement);
    detail::odbc::freeStatement(statement);
    return answered;
}

bool Database::resetSession()
{
    sessionChanged = false;
    querySeconds = 0;
    if (connection == nullptr) return true;
    void* const connectionHandle = connection->handle;
    bool reset = true;
    if (!autoCommit || inTransaction || beganTransaction) {
        // Rolled back first: switching auto-commit on commits what is open.
        reset = detail::odbc::endTransaction(connectionHandle, false) &&
                detail::odbc::setAutoCommit(connectionHandle, true);
        if (!reset) noteConnectionError();
        connection->noteTransactionEnd();
        autoCommit = 1;
        inTransaction = 0;
        beganTransaction = false;
    }
    const char* statement = sessionResetStatement(connection->server);
    if (reset && statement != nullptr) reset = execute(statement, 0) == 0;
    if (reset && isolationBefore != 0 && !detail::odbc::setIsolation(connectionHandle, isolationBefore)) {
        noteConnectionError();
        reset = false;
    }
    isolationBefore = 0;
    connection->forgetServerSettings();
    sessionChanged = false;
    return reset;
}

// --- Failures -------------------------------------------------------------------------

String Database::lastError() const { return lastErrorText; }

String Database::lastSQLState() const { return String(lastState); }

Long Database::lastNativeCode() const { return lastNative; }

void* Database::handle() const { return connection != nullptr ? connection->handle : nullptr; }

DatabaseException Database::failure(Long reason) const
{
    return DatabaseException(reason, lastErrorText, lastState, lastNative);
}

void Database::noteOwnError(const char* message, const char* state)
{
    lastErrorText = message;
    std::strncpy(lastState, state, sizeof lastState - 1);
    lastState[sizeof lastState - 1] = '\0';
    lastNative = 0;
}

void Database::noteStatementError(void* statement)
{
    lastNative = detail::odbc::readDiagnostic(HandleKind::statement, statement, lastErrorText, lastState);
    if (connection != nullptr) detail::harmonizeState(connection->server, lastNative, lastErrorText, lastState);
    noteFailedCall(statement);
}

void Database::noteConnectionError()
{
    if (connection == nullptr) {
        noteOwnError(notOpenMessage, notOpenState);
        return;
    }
    lastNative = detail::odbc::readDiagnostic(HandleKind::connection, connection->handle, lastErrorText, lastState);
    noteFailedCall(nullptr);
}

void Database::noteFailedCall(void* statement)
{
    if (connection == nullptr) return;
    char state[6];
    if (statement != nullptr)
        detail::odbc::readState(HandleKind::statement, statement, state);
    else
        detail::odbc::readState(HandleKind::connection, connection->handle, state);
    if (std::strncmp(state, "01", 2) == 0) return;  // a warning: the call succeeded
    callFailed = true;
    if (detail::saysConnectionGone(state)) connectionGone = true;
}

bool Database::driverSaysDead()
{
    callFailed = false;
    return detail::odbc::connectionDead(connection->handle);
}

// --- Quoting ----------------------------------------------------------------------------

char* Database::DeQuote(char* out, const char* in)
{
    if (out != nullptr) detail::doubleApostrophes(out, textOrEmpty(in));
    return out;
}

char* Database::DeQuote(char* out, const char* in, Database* server)
{
    if (out == nullptr) return out;
    in = textOrEmpty(in);
    // Without a backslash both rules give the same text: the server need
    // not be asked.
    if (server != nullptr && std::strchr(in, '\\') != nullptr && server->backslashEscapes())
        detail::doubleApostrophesAndBackslashes(out, in);
    else
        detail::doubleApostrophes(out, in);
    return out;
}

bool Database::backslashEscapes() { return connection != nullptr && connection->backslashEscapes(); }

// --- Dump -------------------------------------------------------------------------------

void Database::dump(Socket& out) { writeDump(out, src, usr); }

void Database::dump(std::ostream& out) { writeDump(out, src, usr); }

// --- Transaction ------------------------------------------------------------------------

Transaction::Transaction(Database& db) : database(db)
{
    if (database.begin() < 0) throw database.failure(-1);
    open = true;
}

Transaction::Transaction(Database& db, Database::Isolation level) : database(db)
{
    if (database.setIsolation(level) < 0 || database.begin() < 0) throw database.failure(-1);
    open = true;
}

Transaction::~Transaction() noexcept
{
    if (!open) return;
    try {
        database.rollback();
    } catch (...) {
        // Only recording the driver's message can fail; the connection
        // rolls back when it closes all the same.
    }
}

void Transaction::commit() { end(true); }

void Transaction::rollback() { end(false); }

void Transaction::end(bool commit)
{
    if (!open) throw DatabaseException("The transaction has ended already");
    if ((commit ? database.commit() : database.rollback()) < 0) throw database.failure(-1);
    open = false;
}

void Transaction::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::Transaction *"); }

void Transaction::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::Transaction *"); }

}  // namespace Zel
