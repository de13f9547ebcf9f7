// SPDX-License-Identifier: Apache-2.0
// libzel: ODBC database access.
//
// This family reaches databases through the platform's ODBC driver manager:
//
//   * `Database`: one connection to a data source given by name, user and
//     password or by a whole connection string, with direct execution of
//     SQL text under an optional time limit, cancel from another thread,
//     the row count of the last statement, transactions, the auto-commit
//     switch and isolation levels, and the message, SQL state and native
//     code of the last failure;
//   * `Statement`: SQL prepared once, with values bound to `?` markers
//     apart from its text, run many times (or for many rows in one call),
//     and the rows of a SELECT read column by column with their NULL state;
//   * `Transaction`: a transaction for the life of a scope, rolled back
//     unless committed;
//   * `ResultSet`: the abstract base of a class that binds the rows of one
//     table to its member variables. A derived class names its table and
//     lists its columns once, in `bindColumns`; from that list the result
//     set composes its SELECT (with an optional filter and sort), fills the
//     members row by row on `fetch()`, and composes INSERT, UPDATE and
//     DELETE statements from the current member values;
//   * `DBPoolMgr`: a pool of open connections (`PooledDB`), lent one at a
//     time, filled explicitly or grown on demand up to a maximum;
//   * `DBAutoMgr`: the connection-per-use alternative, which opens a new
//     connection (`AutoDB`) for every use and closes it afterwards;
//   * `DB`: the handle through which an application borrows a connection
//     from either manager for as long as the handle lives.
//
// Every connection is allocated from one process-wide ODBC environment that
// the library sets up, for ODBC 3 behaviour, when it is loaded.
//
// Errors are reported through `Long` status codes: 0 (or a positive count)
// is success, a negative value is a failure, and the driver's message is
// then in `Database::lastError()`, its SQL state in `lastSQLState()`. Only
// `ResultSet::open`, `Transaction` and the opening of managed connections
// throw `DatabaseException` (declared in <zel/base.h>; reason -1, or -6 and
// -7 for a statement stopped by its time limit or by `cancel()`), carrying
// the message, SQL state and native code; a `DB` that gets no connection
// throws `DBPoolException` with reason 1 and a message that says why, which
// is a `DatabaseException` too. A `Statement` reports every failure with a `DatabaseException`.
//
// A `Database` or `ResultSet` must be used by one thread at a time, except
// `Database::cancel()`. A `DBPoolMgr` lends to several threads at once; a
// `DBAutoMgr` serves several threads at once as long as nobody calls
// `setup` meanwhile.
#ifndef ZEL_DATABASE_H
#define ZEL_DATABASE_H

#include <zel/base.h>
#include <zel/datetime.h>
#include <zel/string.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <type_traits>
#include <vector>

namespace Zel {

namespace detail {
struct Connection;
class PoolLock;
struct StatementState;
struct ResultColumns;
struct ParameterValue;
}

class ResultSet;
class DB;

/// One ODBC connection.
///
/// Copies: a copy shares the connection of its source (and copies its data
/// source and user names, flags, row count, time limits and last error).
/// The connection stays open while any copy holds it; `close()`, `open()`,
/// assignment and the destructor let go of this object's share, and the
/// connection is disconnected and released exactly once, by whichever of
/// them lets go last. An unfinished transaction ends with it: rolled back
/// explicitly when the driver refuses to disconnect inside a transaction,
/// otherwise by the server as the connection closes. Copies share one
/// connection, so they must not be used from two threads at once either;
/// only `cancel()` may be called from another thread.
///
/// The password is passed to the driver and never kept: neither the object,
/// nor its dump, nor any message holds it.
class ZEL_API Database : public ZELBase {
public:
    /// The longest data source name, user name, password or connection
    /// string, in characters: what an ODBC call can pass. The driver may
    /// accept less (the driver manager refuses data source names longer
    /// than 32 characters).
    static constexpr unsigned maximumCredentialLength = 32767;
    /// The login time limit of a new object, in seconds: how long `open`
    /// waits for a data source to accept the login.
    static constexpr ULong defaultLoginTimeout = 15;

    /// The isolation levels of transactions, weakest first.
    enum Isolation {
        readUncommitted = 1,
        readCommitted = 2,
        repeatableRead = 4,
        serializable = 8
    };

    /// Not connected; no flag set, empty texts, `rowCount()` 0.
    Database() = default;
    /// Shares the connection of `other`; see the class comment.
    Database(const Database& other) = default;
    /// Lets go of this object's connection, then shares `other`'s.
    Database& operator=(const Database& other) = default;
    /// Inside a transaction (`begin()` not yet ended), rolls it back when
    /// this is the last holder of the connection; then lets go of the
    /// connection. Never throws.
    ~Database() override;

    /// Connects to data source `src` as `usr` with password `pwd` (a null
    /// pointer counts as the empty text). An open object first lets go of
    /// its connection, so nothing leaks. Returns
    ///   0 connected;
    ///  -1 the driver refused (missing data source, wrong login, server not
    ///     reachable, a name longer than it accepts): `lastError()` holds
    ///     its message and `lastSQLState()` its SQL state;
    ///  -2 no connection handle could be allocated;
    ///  -3 the ODBC environment could not be set up when the library loaded
    ///     (nothing changes);
    ///  -5 a text is longer than `maximumCredentialLength`: refused, never
    ///     cut; `lastError()` says so and nothing else changes.
    /// After -1 or -2 the object is closed and shows the data source and
    /// user names given.
    Long open(const char* src, const char* usr, const char* pwd);
    /// Connects with a whole ODBC connection string, for example
    /// "DSN=sales;UID=ann;PWD=secret" or, without a data source,
    /// "Driver=PostgreSQL Unicode;Servername=db;Port=5432;Database=sales;
    /// UID=ann;PWD=secret" (a null pointer counts as the empty text; the
    /// driver is never asked to prompt). Returns what the three-text form
    /// returns. The object then shows the string as its data source name
    /// with the value of every PWD and PASSWORD attribute masked as "****",
    /// and an empty user name.
    Long open(const char* connectionString);
    /// Lets go of the connection (see the class comment) and empties the
    /// data source and user names. The flags, `rowCount()`, the time limits
    /// and the last failure stay. Always 0; harmless on a closed object.
    Long close();
    /// 1 while connected, else 0.
    Long isOpen() const;
    /// How long `open` waits, in seconds, for the data source to accept the
    /// login (0: as long as the driver does, which for a server that
    /// accepts the connection and never answers can be for ever). Once the
    /// limit passes, `open` returns -1 and `lastError()` holds the driver's
    /// message (the PostgreSQL driver says "timeout expired"). Drivers round
    /// small limits up (PostgreSQL's waits at least 2 seconds), and a
    /// driver that connects to nothing remote (SQLite) ignores it. Kept
    /// across `open` and `close`, and by copies; `defaultLoginTimeout` at
    /// first.
    void setLoginTimeout(ULong seconds);
    /// The login time limit in seconds; 0: none.
    ULong loginTimeout() const;
    /// How long, in seconds, each statement that this object runs from now
    /// on (`execute`, `ResultSet::open`) may take before it is stopped (0,
    /// at first: no limit). A statement that runs out of time fails with
    /// -6 (`execute`) or a `DatabaseException` with reason -6
    /// (`ResultSet::open`), SQL state HYT00 and the driver's message. The
    /// limit is the driver's own where it keeps one (PostgreSQL); for a
    /// driver that ignores it (MariaDB, SQLite) the library starts a thread
    /// for each limited statement, which cancels it when the time is up.
    /// The limit covers running the statement, not fetching its rows. Kept
    /// across `open` and `close`, and by copies.
    void setQueryTimeout(ULong seconds);
    /// The statement time limit in seconds; 0: none.
    ULong queryTimeout() const;

    /// Runs `sql` once on a statement of its own, without fetching, and
    /// records the driver's row count for it (also after a failure; -1 when
    /// the driver gives none). Returns 0 on success; -1 when the statement
    /// failed, including a searched UPDATE or DELETE that matched no row
    /// (then `lastError()` is the empty text, as the driver reports no
    /// message; the library finds it out where the driver reports success
    /// with a count of 0, as MariaDB's does: there an UPDATE that changes
    /// no value counts as matching nothing unless the data source sets
    /// OPTIONS=2, FOUND_ROWS); -4 when no statement could be allocated
    /// (also on a closed object); -6 when the statement ran out of time
    /// (see `setQueryTimeout`); -7 when `cancel()` stopped it; 1 when
    /// releasing the statement failed.
    Long execute(const char* sql);
    /// The same, with a time limit of `seconds` for this statement alone
    /// (0: none) in place of `queryTimeout()`.
    Long execute(const char* sql, ULong seconds);
    /// The row count recorded by the last `execute`; 0 before the first.
    Long rowCount() const;
    /// Asks the driver to stop the statement that this connection runs now
    /// (`execute`, `ResultSet::open`); meant to be called from another
    /// thread while the owner of the object waits for the statement. The
    /// stopped statement fails with -7 (`execute`) or a `DatabaseException`
    /// with reason -7 (`ResultSet::open`), SQL state HY008 and the driver's
    /// message. Returns 1 when a statement was running and the driver took
    /// the request, 0 when no statement runs (a request never waits for a
    /// later statement), -1 when the driver refused (nothing is recorded:
    /// the object belongs to the other thread). A request made as the
    /// statement starts may reach the driver before the statement does and
    /// stop nothing: call again while it runs. May run at any moment of the
    /// statement, its end included; must not run while the object itself
    /// is opened, closed, assigned or destroyed.
    Long cancel();

