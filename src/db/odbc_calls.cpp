// SPDX-License-Identifier: Apache-2.0
#include "db/odbc_calls.h"

#include <zel/database.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Zel::detail::odbc {

// The bound structures of the public header are ODBC's own, byte for byte,
// and a length/indicator cell is an SQLLEN.
static_assert(sizeof(ResultSet::DateStruct) == sizeof(SQL_DATE_STRUCT));
// These structures are handed to the driver by address as ODBC's own, so their size must match.
static_assert(sizeof(ResultSet::TimeStruct) == sizeof(SQL_TIME_STRUCT));
static_assert(sizeof(ResultSet::TimestampStruct) == sizeof(SQL_TIMESTAMP_STRUCT));
// The fraction field must sit where ODBC's does, not only have the right total size.
static_assert(offsetof(ResultSet::TimestampStruct, fraction) == offsetof(SQL_TIMESTAMP_STRUCT, fraction));
static_assert(sizeof(ResultSet::NumericStruct) == sizeof(SQL_NUMERIC_STRUCT));
// The digit bytes of a numeric must lie at ODBC's offset, since the driver reads or writes them
// there.
static_assert(offsetof(ResultSet::NumericStruct, val) == offsetof(SQL_NUMERIC_STRUCT, val));
// Indicator cells typed long* are passed where ODBC expects SQLLEN*.
static_assert(std::is_same_v<SQLLEN, long>);
static_assert(nullIndicator == SQL_NULL_DATA && noTotalIndicator == SQL_NO_TOTAL);
// The row status array (uint16_t) and the processed count (uint64_t) given to setParameterRows are
// handed over as SQLUSMALLINT and SQLULEN pointers.
static_assert(sizeof(SQLUSMALLINT) == sizeof(std::uint16_t) && sizeof(SQLULEN) == sizeof(std::uint64_t));
// The isolation levels are numbered as ODBC's bits.
static_assert(Database::readUncommitted == SQL_TXN_READ_UNCOMMITTED && Database::readCommitted == SQL_TXN_READ_COMMITTED &&
              Database::repeatableRead == SQL_TXN_REPEATABLE_READ && Database::serializable == SQL_TXN_SERIALIZABLE);

namespace {

// A return with info, such as truncated text or a changed attribute, counts as success.
bool succeeded(SQLRETURN result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

// Only SQL_NO_DATA is kept apart from failure. Every other code outside the two successes,
// including SQL_INVALID_HANDLE and SQL_NEED_DATA, becomes Outcome::failure.
Outcome outcomeOf(SQLRETURN result)
{
    switch (result) {
    case SQL_SUCCESS: return Outcome::success;
    case SQL_SUCCESS_WITH_INFO: return Outcome::successWithInfo;
    case SQL_NO_DATA: return Outcome::noData;
    default: return Outcome::failure;
    }
}

// Statement and any unlisted kind both map to SQL_HANDLE_STMT.
SQLSMALLINT handleType(HandleKind kind)
{
    switch (kind) {
    case HandleKind::environment: return SQL_HANDLE_ENV;
    case HandleKind::connection: return SQL_HANDLE_DBC;
    case HandleKind::statement: break;
    }
    return SQL_HANDLE_STMT;
}

// ODBC's prototypes take non-const SQLCHAR* even for strings that are only passed in.
SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

SQLSMALLINT smallLength(const char* s) { return static_cast<SQLSMALLINT>(std::strlen(s)); }

// The ODBC C type of each bind data type, in the order of
// ResultSet::bindDataType.
constexpr SQLSMALLINT cTypes[] = {
    SQL_C_CHAR,   SQL_C_SSHORT,   SQL_C_USHORT,      SQL_C_SLONG,    SQL_C_ULONG,          SQL_C_FLOAT,
    SQL_C_DOUBLE, SQL_C_BIT,      SQL_C_STINYINT,    SQL_C_UTINYINT, SQL_C_SBIGINT,        SQL_C_UBIGINT,
    SQL_C_BINARY, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC};
// Each index from 0 to ResultSet::typeNumeric must have an entry, because bindColumn and
// bindVariableParameter index this table without a range check.
static_assert(std::size(cTypes) == ResultSet::typeNumeric + 1);

// The C type of a value of each kind, and the SQL type of a parameter.
SQLSMALLINT cTypeOf(ValueKind kind)
{
    // Times are exchanged as text, so both text and time use SQL_C_CHAR.
    switch (kind) {
    case ValueKind::integer: return SQL_C_SLONG;
    case ValueKind::bigInteger: return SQL_C_SBIGINT;
    case ValueKind::floating: return SQL_C_DOUBLE;
    case ValueKind::bytes: return SQL_C_BINARY;
    case ValueKind::date: return SQL_C_TYPE_DATE;
    case ValueKind::timestamp: return SQL_C_TYPE_TIMESTAMP;
    case ValueKind::text:
    case ValueKind::time: break;
    }
    return SQL_C_CHAR;
}

SQLSMALLINT sqlTypeOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::integer: return SQL_INTEGER;
    case ValueKind::bigInteger: return SQL_BIGINT;
    case ValueKind::floating: return SQL_DOUBLE;
    case ValueKind::bytes: return SQL_VARBINARY;
    case ValueKind::date: return SQL_TYPE_DATE;
    // A time parameter is declared SQL_TYPE_TIME while its buffer holds characters, and the driver
    // converts from them.
    case ValueKind::time: return SQL_TYPE_TIME;
    case ValueKind::timestamp: return SQL_TYPE_TIMESTAMP;
    case ValueKind::text: break;
    }
    return SQL_VARCHAR;
}

