// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>
#include <zel/socket.h>

#include "db/db_support.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zel::Database;
using Zel::Long;
using Zel::String;
using zeltest::Backend;
using zeltest::ConnectedTest;
using zeltest::countRows;
using zeltest::run;
using zeltest::textOf;

std::string deQuoted(const char* in)
{
    // Twice the input length plus one is enough even when every character is an apostrophe: "''"
    // (2) becomes "''''" (4), plus the terminator, for 5 bytes. A null input gets a one-byte
    // buffer.
    std::vector<char> out(2 * (in != nullptr ? std::strlen(in) : 0) + 1, 'x');
    // DeQuote returns its destination and writes an empty string for a null source.
    EXPECT_EQ(Database::DeQuote(out.data(), in), out.data());
    return out.data();
}

std::string streamDump(Database& db)
{
    std::ostringstream out;
    Zel::ZELDump(&db).dump(out);
    return out.str();
}

TEST(DatabaseDeQuote, DoublesEveryApostrophe)
{
    // Only apostrophes are doubled; a backslash is copied as it is, so "a\'b" becomes "a\''b".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"O'Brien", "O''Brien"}, {"''", "''''"}, {"", ""}, {"plain", "plain"}, {"'", "''"},
        {"'; DROP TABLE t; --", "''; DROP TABLE t; --"}, {"a\\'b", "a\\''b"}, {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in != nullptr ? c.in : "(null)");
        EXPECT_EQ(deQuoted(c.in), c.out);
    }
    // A null destination gives null.
    EXPECT_EQ(Database::DeQuote(nullptr, "x"), nullptr);
}

// String::sql() wraps the DeQuote result in apostrophes.
TEST(DatabaseDeQuote, IsTheRuleOfStringSql)
{
    for (const char* text : {"O'Brien", "''", "", "a'b'c'", "no quote"}) {
        String s(text);
        EXPECT_EQ(std::string(s.sql()), "'" + deQuoted(text) + "'") << text;
    }
}

// Closing a Database that was never opened returns 0, even twice. The dump shows empty source and
// user, but the masked password is always written.
TEST(DatabaseLifecycle, ANewDatabaseIsClosedAndQuiet)
{
    Database db;
    EXPECT_EQ(db.isOpen(), 0);
    EXPECT_EQ(db.rowCount(), 0);
    EXPECT_EQ(db.handle(), nullptr);
    // lastError is an empty string, never a null one.
    EXPECT_FALSE(db.lastError().isNull());
    EXPECT_EQ(textOf(db.lastError()), "");
    EXPECT_EQ(db.close(), 0);
    EXPECT_EQ(db.close(), 0);
    EXPECT_EQ(streamDump(db), "@ class Zel::Database *\nSrc= Usr=Pwd=****\n");
}

// On a closed connection, execute gives -4 with state 08003, the transaction calls give -1, and
// cancel gives 0 because nothing runs.
TEST(DatabaseLifecycle, OperationsOnAClosedDatabaseFailWithAMessage)
{
    Database db;
    EXPECT_EQ(db.execute("SELECT 1"), -4);
    EXPECT_EQ(textOf(db.lastError()), "The database connection is not open");
    EXPECT_EQ(textOf(db.lastSQLState()), "08003");
    EXPECT_EQ(db.enableAutoCommit(1), -1);
    EXPECT_EQ(db.begin(), -1);
    EXPECT_EQ(db.commit(), -1);
    EXPECT_EQ(db.rollback(), -1);
    EXPECT_EQ(db.cancel(), 0);
    EXPECT_EQ(db.isOpen(), 0);
}

TEST(DatabaseLifecycle, AMissingDataSourceIsRefusedAndNothingIsHeld)
{
    Database db;
    EXPECT_EQ(db.open("zeltest_missing", "someone", "secret"), -1);
    EXPECT_EQ(db.isOpen(), 0);
    EXPECT_EQ(db.handle(), nullptr);
    EXPECT_NE(textOf(db.lastError()).find("Data source name not found"), std::string::npos) << textOf(db.lastError());
    // Even a failed open records the source and user it was given, for the dump.
    EXPECT_EQ(streamDump(db), "@ class Zel::Database *\nSrc=zeltest_missing Usr=someonePwd=****\n");
}