    /// Starts a transaction: switches the driver's auto-commit off, so that
    /// nothing is committed until `commit()`, and `rollback()` undoes every
    /// statement since. After `enableAutoCommit(0)` auto-commit is off
    /// already and stays so. Transactions do not nest: inside one, `begin`
    /// changes nothing. Returns 0, or -1 with the driver's message when
    /// auto-commit could not be switched off (also on a closed object);
    /// nothing is started then.
    Long begin();
    /// Commits the connection's transaction, then switches auto-commit back
    /// on if `begin()` switched it off. Returns 0; -1 with the driver's
    /// message when the commit failed, and the transaction is still open:
    /// roll it back.
    Long commit();
    /// Rolls back the connection's transaction, then switches auto-commit
    /// back on if `begin()` switched it off. Returns 0; -1 with the
    /// driver's message when the rollback failed (the transaction is still
    /// open, and auto-commit stays off so that nothing it did is committed
    /// by the switch; closing the connection rolls it back), and -1 with a
    /// message of the library's when auto-commit is on and no `begin()`
    /// came first: every statement was committed as it ran, and there was
    /// nothing to undo.
    Long rollback();
    /// Switches the driver's auto-commit on (`enable` nonzero) or off. Off,
    /// every statement belongs to a transaction that `commit()` or
    /// `rollback()` ends, and `begin()` only marks it. 0, or -1 with the
    /// driver's message.
    Long enableAutoCommit(Long enable);
    /// Sets the isolation level of the transactions that start from now on;
    /// call it outside a transaction. 0, or -1 with the driver's message
    /// (a level the server or driver does not offer). SQLite's
    /// transactions are serializable whatever the level.
    Long setIsolation(Isolation level);

    /// A copy of the message of the last failure: the driver's diagnostic
    /// (at most 399 characters), or the library's own text for a closed
    /// connection, a refused credential, a column it would not bind or a
    /// value cut to fit its member; the empty text before any failure or
    /// when the driver gave no message. A `ResultSet` operation on this
    /// connection that succeeds (`open`, `fetch`, composing a statement)
    /// clears it; the operations of this class leave it until the next
    /// failure.
    String lastError() const;
    /// The five-character SQL state that goes with `lastError()` (of the
    /// last failure, or of a driver's notice such as 01004 for a cut text),
    /// as a `DatabaseException` carries it; the empty text before any
    /// failure and where the failure has none. A unique violation gives 23505 on
    /// every server (the library reads MariaDB's and SQLite's own codes for
    /// it), a closed connection 08003. Success never clears it.
    String lastSQLState() const;
    /// The driver's native error code that goes with `lastError()` (see
    /// `DatabaseException::nativeCode`); 0 before any failure and where
    /// the failure has none.
    Long lastNativeCode() const;
    /// The ODBC connection handle (an SQLHDBC), or null while closed. Owned
    /// by the connection: do not free it.
    void* handle() const;

    /// Writes `in` into `out` with every apostrophe doubled (the quoting rule
    /// of SQL string literals), terminated, and returns `out`. `out` needs
    /// room for twice the length of `in` plus one byte. A null or empty
    /// `in` gives the empty text; a null `out` is returned as it is.
    ///
    /// This form cannot know the server: on a server that reads backslash
    /// as an escape inside literals (MariaDB and MySQL unless sql_mode has
    /// NO_BACKSLASH_ESCAPES, PostgreSQL with standard_conforming_strings
    /// off) a value ending in a backslash leaves its literal. Use the form
    /// that takes the connection, or better, bound parameters.
    static char* DeQuote(char* out, const char* in);
    /// As the form above, for the server of `server`: where that server
    /// reads backslash as an escape inside literals, every backslash is
    /// doubled too, so that no value can leave its literal; elsewhere the
    /// text is the same. Same room needed. A null or closed `server` gives
    /// the form above.
    ///
    /// The library asks the server once per connection, at the first value
    /// holding a backslash, and again after a statement run through this
    /// library whose text names the setting (sql_mode; on PostgreSQL
    /// standard_conforming_strings, RESET or DISCARD) and, on PostgreSQL,
    /// after each commit or rollback (which may undo a SET). A change made
    /// where the text does not name it (inside a server-side function) is
    /// not seen. When the question fails, backslashes are doubled.
    static char* DeQuote(char* out, const char* in, Database* server);

protected:
    /// The header, then "Src=" name " Usr=" user "Pwd=****": the password
    /// is always four asterisks.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class ResultSet;
    friend class DB;
    friend class PooledDB;
    friend class DBPoolMgr;
    friend struct detail::StatementState;
    friend class Transaction;

    // Empties the marks, names and connection before a new one opens.
    void prepareOpen(const char* shownSource, const char* shownUser);
    // After the connect on `handle` succeeded (`connected`) or failed:
    // keeps the connection or records why not and frees the handle.
    Long finishOpen(void* handle, bool connected);
    // Runs `sql` on `statement`, a statement of this connection, under the
    // time limit `seconds` and open to cancel(). Returns 0, 1 for success
    // with a notice of the driver, or the failure (-1, -6, -7) with the
    // diagnostic recorded. Notes a text that may change how the server
    // reads backslashes.
    Long run(void* statement, const char* sql, ULong seconds);
    // The same for `sql` run directly or, `prepared`, for the statement
    // prepared from it, except that no data (a searched UPDATE or DELETE
    // that matched no row) gives `noDataRun` instead of -1.
    Long runStatement(void* statement, const char* sql, ULong seconds, bool prepared);
    static constexpr Long noDataRun = 2;
    // True when the server of this open connection reads backslash as an
    // escape inside literals; asks it when that is not known.
    bool backslashEscapes();
    // The last failure as an exception with `reason`.
    DatabaseException failure(Long reason) const;
    // Ends the transaction with a commit or a rollback.
    Long endTransaction(bool commit);
    // Records the library's own message and SQL state as the last failure.
    void noteOwnError(const char* message, const char* state);
    // Reads the first diagnostic record of `statement` as the last failure.
    void noteStatementError(void* statement);
    // Reads the connection's diagnostic as the last failure; on a closed
    // object, a message that says so.
    void noteConnectionError();
    // After a call on `statement` (or, when null, on the connection) that
    // did not succeed: remembers that a call failed, and that the
    // connection is gone when the driver's SQL state says so. Warnings do
    // not count.
    void noteFailedCall(void* statement);
    // After a failed call (callFailed): forgets it and asks the driver
    // whether the connection is dead. A pool asks before it lends a
    // connection, and reopens one that is closed, gone or dead.
    bool driverSaysDead();
    // Runs `sql` on a statement of its own and drops its result: true when
    // the server answered. Records a failure as the other calls do, but
    // leaves the session marks alone: a pool's liveness check.
    bool answers(const char* sql);
    // Brings the session back to how a pool lends it: rolls back what is
    // open, switches auto-commit on, restores the isolation level that
    // setIsolation changed, the query time limit to none, and has the
    // server forget the session's settings where it can (see the .cpp
    // file); forgets what the library knew of how the server reads
    // backslashes. False, with the failure recorded, when a step failed.
    bool resetSession();

    // What a pool reads at every lending (inTransaction, connection and the
    // two marks) sits together, on one cache line.
    Long autoCommit = 1;     // the driver's mode outside begin(): 0 after enableAutoCommit(0)
    Long inTransaction = 0;  // begin() not yet ended
    bool callFailed = false;      // a call failed since the connection opened or the driver last said it lives
    bool connectionGone = false;  // a failure's SQL state said the connection is gone
    bool beganTransaction = false;  // begin() switched auto-commit off; commit() and rollback() switch it on
    bool sessionChanged = false;    // a statement ran or a setting changed since the open or the last reset
    std::shared_ptr<detail::Connection> connection;  // null while closed
    Long affectedRows = 0;   // row count of the last execute
    ULong loginSeconds = defaultLoginTimeout;
    ULong querySeconds = 0;
    ULong isolationBefore = 0;  // the level before the first setIsolation since the open or the last reset; 0: unchanged
    String src{""};          // shown: a connection string with its passwords masked
    String usr{""};
    String lastErrorText{""};
    char lastState[6] = "";
    Long lastNative = 0;
};

/// A transaction for the life of a scope: the constructor begins it, and
/// unless `commit()` ran, the destructor rolls it back, also when an
/// exception leaves the scope:
///
///     {
///         Zel::Transaction transaction(db);
///         db.execute("UPDATE accounts SET ...");  // or ResultSet statements
///         db.execute("INSERT INTO ledger ...");
///         transaction.commit();                   // throws when it fails
///     }                                           // no commit: rolled back
///
/// Either way the connection's auto-commit mode is what it was before.
/// Transactions do not nest: make one guard per connection at a time.
/// The `Database` is not owned and must outlive the guard. Not copyable.
class ZEL_API Transaction : public ZELBase {
public:
    /// Begins a transaction on `db` (see `Database::begin`). Throws
    /// `DatabaseException` (reason -1, the driver's message and SQL state)
    /// when it cannot begin.
    explicit Transaction(Database& db);
    /// As above, first setting the isolation level `level` (see
    /// `Database::setIsolation`); a level the server refuses throws as
    /// above, before anything begins.
    Transaction(Database& db, Database::Isolation level);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    /// Rolls the transaction back unless it was committed or rolled back.
    /// Never throws: a failed rollback is left in the connection's
    /// `lastError()`.
    ~Transaction() noexcept override;

    /// Commits the transaction. Throws `DatabaseException` (reason -1, the
    /// driver's message and SQL state, 40001 for a serialization failure)
    /// when the commit fails; the transaction is then still open and the
    /// destructor rolls it back. Committing twice throws too.
    void commit();
    /// Rolls the transaction back now; throws as `commit()` does.
    void rollback();

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Ends the transaction; throws the connection's failure.
    void end(bool commit);

    Database& database;
    bool open = false;
};

/// One value for a `?` marker, given beside the SQL text: the values of a
/// `ResultSet` filter or sort, or of a `Statement`. It is made, implicitly,
/// from what `Statement::bind` takes, and converts as that does:
///
///     people.setFilter("name = ? AND born < ?", {input, Zel::Date(2000, 1, 1)});
///
/// A null String, a null `const char*`, the empty date and a timestamp with
/// the empty date are NULL; so is `SQLValue()`. The value is copied when
/// made; copies share it, and nothing changes it afterwards.
class ZEL_API SQLValue {
public:
    /// NULL, given the type VARCHAR, which servers convert to the column's.
    SQLValue();
    /// SQL INTEGER (a `bool` as 0 or 1).
    SQLValue(Long value);
    /// SQL BIGINT.
    SQLValue(std::int64_t value);
    /// Any other integer type as SQL BIGINT; an unsigned 64-bit type does
    /// not compile, as for `Statement::bind`.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                                     !std::is_same_v<Integer, Long> &&
                                                     !std::is_same_v<Integer, std::int64_t>,
                                                 int> = 0>
    SQLValue(Integer value);
    /// SQL DOUBLE (a `float` too).
    SQLValue(double value);
    /// SQL VARCHAR, byte for byte up to the terminator; a null String is NULL.
    SQLValue(const String& value);
    /// As the String form; a null pointer is NULL.
    SQLValue(const char* value);
    /// SQL DATE; the empty date is NULL.
    SQLValue(const Date& value);
    /// SQL TIME, as `Statement::bind` sends a time.
    SQLValue(const Time& value);
    /// SQL TIMESTAMP; a timestamp with the empty date is NULL.
    SQLValue(const Timestamp& value);
    /// SQL VARBINARY (NUL bytes included).
    SQLValue(const std::vector<std::uint8_t>& bytes);

private:
    friend class Statement;
    friend class ResultSet;
    // The value as a marker is bound to it; the driver only reads it.
    detail::ParameterValue& parameter() const { return *value; }

