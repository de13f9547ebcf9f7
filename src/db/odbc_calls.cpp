#include "db/odbc_calls.h"

#include <zel/database.h>

#include <sql.h>
#include <sqlext.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Zel::detail::odbc {

// The bound structures of the public header are ODBC's own, byte for byte,
// and a length/indicator cell is an SQLLEN.
static_assert(sizeof(ResultSet::DateStruct) == sizeof(SQL_DATE_STRUCT));
static_assert(sizeof(ResultSet::TimeStruct) == sizeof(SQL_TIME_STRUCT));
static_assert(sizeof(ResultSet::TimestampStruct) == sizeof(SQL_TIMESTAMP_STRUCT));
static_assert(offsetof(ResultSet::TimestampStruct, fraction) == offsetof(SQL_TIMESTAMP_STRUCT, fraction));
static_assert(sizeof(ResultSet::NumericStruct) == sizeof(SQL_NUMERIC_STRUCT));
static_assert(offsetof(ResultSet::NumericStruct, val) == offsetof(SQL_NUMERIC_STRUCT, val));
static_assert(std::is_same_v<SQLLEN, long>);
static_assert(nullIndicator == SQL_NULL_DATA && unknownLength == SQL_NO_TOTAL);

namespace {

bool succeeded(SQLRETURN result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

Outcome outcomeOf(SQLRETURN result)
{
    switch (result) {
    case SQL_SUCCESS: return Outcome::success;
    case SQL_SUCCESS_WITH_INFO: return Outcome::successWithInfo;
    case SQL_NO_DATA: return Outcome::noData;
    default: return Outcome::failure;
    }
}

SQLSMALLINT handleType(HandleKind kind)
{
    switch (kind) {
    case HandleKind::environment: return SQL_HANDLE_ENV;
    case HandleKind::connection: return SQL_HANDLE_DBC;
    case HandleKind::statement: break;
    }
    return SQL_HANDLE_STMT;
}

SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

SQLSMALLINT smallLength(const char* s) { return static_cast<SQLSMALLINT>(std::strlen(s)); }

// The ODBC C type of each bind data type, in the order of
// ResultSet::bindDataType.
constexpr SQLSMALLINT cTypes[] = {
    SQL_C_CHAR,   SQL_C_SSHORT,   SQL_C_USHORT,      SQL_C_SLONG,    SQL_C_ULONG,          SQL_C_FLOAT,
    SQL_C_DOUBLE, SQL_C_BIT,      SQL_C_STINYINT,    SQL_C_UTINYINT, SQL_C_SBIGINT,        SQL_C_UBIGINT,
    SQL_C_BINARY, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC};
static_assert(std::size(cTypes) == ResultSet::typeNumeric + 1);

}  // namespace

Handle allocateEnvironment()
{
    SQLHANDLE environment = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return nullptr;
    // The library relies on ODBC 3 behaviour (SQL_NO_DATA for a searched
    // update that matches no row); the answer is not examined.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return environment;
}

void freeEnvironment(Handle environment) { SQLFreeHandle(SQL_HANDLE_ENV, environment); }

Handle allocateConnection(Handle environment)
{
    SQLHANDLE connection = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) return nullptr;
    return connection;
}

void setLoginTimeout(Handle connection, unsigned long seconds)
{
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{seconds}), 0);
}

bool connect(Handle connection, const char* source, const char* user, const char* password)
{
    return succeeded(SQLConnect(connection, text(source), smallLength(source), text(user), smallLength(user),
                                text(password), smallLength(password)));
}

bool disconnect(Handle connection) { return succeeded(SQLDisconnect(connection)); }

bool connectionDead(Handle connection)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return succeeded(SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

bool freeConnection(Handle connection) { return succeeded(SQLFreeHandle(SQL_HANDLE_DBC, connection)); }

bool setAutoCommit(Handle connection, bool on)
{
    const SQLULEN mode = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return succeeded(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0));
}

bool endTransaction(Handle connection, bool commit)
{
    return succeeded(SQLEndTran(SQL_HANDLE_DBC, connection, commit ? SQL_COMMIT : SQL_ROLLBACK));
}

Handle allocateStatement(Handle connection)
{
    SQLHANDLE statement = SQL_NULL_HANDLE;
    if (connection == nullptr || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
        return nullptr;
    return statement;
}

Outcome executeDirect(Handle statement, const char* sql)
{
    // The explicit length, or, for a text too long to state, the terminator.
    const std::size_t length = sql != nullptr ? std::strlen(sql) : 0;
    const SQLINTEGER stated = length <= std::size_t{INT_MAX} ? static_cast<SQLINTEGER>(length) : SQL_NTS;
    return outcomeOf(SQLExecDirect(statement, text(sql), stated));
}

Long rowCount(Handle statement)
{
    SQLLEN count = -1;
    if (!succeeded(SQLRowCount(statement, &count))) return -1;
    if (count > INT_MAX) return INT_MAX;
    return count < INT_MIN ? INT_MIN : Long(count);
}

void resetStatement(Handle statement)
{
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
    SQLFreeStmt(statement, SQL_CLOSE);
}

bool freeStatement(Handle statement) { return succeeded(SQLFreeHandle(SQL_HANDLE_STMT, statement)); }

void bindColumn(Handle statement, std::uint16_t column, int dataType, void* data, std::int64_t size,
                long* indicator)
{
    SQLBindCol(statement, column, cTypes[dataType], data, static_cast<SQLLEN>(size), indicator);
}

Outcome fetch(Handle statement) { return outcomeOf(SQLFetch(statement)); }

Long readDiagnostic(HandleKind kind, Handle handle, String& message)
{
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[400] = "";
    SQLSMALLINT length = 0;
    if (handle != nullptr) SQLGetDiagRec(handleType(kind), handle, 1, state, &native, text, sizeof text, &length);
    message = reinterpret_cast<const char*>(text);
    return native;
}

void readState(HandleKind kind, Handle handle, char (&state)[6])
{
    state[0] = '\0';
    SQLSMALLINT length = 0;
    if (handle == nullptr ||
        !succeeded(SQLGetDiagField(handleType(kind), handle, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &length)))
        state[0] = '\0';
    state[sizeof state - 1] = '\0';
}

}  // namespace Zel::detail::odbc