// The kind in which a result column of `sqlType` is read: integers as
// 64-bit, approximate numbers as double, dates and timestamps as ODBC's
// structures, bytes as bytes, and everything else (exact decimals, times
// with their fractions, texts, types the library does not know) as text.
ValueKind readKindOf(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return ValueKind::bigInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ValueKind::floating;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ValueKind::bytes;
    case SQL_TYPE_DATE:
    case SQL_DATE: return ValueKind::date;
    case SQL_TYPE_TIME:
    case SQL_TIME: return ValueKind::time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return ValueKind::timestamp;
    default: return ValueKind::text;
    }
}

// The column size and decimal digits a parameter of `kind` declares; for
// texts and bytes, the longest value (at least 1, which drivers require);
// for a time, the longest the library writes, HH:MM:SS.ffffff (its buffer
// may be longer than its text).
void declaredSize(ValueKind kind, std::int64_t size, SQLULEN& columnSize, SQLSMALLINT& digits)
{
    // Digits start at zero, so only time and timestamp declare fractional digits.
    digits = 0;
    switch (kind) {
    case ValueKind::date: columnSize = 10; return;
    case ValueKind::time:
        // 15 is HH:MM:SS (8 characters), the point and 6 fraction digits.
        columnSize = 15;
        digits = 6;
        return;
    case ValueKind::timestamp:
        // 29 is YYYY-MM-DD HH:MM:SS (19 characters), the point and 9 fraction digits.
        columnSize = 29;
        digits = 9;
        return;
    // These are the decimal digits of the widest value: 10 for a 32-bit integer, 19 for a signed
    // 64-bit one, 15 for a double.
    case ValueKind::integer: columnSize = 10; return;
    case ValueKind::bigInteger: columnSize = 19; return;
    case ValueKind::floating: columnSize = 15; return;
    case ValueKind::text:
    case ValueKind::bytes: break;
    }
    // An empty text of size 0 still declares column size 1. A 40-byte text declares 40.
    columnSize = size > 0 ? SQLULEN(size) : 1;
}

}  // namespace

Handle allocateEnvironment()
{
    SQLHANDLE environment = SQL_NULL_HANDLE;
    // Failure gives a null handle, and no attribute is set.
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
    // Returns null on failure, so callers test for null rather than an ODBC code.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) return nullptr;
    return connection;
}