    std::shared_ptr<detail::ParameterValue> value;
};

/// The abstract base of a class bound to the rows of one table.
///
/// A derived class holds one member variable per column, names the table in
/// `tableName()` and, in `bindColumns(type)`, calls
/// `bindColumn(type, "column", &member, dataType, sizeof member)` once for
/// every column, always in the same order, where `dataType` is the
/// `bindDataType` that names the member's type (`typeLong` for a
/// `Zel::Long`, `typeChar` for a char array, ...). For example:
///
///     class People : public Zel::ResultSet {
///     public:
///         explicit People(Zel::Database* db) : ResultSet(db) {}
///         Zel::Long id = 0;
///         char name[41] = "";
///         void beforeFetch() override { name[0] = '\0'; }
///         void bindColumns(bindType type) override
///         {
///             bindColumn(type, "id", &id, typeLong, sizeof id);
///             bindColumn(type, "name", name, typeChar, sizeof name);
///         }
///         Zel::String tableName() override { return "people"; }
///     };
///
/// The statements that `insertRow`, `updateRows` and `deleteRows` compose
/// are left in `sqlText()` for the derived class to run, for example with
/// `db()->execute(sqlText())`.
///
/// Filters and sorts are SQL text and go into the statements as they are:
/// never build them from outside input. Outside values go beside the text,
/// bound to `?` markers, and never become SQL:
///
///     people.setFilter("name = ?", {input});   // input may hold anything
///     people.setSort("id");
///     people.open("");
///
/// The statements that `insertBound`, `updateBound` and `deleteBound` run
/// bind the member values the same way. Column values in the statements
/// composed as text are written as quoted literals for the connection's
/// server (see the three-argument `Database::DeQuote`), so no value can
/// change what a statement does, as long as the library knows the server.
///
/// NULL travels both ways: after `fetch()`, `isNull(&member)` says whether
/// the member's column was NULL (the member then keeps what `beforeFetch()`
/// left in it), and `setNull(&member)` makes the composed INSERT and UPDATE
/// write NULL for it. Each column is read through a length/indicator cell
/// of its own, so this holds on every driver.
///
/// Copies: a copy takes the connection, filter, sort and statement text of
/// its source but never its open statement (whose result columns are bound
/// to the source's members): a copy starts closed, and `open` gives it a
/// statement of its own. Nor does it take the NULL and truncation marks of
/// the source's members: none of its members is marked.
///
/// The `Database` is not owned and must outlive the result set. If its
/// connection is closed while the result set is open, the statement goes
/// with it: `fetch()` then fails, and `close()` just forgets it.
class ZEL_API ResultSet : public ZELBase {
public:
    /// The purpose for which `bindColumns` is called.
    enum bindType {
        bindName = 0,    ///< append the column name to the column list
        bindValue = 1,   ///< append the column's value as SQL text
        bindAssign = 2,  ///< append "column = value"
        bindFetch = 3,   ///< bind the member as the next result column
        bindParameter = 4,       ///< append "?", the member's value bound to it
        bindAssignParameter = 5  ///< append "column = ?", the member's value bound to it
    };

    /// The type of a bound member variable.
    enum bindDataType {
        typeChar = 0,        ///< zero-terminated char array
        typeShort = 1,       ///< std::int16_t
        typeUShort = 2,      ///< std::uint16_t
        typeLong = 3,        ///< Zel::Long
        typeULong = 4,       ///< Zel::ULong
        typeFloat = 5,       ///< float
        typeDouble = 6,      ///< double
        typeBit = 7,         ///< one byte, 0 or 1
        typeTinyInt = 8,     ///< std::int8_t
        typeUTinyInt = 9,    ///< std::uint8_t
        typeBigInt = 10,     ///< std::int64_t
        typeUBigInt = 11,    ///< std::uint64_t
        typeBinary = 12,     ///< byte array
        typeDate = 13,       ///< DateStruct
        typeTime = 14,       ///< TimeStruct
        typeTimestamp = 15,  ///< TimestampStruct
        typeNumeric = 16     ///< NumericStruct
    };

    /// The layout of ODBC's date structure. The empty date is all zeros.
    struct ZEL_API DateStruct {
        std::int16_t year;    ///< the year
        std::uint16_t month;  ///< the month, 1 to 12
        std::uint16_t day;    ///< the day of the month, from 1

        /// The fields of `date`.
        static DateStruct from(const Date& date);
        /// The date; all zeros give the empty date. Throws
        /// `DateTimeException` 1 for a date `Date` cannot hold.
        Date toDate() const;
    };
    /// The layout of ODBC's time structure: whole seconds.
    struct ZEL_API TimeStruct {
        std::uint16_t hour;    ///< the hour, 0 to 23
        std::uint16_t minute;  ///< the minute, 0 to 59
        std::uint16_t second;  ///< the whole seconds, 0 to 59

        /// The fields of `time`, its seconds cut to whole ones.
        static TimeStruct from(const Time& time);
        /// The time. Throws `DateTimeException` 1 for a field out of range.
        Time toTime() const;
    };
    /// The layout of ODBC's timestamp structure; `fraction` in nanoseconds.
    struct ZEL_API TimestampStruct {
        std::int16_t year;       ///< the year
        std::uint16_t month;     ///< the month, 1 to 12
        std::uint16_t day;       ///< the day of the month, from 1
        std::uint16_t hour;      ///< the hour, 0 to 23
        std::uint16_t minute;    ///< the minute, 0 to 59
        std::uint16_t second;    ///< the whole seconds, 0 to 59
        std::uint32_t fraction;  ///< the nanoseconds, below 1000000000

        /// The fields of `timestamp`, its seconds rounded to the nanosecond
        /// but never up to 60. The empty date gives zeros for the date.
        static TimestampStruct from(const Timestamp& timestamp);
        /// The timestamp; a date of all zeros gives the empty date. Throws
        /// `DateTimeException` 1 for a field out of range.
        Timestamp toTimestamp() const;
    };
    /// The layout of ODBC's exact numeric structure: the value is
    /// `val` (16 bytes, least significant first) divided by 10 to the power
    /// `scale`, negative when `sign` is 0.
    struct NumericStruct {
        std::uint8_t precision;  ///< the number of decimal digits
        std::int8_t scale;       ///< the digits after the decimal point
        std::uint8_t sign;       ///< 1 positive (or zero), 0 negative
        std::uint8_t val[16];    ///< the unscaled magnitude, least significant byte first
    };

    /// Works on `db`, which is not owned. Closed, with empty statement
    /// text, filter and sort.
    explicit ResultSet(Database* db);
    /// Takes the connection, filter, sort and statement text of `other`;
    /// starts closed (see the class comment).
    ResultSet(const ResultSet& other);
    /// Closes this result set, then takes what the copy constructor takes.
    ResultSet& operator=(const ResultSet& other);
    /// Closes the statement if one is open.
    ~ResultSet() override;

    /// Runs `sql`, or, when `sql` is empty or null, the composed
    /// "SELECT " columns " FROM " table (+ " WHERE " filter) (+ " ORDER BY "
    /// sort), and binds the members, in the order of the `bindColumn` calls,
    /// to the result columns 1, 2, 3... An open statement is closed first.
    /// Returns 0. Throws `DatabaseException` (reason -1, the driver's
    /// message and SQL state, also in the connection's `lastError()` and
    /// `lastSQLState()`) when no statement can be allocated (the database
    /// is closed, or is null) or the statement fails, with reason -6 when
    /// it ran past the connection's `queryTimeout()` and -7 when
    /// `Database::cancel()` stopped it; no statement is held then.
    ///
    /// When the filter or the sort has values (see `setFilter`), the
    /// composed SELECT is prepared and runs with them bound to its markers:
    /// the filter's values first, then the sort's.
    Long open(const String& sql);
    /// As `open(sql)`, the statement prepared and run with values bound to
    /// its `?` markers in order: for the composed SELECT (`sql` empty) the
    /// filter's values, the sort's, then `values`; for `sql`, `values`
    /// alone. Throws as `open(sql)` does, and `DatabaseException` with
    /// reason -1, SQL state 07002 and a message of the library's when the
    /// number of values is not the number of markers (nothing runs then).
    Long open(const String& sql, const std::vector<SQLValue>& values);
    /// Calls `beforeFetch()`, then reads the next row and puts the value of
    /// each bound column into its member. Returns
    ///   0 for a row;
    ///   1 when there is no further row (and `isEOF()` becomes 1);
    ///  -2 for a row of which a value did not fit its member: a text member
    ///     holds the first `size` - 1 bytes and a terminator, a byte array
    ///     the first `size` bytes; `isTruncated(member)` is true, the
    ///     connection's `lastError()` names the column, and `insertRow()` and
    ///     `updateRows()` refuse to write the member back;
    ///  -1 on failure (the driver's message is in the connection's
    ///     `lastError()`; also when no statement is open): every member
    ///     keeps what `beforeFetch()` left in it.
    /// A NULL value leaves its member as `beforeFetch()` left it, whatever
    /// the driver writes, and `isNull(member)` is true. 0 and 1 clear the
    /// connection's `lastError()`, or leave there the notice the driver gave
    /// with the row. Numbers are converted by the driver: a fraction fetched
    /// into an integer member is dropped without a report. A column the
    /// driver does not fill at all (the SQLite driver does not fill
    /// `typeNumeric`) leaves its member alone and is not marked.
    Long fetch();
    /// True when the last `fetch()` found the column of `member` (the
    /// address given to `bindColumn`) NULL, or `setNull(member)` marked it
    /// since; otherwise false.
    bool isNull(const void* member) const;
    /// True when the last `fetch()` cut the value of the column of `member`
    /// to fit it (see `fetch()`); false otherwise. A later `fetch()` or
    /// `setNull(member, ...)` ends the mark.
    bool isTruncated(const void* member) const;
    /// Marks `member` (an address given to `bindColumn`) as NULL, or, with
    /// `null` false, as holding a value of its own, which also ends a
    /// truncation mark. `insertRow()` and `updateRows()` write NULL for a
    /// member marked NULL, whatever its data type. The mark lasts until the
    /// next `fetch()`, which marks each member as its column says: a member
    /// fetched NULL and then given a value needs `setNull(&member, false)`
    /// before it is written.
    void setNull(const void* member, bool null = true);
    /// 1 once `fetch()` ran past the last row; 0 again at the next `open`.
    Long isEOF() const;
    /// 1 while a statement is open, else 0.
    Long isOpen() const;
    /// The driver's row count for the open statement; -1 when the driver
    /// gives none (also when no statement is open).
    Long rowCount() const;
    /// Releases the statement, recording a failed release in the
    /// connection's `lastError()`. Keeps `isEOF()`, the statement text, the
    /// filter and the sort. Always 0; does nothing when not open.
    Long close();