// Texts are refused only past what an ODBC call can pass; a long name
// reaches the driver manager, which has its own limit for data source names.
TEST(DatabaseLifecycle, CredentialsAreRefusedOnlyPastWhatAnODBCCallCanPass)
{
    const std::string tooLong(Database::maximumCredentialLength + 1, 'a');
    const std::string source = zeltest::OdbcSources::sqlite;
    // The SQLite source accepts the 200-character user and password, so the open succeeds and the
    // refusals below meet an open connection.
    const std::string longName(200, 'u');
    const struct {
        std::string src, usr, pwd;
    } refused[] = {{tooLong, "", ""}, {source, tooLong, ""}, {source, "", tooLong}};

    Database db;
    ASSERT_EQ(db.open(source.c_str(), longName.c_str(), longName.c_str()), 0) << textOf(db.lastError());
    for (const auto& c : refused) {
        SCOPED_TRACE(c.src.size() + c.usr.size() + c.pwd.size());
        EXPECT_EQ(db.open(c.src.c_str(), c.usr.c_str(), c.pwd.c_str()), -5);
        EXPECT_NE(textOf(db.lastError()).find("at most 32767 characters"), std::string::npos);
        // Nothing else changed: the connection is still open and works.
        EXPECT_EQ(db.isOpen(), 1);
        EXPECT_EQ(db.execute("SELECT 1"), 0);
    }
    // The one-argument form, which takes a connection string, is held to the same limit.
    EXPECT_EQ(db.open(tooLong.c_str()), -5);
    EXPECT_EQ(db.isOpen(), 1);
    // A 40-character name is within the limit, so it reaches the driver manager and is refused
    // there with -1 and a message.
    EXPECT_EQ(db.open(std::string(40, 'd').c_str(), "", ""), -1);
    EXPECT_NE(textOf(db.lastError()), "");
}

TEST(DatabaseDump, ShowsSourceAndUserButNeverThePassword)
{
    Database db;
    ASSERT_EQ(db.open(zeltest::OdbcSources::sqlite, "someone", "secret"), 0) << textOf(db.lastError());
    const std::string expected = "@ class Zel::Database *\nSrc=zeltest_sqlite Usr=someonePwd=****\n";
    EXPECT_EQ(streamDump(db), expected);

    // The dump writes the same bytes to a socket as to an ostream; after the flush, the listener
    // receives exactly the expected text.
    zeltest::LoopbackListener listener;
    Zel::Socket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
    listener.accept();
    Zel::ZELDump(&db).dump(socket);
    socket << Zel::Socket::flush;
    EXPECT_EQ(listener.receive(), expected);
    socket.close();

    db.close();
    EXPECT_EQ(streamDump(db), "@ class Zel::Database *\nSrc= Usr=Pwd=****\n");
}

// What a connection string shows: everything but its passwords, whatever
// the case of the key, the blanks around it or braces around the value.
TEST(DatabaseConnectionString, ThePasswordNeverShows)
{
    // The key matches as PWD or Password in any case, with blanks kept. A braced value is masked
    // whole, and inside braces "}}" stands for one "}", so the ";" in "{s;3}}c}" does not end the
    // value. PWDX is another key and is kept.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Driver=zeltest_none;UID=ann;PWD=s3cret", "Driver=zeltest_none;UID=ann;PWD=****"},
        {"DRIVER={zeltest none};pwd={s;3}}c};Database=x;", "DRIVER={zeltest none};pwd=****;Database=x;"},
        {"Driver=zeltest_none; Password =s3cret;PWDX=kept", "Driver=zeltest_none; Password =****;PWDX=kept"},
        {"Driver=zeltest_none;PWD=", "Driver=zeltest_none;PWD=****"},
        {"zeltest_none", "zeltest_none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Database db;
        // No such driver exists, so every open fails with -1; the masking is seen through the dump
        // and the error text.
        EXPECT_EQ(db.open(c.given), -1);
        EXPECT_EQ(streamDump(db), std::string("@ class Zel::Database *\nSrc=") + c.shown + " Usr=Pwd=****\n");
        EXPECT_EQ(textOf(db.lastError()).find("s3cret"), std::string::npos) << textOf(db.lastError());
    }
}