void setLoginTimeout(Handle connection, unsigned long seconds)
{
    // ODBC passes integer attributes in the pointer argument itself. The answer is ignored, so a
    // driver without login timeouts connects anyway.
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{seconds}), 0);
}

bool connect(Handle connection, const char* source, const char* user, const char* password)
{
    // Each string's length is passed explicitly, so none needs to be terminated for ODBC's sake.
    return succeeded(SQLConnect(connection, text(source), smallLength(source), text(user), smallLength(user),
                                text(password), smallLength(password)));
}

bool disconnect(Handle connection) { return succeeded(SQLDisconnect(connection)); }

// A failed query counts as alive. Only an explicit SQL_CD_TRUE reports the connection dead.
bool connectionDead(Handle connection)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return succeeded(SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// ODBC refuses to free a connection handle that is still connected, so disconnect must come first,
// and false reports the refusal.
bool freeConnection(Handle connection) { return succeeded(SQLFreeHandle(SQL_HANDLE_DBC, connection)); }

bool setAutoCommit(Handle connection, bool on)
{
    const SQLULEN mode = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return succeeded(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0));
}

bool endTransaction(Handle connection, bool commit)
{
    // Ends the transaction on this one connection only, as commit or rollback chooses.
    return succeeded(SQLEndTran(SQL_HANDLE_DBC, connection, commit ? SQL_COMMIT : SQL_ROLLBACK));
}

Handle allocateStatement(Handle connection)
{
    SQLHANDLE statement = SQL_NULL_HANDLE;
    // A null connection returns null without calling ODBC.
    if (connection == nullptr || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)))
        return nullptr;
    return statement;
}

Outcome executeDirect(Handle statement, const char* sql)
{
    // The explicit length, or, for a text too long to state, the terminator.
    const std::size_t length = sql != nullptr ? std::strlen(sql) : 0;
    const SQLINTEGER stated = length <= std::size_t{INT_MAX} ? static_cast<SQLINTEGER>(length) : SQL_NTS;
    // Under ODBC 3, a searched update or delete that matches no row returns SQL_NO_DATA, which
    // arrives as Outcome::noData rather than failure.
    return outcomeOf(SQLExecDirect(statement, text(sql), stated));
}

Long rowCount(Handle statement)
{
    // SQLRowCount may report -1 when the count is unknown, and failure also gives -1.
    SQLLEN count = -1;
    if (!succeeded(SQLRowCount(statement, &count))) return -1;
    // The 64-bit count is clamped into Long's int range; for example, 3000000000 becomes INT_MAX.
    if (count > INT_MAX) return INT_MAX;
    return count < INT_MIN ? INT_MIN : Long(count);
}

void resetStatement(Handle statement)
{
    // Unbinds columns, drops parameter bindings, then closes any open cursor, leaving the handle
    // ready for a new statement. The results are ignored.
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
    SQLFreeStmt(statement, SQL_CLOSE);
}

bool freeStatement(Handle statement) { return succeeded(SQLFreeHandle(SQL_HANDLE_STMT, statement)); }

void bindColumn(Handle statement, std::uint16_t column, int dataType, void* data, std::int64_t size,
                long* indicator)
{
    // dataType must lie in 0..ResultSet::typeNumeric. data and indicator stay bound and are
    // written on each fetch, so they must outlive the binding.
    SQLBindCol(statement, column, cTypes[dataType], data, static_cast<SQLLEN>(size), indicator);
}

// After the last row, the result is Outcome::noData, not failure.
Outcome fetch(Handle statement) { return outcomeOf(SQLFetch(statement)); }

bool prepare(Handle statement, const char* sql, std::size_t length)
{
    // Same rule as executeDirect: the caller's length is stated unless it exceeds INT_MAX, when
    // the text must be terminated.
    const SQLINTEGER stated = length <= std::size_t{INT_MAX} ? static_cast<SQLINTEGER>(length) : SQL_NTS;
    return succeeded(SQLPrepare(statement, text(sql), stated));
}