    /// The condition of the WHERE clause of composed statements (SQL text;
    /// empty or null for none), without values. Kept across `open`/`close`.
    /// Returns 1.
    Long setFilter(const String& condition);
    /// The same, with `values` bound to the `?` markers of `condition`, in
    /// order, wherever the filter runs: in `open`, `updateBound` and
    /// `deleteBound`. The composed texts of `updateRows` and `deleteRows`
    /// keep the markers, for a caller who binds them (a `Statement`).
    /// Their number is checked when the statement runs. Returns 1.
    Long setFilter(const String& condition, const std::vector<SQLValue>& values);
    /// The ordering of the ORDER BY clause of the composed SELECT (SQL text;
    /// empty or null for none), without values. Kept across `open`/`close`.
    /// Returns 1.
    Long setSort(const String& order);
    /// The same, with `values` bound to the `?` markers of `order` after
    /// the filter's (for example "ABS(price - ?)"). Returns 1.
    Long setSort(const String& order, const std::vector<SQLValue>& values);

    /// Composes "INSERT INTO " table " ( " columns " ) VALUES ( " values
    /// " )" from the current member values (NULL for a member marked by
    /// `setNull`) into `sqlText()` without running it, and marks the
    /// connection as inside a transaction, so that it is rolled back if the
    /// `Database` is destroyed before `commit()` or `rollback()`. Returns 0,
    /// or -2 when a member was cut by the last `fetch()` (`isTruncated`):
    /// then `sqlText()` is the empty text, which `Database::execute`
    /// refuses to run, nothing is marked, and the connection's `lastError()`
    /// names the column.
    Long insertRow();
    /// Composes "UPDATE " table " SET " column " = " value, ... (+ " WHERE "
    /// filter) into `sqlText()` and marks the transaction as `insertRow`
    /// does. Without a filter the statement updates every row. Returns 0,
    /// or -2 for a member cut by the last `fetch()`, as `insertRow` does:
    /// a cut value is never written back.
    Long updateRows();
    /// Composes "DELETE FROM " table (+ " WHERE " filter) into `sqlText()`
    /// and marks the transaction as `insertRow` does. Without a filter the
    /// statement deletes every row. Returns 0.
    Long deleteRows();

    /// Runs "INSERT INTO " table " ( " columns " ) VALUES ( ?, ... )" on the
    /// connection, each member's value bound to its marker as its data type
    /// holds it (NULL for a member marked by `setNull`; a byte array whole),
    /// under the connection's `queryTimeout()` and open to
    /// `Database::cancel()`. The text stays in `sqlText()`, and the
    /// transaction is marked as `insertRow` marks it. Returns the number of
    /// rows written, or
    ///  -1 when the driver fails (its message and SQL state in the
    ///     connection's `lastError()` and `lastSQLState()`), or a column is
    ///     refused (the library's message, as `bindColumn` records it);
    ///  -2 when a member was cut by the last `fetch()`, as `insertRow`
    ///     refuses it (nothing runs, nothing is marked);
    ///  -4 when no statement can be allocated (a closed or null database);
    ///  -6 or -7 when the time limit or `cancel()` stopped it.
    Long insertBound();
    /// Runs "UPDATE " table " SET " column " = ?, ..." (+ " WHERE " filter),
    /// the members bound as `insertBound` binds them and then the filter's
    /// values. Returns the number of rows changed (0 when the filter
    /// matched none), or what `insertBound` returns for a failure; -1 with
    /// SQL state 07002 when the filter's values do not match its markers.
    Long updateBound();
    /// Runs "DELETE FROM " table (+ " WHERE " filter) with the filter's
    /// values bound. Returns the number of rows deleted, or the failures of
    /// `updateBound` (never -2).
    Long deleteBound();

    /// Called at the start of every `fetch()`, before the driver writes the
    /// next row: the place to reset members for columns that may be NULL.
    virtual void beforeFetch() = 0;
    /// Must call `bindColumn(type, ...)` once for every column, always in
    /// the same order, passing `type` through unchanged.
    virtual void bindColumns(bindType type) = 0;
    /// The table name as it stands in SQL text.
    virtual String tableName() = 0;

protected:
    /// Does with one column what `type` asks (see `bindType`); always 0.
    ///
    /// Values are written as SQL text: a `typeChar` text as a quoted literal
    /// with inner apostrophes doubled, and backslashes too on a server that
    /// reads them as escapes (at most `size` bytes are read when
    /// `size` is positive); integers in decimal; `typeFloat` and
    /// `typeDouble` in the shortest form that reads back the same value ('NaN',
    /// 'Infinity' and '-Infinity' quoted); `typeBit` as 0 or 1; dates,
    /// times and timestamps as quoted 'YYYY-MM-DD', 'HH:MM:SS' and
    /// 'YYYY-MM-DD HH:MM:SS[.fffffffff]' literals; `typeNumeric` as a
    /// decimal number; a member marked NULL (`setNull`, or a NULL fetched)
    /// as NULL, whatever its type. `typeBinary` has no other portable text
    /// form: only the separator is written, so the composed statement fails
    /// when it runs.
    ///
    /// For `bindFetch`, `size` is the room a value may fill (for a text, the
    /// terminator included); a longer value is cut (see `fetch()`). A member
    /// that cannot hold its type (a positive `size` below the type's size),
    /// or a type outside the list, is not bound and not read; the
    /// connection's `lastError()` says which column.
    Long bindColumn(bindType type, const char* name, void* data, bindDataType dataType, int size);
    /// Reads the statement's first diagnostic record into the connection's
    /// `lastError()` and returns its native error code (0 without one).
    Long getCommunication();

    /// The statement text last composed or run.
    const String& sqlText() const { return statementText; }
    /// The connection given at construction.
    Database* db() const { return database; }

    /// The header, then the statement text ("(null)" when null).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Everything a copy takes: all but the open statement.
    void takeSettingsOf(const ResultSet& other);
    // Fills statementText with the SELECT that open composes.
    void composeSelect();
    // Fills statementText with the INSERT, UPDATE or DELETE, the values
    // listed as `values` (bindValue or bindParameter) or the assignments as
    // `assignments` (bindAssign or bindAssignParameter).
    void composeInsert(bindType values);
    void composeUpdate(bindType assignments);
    void composeDelete();
    // Runs the INSERT, UPDATE or DELETE composed with markers in a statement
    // of its own, binding the members listed, then `values`; the row count
    // or the failure (see insertBound).
    Long runBound(const std::vector<SQLValue>& values);
    // Prepares statementText on `handle`, binds the members listed for
    // markers, then `values`, and runs it as Database::runStatement does;
    // -1 with the library's message when the markers and values differ in
    // number or a member was refused.
    Long runPrepared(void* handle, const std::vector<SQLValue>& values);
    // Appends "?" or `name` " = ?" and lists the member for its marker.
    void appendMarker(const char* name, void* data, bindDataType dataType, int size, bool assign);
    // Makes `head` the statement text.
    void restartText(const char* head);
    // Appends the list that bindColumns(type) gives: names, values or
    // assignments, separated by ", ".
    void appendList(bindType type);
    // Appends ", " unless the list is still empty.
    void appendSeparator();
    // Appends " WHERE " filter when there is a filter.
    void appendFilter();
    // Appends the SQL text of one value, or nothing when it has none.
    void appendValue(const char* name, const void* data, bindDataType dataType, int size, bool assign);
    // Binds one member as the next result column.
    void bindResult(const char* name, void* data, bindDataType dataType, int size);
    // True when a variable of `size` bytes may be read or bound as
    // `dataType`; otherwise records why not.
    bool checkColumn(const char* name, bindDataType dataType, int size);
    void noteColumnError(const char* name, const char* problem);
    // True when the statement is open on a live connection; otherwise
    // forgets a statement whose connection has gone and records why.
    bool statementUsable();
    // Sets the connection's last error text, if there is a connection.
    void noteError(const char* text);
    // Empties the connection's last error text after a success.
    void noteSuccess();
    void markTransaction();
    // After a fetch that gave a row: puts it into the members. 0, or -2
    // when a value was cut; `withNotice`: the driver gave a notice with it.
    Long takeRow(bool withNotice);
    // The members' cells and marks, made on first use.
    detail::ResultColumns& columnStates();
    // Before composing an INSERT or UPDATE: when the last fetch cut a
    // member's value, empties the statement text, says why and returns true.
    bool refuseCutValues();