// --- On every backend -------------------------------------------------------

class DatabaseOn : public ConnectedTest {
protected:
    std::string insertSql(int id) { return "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", 'x')"; }
    // An empty password would be found at position 0 of any text, so it counts as never shown.
    bool showsPassword(const std::string& text) const
    {
        return !login.password.empty() && text.find(login.password) != std::string::npos;
    }
};
ZEL_ON_EVERY_BACKEND(DatabaseOn);

// rowCount counts all rows of a multi-row insert; the delete removes ids 2 and 3 and so gives 2.
TEST_P(DatabaseOn, AnInsertOfThreeRowsCountsThree)
{
    EXPECT_EQ(db.execute(("INSERT INTO " + table + " VALUES (1, 'a'), (2, 'b'), (3, 'c')").c_str()), 0)
        << textOf(db.lastError());
    EXPECT_EQ(db.rowCount(), 3);
    EXPECT_EQ(db.execute(("DELETE FROM " + table + " WHERE id >= 2").c_str()), 0);
    EXPECT_EQ(db.rowCount(), 2);
}

TEST_P(DatabaseOn, FailedStatementsCarryTheDriversMessage)
{
    // The third case's message is empty, and an empty string is always found, so only a non-empty
    // message is required there.
    const struct {
        std::string sql;
        std::string message;
    } cases[] = {
        {"SELEC nothing", "syntax"},
        {"SELECT * FROM zeltest_no_such_table", "zeltest_no_such_table"},
        {"INSERT INTO " + table + " VALUES (1, 'a', 'too many')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db.execute(c.sql.c_str()), -1);
        EXPECT_NE(textOf(db.lastError()), "");
        EXPECT_NE(textOf(db.lastError()).find(c.message), std::string::npos) << textOf(db.lastError());
    }
    EXPECT_EQ(db.execute(nullptr), -1);
    EXPECT_EQ(db.isOpen(), 1);
    EXPECT_EQ(db.execute("SELECT 1"), 0) << "the connection survives its failures";
}

// A statement that matches no row returns -1 with rowCount 0 and an empty message, and the row
// inserted before is still there.
TEST_P(DatabaseOn, AnUpdateOrDeleteThatMatchesNoRowIsAFailure)
{
    run(db, insertSql(1));
    EXPECT_EQ(db.execute(("UPDATE " + table + " SET name = 'y' WHERE id = 99").c_str()), -1);
    EXPECT_EQ(db.rowCount(), 0);
    EXPECT_EQ(textOf(db.lastError()), "") << "the driver reports no message for no data";
    EXPECT_EQ(db.execute(("DELETE FROM " + table + " WHERE id = 99").c_str()), -1);
    EXPECT_EQ(countRows(db, table), 1);
}

// begin on an auto-commit connection opens one transaction. rollback ends it and turns auto-commit
// back on, so the next insert is committed, and a second connection counts it.
TEST_P(DatabaseOn, BeginAloneMakesATransactionThatRollbackUndoes)
{
    EXPECT_EQ(db.begin(), 0);
    run(db, insertSql(1));
    EXPECT_EQ(db.rollback(), 0) << textOf(db.lastError());
    EXPECT_EQ(countRows(db, table), 0);

    // Auto-commit is back: there is nothing to roll back, and rollback()
    // says so instead of reporting success.
    run(db, insertSql(2));
    EXPECT_EQ(db.rollback(), -1);
    EXPECT_NE(textOf(db.lastError()).find("Nothing to roll back"), std::string::npos) << textOf(db.lastError());
    Database other;
    ASSERT_EQ(open(other), 0);
    EXPECT_EQ(countRows(other, table), 1);
}

// With auto-commit off, commit ends the transaction but not the manual mode, so the following
// insert starts a new transaction that rollback undoes, leaving one row.
TEST_P(DatabaseOn, WithAutoCommitOffATransactionEndsWithoutChangingTheMode)
{
    ASSERT_EQ(db.enableAutoCommit(0), 0) << textOf(db.lastError());
    EXPECT_EQ(db.begin(), 0);
    run(db, insertSql(1));
    EXPECT_EQ(db.commit(), 0) << textOf(db.lastError());
    run(db, insertSql(2));  // still inside a transaction of the manual mode
    EXPECT_EQ(db.rollback(), 0) << textOf(db.lastError());
    EXPECT_EQ(countRows(db, table), 1);
}

// The update made inside begin is undone, so the id read back is still 1.
TEST_P(DatabaseOn, RollbackUndoesAndAutoCommitReturns)
{
    run(db, insertSql(1));
    ASSERT_EQ(db.enableAutoCommit(1), 0) << textOf(db.lastError());
    db.begin();
    run(db, "UPDATE " + table + " SET id = 2 WHERE id = 1");
    EXPECT_EQ(db.rollback(), 0) << textOf(db.lastError());
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT id FROM " + table), 1);

    // Auto-commit is on again: another connection sees a plain insert.
    run(db, insertSql(3));
    Database other;
    ASSERT_EQ(open(other), 0);
    EXPECT_EQ(countRows(other, table), 2);
}

TEST_P(DatabaseOn, CommitMakesTheTransactionVisible)
{
    ASSERT_EQ(db.enableAutoCommit(1), 0);
    db.begin();
    run(db, insertSql(1));
    run(db, insertSql(2));
    EXPECT_EQ(db.commit(), 0) << textOf(db.lastError());
    Database other;
    ASSERT_EQ(open(other), 0);
    EXPECT_EQ(countRows(other, table), 2);
}

// The connection is destroyed with its insert uncommitted; the fixture's own connection then sees
// no row.
TEST_P(DatabaseOn, TheDestructorRollsBackAnUnfinishedTransaction)
{
    {
        Database inTransaction;
        ASSERT_EQ(open(inTransaction), 0);
        inTransaction.enableAutoCommit(1);
        inTransaction.begin();
        run(inTransaction, insertSql(1));
    }
    EXPECT_EQ(countRows(db, table), 0);
}

// The driver refuses to disconnect inside a transaction; close() must still
// release the connection, rolling the transaction back rather than leaking
// the handle.
TEST_P(DatabaseOn, CloseInsideATransactionRollsBackAndReleases)
{
    Database closing;
    ASSERT_EQ(open(closing), 0);
    // With auto-commit off, the insert opens a transaction without any begin.
    closing.enableAutoCommit(0);
    run(closing, insertSql(1));
    EXPECT_EQ(closing.close(), 0);
    EXPECT_EQ(closing.isOpen(), 0);
    EXPECT_EQ(closing.handle(), nullptr);
    EXPECT_EQ(countRows(db, table), 0);
}

// Opening again closes the old connection first, which undoes its uncommitted insert. The new
// connection is back in auto-commit, so insert 2 is seen by db at once.
TEST_P(DatabaseOn, OpeningAnOpenDatabaseReleasesTheOldConnection)
{
    Database reopened;
    ASSERT_EQ(open(reopened), 0);
    reopened.enableAutoCommit(0);
    run(reopened, insertSql(1));
    ASSERT_EQ(open(reopened), 0) << textOf(reopened.lastError());
    EXPECT_EQ(countRows(db, table), 0) << "the old connection's transaction was rolled back";
    run(reopened, insertSql(2));
    EXPECT_EQ(countRows(db, table), 1);
}

// Copies share one handle. close on one drops only that share, assignment joins the share, and
// assigning a fresh Database drops the last share, leaving the handle null.
TEST_P(DatabaseOn, CopiesShareOneConnectionThatTheLastOneReleases)
{
    auto copy = std::make_unique<Database>(db);
    EXPECT_EQ(copy->handle(), db.handle());
    EXPECT_EQ(copy->isOpen(), 1);

    db.close();  // lets go of the original's share only
    EXPECT_EQ(db.isOpen(), 0);
    EXPECT_EQ(copy->isOpen(), 1);
    run(*copy, insertSql(1));

    Database assigned;
    assigned = *copy;
    copy.reset();
    EXPECT_EQ(countRows(assigned, table), 1);
    assigned = Database();
    EXPECT_EQ(assigned.isOpen(), 0);
    EXPECT_EQ(assigned.handle(), nullptr);
}

// Destroying the copy leaves db's transaction open, so commit still succeeds and the row becomes
// visible elsewhere.
TEST_P(DatabaseOn, ACopyGoingAwayLeavesTheOthersTransactionAlone)
{
    ASSERT_EQ(db.enableAutoCommit(1), 0);
    db.begin();
    run(db, insertSql(1));
    { Database copy(db); }
    EXPECT_EQ(db.commit(), 0) << textOf(db.lastError());
    Database other;
    ASSERT_EQ(open(other), 0);
    EXPECT_EQ(countRows(other, table), 1);
}

// A duplicate id breaks the unique index. execute reports 23505 through lastSQLState, and the
// Scalar reports the same state in its exception.
TEST_P(DatabaseOn, AUniqueViolationGives23505ByEveryRoad)
{
    run(db, "CREATE UNIQUE INDEX " + table + "_id ON " + table + " (id)");
    run(db, insertSql(1));
    EXPECT_EQ(db.execute(insertSql(1).c_str()), -1);
    EXPECT_EQ(textOf(db.lastSQLState()), "23505") << textOf(db.lastError());
    EXPECT_NE(textOf(db.lastError()), "");

    zeltest::Scalar scalar(&db);
    try {
        scalar.open(insertSql(1).c_str());
        ADD_FAILURE() << "no exception";
    } catch (const Zel::DatabaseException& e) {
        EXPECT_EQ(e.reason(), -1);
        EXPECT_STREQ(e.sqlState(), "23505");
        EXPECT_EQ(e.nativeCode(), db.lastNativeCode());
        // The exception carries the same native code as the connection, and its what() is the
        // reason in the fixed form followed by the driver's message.
        EXPECT_EQ(std::string(e.what()), "DatabaseException (reason -1): " + textOf(db.lastError()));
    }
}

TEST_P(DatabaseOn, TheIsolationLevelIsTheServers)
{
    if (GetParam() == Backend::sqlite) {  // always serializable; the driver takes any level and has no question
        EXPECT_EQ(db.setIsolation(Database::serializable), 0) << textOf(db.lastError());
        return;
    }
    const std::string isSerializable = GetParam() == Backend::postgres
                                           ? "SELECT CASE WHEN current_setting('transaction_isolation') = "
                                             "'serializable' THEN 1 ELSE 0 END"
                                           : "SELECT @@tx_isolation = 'SERIALIZABLE'";
    // Before setIsolation, the session is not serializable; inside the transaction guard that
    // follows, it is.
    EXPECT_EQ(zeltest::queryNumber(db, isSerializable), 0);
    ASSERT_EQ(db.setIsolation(Database::serializable), 0) << textOf(db.lastError());
    Zel::Transaction transaction(db);
    EXPECT_EQ(zeltest::queryNumber(db, isSerializable), 1);
}

// The guard rolls back whatever ends its scope without a commit, an
// exception above all, and leaves the connection's mode as it found it.
TEST_P(DatabaseOn, ATransactionGuardDestroyedByAnExceptionRollsBack)
{
    // The same steps run in both modes, to show that the guard restores whichever mode it found.
    for (const Long autoCommit : {1, 0}) {
        SCOPED_TRACE(autoCommit);
        ASSERT_EQ(db.enableAutoCommit(autoCommit), 0);
        try {
            Zel::Transaction transaction(db);
            run(db, insertSql(1));
            throw std::runtime_error("interrupted");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(countRows(db, table), 0);
        {
            Zel::Transaction transaction(db);
            run(db, insertSql(2));
            transaction.commit();
            // A second commit on the same guard throws.
            EXPECT_THROW(transaction.commit(), Zel::DatabaseException) << "committed once only";
        }
        EXPECT_EQ(countRows(db, table), 1);
        run(db, "DELETE FROM " + table);
        if (autoCommit) {
            Database other;  // auto-commit is on again: the delete is visible
            ASSERT_EQ(open(other), 0);
            EXPECT_EQ(countRows(other, table), 0);
        } else {
            EXPECT_EQ(db.rollback(), 0) << "manual mode stays: the delete waits for its commit";
            EXPECT_EQ(countRows(db, table), 1);
            run(db, "DELETE FROM " + table);
            EXPECT_EQ(db.commit(), 0);
        }
    }
}

// The guard's constructor checks the connection: on a closed one it throws -1 with 08003 and also
// leaves that state on the Database.
TEST(DatabaseTransaction, AGuardOnAClosedConnectionThrowsAtOnce)
{
    Database closed;
    try {
        Zel::Transaction transaction(closed);
        ADD_FAILURE() << "no exception";
    } catch (const Zel::DatabaseException& e) {
        EXPECT_EQ(e.reason(), -1);
        EXPECT_STREQ(e.sqlState(), "08003");
        EXPECT_STREQ(e.message(), "The database connection is not open");
    }
    EXPECT_EQ(textOf(closed.lastSQLState()), "08003");
}

// The time limit stops a statement with reason -6 and state HYT00, whether
// the driver keeps the limit (PostgreSQL) or the library does (MariaDB,
// SQLite), and the connection goes on.
TEST_P(DatabaseOn, AStatementPastItsTimeLimitFailsWithItsOwnReason)
{
    using Clock = std::chrono::steady_clock;
    const std::string slow = zeltest::slowStatement(GetParam(), table);
    auto start = Clock::now();
    // The second argument is a time limit of one second for this statement alone; the statement
    // must stop well before 5 seconds.
    EXPECT_EQ(db.execute(slow.c_str(), 1), -6);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(textOf(db.lastSQLState()), "HYT00");
    EXPECT_NE(textOf(db.lastError()), "") << "the driver's message";
    EXPECT_EQ(db.execute("SELECT 1"), 0) << textOf(db.lastError());

    db.setQueryTimeout(1);
    // A copy carries the limit set with setQueryTimeout, and the Scalar's statement then throws -6
    // with HYT00.
    EXPECT_EQ(Database(db).queryTimeout(), 1u);
    zeltest::Scalar scalar(&db);
    start = Clock::now();
    try {
        scalar.open(slow.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const Zel::DatabaseException& e) {
        EXPECT_EQ(e.reason(), -6);
        EXPECT_STREQ(e.sqlState(), "HYT00");
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT 3"), 3) << "a quick statement is within the limit";
}

// A connection string without a data source opens a Database, a pool and
// per-use connections alike, and the dumps mask its password.
TEST_P(DatabaseOn, AConnectionStringWithoutADataSourceOpensEveryRoad)
{
    // The string names a driver directly instead of a data source; the rows it sees show that it
    // reaches the same database.
    const std::string connection = zeltest::connectionStringFor(GetParam());
    Database direct;
    ASSERT_EQ(direct.open(connection.c_str()), 0) << textOf(direct.lastError());
    run(direct, insertSql(1));
    EXPECT_EQ(countRows(db, table), 1) << "the same database as the data source's";
    const std::string shown = streamDump(direct);
    EXPECT_EQ(shown.find("PWD=****") != std::string::npos, !login.password.empty()) << shown;
    EXPECT_FALSE(showsPassword(shown)) << shown;

    Zel::DBPoolMgr pool;
    // The pool resized from 1 to 2 connections, a single added connection, and per-use connections
    // all open from the same string.
    ASSERT_EQ(pool.setResizeable(connection.c_str(), 1, 2), 0);
    EXPECT_EQ(countRows(*Zel::DB(&pool).db(), table), 1);
    Zel::DBPoolMgr added;
    ASSERT_EQ(added.addPooledDB(connection.c_str()), 0);
    EXPECT_EQ(countRows(*Zel::DB(&added).db(), table), 1);
    Zel::DBAutoMgr automatic;
    automatic.setup(connection.c_str());
    EXPECT_EQ(countRows(*Zel::DB(&automatic).db(), table), 1);
    // Both managers' dumps mask the password: PWD=**** appears exactly when the login has one.
    for (Zel::ZELBase* manager : {static_cast<Zel::ZELBase*>(&pool), static_cast<Zel::ZELBase*>(&automatic)}) {
        std::ostringstream out;
        Zel::ZELDump(manager).dump(out);
        EXPECT_EQ(out.str().find("PWD=****") != std::string::npos, !login.password.empty()) << out.str();
        EXPECT_FALSE(showsPassword(out.str())) << out.str();
    }
}

// --- PostgreSQL only ---------------------------------------------------------

// A password of 200 characters logs in by both forms of open; a role made
// for the test holds it.
TEST(DatabaseOnPostgreSQL, ALongPasswordLogsIn)
{
    ZEL_REQUIRE_BACKEND(Backend::postgres);
    const zeltest::Login login = zeltest::loginFor(Backend::postgres);
    Database admin;
    ASSERT_EQ(admin.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    const std::string role = zeltest::tableName("long_password");
    // The text is built from "Zx9-" plus the running length, then cut to exactly 200 characters.
    std::string password;
    while (password.size() < 200) password += "Zx9-" + std::to_string(password.size());
    password.resize(200);
    // The role is dropped first, in case an earlier run left it behind.
    admin.execute(("DROP ROLE IF EXISTS " + role).c_str());
    run(admin, "CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");

    Database db;
    EXPECT_EQ(db.open(login.source.c_str(), role.c_str(), password.c_str()), 0) << textOf(db.lastError());
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT 7"), 7);
    const zeltest::Server& server = zeltest::sources().postgresServer();
    // The password is in braces, so the connection string passes it as one value.
    const std::string connection = "Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + server.port +
                                   ";Database=postgres;UID=" + role + ";PWD={" + password + "}";
    EXPECT_EQ(db.open(connection.c_str()), 0) << textOf(db.lastError());
    EXPECT_EQ(streamDump(db).find(password), std::string::npos);
    // 199 of the 200 characters are refused, so the whole password reaches the server, not a
    // shortened one.
    EXPECT_EQ(db.open(login.source.c_str(), role.c_str(), password.substr(0, 199).c_str()), -1);
    db.close();
    run(admin, "DROP ROLE " + role);
}

TEST(DatabaseOnPostgreSQL, AWrongPasswordIsRefused)
{
    ZEL_REQUIRE_BACKEND(Backend::postgres);
    const zeltest::Login login = zeltest::loginFor(Backend::postgres);
    Database db;
    // The server's message is passed on, and the object opens with the right password afterwards.
    EXPECT_EQ(db.open(login.source.c_str(), login.user.c_str(), "wrong"), -1);
    EXPECT_EQ(db.isOpen(), 0);
    EXPECT_EQ(db.handle(), nullptr);
    EXPECT_NE(textOf(db.lastError()).find("password authentication failed"), std::string::npos)
        << textOf(db.lastError());
    EXPECT_EQ(db.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
}

TEST(DatabaseOnPostgreSQL, AConnectionWhoseServerWentAwayFailsWithAMessage)
{
    ZEL_REQUIRE_BACKEND(Backend::postgres);
    const zeltest::Login login = zeltest::loginFor(Backend::postgres);
    Database victim;
    Database killer;
    ASSERT_EQ(victim.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    ASSERT_EQ(killer.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    // The pid of victim's server session is used to end that session from the other connection.
    const Long backend = zeltest::queryNumber(victim, "SELECT pg_backend_pid()");
    ASSERT_GT(backend, 0);
    // The second argument makes the call wait until the backend has gone.
    run(killer, "SELECT pg_terminate_backend(" + std::to_string(backend) + ", 10000)");

    // A statement on a connection whose server process is gone fails with -1 and a message, yet
    // close still returns 0.
    EXPECT_EQ(victim.execute("SELECT 1"), -1);
    EXPECT_NE(textOf(victim.lastError()), "");
    EXPECT_EQ(victim.close(), 0);
}

}  // namespace