int parameterCount(Handle statement)
{
    SQLSMALLINT count = 0;
    // -1 on failure keeps an error apart from a statement with no parameters.
    return succeeded(SQLNumParams(statement, &count)) ? count : -1;
}

bool bindParameter(Handle statement, std::uint16_t position, ValueKind kind, void* data, std::int64_t size,
                   long* indicator)
{
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    // The declared column size and digits come from the kind alone, except for text and bytes,
    // where size is the buffer length.
    declaredSize(kind, size, columnSize, digits);
    // Input only. The driver reads data and indicator at execution, so both must still be valid
    // then.
    return succeeded(SQLBindParameter(statement, position, SQL_PARAM_INPUT, cTypeOf(kind), sqlTypeOf(kind),
                                      columnSize, digits, data, static_cast<SQLLEN>(size), indicator));
}

namespace {

// The SQL type and size a parameter bound from a variable of each bind data
// type is declared with, in the order of ResultSet::bindDataType; size 0:
// the variable's.
struct DeclaredType {
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLSMALLINT digits;
};
// Entries must stay in the order of cTypes and ResultSet::bindDataType. An unsigned 64-bit value
// needs 20 digits (18446744073709551615), a signed one 19. Text, binary and numeric take 0,
// replaced at bind time.
constexpr DeclaredType variableTypes[] = {
    {SQL_VARCHAR, 0, 0},         {SQL_SMALLINT, 5, 0},   {SQL_INTEGER, 10, 0},  {SQL_INTEGER, 10, 0},
    {SQL_BIGINT, 19, 0},         {SQL_REAL, 7, 0},       {SQL_DOUBLE, 15, 0},   {SQL_SMALLINT, 5, 0},
    {SQL_SMALLINT, 5, 0},        {SQL_SMALLINT, 5, 0},   {SQL_BIGINT, 19, 0},   {SQL_BIGINT, 20, 0},
    {SQL_VARBINARY, 0, 0},       {SQL_TYPE_DATE, 10, 0}, {SQL_TYPE_TIME, 8, 0}, {SQL_TYPE_TIMESTAMP, 29, 9},
    {SQL_NUMERIC, 0, 0}};
static_assert(std::size(variableTypes) == ResultSet::typeNumeric + 1);

// An SQL_C_NUMERIC parameter takes its precision and scale from the
// application's descriptor; setting them unbinds the record, so its data
// pointer goes last. A driver without descriptors (SQLite's) reads the
// structure as it is.
bool describeNumeric(Handle statement, std::uint16_t position, const ResultSet::NumericStruct& value, void* data)
{
    SQLHDESC descriptor = SQL_NULL_HDESC;
    // Without an application descriptor, the binding as made stands, so this reports success.
    if (!succeeded(SQLGetStmtAttr(statement, SQL_ATTR_APP_PARAM_DESC, &descriptor, 0, nullptr))) return true;
    return succeeded(SQLSetDescField(descriptor, position, SQL_DESC_TYPE,
                                     reinterpret_cast<SQLPOINTER>(SQLLEN{SQL_C_NUMERIC}), 0)) &&
           succeeded(SQLSetDescField(descriptor, position, SQL_DESC_PRECISION,
                                     reinterpret_cast<SQLPOINTER>(SQLLEN{value.precision}), 0)) &&
           succeeded(SQLSetDescField(descriptor, position, SQL_DESC_SCALE,
                                     reinterpret_cast<SQLPOINTER>(SQLLEN{value.scale}), 0)) &&
           succeeded(SQLSetDescField(descriptor, position, SQL_DESC_DATA_PTR, data, 0));
}

}  // namespace