    std::uint16_t columnNumber = 1;  // number of the next bound result column
    std::unique_ptr<detail::ResultColumns> columns;  // members' cells and marks; null until needed
    Long opened = 0;
    Long atEnd = 0;
    String statementText{""};
    ULong listStart = 0;             // where the list being collected starts in statementText
    String filter{""};
    String sort{""};
    std::vector<SQLValue> filterValues;  // bound to the filter's markers
    std::vector<SQLValue> sortValues;    // bound to the sort's markers
    void* statement = nullptr;       // the ODBC statement handle, or null
    Database* database = nullptr;
    std::weak_ptr<detail::Connection> statementConnection;  // the connection the statement lives on
};

/// One connection of a `DBPoolMgr`'s chain.
///
/// Only the pool manager makes and deletes pooled connections; applications
/// reach the `Database` through a `DB` handle. A pooled connection owns the
/// rest of its chain: deleting one deletes every connection after it.
///
/// Copies: a copy shares the connection of its source (as `Database` copies
/// do) but takes neither its place in a chain nor its marks, so that it can
/// never release the source's chain nor make a lent connection look free. A
/// copy-constructed `PooledDB` stands alone, free and not marked for
/// refresh; assignment replaces only the connection (with the credentials
/// it was opened with), and the target keeps its place in its chain and its
/// marks.
class ZEL_API PooledDB : public ZELBase {
public:
    /// Shares the connection of `other`; see the class comment.
    PooledDB(const PooledDB& other);
    /// Shares the connection of `other`; keeps this object's chain and marks.
    PooledDB& operator=(const PooledDB& other);

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class DBPoolMgr;
    friend class DB;

    // Opens the connection, waiting at most `loginTimeout` seconds for the
    // login; with `wholeString`, `src` is a whole connection string and
    // `usr` and `pwd` are not used. Throws DatabaseException (reason -1, the
    // driver's message and SQL state) when the data source refuses it.
    PooledDB(const char* src, const char* usr, const char* pwd, bool wholeString, ULong loginTimeout);
    // Closes the connection, then deletes the rest of the chain (in a loop,
    // so that a long chain never exhausts the stack).
    ~PooledDB() override;

    // needsRefresh: 1 when the connection is to be reopened at its next
    // lending.
    Long refresh() const;
    void setRefresh();
    // Closes and reopens the connection with these credentials and clears
    // needsRefresh. A refused open throws DatabaseException and leaves
    // needsRefresh set (and the connection closed).
    void refresh(const char* src, const char* usr, const char* pwd, bool wholeString);
    // True when the connection is closed or was found gone.
    bool needsHealing();
    // Reopens the connection with the credentials it was last opened with;
    // a refused open throws DatabaseException and leaves it closed, to be
    // tried again at its next lending.
    void heal();
    // Closes the connection, keeps the credentials and opens it with them;
    // throws DatabaseException when the data source refuses.
    void reopen(const char* src, const char* usr, const char* pwd, bool wholeString);

    Database database;
    // What every loan writes sits together, right after the connection's
    // hot fields: a loan touches no other cache line of the object.
    std::atomic<Long> inUse{0};  // 1 while lent; cleared without the pool's lock
    std::atomic<Long> needsRefresh{0};  // set under the pool's lock, cleared by the borrower
    std::int64_t lentAt = 0;    // the start of the last loan (or the open), on the pool's clock; under the lock
    ULong loans = 0;            // loans so far; under the pool's lock
    PooledDB* next = nullptr;   // the next connection of the chain (owned)
    String source{""};          // the credentials the connection was last opened with
    String user{""};
    String password{""};
    bool wholeString = false;   // `source` is a whole connection string
    std::int64_t openedAt = 0;  // the last open, on the pool's clock; for the maximum lifetime
    // What the sweeps (see DBPoolMgr::sweep) noted of the loan numbered
    // `sweptLoan`; under the pool's lock. A loan writes none of them.
    ULong sweptLoan = 0;
    std::int64_t freeSince = 0;  // when a sweep first saw the connection free after that loan; 0: not yet
    bool leakReported = false;   // that loan was reported as held too long
};

/// A pool of open connections, lent one at a time through `DB` handles.
///
/// Fill it with `addPooledDB` (fixed credentials per connection) or declare
/// it resizeable with `setResizeable` (one set of credentials, an initial
/// number of connections opened at once, growth on demand up to a maximum).
/// A connection stays in the pool, open, until the manager is destroyed.
/// By default borrowing never waits: when no connection is free and the
/// pool may not grow, `getPooledDB` returns null and a `DB` throws
/// `DBPoolException` with reason 1. Given a wait limit (`setWaitTimeout`),
/// a borrower waits up to that long for a connection to come back.
///
/// Threads: `getPooledDB` and `freePooledDB` (and so `DB` handles) may be
/// used from several threads at once; the search for a free connection runs
/// under the manager's own lock, so no connection is ever lent twice. A
/// connection that grows the pool is opened outside the lock (other
/// borrowers do not wait for it), and counts towards the maximum from the
/// moment its opening starts. `refresh` may be called while other threads borrow.
/// `addPooledDB` and `setResizeable` are set-up operations: call them while
/// no other thread borrows.
///
/// The manager owns its connections and must outlive every `DB` made over
/// it; destroying it closes every connection, lent or not.
///
/// Health: a connection that may have been idle for longer than
/// `validationInterval()` (500 ms at first) is checked with one round trip
/// (`validationStatement()`, "SELECT 1" at first) before it is lent, and
/// reopened with its credentials when the check fails, so that a session
/// the server ended while it was idle (a restart, an administrator, a
/// firewall's idle cut) never reaches the borrower. The idle time counts
/// from the start of the connection's previous loan, so that a return
/// reads no clock: a connection lent again moments after a short loan
/// makes no round trip, one lent again after a loan longer than the
/// interval is checked too. Optionally a connection is replaced once it
/// has lived for `maxLifetime()`, and a resizeable pool closes the free
/// connections beyond its initial size that stayed free for
/// `idleTimeout()`.
///
/// Reset on return: a connection given back on which a statement ran or a
/// setting changed is rolled back if a transaction is open, its auto-commit
/// switched on, its isolation level (when `setIsolation` changed it) and
/// its query time limit (none) restored, and the server told to forget the
/// session: on PostgreSQL everything DISCARD ALL forgets (settings,
/// temporary tables, prepared statements, locks, LISTEN); on MariaDB, whose
/// driver offers no reset, the session variables that change what
/// statements do (sql_mode, time_zone, the isolation level, read-only,
/// max_statement_time, sql_select_limit, foreign_key_checks, unique_checks,
/// sql_safe_updates) go back to the server's defaults, while user variables
/// and temporary tables stay; SQLite needs nothing. A connection given
/// back untouched costs no call. A connection that cannot be reset is
/// closed and reopened at its next lending. A `Statement` or `ResultSet`
/// made during a loan belongs to that loan: the reset may forget what it
/// prepared on the server. Settings made by a data
/// source's own connect options (the PostgreSQL driver's ConnSettings) are
/// undone by the reset on PostgreSQL: set them on the server for the user
/// or database (ALTER ROLE ... SET) instead.
///
/// The library starts no thread for this: the checks run as the pool is
/// used. Validation and lifetime run as the connection concerned is lent,
/// the reset as it comes back; the idle shrink and the leak report (see
/// `setLeakLimit`) run in a sweep of the chain under the pool's lock at a
/// loan, at most every half of the shorter of those two limits (and at
/// most a second apart while the pool is used), so that a usual loan pays
/// one comparison for them. A free connection counts as idle from the
/// first sweep that saw it free; a pool that nobody borrows from closes
/// nothing and reports nothing.
///
/// `statistics()` tells at any moment how many connections there are,
/// lent, free, being opened and awaited, and counts what the pool did,
/// without ever making a loan or a return wait. The pool reports healing,
/// failed reopenings, failed checks, failed resets and leaks through the
/// log hook (see `setLogHandler`, family "database", and the README's
/// table); no message holds a password.
///
/// Copies: connections are never copied. A copy takes the source's settings
/// (credentials, initial and maximum size, whether it is resizeable, the
/// login time limit, the wait limit and the health settings) and a lock of
/// its own, and starts with no connection and statistics at zero: a
/// resizeable copy opens its connections as they are borrowed. Assignment
/// takes the settings of `other` and keeps this pool's own connections
/// (lent ones included) and statistics;
/// connections opened or refreshed afterwards use the new credentials.
///
/// The password is passed to the driver and kept for growth and refresh; the
/// dump never shows it.
class ZEL_API DBPoolMgr : public ZELBase {
public:
    /// An empty pool: no connection, empty credentials, not resizeable,
    /// initial size 0, maximum size -1.
    DBPoolMgr();
    /// A new, empty pool with the settings of `other`; see the class comment.
    DBPoolMgr(const DBPoolMgr& other);
    /// Takes the settings of `other`, keeping this pool's connections.
    DBPoolMgr& operator=(const DBPoolMgr& other);
    /// Closes and deletes every connection of the pool, lent or not.
    ~DBPoolMgr() override;

