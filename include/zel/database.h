// libzel: ODBC database access.
//
// This family reaches databases through the platform's ODBC driver manager:
//
//   * `Database`: one connection to a data source given by name, user and
//     password, with direct execution of SQL text, the row count of the last
//     statement, manual transactions, the auto-commit switch and the text of
//     the last driver diagnostic;
//   * `ResultSet`: the abstract base of a class that binds the rows of one
//     table to its member variables. A derived class names its table and
//     lists its columns once, in `bindColumns`; from that list the result
//     set composes its SELECT (with an optional filter and sort), fills the
//     members row by row on `fetch()`, and composes INSERT, UPDATE and
//     DELETE statements from the current member values.
//
// Every connection is allocated from one process-wide ODBC environment that
// the library sets up, for ODBC 3 behaviour, when it is loaded.
//
// Errors are reported through `Long` status codes: 0 (or a positive count)
// is success, a negative value is a failure, and the driver's message is
// then in `Database::lastError()`. Only `ResultSet::open` throws: an
// `Exception` named "DatabaseException" with reason -1.
//
// A `Database` or `ResultSet` must be used by one thread at a time.
#ifndef ZEL_DATABASE_H
#define ZEL_DATABASE_H

#include <zel/base.h>
#include <zel/string.h>

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Zel {

namespace detail {
struct Connection;
}

class ResultSet;

/// One ODBC connection.
///
/// Copies: a copy shares the connection of its source (and copies its data
/// source and user names, flags, row count and last error). The connection
/// stays open while any copy holds it; `close()`, `open()`, assignment and
/// the destructor let go of this object's share, and the connection is
/// disconnected and released exactly once, by whichever of them lets go
/// last. An unfinished transaction ends with it: rolled back explicitly when
/// the driver refuses to disconnect inside a transaction, otherwise by the
/// server as the connection closes. Copies share one connection, so they
/// must not be used from two threads at once either.
///
/// The password is passed to the driver and never kept: neither the object
/// nor its dump holds it.
class ZEL_API Database : public ZELBase {
public:
    /// The longest data source name, user name or password, in characters.
    static constexpr unsigned maximumCredentialLength = 31;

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
    ///     reachable): `lastError()` holds its message;
    ///  -2 no connection handle could be allocated;
    ///  -3 the ODBC environment could not be set up when the library loaded
    ///     (nothing changes);
    ///  -5 a text is longer than `maximumCredentialLength`: refused, never
    ///     cut; `lastError()` says so and nothing else changes.
    /// After -1 or -2 the object is closed and shows the data source and
    /// user names given.
    Long open(const char* src, const char* usr, const char* pwd);
    /// Lets go of the connection (see the class comment) and empties the
    /// data source and user names. The flags, `rowCount()` and `lastError()`
    /// stay. Always 0; harmless on a closed object.
    Long close();
    /// 1 while connected, else 0.
    Long isOpen() const;

    /// Runs `sql` once on a statement of its own, without fetching, and
    /// records the driver's row count for it (also after a failure; -1 when
    /// the driver gives none). Returns 0 on success; -1 when the statement
    /// failed, including a searched UPDATE or DELETE that matched no row
    /// (then `lastError()` is the empty text, as the driver reports no
    /// message); -4 when no statement could be allocated (also on a closed
    /// object); 1 when releasing the statement failed.
    Long execute(const char* sql);
    /// The row count recorded by the last `execute`; 0 before the first.
    Long rowCount() const;

    /// Starts a transaction. Only when `enableAutoCommit(1)` was called
    /// before does this switch the driver's auto-commit off; otherwise the
    /// driver stays in its own mode (auto-commit, by default), so that each
    /// statement is committed at once and `rollback()` undoes nothing.
    /// Marks the object as inside a transaction either way.
    void begin();
    /// Commits the connection's transaction; if `enableAutoCommit(1)` was
    /// called before, switches auto-commit back on. Ends the mark of
    /// `begin()` also on failure. 0, or -1 with the driver's message.
    Long commit();
    /// As `commit()`, rolling back instead.
    Long rollback();
    /// Switches the driver's auto-commit on (`enable` nonzero) or off, and
    /// remembers the choice for `begin()`, `commit()` and `rollback()`
    /// whether or not the driver agreed. 0, or -1 with the driver's message.
    Long enableAutoCommit(Long enable);

    /// A copy of the message of the last failure: the driver's diagnostic
    /// (at most 399 characters), or the library's own text for a closed
    /// connection, a refused credential or a column it would not bind; the
    /// empty text before any failure or when the driver gave no message.
    /// Success never clears it.
    String lastError() const;
    /// The ODBC connection handle (an SQLHDBC), or null while closed. Owned
    /// by the connection: do not free it.
    void* handle() const;

    /// Writes `in` into `out` with every apostrophe doubled (the quoting rule
    /// of SQL string literals), terminated, and returns `out`. `out` needs
    /// room for twice the length of `in` plus one byte. A null or empty
    /// `in` gives the empty text; a null `out` is returned as it is.
    static char* DeQuote(char* out, const char* in);

protected:
    /// The header, then "Src=" name " Usr=" user "Pwd=****": the password
    /// is always four asterisks.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class ResultSet;

    // Ends the transaction with a commit or a rollback.
    Long endTransaction(bool commit);
    // Reads the connection's diagnostic into lastErrorText; on a closed
    // object, a message that says so.
    void noteConnectionError();

    Long autoCommit = 0;     // enableAutoCommit asked for auto-commit
    Long inTransaction = 0;  // begin() not yet ended
    Long affectedRows = 0;   // row count of the last execute
    char src[maximumCredentialLength + 1] = {};
    char usr[maximumCredentialLength + 1] = {};
    String lastErrorText{""};
    std::shared_ptr<detail::Connection> connection;  // null while closed
};

/// The abstract base of a class bound to the rows of one table.
///
/// A derived class holds one member variable per column, names the table in
/// `tableName()` and, in `bindColumns(type)`, calls
/// `bindColumn(type, "column", &member, typeOf(member), sizeof member)` once
/// for every column, always in the same order. For example:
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
/// never build them from outside input. Text column values are always
/// written as quoted literals, so no value can change what a statement does.
///
/// Copies: a copy takes the connection, filter, sort and statement text of
/// its source but never its open statement (whose result columns are bound
/// to the source's members): a copy starts closed, and `open` gives it a
/// statement of its own.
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
        bindFetch = 3    ///< bind the member as the next result column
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

    /// The layout of ODBC's date structure.
    struct DateStruct {
        std::int16_t year;
        std::uint16_t month;
        std::uint16_t day;
    };
    /// The layout of ODBC's time structure.
    struct TimeStruct {
        std::uint16_t hour;
        std::uint16_t minute;
        std::uint16_t second;
    };
    /// The layout of ODBC's timestamp structure; `fraction` in nanoseconds.
    struct TimestampStruct {
        std::int16_t year;
        std::uint16_t month;
        std::uint16_t day;
        std::uint16_t hour;
        std::uint16_t minute;
        std::uint16_t second;
        std::uint32_t fraction;
    };
    /// The layout of ODBC's exact numeric structure: the value is
    /// `val` (16 bytes, least significant first) divided by 10 to the power
    /// `scale`, negative when `sign` is 0.
    struct NumericStruct {
        std::uint8_t precision;
        std::int8_t scale;
        std::uint8_t sign;
        std::uint8_t val[16];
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
    /// Returns 0. Throws an `Exception` named "DatabaseException" (reason
    /// -1, message the driver's, also in the connection's `lastError()`)
    /// when no statement can be allocated (the database is closed, or is
    /// null) or the statement fails; no statement is held then.
    Long open(const String& sql);
    /// Calls `beforeFetch()`, then lets the driver write the next row into
    /// the bound members. Returns 0 for a row, 1 when there is no further
    /// row (and `isEOF()` becomes 1), -1 on failure (the driver's message is
    /// in the connection's `lastError()`; also when no statement is open).
    ///
    /// All result columns share one length/indicator cell, so a NULL column
    /// value leaves its member as `beforeFetch()` left it.
    Long fetch();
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
    /// empty or null for none). Kept across `open`/`close`. Returns 1.
    Long setFilter(const String& condition);
    /// The ordering of the ORDER BY clause of the composed SELECT (SQL text;
    /// empty or null for none). Kept across `open`/`close`. Returns 1.
    Long setSort(const String& order);

    /// Composes "INSERT INTO " table " ( " columns " ) VALUES ( " values
    /// " )" from the current member values into `sqlText()` without running
    /// it, and marks the connection as inside a transaction, so that it is
    /// rolled back if the `Database` is destroyed before `commit()` or
    /// `rollback()`. Returns 0.
    Long insertRow();
    /// Composes "UPDATE " table " SET " column " = " value, ... (+ " WHERE "
    /// filter) into `sqlText()` and marks the transaction as `insertRow`
    /// does. Without a filter the statement updates every row. Returns 0.
    Long updateRows();
    /// Composes "DELETE FROM " table (+ " WHERE " filter) into `sqlText()`
    /// and marks the transaction as `insertRow` does. Without a filter the
    /// statement deletes every row. Returns 0.
    Long deleteRows();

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
    /// with inner apostrophes doubled (at most `size` bytes are read when
    /// `size` is positive); integers in decimal; `typeFloat` and
    /// `typeDouble` in the shortest form that reads back the same value ('NaN',
    /// 'Infinity' and '-Infinity' quoted); `typeBit` as 0 or 1; dates,
    /// times and timestamps as quoted 'YYYY-MM-DD', 'HH:MM:SS' and
    /// 'YYYY-MM-DD HH:MM:SS[.fffffffff]' literals; `typeNumeric` as a
    /// decimal number. `typeBinary` has no portable text form: only the
    /// separator is written, so the composed statement fails when it runs.
    ///
    /// For `bindFetch`, `size` is the room the driver may fill. A member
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
    void markTransaction();

    std::uint16_t columnNumber = 1;  // number of the next bound result column
    long indicator = 0;              // the length/indicator cell all columns share
    Long opened = 0;
    Long atEnd = 0;
    String statementText{""};
    ULong listStart = 0;             // where the list being collected starts in statementText
    String filter{""};
    String sort{""};
    void* statement = nullptr;       // the ODBC statement handle, or null
    Database* database = nullptr;
    std::weak_ptr<detail::Connection> statementConnection;  // the connection the statement lives on
};

}  // namespace Zel

#endif  // ZEL_DATABASE_H