bool bindVariableParameter(Handle statement, std::uint16_t position, int dataType, void* data, std::int64_t size,
                           long* indicator)
{
    const DeclaredType& declared = variableTypes[dataType];
    // Entries with size 0 use the variable's length, at least 1.
    SQLULEN columnSize = declared.columnSize != 0 ? declared.columnSize : SQLULEN(std::max<std::int64_t>(size, 1));
    SQLSMALLINT digits = declared.digits;
    ResultSet::NumericStruct numeric{};
    if (dataType == ResultSet::typeNumeric) {
        // For a numeric, data must point at a NumericStruct. Its precision and scale become the
        // declared column size and digits; precision 10 and scale 2 declare NUMERIC(10,2).
        std::memcpy(&numeric, data, sizeof numeric);
        columnSize = numeric.precision;
        digits = numeric.scale;
    }
    if (!succeeded(SQLBindParameter(statement, position, SQL_PARAM_INPUT, cTypes[dataType], declared.sqlType,
                                    columnSize, digits, data, static_cast<SQLLEN>(size), indicator)))
        return false;
    // The descriptor is described only after SQLBindParameter succeeds, because it amends the
    // record that call created.
    return dataType != ResultSet::typeNumeric || describeNumeric(statement, position, numeric, data);
}

Outcome execute(Handle statement) { return outcomeOf(SQLExecute(statement)); }

// Only the cursor closes; bound columns and parameters stay, unlike resetStatement.
void closeCursor(Handle statement) { SQLFreeStmt(statement, SQL_CLOSE); }

bool setParameterRows(Handle statement, std::uint64_t rows, std::uint16_t* statuses, std::uint64_t* processed)
{
    // A driver without arrays refuses the size or changes it (to 1): read
    // it back.
    SQLULEN taken = 0;
    // Column-wise binding means each bound parameter points at an array of rows values. The driver
    // keeps the statuses and processed pointers and writes them during execution, so both must
    // outlive it.
    const bool arrays =
        succeeded(SQLSetStmtAttr(statement, SQL_ATTR_PARAM_BIND_TYPE,
                                 reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_PARAM_BIND_BY_COLUMN}), 0)) &&
        succeeded(SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{rows}), 0)) &&
        succeeded(SQLGetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) && taken == rows &&
        succeeded(SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0)) &&
        succeeded(SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0));
    // On any failure the statement goes back to one parameter row, so a later single execution is
    // not read as an array.
    if (!arrays) resetParameterRows(statement);
    return arrays;
}

// Only SQL_PARAM_ERROR counts as failed. Rows with info, unused rows and rows of unknown outcome
// do not.
bool parameterRowFailed(std::uint16_t status) { return status == SQL_PARAM_ERROR; }

Long parameterRowsCount(Handle statement)
{
    long long total = 0;
    SQLRETURN more = SQL_SUCCESS;
    // Sums each result's count and moves on while SQLMoreResults succeeds; SQL_NO_DATA or an error
    // ends it. Unknown counts of -1 are skipped, so counts 3, -1 and 4 total 7.
    while (succeeded(more)) {
        SQLLEN count = 0;
        if (succeeded(SQLRowCount(statement, &count)) && count > 0) total += count;
        more = SQLMoreResults(statement);
    }
    return total > INT_MAX ? INT_MAX : Long(total);
}

void resetParameterRows(Handle statement)
{
    SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
}

int resultColumnCount(Handle statement)
{
    SQLSMALLINT count = 0;
    // Failure reads as 0 columns, the same as a statement with no result set.
    return succeeded(SQLNumResultCols(statement, &count)) ? count : 0;
}

bool describeColumn(Handle statement, std::uint16_t column, String& name, ValueKind& kind)
{
    SQLCHAR text[256] = "";
    SQLSMALLINT length = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // The name buffer holds at most 255 characters and a terminator. Size, digits and nullability
    // are read but not returned.
    if (!succeeded(SQLDescribeCol(statement, column, text, sizeof text, &length, &sqlType, &size, &digits,
                                  &nullable)))
        return false;
    name = reinterpret_cast<const char*>(text);
    // Only the SQL type picks the kind, so an exact decimal comes back as text.
    kind = readKindOf(sqlType);
    return true;
}

