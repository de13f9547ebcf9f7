#include <zel/database.h>

#include "core/dump.h"
#include "db/odbc_calls.h"
#include "db/odbcenvironment.h"
#include "string/sql_quote.h"

#include <cstring>
#include <ostream>

namespace Zel {

namespace detail {

/// Owns one connected ODBC connection handle, shared by the copies of a
/// Database. Destroying it disconnects and frees the handle.
struct Connection {
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void* handle = nullptr;  // null until the connect succeeded
};

Connection::~Connection()
{
    if (handle == nullptr) return;
    // A driver refuses to disconnect inside a transaction, and the handle
    // could then never be freed: roll back (what the server does with a
    // dropped connection anyway) and disconnect again.
    if (!odbc::disconnect(handle)) {
        odbc::endTransaction(handle, false);
        odbc::disconnect(handle);
    }
    odbc::freeConnection(handle);
}

}  // namespace detail

namespace {

constexpr const char* notOpenMessage = "The database connection is not open";
constexpr const char* credentialTooLongMessage =
    "The data source name, user name and password may have at most 31 characters each";

const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The SQL states that say the connection itself is gone: the class of
// connection exceptions (08001 to 08S01), and a server that shut down or
// is starting (57P01 to 57P03).
bool saysConnectionGone(const char* state)
{
    return std::strncmp(state, "08", 2) == 0 || std::strcmp(state, "57P01") == 0 ||
           std::strcmp(state, "57P02") == 0 || std::strcmp(state, "57P03") == 0;
}

bool fitsCredential(const char* text)
{
    return strnlen(text, Database::maximumCredentialLength + 1) <= Database::maximumCredentialLength;
}

// Copies a text already known to fit into a credential field.
void copyCredential(char (&field)[Database::maximumCredentialLength + 1], const char* text)
{
    std::memcpy(field, text, std::strlen(text) + 1);
}

template <typename Sink>
void writeDump(Sink& out, const char* src, const char* usr)
{
    detail::writeDumpHeader(out, "@ class Zel::Database *");
    out << "Src=" << src << " Usr=" << usr << "Pwd=****";
    detail::endDumpLine(out);
}

}  // namespace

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
        lastErrorText = credentialTooLongMessage;
        return -5;
    }

    connection.reset();
    callFailed = false;
    connectionGone = false;
    copyCredential(this->src, src);
    copyCredential(this->usr, usr);
    auto opened = std::make_shared<detail::Connection>();
    detail::odbc::Handle handle = detail::odbc::allocateConnection(environment.handle());
    if (handle == nullptr) {
        detail::odbc::readDiagnostic(detail::odbc::HandleKind::environment, environment.handle(), lastErrorText);
        return -2;
    }
    detail::odbc::setLoginTimeout(handle, loginSeconds);
    if (!detail::odbc::connect(handle, src, usr, pwd)) {
        detail::odbc::readDiagnostic(detail::odbc::HandleKind::connection, handle, lastErrorText);
        detail::odbc::freeConnection(handle);
        return -1;
    }
    opened->handle = handle;
    connection = std::move(opened);
    return 0;
}

Long Database::close()
{
    connection.reset();
    src[0] = '\0';
    usr[0] = '\0';
    return 0;
}

Long Database::isOpen() const { return connection != nullptr ? 1 : 0; }

void Database::setLoginTimeout(ULong seconds) { loginSeconds = seconds; }

ULong Database::loginTimeout() const { return loginSeconds; }

Long Database::execute(const char* sql)
{
    detail::odbc::Handle statement = detail::odbc::allocateStatement(handle());
    if (statement == nullptr) {
        noteConnectionError();
        return -4;
    }
    Long result = 0;
    const detail::odbc::Outcome outcome = detail::odbc::executeDirect(statement, sql);
    if (outcome == detail::odbc::Outcome::noData || outcome == detail::odbc::Outcome::failure) {
        detail::odbc::readDiagnostic(detail::odbc::HandleKind::statement, statement, lastErrorText);
        noteFailedCall(statement);
        result = -1;
    }
    affectedRows = detail::odbc::rowCount(statement);
    if (!detail::odbc::freeStatement(statement)) {
        detail::odbc::readDiagnostic(detail::odbc::HandleKind::statement, statement, lastErrorText);
        noteFailedCall(statement);
        result = 1;
    }
    return result;
}

Long Database::rowCount() const { return affectedRows; }

void Database::begin()
{
    if (autoCommit) detail::odbc::setAutoCommit(handle(), false);
    inTransaction = 1;
}

Long Database::commit() { return endTransaction(true); }

Long Database::rollback() { return endTransaction(false); }

Long Database::endTransaction(bool commit)
{
    Long result = 0;
    if (!detail::odbc::endTransaction(handle(), commit)) {
        noteConnectionError();
        result = -1;
    }
    if (autoCommit) detail::odbc::setAutoCommit(handle(), true);
    inTransaction = 0;
    return result;
}

Long Database::enableAutoCommit(Long enable)
{
    const bool accepted = detail::odbc::setAutoCommit(handle(), enable != 0);
    autoCommit = enable != 0 ? 1 : 0;
    if (accepted) return 0;
    noteConnectionError();
    return -1;
}

String Database::lastError() const { return lastErrorText; }

void* Database::handle() const { return connection != nullptr ? connection->handle : nullptr; }

char* Database::DeQuote(char* out, const char* in)
{
    if (out != nullptr) detail::doubleApostrophes(out, textOrEmpty(in));
    return out;
}

void Database::noteConnectionError()
{
    if (connection == nullptr) {
        lastErrorText = notOpenMessage;
        return;
    }
    detail::odbc::readDiagnostic(detail::odbc::HandleKind::connection, connection->handle, lastErrorText);
    noteFailedCall(nullptr);
}

void Database::noteFailedCall(void* statement)
{
    if (connection == nullptr) return;
    char state[6];
    if (statement != nullptr)
        detail::odbc::readState(detail::odbc::HandleKind::statement, statement, state);
    else
        detail::odbc::readState(detail::odbc::HandleKind::connection, connection->handle, state);
    if (std::strncmp(state, "01", 2) == 0) return;  // a warning: the call succeeded
    callFailed = true;
    if (saysConnectionGone(state)) connectionGone = true;
}

bool Database::driverSaysDead()
{
    callFailed = false;
    return detail::odbc::connectionDead(connection->handle);
}

void Database::dump(Socket& out) { writeDump(out, src, usr); }

void Database::dump(std::ostream& out) { writeDump(out, src, usr); }

}  // namespace Zel
