// SPDX-License-Identifier: Apache-2.0
// What a pool does on its own: it resets what a borrower left on a
// connection, checks idle connections before lending them, replaces old
// ones, shrinks back, reports held loans, counts all of it, says why it
// refuses, and tells the log hook, never with a password.
#include <zel/database.h>

#include "db/db_support.h"
#include "db/pool_support.h"
#include "support/log.h"
#include "support/reasons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zel::Database;
using Zel::DB;
using Zel::DBPoolMgr;
using Zel::Long;
using Zel::LogLevel;
using zeltest::Backend;
using zeltest::countRows;
using zeltest::queryNumber;
using zeltest::run;
using zeltest::textOf;

void sleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Borrows from `pool` and gives back at once, `times` times, `pause`
// milliseconds apart: the pool at work, doing its rounds.
void useNow(DBPoolMgr& pool, int times, int pause)
{
    for (int i = 0; i < times; ++i) {
        DB loan(&pool);
        sleepFor(pause);
    }
}

// The text that `query` gives on `db`: the first column of its first row.
std::string queryText(Database& db, const char* query)
{
    Zel::Statement statement(&db, query);
    statement.execute();
    return statement.fetch() ? textOf(statement[1].toString()) : "(no row)";
}

class PoolHealthOn : public zeltest::ConnectedTest {
protected:
    void add(DBPoolMgr& pool)
    {
        ASSERT_EQ(pool.addPooledDB(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    }
    Long sessionId(Database& connection) { return zeltest::sessionId(connection, GetParam()); }
};
ZEL_ON_EVERY_BACKEND(PoolHealthOn);

// What one borrower changes on its connection, the next one never sees:
// an uncommitted write, manual commit, the isolation level, the time limit,
// how the server reads backslashes (and what the library knew of it).
TEST_P(PoolHealthOn, TheNextBorrowerSeesNothingThePreviousOneLeft)
{
    const std::string insert = "INSERT INTO " + table + " (id) VALUES (1)";
    DBPoolMgr pool;
    add(pool);
    char quoted[16];
    {
        DB first(&pool);
        Database& used = *first.db();
        ASSERT_EQ(used.enableAutoCommit(0), 0);
        ASSERT_EQ(used.setIsolation(Database::serializable), 0) << textOf(used.lastError());
        used.setQueryTimeout(7);
        if (GetParam() == Backend::postgres) run(used, "SET standard_conforming_strings = off");
        if (GetParam() == Backend::mariadb) run(used, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'");
        Database::DeQuote(quoted, "a\\", &used);  // the library asks the server and keeps the answer
        run(used, insert);                         // never committed
    }
    DB second(&pool);
    Database& next = *second.db();
    EXPECT_EQ(next.queryTimeout(), 0u);
    run(next, insert);  // auto-commit: seen at once by another connection
    EXPECT_EQ(countRows(db, table), 1) << "the first insert was rolled back, the second committed";
    // Literal backslashes on PostgreSQL (standard_conforming_strings on),
    // escapes on MariaDB (its default sql_mode).
    EXPECT_STREQ(Database::DeQuote(quoted, "a\\", &next), GetParam() == Backend::mariadb ? "a\\\\" : "a\\");
    switch (GetParam()) {
    case Backend::postgres:
        EXPECT_EQ(queryText(next, "SHOW transaction_isolation"), "read committed");
        EXPECT_EQ(queryText(next, "SHOW standard_conforming_strings"), "on");
        break;
    case Backend::mariadb:
        EXPECT_EQ(queryText(next, "SELECT @@SESSION.tx_isolation"), "REPEATABLE-READ");
        EXPECT_EQ(queryText(next, "SELECT @@SESSION.sql_mode").find("NO_BACKSLASH_ESCAPES"), std::string::npos);
        break;
    case Backend::sqlite: break;
    }
    // The restored level is set again when a borrower asks for it.
    ASSERT_EQ(next.setIsolation(Database::serializable), 0);
    if (GetParam() == Backend::postgres) {
        EXPECT_EQ(queryText(next, "SHOW transaction_isolation"), "serializable");
    }
}

TEST_P(PoolHealthOn, AConnectionPastItsLifetimeIsReplacedAtItsNextLoanNeverWhileLent)
{
    DBPoolMgr pool;
    add(pool);
    pool.setMaxLifetime(200);
    Long first = 0;
    {
        DB held(&pool);
        first = sessionId(*held.db());
        sleepFor(250);
        EXPECT_EQ(sessionId(*held.db()), first) << "replaced while lent";
    }
    DB next(&pool);
    EXPECT_NE(sessionId(*next.db()), first);
    EXPECT_EQ(pool.statistics().opened, 2u);
    EXPECT_EQ(pool.statistics().healed, 0u) << "a replacement is no healing";
}

// --- Without a server: SQLite ---------------------------------------------------

TEST(PoolHealth, AResizeablePoolShrinksBackToItsInitialSizeWhenIdle)
{
    DBPoolMgr pool;
    ASSERT_EQ(pool.setResizeable(zeltest::OdbcSources::sqlite, "", "", 1, 4), 0);
    pool.setIdleTimeout(100);
    {
        std::vector<std::unique_ptr<DB>> all;
        for (int i = 0; i < 4; ++i) all.push_back(std::make_unique<DB>(&pool));
        EXPECT_EQ(pool.statistics().total, 4);
    }
    // Each loan sweeps when one is due; a free connection beyond the
    // initial size goes once it was seen idle for the timeout.
    for (int attempt = 0; attempt < 100 && pool.statistics().total > 1; ++attempt) useNow(pool, 1, 20);
    EXPECT_EQ(pool.statistics().total, 1);
    {
        DB first(&pool);
        DB grown(&pool);  // grows again on demand
        EXPECT_EQ(pool.statistics().total, 2);
        EXPECT_EQ(pool.statistics().opened, 5u);
    }
    sleepFor(300);
    useNow(pool, 5, 60);
    EXPECT_EQ(pool.statistics().total, 1) << "never below the initial size";
}

TEST(PoolHealth, ALoanHeldPastTheLeakLimitIsReportedOnce)
{
    zeltest::LogRecorder log;
    DBPoolMgr pool;
    ASSERT_EQ(pool.setResizeable(zeltest::OdbcSources::sqlite, "", "", 2, 2), 0);
    pool.setLeakLimit(100);
    auto held = std::make_unique<DB>(&pool);
    useNow(pool, 10, 40);
    const auto reports = log.containing("has been lent for");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, LogLevel::warning);
    EXPECT_EQ(reports[0].family, "database");
    EXPECT_NE(reports[0].message.find("past the leak limit of 100 ms"), std::string::npos) << reports[0].message;
    const long heldFor = std::stol(reports[0].message.substr(reports[0].message.find("lent for ") + 9));
    EXPECT_GE(heldFor, 100);
    EXPECT_LT(heldFor, 1000);
    held.reset();
    useNow(pool, 5, 40);
    EXPECT_EQ(log.containing("has been lent for").size(), 1u) << "short loans are not reported";
}

// A loan the pool refuses says why, with the counts, and is counted.
TEST(PoolHealth, ARefusalSaysWhyWithTheCounts)
{
    DBPoolMgr fixed;
    ASSERT_EQ(fixed.addPooledDB(zeltest::OdbcSources::sqlite, "", ""), 0);
    DBPoolMgr resizeable;
    ASSERT_EQ(resizeable.setResizeable(zeltest::OdbcSources::sqlite, "", "", 1, 1), 0);
    DB heldFixed(&fixed);
    DB heldResizeable(&resizeable);
    const struct {
        DBPoolMgr* pool;
        Zel::ULong wait;
        const char* expected;
    } cases[] = {
        {&fixed, 0,
         "DBPoolException (reason 1): No connection to lend: 1 of 1 connections lent, 0 being opened, the pool not "
         "resizeable, and no wait limit set"},
        {&resizeable, 0,
         "DBPoolException (reason 1): No connection to lend: 1 of 1 connections lent, 0 being opened, the pool at "
         "its maximum of 1, and no wait limit set"},
        {&fixed, 150, "DBPoolException (reason 1): No connection to lend after waiting 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        c.pool->setWaitTimeout(c.wait);
        const zeltest::Failure failure = zeltest::failureOf([&] { DB refused(c.pool); });
        EXPECT_EQ(failure.reason, 1);
        EXPECT_EQ(failure.what.rfind(c.expected, 0), 0u) << failure.what;
        if (c.wait > 0) {
            EXPECT_NE(failure.what.find(" ms: 1 of 1 connections lent, 0 being opened, the pool not resizeable"),
                      std::string::npos)
                << failure.what;
            EXPECT_EQ(failure.what.find("no wait limit"), std::string::npos) << failure.what;
        }
    }
    const DBPoolMgr::Statistics counted = fixed.statistics();
    EXPECT_EQ(counted.loansRefused, 2u);
    EXPECT_EQ(counted.waitsTimedOut, 1u);
    EXPECT_EQ(counted.lent, 1);
    EXPECT_EQ(counted.free, 0);
    EXPECT_EQ(resizeable.statistics().loansRefused, 1u);
}

// Every message of the pool reaches the log hook, with its level and the
// connection's source, and none holds the password.
TEST(PoolHealth, TheLogHookHearsTheHealingAFailedCheckAndAFailedReopenNeverAPassword)
{
    const std::string secret = "zel-Secret-5d2e81";
    const std::string source = std::string("DSN=") + zeltest::OdbcSources::sqlite + ";PWD=" + secret;
    zeltest::LogRecorder log;
    DBPoolMgr pool;
    ASSERT_EQ(pool.addPooledDB(source.c_str()), 0);
    pool.setValidationStatement("SELECT * FROM zeltest_no_such_table");
    pool.setValidationInterval(0);
    EXPECT_EQ(queryNumber(*DB(&pool).db(), "SELECT 4"), 4) << "the failed check healed the connection";

    pool.setValidationStatement("");  // no check
    ASSERT_EQ(pool.setResizeable("zeltest_missing", "someone", secret.c_str(), 0, 1), 0);
    pool.refresh();
    EXPECT_EQ(zeltest::failureOf([&] { DB refused(&pool); }).name, "DatabaseException");

    const struct {
        const char* text;
        LogLevel level;
        const char* source;
    } messages[] = {
        {"failed its check (SELECT * FROM zeltest_no_such_table) and is reopened: ", LogLevel::warning,
         "(Src=DSN=zeltest_sqlite;PWD=**** Uid=)"},
        {"reopened a pooled connection that was found dead or closed", LogLevel::info,
         "(Src=DSN=zeltest_sqlite;PWD=**** Uid=)"},
        {"could not reopen a pooled connection: ", LogLevel::error, "(Src=zeltest_missing Uid=someone)"},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.text);
        const auto found = log.containing(m.text);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, m.level);
        EXPECT_EQ(found[0].family, "database");
        EXPECT_NE(found[0].message.find(m.source), std::string::npos) << found[0].message;
    }
    EXPECT_NE(log.containing("no such table").size(), 0u) << "the driver's message is in the failed check's";
    for (const auto& event : log.events()) EXPECT_EQ(event.message.find(secret), std::string::npos) << event.message;
    const DBPoolMgr::Statistics counted = pool.statistics();
    EXPECT_EQ(counted.validationsFailed, 1u);
    EXPECT_EQ(counted.healed, 1u);
    EXPECT_EQ(counted.opened, 2u);
}

// --- On PostgreSQL: sessions the server ends --------------------------------------

class PoolHealthSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEL_REQUIRE_BACKEND(Backend::postgres);
        login = zeltest::loginFor(Backend::postgres);
        ASSERT_EQ(observer.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
        ASSERT_EQ(pool.addPooledDB(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    }
    // Ends the server session `pid` and waits until it is gone.
    void terminate(Long pid)
    {
        ASSERT_EQ(queryNumber(observer, "SELECT 1 FROM pg_terminate_backend(" + std::to_string(pid) + ")"), 1);
        ASSERT_TRUE(zeltest::sessionEnds(observer, pid));
    }
    zeltest::Login login;
    Database observer;
    DBPoolMgr pool;
};

TEST_F(PoolHealthSessions, AnIdleSessionTheServerEndedIsHealedBeforeTheLoan)
{
    zeltest::LogRecorder log;
    pool.setValidationInterval(100);
    const Long pid = zeltest::backendPid(*DB(&pool).db());
    terminate(pid);
    sleepFor(150);
    DB next(&pool);
    EXPECT_EQ(queryNumber(*next.db(), "SELECT 5"), 5);
    EXPECT_NE(zeltest::backendPid(*next.db()), pid);
    EXPECT_EQ(pool.statistics().validationsFailed, 1u);
    EXPECT_EQ(pool.statistics().healed, 1u);
    // The driver's message spans two lines; the report is one.
    const auto reports = log.containing("terminating connection due to administrator command");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message.find('\n'), std::string::npos) << reports[0].message;
}

TEST_F(PoolHealthSessions, AConnectionThatCannotBeResetIsClosedReportedAndReopenedAtItsNextLoan)
{
    zeltest::LogRecorder log;
    Long pid = 0;
    {
        DB lent(&pool);
        pid = zeltest::backendPid(*lent.db());
        terminate(pid);  // while lent: the reset on return fails
    }
    const auto reports = log.containing("could not be reset on its return and is closed: ");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, LogLevel::warning);
    EXPECT_EQ(reports[0].message.find(login.password), std::string::npos);
    DB next(&pool);
    EXPECT_NE(zeltest::backendPid(*next.db()), pid);
    EXPECT_EQ(pool.statistics().healed, 1u);
    EXPECT_EQ(log.containing("reopened a pooled connection").size(), 1u);
}

}  // namespace