Outcome getData(Handle statement, std::uint16_t column, ValueKind kind, void* data, std::int64_t size,
                long* indicator)
{
    // Text and time are read as characters. The outcome distinguishes noData for a column already
    // read.
    return outcomeOf(SQLGetData(statement, column, cTypeOf(kind), data, static_cast<SQLLEN>(size), indicator));
}

Long readDiagnostic(HandleKind kind, Handle handle, String& message)
{
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[400] = "";
    SQLSMALLINT length = 0;
    // Only the first diagnostic record is read. With a null handle, or when no record exists, the
    // message stays empty and native stays 0.
    if (handle != nullptr) SQLGetDiagRec(handleType(kind), handle, 1, state, &native, text, sizeof text, &length);
    message = reinterpret_cast<const char*>(text);
    return native;
}

Long readDiagnostic(HandleKind kind, Handle handle, String& message, char (&state)[6])
{
    SQLCHAR stateText[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[400] = "";
    SQLSMALLINT length = 0;
    if (handle != nullptr)
        SQLGetDiagRec(handleType(kind), handle, 1, stateText, &native, text, sizeof text, &length);
    // The SQLSTATE is five characters, and the sixth byte is forced to a terminator however the
    // call ended.
    std::memcpy(state, stateText, sizeof state);
    state[sizeof state - 1] = '\0';
    message = reinterpret_cast<const char*>(text);
    return native;
}

bool driverConnect(Handle connection, const char* connectionString)
{
    // SQL_DRIVER_NOPROMPT and a null window mean the driver never opens a dialog; a string missing
    // details fails instead. The completed connection string is not requested.
    return succeeded(SQLDriverConnect(connection, nullptr, text(connectionString), smallLength(connectionString),
                                      nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
}

void readServerName(Handle connection, char* name, std::size_t size)
{
    SQLSMALLINT length = 0;
    // size must be at least 1. The name is empty on failure, and the last byte is forced to a
    // terminator in case the driver filled the buffer.
    name[0] = '\0';
    if (!succeeded(SQLGetInfo(connection, SQL_DBMS_NAME, name, static_cast<SQLSMALLINT>(size), &length)))
        name[0] = '\0';
    name[size - 1] = '\0';
}

bool setIsolation(Handle connection, unsigned long level)
{
    // level is one of Database's isolation constants, which the asserts above tie to ODBC's bits.
    return succeeded(
        SQLSetConnectAttr(connection, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQLULEN{level}), 0));
}

unsigned long isolation(Handle connection)
{
    SQLULEN level = 0;
    // 0 on failure matches none of the four isolation levels.
    return succeeded(SQLGetConnectAttr(connection, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr)) ? level : 0;
}

bool setQueryTimeout(Handle statement, unsigned long seconds)
{
    if (!succeeded(
            SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{seconds}), 0)))
        return false;
    SQLULEN kept = 0;
    // A driver may accept a timeout but keep another value, returning success with info. Reading
    // it back reports that as false; asking 30 when the driver keeps 0 fails.
    return succeeded(SQLGetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, &kept, 0, nullptr)) && kept == seconds;
}

bool cancel(Handle statement) { return succeeded(SQLCancel(statement)); }

bool readText(Handle statement, std::uint16_t column, char* text, std::size_t size)
{
    SQLLEN indicator = 0;
    const SQLRETURN result =
        SQLGetData(statement, column, SQL_C_CHAR, text, static_cast<SQLLEN>(size), &indicator);
    // Truncated text, returned with info, still counts as read. Only failure or SQL NULL gives
    // false, and the buffer holds at most size - 1 characters.
    return succeeded(result) && indicator != SQL_NULL_DATA;
}

void readState(HandleKind kind, Handle handle, char (&state)[6])
{
    state[0] = '\0';
    SQLSMALLINT length = 0;
    if (handle == nullptr ||
        !succeeded(SQLGetDiagField(handleType(kind), handle, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &length)))
        state[0] = '\0';
    // The state is empty for a null handle or a failed query, and always terminated within its six
    // bytes.
    state[sizeof state - 1] = '\0';
}

}  // namespace Zel::detail::odbc