    /// Opens a new connection to `src` as `usr` with `pwd` and appends it to
    /// the pool. Returns 0. A refused connection throws `DatabaseException`
    /// (reason -1, the driver's message and SQL state) and leaves the pool
    /// as it was. A pool that is not resizeable never grows beyond the
    /// connections added this way.
    Long addPooledDB(const char* src, const char* usr, const char* pwd);
    /// As above, opening the connection with a whole ODBC connection string
    /// (see `Database::open`).
    Long addPooledDB(const char* connectionString);
    /// Stores the credentials and the sizes, makes the pool resizeable and
    /// opens `initial` new connections (none when `initial` is 0 or
    /// negative). Returns 0. Connections already in the pool stay and count
    /// towards `maximum`; a `maximum` below `initial` only prevents growth.
    /// A refused connection throws `DatabaseException` as `addPooledDB`
    /// does; the settings and the connections opened before it stay.
    Long setResizeable(const String& src, const String& usr, const String& pwd, Long initial, Long maximum);
    /// As above, the pool opening its connections with a whole ODBC
    /// connection string (see `Database::open`), which the dump shows with
    /// its passwords masked.
    Long setResizeable(const String& connectionString, Long initial, Long maximum);
    /// Lends the oldest free connection, or, when every connection is lent,
    /// the pool is resizeable and below its maximum, opens one more and
    /// lends it (a refused open is not reported: the result is then null).
    /// A connection marked by `refresh()` is closed and reopened with the
    /// pool's credentials before it is lent; if that reopening fails, the
    /// connection goes back to the pool, still marked, and the
    /// `DatabaseException` with the driver's message is thrown. A connection
    /// past `maxLifetime()` is reopened with its own credentials, and one
    /// idle for longer than `validationInterval()` is checked first (see
    /// the class comment).
    ///
    /// The pool heals by itself: a connection is reopened before it is lent,
    /// with the credentials it was last opened with, when it is closed, when
    /// a failure on it said the connection is gone (the SQL states of class
    /// 08, and 57P01 to 57P03 of a server shutting down or starting), or when
    /// the driver reports it dead after a failed call. A healthy connection
    /// costs no call to the driver. If the reopening fails, the connection
    /// goes back closed and the `DatabaseException` with the driver's
    /// message is thrown; the next lending tries again. So after a server
    /// restart, no borrower sees a failure once the server is back, except
    /// on a connection lent again within `validationInterval()` of its
    /// previous loan, whose first use may fail (as the driver reports it);
    /// nobody needs to call `refresh()`. Returns null when no connection
    /// can be lent; the `DB` that then throws says why (see
    /// `DB::DB(DBPoolMgr*)`). Give the connection back with
    /// `freePooledDB`, or borrow through a `DB`, which does it for you.
    PooledDB* getPooledDB();
    /// Resets the session of `connection` when it was used (see the class
    /// comment: a transaction left open is rolled back here), marks it free
    /// again, and wakes one borrower that waits for a connection (see
    /// `setWaitTimeout`); does nothing for null. A connection that cannot be
    /// reset is closed, to be reopened at its next lending. The connection
    /// must be one this pool lent.
    void freePooledDB(PooledDB* connection);
    /// On a resizeable pool, marks every connection to be closed and
    /// reopened the next time it is lent (with the pool's credentials, also
    /// a connection added by `addPooledDB`). Does nothing on a pool that is
    /// not resizeable. A server restart needs no refresh: the pool heals by
    /// itself (see `getPooledDB`).
    void refresh();

    /// How long, in seconds, each connection the pool opens or reopens from
    /// now on waits for the login (see `Database::setLoginTimeout`; 0: no
    /// limit). `Database::defaultLoginTimeout` (15) at first. A growth
    /// whose login runs out of time is refused as any other (the result is
    /// null); a reopening throws `DatabaseException` with the driver's
    /// message.
    void setLoginTimeout(ULong seconds);
    /// The login time limit of the connections, in seconds; 0: none.
    ULong loginTimeout() const;

    /// How long, in milliseconds, `getPooledDB` waits when no connection is
    /// free and the pool may not grow: a connection given back meanwhile
    /// wakes one waiting borrower, which takes it (or grows the pool, when a
    /// growth failed and freed its place); when the time runs out the result
    /// is null, as without waiting. 0 (at first): no wait. A set-up
    /// operation: call it while no other thread borrows or gives back.
    void setWaitTimeout(ULong milliseconds);
    /// The borrower's wait in milliseconds; 0: none.
    ULong waitTimeout() const;

    // --- Health -----------------------------------------------------------------
    // Set-up operations, as `setWaitTimeout`: call them while no other
    // thread borrows or gives back. Every limit is in milliseconds.

    /// How long, in milliseconds, a connection may have been idle (counted
    /// from the start of its previous loan, see the class comment) and
    /// still be lent without a check; one idle longer runs
    /// `validationStatement()` first, and is reopened with its credentials
    /// when that fails (counted in `Statistics::validationsFailed` and
    /// `healed`, reported as a warning and the healing as info). If the
    /// reopening fails, `getPooledDB` throws as for any healing. 0: every
    /// loan checks. 500 at first.
    void setValidationInterval(ULong milliseconds);
    /// The idle time after which a loan checks, in milliseconds.
    ULong validationInterval() const;
    /// The statement of that check: one round trip whose result is dropped.
    /// "SELECT 1" at first; the empty text (or a null String) turns the
    /// check off. The driver's own report of a dead connection is not
    /// used for it: drivers tell from earlier calls only.
    void setValidationStatement(const String& sql);
    /// The statement of the check; the empty text when it is off.
    String validationStatement() const;
    /// How long, in milliseconds, a connection may live from its opening:
    /// older, it is closed and opened again as it is next lent (never
    /// while lent). 0 (at first): for ever.
    void setMaxLifetime(ULong milliseconds);
    /// The lifetime limit in milliseconds; 0: none.
    ULong maxLifetime() const;
    /// On a resizeable pool, how long, in milliseconds, a free connection
    /// beyond the initial size may stay idle: longer, it is closed and
    /// leaves the pool (the pool grows again on demand), as a sweep at a
    /// loan finds it (see the class comment). Connections up to the initial
    /// size stay. 0 (at first): never.
    void setIdleTimeout(ULong milliseconds);
    /// The idle limit of the connections beyond the initial size, in
    /// milliseconds; 0: none.
    ULong idleTimeout() const;
    /// How long, in milliseconds, a loan may be held before it is reported,
    /// once per loan, as a likely leak (a `DB` never destroyed) through the
    /// log hook: a warning of family "database" saying how long it has been
    /// held. 0 (at first): never.
    void setLeakLimit(ULong milliseconds);
    /// The time after which a loan is reported, in milliseconds; 0: never.
    ULong leakLimit() const;

    /// The state of the pool at one moment and what it did so far.
    struct Statistics {
        Long total = 0;    ///< connections in the pool, lent or free
        Long lent = 0;     ///< of those, lent now
        Long free = 0;     ///< of those, free now (total - lent)
        Long opening = 0;  ///< connections being opened to grow the pool, not yet in `total`
        Long waiting = 0;  ///< borrowers waiting for a connection (see `setWaitTimeout`)
        std::uint64_t opened = 0;             ///< opens and reopens that succeeded (the initial ones included)
        std::uint64_t healed = 0;             ///< reopenings of connections found dead, closed or not reset
        std::uint64_t validationsFailed = 0;  ///< checks before a loan that failed
        std::uint64_t loansRefused = 0;       ///< `getPooledDB` calls that lent nothing
        std::uint64_t waitsTimedOut = 0;      ///< of those, the ones that waited out their limit
    };
    /// The statistics. They are read without the pool's lock: the lent
    /// connections are counted along the chain under a lock of its links
    /// that loans and returns never take (only growth and the idle shrink
    /// wait for it, for the length of the walk). Taken while other threads
    /// borrow, the numbers may come from moments a few instructions apart,
    /// but `lent` never exceeds `total` and `free` is always `total - lent`.
    Statistics statistics() const;

protected:
    /// The header, then "Src=" source " Uid=" user " Pwd=****" (a null
    /// source or user shows as "(null)", the password is always masked),
    /// then the statistics: "Total=" " Lent=" " Free=" " Opening="
    /// " Waiting=" " Opened=" " Healed=" " ValidationsFailed=" " Refused="
    /// " WaitsTimedOut=", each followed by its number.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Under the lock, with the wait limit set and nothing to lend: waits
    // for a connection to come back, up to the limit. The connection taken
    // (with `idle` as lendOldestFree sets it), or null with `mayGrow` set
    // when the pool may grow instead, or with neither when the time ran
    // out (the refusal then counted and recorded).
    PooledDB* waitForConnection(bool& mayGrow, std::int64_t& idle);
    // Stores the sizes, makes the pool resizeable and opens `initial`
    // connections with the stored credentials.
    Long growTo(Long initial, Long maximum);
    // Appends `connection` to the chain and counts it; -1 for null.
    Long addPooledDB(PooledDB* connection);
    // Under the lock: marks the first free connection of the chain as lent
    // at `now` (the pool's clock), and sets `idle` to the milliseconds since
    // its previous loan began (or it opened): an upper bound of its idle
    // time, which costs a return no clock read.
    PooledDB* lendOldestFree(std::int64_t now, std::int64_t& idle);
    // Under the lock: stamps and counts the loan of `connection`.
    void noteLoan(PooledDB* connection, std::int64_t now);
    // Under the lock: true, counting one more connection being opened, when
    // the pool may grow by one.
    bool reserveGrowth();
    // After reserveGrowth, outside the lock: opens one more connection, then
    // appends it lent under the lock; null when the open fails.
    PooledDB* lendNewConnection();
    // Why a lent connection is reopened.
    enum class Reopening { refresh, healing, lifetime };
    // Reopens a lent connection marked for refresh (with the pool's
    // credentials), or found dead or too old (with its own); counts and
    // reports it. On failure reports it, gives the connection back and
    // rethrows.
    void reopen(PooledDB* connection, Reopening why);
    // Outside the lock, before a connection taken from the chain is lent
    // at `now`: reopens it when it is marked, dead or past its lifetime,
    // checks it when it was idle (for up to `idle` ms) too long.
    void prepareLoan(PooledDB* connection, std::int64_t now, std::int64_t idle);
    // What prepareLoan does once it found something to do.
    void prepareLoanSlowly(PooledDB* connection, std::int64_t now, std::int64_t idle);
    // Runs the validation statement on a connection idle for up to `idle`
    // milliseconds; on failure counts, reports and heals.
    void validate(PooledDB* connection, std::int64_t idle);
    // Resets a returned connection's session; closes it when that fails.
    void resetOnReturn(PooledDB* connection);
    // With a wait limit: frees `connection` under the lock and wakes a
    // waiting borrower.
    void freeAndWakeOne(PooledDB* connection);
    // Under the lock, when nothing can be lent: counts the refusal and
    // keeps, for the DB that throws, a message with the pool's counts and
    // the time waited (`waited` milliseconds; -1 without a wait).
    void refuse(std::int64_t waited);
    // Takes the lock, closes the free connections idle too long beyond
    // the initial size, reports leaks, and sets when to look again.
    void sweep(std::int64_t now);
    // Under the lock, in a sweep at `now`: true for a free connection
    // beyond the initial size that has been idle for the idle timeout.
    bool idleTooLong(PooledDB* connection, std::int64_t now);
    // Under the lock, in a sweep: true, once per loan, for a loan held
    // past the leak limit while someone listens to the log.
    bool heldTooLong(PooledDB* connection, std::int64_t now);
    // Under the lock: forgets what sweeps noted of an earlier loan.
    void noteSweep(PooledDB* connection);
    // Under the lock: takes `connection`, which follows `previous` (null:
    // the head), out of the chain.
    void unlink(PooledDB* connection, PooledDB* previous);
    // Recomputes when the next sweep is due after a limit changed.
    void scheduleSweeps();

