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

/// What a length/indicator cell holds after a fetch for a NULL value
/// (SQL_NULL_DATA), and for a value the driver cut without knowing its
/// whole length (SQL_NO_TOTAL).
constexpr long nullIndicator = -1;
constexpr long unknownLength = -4;

/// Binds result column `column` to `data`, a variable of the library's
/// bind data type `dataType` (the numbering of `ResultSet::bindDataType`)
/// with room for `size` bytes, and the length/indicator cell `indicator`.
/// The driver's answer is not examined.
void bindColumn(Handle statement, std::uint16_t column, int dataType, void* data, std::int64_t size,
                long* indicator);
/// Moves to the next row and fills the bound variables.
Outcome fetch(Handle statement);

/// Reads the first diagnostic record of `handle` into `message` and
/// returns its native error code. Without a record (or for a null handle)
/// `message` becomes the empty text and the result is 0.
Long readDiagnostic(HandleKind kind, Handle handle, String& message);
/// The five-character SQL state of the first diagnostic record of
/// `handle`, terminated; the empty text without a record.
void readState(HandleKind kind, Handle handle, char (&state)[6]);

}  // namespace Zel::detail::odbc

#endif  // ZEL_SRC_DB_ODBC_CALLS_H
