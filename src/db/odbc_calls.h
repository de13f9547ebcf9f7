// SPDX-License-Identifier: Apache-2.0
// The database family's one contact with the ODBC driver manager: every
// SQL* call of the family is made in odbc_calls.cpp, behind these small
// functions. Handles travel as plain pointers; ODBC's own types stay in the
// .cpp file.
//
// Each function that reports success judges the driver's answer the same
// way: SQL_SUCCESS and SQL_SUCCESS_WITH_INFO succeed, everything else,
// SQL_NO_DATA included, fails.
#ifndef ZEL_SRC_DB_ODBC_CALLS_H
#define ZEL_SRC_DB_ODBC_CALLS_H

#include <zel/string.h>

#include <cstddef>
#include <cstdint>

namespace Zel::detail::odbc {

using Handle = void*;

/// The kind of a handle whose diagnostic record is read.
enum class HandleKind { environment, connection, statement };

/// What a call that can also find "no data" gave.
enum class Outcome { success, successWithInfo, noData, failure };

/// A new environment handle declared for ODBC 3 behaviour, or null.
Handle allocateEnvironment();
void freeEnvironment(Handle environment);

/// A new connection handle on `environment`, or null.
Handle allocateConnection(Handle environment);
/// Sets how many seconds a connect waits for the login (0: no limit of
/// its own); before the connect. The answer is not examined: a driver that
/// has no use for the limit may refuse it.
void setLoginTimeout(Handle connection, unsigned long seconds);
/// Connects with explicit lengths; none of the texts may be null.
bool connect(Handle connection, const char* source, const char* user, const char* password);
bool disconnect(Handle connection);
/// True when the driver reports the connection as dead; false when it is
/// alive or the driver cannot tell. Drivers tell from the outcome of earlier
/// calls; the question itself does not reach the server.
bool connectionDead(Handle connection);
bool freeConnection(Handle connection);
/// Switches the driver's auto-commit on or off.
bool setAutoCommit(Handle connection, bool on);
/// Commits (`commit` true) or rolls back the connection's transaction.
bool endTransaction(Handle connection, bool commit);

/// A new statement handle on `connection`, or null (also for a null
/// connection).
Handle allocateStatement(Handle connection);
/// Runs `text` once on `statement`.
Outcome executeDirect(Handle statement, const char* text);
/// The driver's count of rows the last statement touched, saturated to the
/// 32-bit range; -1 when the driver gives none.
Long rowCount(Handle statement);
/// Unbinds the columns, resets the parameters and closes the cursor.
void resetStatement(Handle statement);
bool freeStatement(Handle statement);

/// What a length/indicator cell of a parameter or a column holds for NULL
/// (SQL_NULL_DATA), and for a value the driver cut without knowing its
/// whole length (SQL_NO_TOTAL).
constexpr long nullIndicator = -1;
constexpr long noTotalIndicator = -4;

/// Binds result column `column` to `data`, a variable of the library's
/// bind data type `dataType` (the numbering of `ResultSet::bindDataType`)
/// with room for `size` bytes, and the length/indicator cell `indicator`.
/// The driver's answer is not examined.
void bindColumn(Handle statement, std::uint16_t column, int dataType, void* data, std::int64_t size,
                long* indicator);
/// Moves to the next row and fills the bound variables.
Outcome fetch(Handle statement);

// --- Prepared statements ------------------------------------------------------

/// How a value travels between the library and the driver: the C type of
/// its buffer and, for a parameter, the SQL type it is given.
enum class ValueKind {
    integer,     ///< Zel::Long, SQL INTEGER
    bigInteger,  ///< std::int64_t, SQL BIGINT
    floating,    ///< double, SQL DOUBLE
    text,        ///< char bytes, SQL VARCHAR
    bytes,       ///< bytes, SQL VARBINARY
    date,        ///< ResultSet::DateStruct, SQL DATE
    time,        ///< char bytes "HH:MM:SS[.f]", SQL TIME
    timestamp    ///< ResultSet::TimestampStruct, SQL TIMESTAMP
};

/// Prepares `text` (of `length` bytes) on `statement`.
bool prepare(Handle statement, const char* text, std::size_t length);
/// The number of parameter markers of the prepared statement; -1 when the
/// driver cannot tell.
int parameterCount(Handle statement);
/// Binds parameter `position` (from 1) as input of `kind` from `data`, a
/// buffer of `size` bytes per row (the longest text or byte string for a
/// variable kind), with the length/indicator cell `indicator`.
bool bindParameter(Handle statement, std::uint16_t position, ValueKind kind, void* data, std::int64_t size,
                   long* indicator);
/// Binds parameter `position` (from 1) as input from `data`, a variable of
/// the library's bind data type `dataType` (as `bindColumn` takes it) of
/// `size` bytes, with the length/indicator cell `indicator`. Each type is
/// declared as the SQL type that holds its values; an exact numeric with
/// the precision and scale its structure gives.
bool bindVariableParameter(Handle statement, std::uint16_t position, int dataType, void* data, std::int64_t size,
                           long* indicator);
/// Runs the prepared statement with the values bound now.
Outcome execute(Handle statement);
/// Closes the cursor of the last execution, if there is one; the prepared
/// statement and its bindings stay.
void closeCursor(Handle statement);

/// Asks the driver to run the prepared statement once for each of `rows`
/// sets of parameters, read from arrays of that many elements (column-wise
/// binding), and to write the outcome of each set into `statuses` and their
/// number into `processed`. False when the driver refuses arrays.
bool setParameterRows(Handle statement, std::uint64_t rows, std::uint16_t* statuses, std::uint64_t* processed);
/// True when the status a driver wrote for one set of parameters says it
/// failed.
bool parameterRowFailed(std::uint16_t status);
/// The rows that an execution with several sets of parameters touched in
/// all: drivers that count each set apart give the counts one by one, as
/// further results. Saturated to the 32-bit range; 0 when the driver gives
/// none.
Long parameterRowsCount(Handle statement);
/// Back to one set of parameters, without status arrays.
void resetParameterRows(Handle statement);

/// The number of columns of the result; 0 for a statement without one.
int resultColumnCount(Handle statement);
/// The name of result column `column` (from 1) into `name`, and the kind in
/// which the library reads it. False when the driver cannot describe it.
bool describeColumn(Handle statement, std::uint16_t column, String& name, ValueKind& kind);
/// Reads (the next part of) result column `column` of the current row as
/// `kind` into `data`, a buffer of `size` bytes, and its length or NULL into
/// `indicator`. A text or byte string longer than the buffer gives
/// successWithInfo with the buffer filled; the next call goes on where it
/// stopped, and gives noData when nothing is left.
Outcome getData(Handle statement, std::uint16_t column, ValueKind kind, void* data, std::int64_t size,
                long* indicator);

/// Reads the first diagnostic record of `handle` into `message` and
/// returns its native error code. Without a record (or for a null handle)
/// `message` becomes the empty text and the result is 0.
Long readDiagnostic(HandleKind kind, Handle handle, String& message);
/// The five-character SQL state of the first diagnostic record of
/// `handle`, terminated; the empty text without a record.
void readState(HandleKind kind, Handle handle, char (&state)[6]);
/// As the other readDiagnostic, also reading the record's SQL state into
/// `state` (the empty text without a record).
Long readDiagnostic(HandleKind kind, Handle handle, String& message, char (&state)[6]);

/// Connects with a whole connection string, never prompting; the text may
/// not be null.
bool driverConnect(Handle connection, const char* connectionString);
/// Writes the name the driver gives for the server's product ("MariaDB",
/// "PostgreSQL", "SQLite", ...) into `name`, which has room for `size`
/// bytes; the empty text when the driver gives none.
void readServerName(Handle connection, char* name, std::size_t size);
/// Sets the isolation level of the transactions to come; `level` is one of
/// ODBC's SQL_TXN_* bits, numbered as `Database::Isolation`.
bool setIsolation(Handle connection, unsigned long level);
/// The isolation level the driver says the connection has now (an SQL_TXN_*
/// bit); 0 when it cannot tell.
unsigned long isolation(Handle connection);
/// Gives `statement` a time limit of `seconds`; true when the driver keeps
/// the limit asked for (a driver that has none takes it and sets 0).
bool setQueryTimeout(Handle statement, unsigned long seconds);
/// Asks the driver to stop what `statement` runs. Made from another thread
/// than the one running the statement.
bool cancel(Handle statement);
/// Reads column `column` of the current row as text into `text`, which has
/// room for `size` bytes (cut to fit); false when it fails or is NULL.
bool readText(Handle statement, std::uint16_t column, char* text, std::size_t size);

}  // namespace Zel::detail::odbc

#endif  // ZEL_SRC_DB_ODBC_CALLS_H