    PooledDB* head = nullptr;  // first connection of the chain (owned)
    PooledDB* tail = nullptr;
    std::unique_ptr<detail::PoolLock> lock;
    String src{""};
    String uid{""};
    String pwd{""};
    Long initialSize = 0;
    Long maxSize = -1;
    Long count = 0;  // connections in the chain
    // Written under the lock, read without it by statistics().
    std::atomic<Long> opening{0};  // connections being opened outside the lock, counted against maxSize
    bool resizeable = false;
    bool wholeString = false;  // src is a whole connection string
    ULong loginSeconds = Database::defaultLoginTimeout;
    ULong waitMilliseconds = 0;
    std::atomic<Long> waiters{0};  // borrowers in waitForConnection
    ULong validationMilliseconds = 500;
    String validationSQL{"SELECT 1"};
    ULong lifetimeMilliseconds = 0;
    ULong idleMilliseconds = 0;
    ULong leakMilliseconds = 0;
    // When the next sweep is due, on the pool's clock; the largest value
    // while neither the idle timeout nor the leak limit is set.
    std::atomic<std::int64_t> nextSweep;
    // What the pool did, for statistics(); written rarely (a refusal, an
    // open), never by a usual loan or return.
    std::atomic<std::uint64_t> opened{0};
    std::atomic<std::uint64_t> healed{0};
    std::atomic<std::uint64_t> validationsFailed{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> timedOut{0};
};

/// One connection opened for a single use by a `DBAutoMgr`.
///
/// Only the automatic manager makes and deletes it; deleting it closes the
/// connection.
///
/// Copies: a copy shares the connection of its source, as `Database` copies
/// do: it stays open until the last holder lets go of it, and is released
/// exactly once.
class ZEL_API AutoDB : public ZELBase {
public:
    /// Shares the connection of `other`.
    AutoDB(const AutoDB& other) = default;
    /// Lets go of this object's connection, then shares `other`'s.
    AutoDB& operator=(const AutoDB& other) = default;

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class DBAutoMgr;
    friend class DB;

    // Opens the connection as a PooledDB does.
    AutoDB(const char* src, const char* usr, const char* pwd, bool wholeString, ULong loginTimeout);
    // Closes the connection.
    ~AutoDB() override;

    Database database;
};

/// Connections made per use: every `getAutoDB` opens a new connection with
/// the stored credentials, and `freeAutoDB` closes it. Borrowed through a
/// `DB` handle, it is a drop-in alternative to a `DBPoolMgr`.
///
/// Threads: there is no lock; several threads may take connections at once
/// as long as nobody calls `setup` meanwhile.
///
/// The manager does not track the connections it hands out: each belongs to
/// its holder until `freeAutoDB`. It keeps the password for the connections
/// it opens; the dump never shows it.
///
/// Copies: a copy takes the credentials and the login time limit, nothing
/// else.
class ZEL_API DBAutoMgr : public ZELBase {
public:
    /// Empty credentials.
    DBAutoMgr();
    /// Takes the credentials and the login time limit of `other`.
    DBAutoMgr(const DBAutoMgr& other) = default;
    /// Takes the credentials and the login time limit of `other`.
    DBAutoMgr& operator=(const DBAutoMgr& other) = default;
    /// Forgets the credentials; connections handed out stay open.
    ~DBAutoMgr() override;

    /// Stores the data source, user and password of the connections opened
    /// from now on.
    void setup(const String& src, const String& usr, const String& pwd);
    /// Stores a whole ODBC connection string (see `Database::open`) for the
    /// connections opened from now on; the dump shows it with its passwords
    /// masked.
    void setup(const String& connectionString);
    /// Opens a new connection with the stored credentials; the caller owns
    /// it and gives it back with `freeAutoDB`. Returns null only when the
    /// object cannot be allocated. A refused connection throws
    /// `DatabaseException` (reason -1, the driver's message and SQL state),
    /// and nothing is left open.
    AutoDB* getAutoDB();
    /// Closes and deletes `connection`; does nothing for null. Does not roll
    /// back: a `DB` does that before it frees its connection.
    void freeAutoDB(AutoDB* connection);

    /// How long, in seconds, each connection opened from now on waits for
    /// the login (see `Database::setLoginTimeout`; 0: no limit).
    /// `Database::defaultLoginTimeout` (15) at first; copies take it. A login
    /// that runs out of time throws `DatabaseException` with the driver's
    /// message, as a refused one does.
    void setLoginTimeout(ULong seconds);
    /// The login time limit in seconds; 0: none.
    ULong loginTimeout() const;

protected:
    /// The header, then "Src=" source " Uid=" user " Pwd=****"; a null
    /// source or user shows as "(null)", the password is always masked.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    String src{""};
    String uid{""};
    String pwd{""};
    bool wholeString = false;  // src is a whole connection string
    ULong loginSeconds = Database::defaultLoginTimeout;
};

/// A borrowed connection, from a `DBPoolMgr` or a `DBAutoMgr`, held for the
/// life of the handle. Code written against `DB` works the same with either
/// manager:
///
///     Zel::DB handle(&pool);            // throws when nothing can be lent
///     People people(handle.db());
///     people.open("");
///     while (people.fetch() == 0) ...
///                                       // ~DB: rollback, connection back
///
/// When the last holder of the loan goes, a transaction left unfinished on
/// the connection (`Database::begin()`, or a statement composed by
/// `ResultSet::insertRow`, `updateRows` or `deleteRows`) is rolled back,
/// then the connection goes back: to the pool, free for the next borrower,
/// or, for an automatic manager, closed and deleted.
///
/// Copies: a copy shares the loan of its source; the connection goes back
/// exactly once, when the last copy is destroyed or assigned. Copies share
/// one connection, so they must not be used from two threads at once.
///
/// The manager is not owned and must outlive the handle and its copies.
class ZEL_API DB : public ZELBase {
public:
    /// Borrows a connection from `manager` (see `DBPoolMgr::getPooledDB`).
    /// Throws `DBPoolException` with reason 1 when none can be lent, with a
    /// message that says why: every connection lent and the pool may not
    /// grow ("No connection to lend: 4 of 4 connections lent, 0 being
    /// opened, the pool at its maximum of 4, and no wait limit set"), the
    /// wait limit passed ("No connection to lend after waiting 301 ms: ..."
    /// with the same counts), growth refused by the data source (the
    /// driver's message, SQL state and native code), or a null `manager`.
    /// Lets through the `DatabaseException` of a connection whose reopening
    /// (after `refresh()`, or to heal it) failed.
    explicit DB(DBPoolMgr* manager);
    /// Opens a connection through `manager` (see `DBAutoMgr::getAutoDB`).
    /// Throws `DBPoolException` with reason 1 when no connection object can
    /// be made (or for a null `manager`); lets through the
    /// `DatabaseException` of a refused connection.
    explicit DB(DBAutoMgr* manager);
    /// Shares the loan of `other`.
    DB(const DB& other) = default;
    /// Lets go of this handle's loan (giving the connection back if it was
    /// the last holder), then shares `other`'s.
    DB& operator=(const DB& other) = default;
    /// Lets go of the loan; the last holder rolls back an unfinished
    /// transaction and gives the connection back. Never throws.
    ~DB() override;

    /// The borrowed connection; owned by its manager, valid while the loan
    /// lasts.
    Database* db() const;

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Takes ownership of the loan now in pooledDB or autoDB; throws
    // DBPoolException 1 when there is none.
    void holdLoan();
    // Rolls back an unfinished transaction and gives the connection back to
    // its manager. Never throws.
    static void giveBack(PooledDB* pooled, DBPoolMgr* pool, AutoDB* automatic, DBAutoMgr* autoManager) noexcept;

    PooledDB* pooledDB = nullptr;  // from a pool; null otherwise
    AutoDB* autoDB = nullptr;      // from an automatic manager; null otherwise
    DBPoolMgr* poolMgr = nullptr;  // not owned
    DBAutoMgr* autoMgr = nullptr;  // not owned
    std::shared_ptr<void> loan;    // shared by the copies; the last one gives the connection back
};

/// A prepared SQL statement whose values travel apart from its text.
///
/// The text is prepared once, with a `?` marker wherever a value goes; the
/// values are bound to the markers by position (the first is 1) and the
/// statement runs as often as wanted, each time with the values bound then.
/// A value never becomes part of the SQL text, so no value, whatever it
/// holds (apostrophes, backslashes, comment marks, bytes that are not
/// UTF-8), can change what the statement does:
///
///     Zel::Statement insert(handle.db(), "INSERT INTO people (id, name) VALUES (?, ?)");
///     insert.bind(1, 7).bind(2, name);     // a null String binds NULL
///     insert.execute();                    // the number of rows written
///     insert.execute(8, "Eve");            // binds 1 and 2, then runs
///
///     Zel::Statement select(handle.db(), "SELECT id, name FROM people WHERE id > ?");
///     select.execute(5);
///     while (select.fetch()) {
///         Zel::Long id = select[1].toLong();
///         if (select["name"].isNull()) ...
///     }
///
/// Many rows go in one call: bind the values of a row, `addRow()`, and after
/// the last row `executeRows()` sends them all, many rows per round trip
/// (see `executeRows`).
///
/// Errors: every failure throws an `Exception` named "DatabaseException"
/// with reason -1 and a message: the driver's (also in the connection's
/// `Database::lastError()`), or the library's own for a misuse (a position
/// without a marker, a NULL read as a number, a statement not prepared).
/// A failure that says the connection is gone lets a pool heal it, as the
/// failures of `Database::execute` do.
///
/// The `Database` is not owned and must outlive the statement; it may be a
/// connection borrowed through a `DB`. If its connection is closed, the
/// prepared statement goes with it: using it then throws, and `prepare`
/// starts again. One thread at a time, as for its connection.
///
/// Copies: none (a prepared statement belongs to one object); a statement
/// can be moved, and the source is left not prepared.
class ZEL_API Statement : public ZELBase {
public:
    class Field;

    /// Not prepared: only `prepare`, moves and the destructor may be used.
    Statement() noexcept;
    /// Prepares `sql` on `db`; see `prepare`.
    Statement(Database* db, const String& sql);
    /// Takes over the prepared statement of `other`, which is left not
    /// prepared.
    Statement(Statement&& other) noexcept;
    /// Releases this statement, then takes over the one of `other`, which
    /// is left not prepared.
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    /// Releases the prepared statement. Never throws.
    ~Statement() override;

    /// Prepares `sql` on `db`, dropping whatever this object held before
    /// (statement, bound values, rows added). Throws "DatabaseException" when
    /// `db` is null or closed, or the driver refuses the text (its message);
    /// the object is then not prepared. Many drivers check the text only
    /// when it first runs: a mistake in it may throw from `execute` instead.
    void prepare(Database* db, const String& sql);
    /// True once `prepare` succeeded, until the connection is closed.
    bool isPrepared() const;
    /// The text given to `prepare`; a null String when not prepared.
    const String& sql() const;
    /// The number of `?` markers, as the driver counts them.
    ULong parameterCount() const;

    // --- Binding ---------------------------------------------------------------
    // Each `bind` copies the value (the variable may change or go at once)
    // and keeps it for every execution until it is bound again. Each throws
    // "DatabaseException" when the statement is not prepared or `position`
    // is not the number of a marker (1 to `parameterCount()`), and returns
    // the statement, so that binds chain.

    /// Binds an integer as SQL INTEGER. A `bool` binds here, as 0 or 1.
    Statement& bind(ULong position, Long value);
    /// Binds a 64-bit integer as SQL BIGINT.
    Statement& bind(ULong position, std::int64_t value);
    /// Binds any other integer type as SQL BIGINT. An unsigned 64-bit type
    /// does not compile: no portable SQL type holds all its values.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                                     !std::is_same_v<Integer, Long> &&
                                                     !std::is_same_v<Integer, std::int64_t>,
                                                 int> = 0>
    Statement& bind(ULong position, Integer value);
    /// Binds a number as SQL DOUBLE (a `float` binds here).
    Statement& bind(ULong position, double value);
    /// Binds the text as SQL VARCHAR, byte for byte up to its terminator; a
    /// null String binds NULL.
    Statement& bind(ULong position, const String& value);
    /// As the String form; a null pointer binds NULL.
    Statement& bind(ULong position, const char* value);
    /// Binds a date as SQL DATE; the empty date (0000-00-00) binds NULL.
    Statement& bind(ULong position, const Date& value);
    /// Binds a time of day as SQL TIME, with its fraction of a second to
    /// the microsecond (servers keep what their column holds). On MariaDB,
    /// whose driver takes no fraction in an SQL TIME, it travels as the
    /// text HH:MM:SS[.ffffff], which the server converts alike.
    Statement& bind(ULong position, const Time& value);
    /// Binds a timestamp as SQL TIMESTAMP, with its fraction of a second to
    /// the nanosecond; a timestamp with the empty date binds NULL.
    Statement& bind(ULong position, const Timestamp& value);
    /// Binds the bytes as SQL VARBINARY (NUL bytes included).
    Statement& bind(ULong position, const std::vector<std::uint8_t>& bytes);
    /// Binds the value that `value` holds, as the form for its type does;
    /// `SQLValue()` binds NULL as VARCHAR.
    Statement& bind(ULong position, const SQLValue& value);
    /// Binds `size` bytes from `data` as SQL VARBINARY (a null `data` with
    /// `size` 0 binds the empty byte string).
    Statement& bindBytes(ULong position, const void* data, std::size_t size);
    /// Binds NULL. The marker is given the type of the value it held before,
    /// or VARCHAR, which servers convert to the column's type.
    Statement& bindNull(ULong position);

    // --- Running -----------------------------------------------------------------

    /// Runs the statement with the values bound now, first closing the rows
    /// of an earlier run. Returns the driver's row count: the rows an INSERT,
    /// UPDATE or DELETE touched (0 when a searched UPDATE or DELETE matched
    /// none), and for a SELECT whatever the driver says (often -1); the count
    /// is saturated to the range of `Long`. A SELECT's rows are then read
    /// with `fetch`. Throws "DatabaseException" when a marker has no value
    /// bound, rows were added but not executed, or the driver fails (its
    /// message; the statement stays prepared, values bound).
    Long execute();
    /// Binds `values` to markers 1, 2, ... in order (each as `bind` does),
    /// then runs the statement as `execute()` does.
    template <typename... Values>
    Long execute(const Values&... values);

    // --- Many rows in one call ------------------------------------------------------

    /// Adds the values bound now as one row for `executeRows`; the bindings
    /// stay, so a row need only bind what changes. Throws "DatabaseException"
    /// when a marker has no value bound.
    Statement& addRow();
    /// The rows added and not yet executed.
    ULong rowsAdded() const;
    /// Runs the statement once for every row added, in the order added, and
    /// forgets the rows. An INSERT whose text ends in VALUES and one group of
    /// all its markers ("INSERT INTO t (a, b) VALUES (?, ?)") runs as
    /// INSERTs of up to 1,000 rows each, the group repeated and every value
    /// still bound to its own marker; any other statement runs with
    /// parameter arrays where the driver and the server take them for it
    /// (rows holding byte strings, and on MariaDB dates or timestamps,
    /// excepted), otherwise row by row. Returns the sum of the row
    /// counts (0 with no row added). Throws "DatabaseException" with the
    /// driver's message at the first failure; rows before the failing ones
    /// may have been written (run it inside a transaction for all or
    /// nothing), and the rows added are forgotten either way. The values
    /// bound before `addRow` stay bound.
    Long executeRows();

    // --- Reading rows ------------------------------------------------------------------

    /// Moves to the next row of the last execution's result. True when there
    /// is one; false at the end, and for a statement without rows. Throws
    /// "DatabaseException" when the driver fails.
    bool fetch();
    /// The number of columns of the last execution's result; 0 without one.
    ULong columnCount() const;
    /// The name of column `column` (from 1) as the driver reports it.
    /// Throws "DatabaseException" for a number outside 1 to `columnCount()`.
    String columnName(ULong column) const;
    /// Column `column` (from 1) of the current row. Throws
    /// "DatabaseException" for a number outside 1 to `columnCount()`, or
    /// when no row was fetched.
    Field operator[](ULong column) const;
    /// The column named `name` (the first, when several have it; letters
    /// compared without case, as SQL does) of the current row. Throws
    /// "DatabaseException" when no column has that name, or no row was
    /// fetched.
    Field operator[](const char* name) const;

    /// One value of the current row: a view into the statement, valid until
    /// the next `fetch`, `execute` or `prepare`.
    ///
    /// Conversions read the value as the driver delivered it: integers and
    /// numbers of the server's integer types, floating numbers, dates and
    /// timestamps as such, and everything else (texts, exact decimals,
    /// times) as text, read without regard to the locale. Every conversion
    /// but `toString` throws "DatabaseException" for NULL (`isNull()` first),
    /// so that NULL never reads as 0, the empty text or an empty date.
    class ZEL_API Field {
    public:
        /// True when the value is SQL NULL.
        bool isNull() const;
        /// The column's name.
        String name() const;
        /// The value as a 32-bit integer. Throws "DatabaseException" for
        /// NULL, for a value outside the range of `Long`, or for a text or
        /// number that is not a whole number.
        Long toLong() const;
        /// The value as a 64-bit integer; throws as `toLong`.
        std::int64_t toBigInt() const;
        /// The value as a double. Throws for NULL and for a text that is
        /// not a number.
        double toDouble() const;
        /// The value as text: a text as it came, byte for byte; a number in
        /// its shortest form that reads back the same; a date as YYYY-MM-DD,
        /// a timestamp as YYYY-MM-DD HH:MM:SS[.fffffffff]; bytes as they came,
        /// up to the first NUL byte. A null String for NULL.
        String toString() const;
        /// The value as a date (from a date, a timestamp, or a text that
        /// starts YYYY-MM-DD). Throws "DatabaseException" for NULL and for
        /// anything else; `DateTimeException` 1 for a date the `Date` class
        /// cannot hold (before 1790 or after 9999).
        Date toDate() const;
        /// The value as a time of day (from a text HH:MM:SS[.f...] or a
        /// timestamp's time). Throws as `toDate`.
        Time toTime() const;
        /// The value as a timestamp (from a timestamp, a date at midnight,
        /// or a text YYYY-MM-DD[ HH:MM:SS[.f...]]). Throws as `toDate`.
        Timestamp toTimestamp() const;
        /// The bytes as they came; for a value that is not a byte string,
        /// the bytes of `toString()`. Throws "DatabaseException" for NULL.
        std::vector<std::uint8_t> toBytes() const;

    private:
        friend class Statement;
        Field(const detail::StatementState* owner, ULong column) : state(owner), index(column) {}

        const detail::StatementState* state;
        ULong index;  // from 0
    };

protected:
    /// The header, then the statement text ("(null)" when not prepared).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    std::unique_ptr<detail::StatementState> state;  // null when not prepared
};

// --- Inline bodies of SQLValue -----------------------------------------------------

template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                                 !std::is_same_v<Integer, Long> &&
                                                 !std::is_same_v<Integer, std::int64_t>,
                                             int>>
SQLValue::SQLValue(Integer number) : SQLValue(static_cast<std::int64_t>(number))
{
    static_assert(std::is_signed_v<Integer> || sizeof(Integer) < sizeof(std::int64_t),
                  "no portable SQL type holds every unsigned 64-bit integer: convert it first");
}

// --- Inline bodies of Statement -----------------------------------------------------

template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                                 !std::is_same_v<Integer, Long> &&
                                                 !std::is_same_v<Integer, std::int64_t>,
                                             int>>
Statement& Statement::bind(ULong position, Integer value)
{
    static_assert(std::is_signed_v<Integer> || sizeof(Integer) < sizeof(std::int64_t),
                  "no portable SQL type holds every unsigned 64-bit integer: convert it first");
    return bind(position, static_cast<std::int64_t>(value));
}

template <typename... Values>
Long Statement::execute(const Values&... values)
{
    ULong position = 0;
    (bind(++position, values), ...);
    return execute();
}

}  // namespace Zel

#endif  // ZEL_DATABASE_H
