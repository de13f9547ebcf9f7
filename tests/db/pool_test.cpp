// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>
#include <zel/socket.h>

#include "db/db_support.h"
#include "db/pool_support.h"
#include "support/loopback.h"
#include "support/reasons.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Zel::Database;
using Zel::DB;
using Zel::DBAutoMgr;
using Zel::DBPoolMgr;
using Zel::Long;
using Zel::String;
using zeltest::Backend;
using zeltest::ConnectedTest;
using zeltest::countRows;
using zeltest::queryNumber;
using zeltest::run;
using zeltest::textOf;

constexpr const char* missingSource = "zeltest_missing";

// The reason of the DBPoolException that `borrow` throws, or 0 if it throws
// none (and -1000 for any other exception).
Long poolFailure(const std::function<void()>& borrow)
{
    try {
        borrow();
    } catch (const Zel::DBPoolException& e) {
        EXPECT_STREQ(e.name(), "DBPoolException");
        return e.reason();
    } catch (...) {
        return -1000;
    }
    return 0;
}

// The driver's message in the DatabaseException that `action` throws;
// fails the test when it throws none.
std::string databaseFailure(const std::function<void()>& action)
{
    const zeltest::Failure failure = zeltest::failureOf(action);
    EXPECT_EQ(failure.name, "DatabaseException");
    EXPECT_EQ(failure.reason, -1);
    const std::string head = "DatabaseException (reason -1): ";
    EXPECT_EQ(failure.what.rfind(head, 0), 0u) << failure.what;
    return failure.what.rfind(head, 0) == 0 ? failure.what.substr(head.size()) : "";
}

class PoolOn : public ConnectedTest {
protected:
    Long sessionId(Database& connection) { return zeltest::sessionId(connection, GetParam()); }
    void setResizeable(DBPoolMgr& pool, Long initial, Long maximum)
    {
        ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), initial,
                                     maximum),
                  0);
    }
    void add(DBPoolMgr& pool)
    {
        ASSERT_EQ(pool.addPooledDB(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    }
    // Borrows every connection of `pool` at once (at most `most`) and
    // returns the handles.
    static std::vector<std::unique_ptr<DB>> borrowAll(DBPoolMgr& pool, int most)
    {
        std::vector<std::unique_ptr<DB>> handles;
        for (int i = 0; i < most; ++i) handles.push_back(std::make_unique<DB>(&pool));
        return handles;
    }
};
ZEL_ON_EVERY_BACKEND(PoolOn);

TEST_P(PoolOn, AResizeablePoolGrowsToItsMaximumThenRefusesWithReason1)
{
    DBPoolMgr pool;
    setResizeable(pool, 2, 3);
    auto first = std::make_unique<DB>(&pool);
    DB second(&pool);
    DB third(&pool);  // grown
    for (DB* handle : {first.get(), &second, &third}) {
        ASSERT_NE(handle->db(), nullptr);
        EXPECT_EQ(handle->db()->isOpen(), 1);
    }
    EXPECT_NE(first->db(), second.db());
    EXPECT_NE(second.db(), third.db());
    EXPECT_NE(first->db(), third.db());
    EXPECT_EQ(queryNumber(*third.db(), "SELECT 7"), 7);

    EXPECT_EQ(poolFailure([&] { DB fourth(&pool); }), 1);
    EXPECT_EQ(pool.getPooledDB(), nullptr);

    Database* returned = first->db();
    first.reset();
    DB again(&pool);
    EXPECT_EQ(again.db(), returned);
}

TEST_P(PoolOn, AFixedPoolLendsExactlyItsConnectionsAndNeverGrows)
{
    DBPoolMgr pool;
    add(pool);
    add(pool);
    DB first(&pool);
    DB second(&pool);
    EXPECT_NE(first.db(), second.db());
    EXPECT_EQ(poolFailure([&] { DB third(&pool); }), 1);
    EXPECT_EQ(poolFailure([&] { DB third(&pool); }), 1);
}

TEST_P(PoolOn, TheOldestFreeConnectionWins)
{
    DBPoolMgr pool;
    for (int i = 0; i < 3; ++i) add(pool);
    auto handles = borrowAll(pool, 3);
    Database* middle = handles[1]->db();
    Database* last = handles[2]->db();
    handles[2].reset();  // freed first, but later in the chain
    handles[1].reset();
    DB next(&pool);
    EXPECT_EQ(next.db(), middle);
    DB after(&pool);
    EXPECT_EQ(after.db(), last);
}

// A reopened connection is a new handle; the pool counts every open.
TEST_P(PoolOn, RefreshReopensEachConnectionOnceAtItsNextLending)
{
    DBPoolMgr pool;
    setResizeable(pool, 3, 3);
    std::vector<Long> before;
    for (auto& handle : borrowAll(pool, 3)) before.push_back(sessionId(*handle->db()));
    pool.refresh();
    {
        auto handles = borrowAll(pool, 3);
        for (std::size_t i = 0; i < handles.size(); ++i) EXPECT_NE(sessionId(*handles[i]->db()), before[i]);
    }
    EXPECT_EQ(pool.statistics().opened, 6u);
    borrowAll(pool, 3);
    EXPECT_EQ(pool.statistics().opened, 6u) << "reopened twice";
    EXPECT_EQ(pool.statistics().healed, 0u) << "a refresh is no healing";
}

TEST_P(PoolOn, RefreshOnAFixedPoolChangesNothing)
{
    DBPoolMgr pool;
    add(pool);
    const Long before = sessionId(*DB(&pool).db());
    pool.refresh();
    EXPECT_EQ(sessionId(*DB(&pool).db()), before);
    EXPECT_EQ(pool.statistics().opened, 1u);
}

// Inserts a row through a ResultSet, which marks the transaction.
class Item : public Zel::ResultSet {
public:
    Item(Database* db, std::string table) : ResultSet(db), table(std::move(table)) {}
    Long id = 1;
    void beforeFetch() override {}
    void bindColumns(bindType type) override { bindColumn(type, "id", &id, typeLong, sizeof id); }
    String tableName() override { return table.c_str(); }
    Long insert()
    {
        insertRow();
        return db()->execute(sqlText());
    }

private:
    std::string table;
};

TEST_P(PoolOn, ADyingHandleRollsBackAnUnfinishedTransactionOverEitherManager)
{
    const std::string insert = "INSERT INTO " + table + " (id) VALUES (1)";
    const struct {
        const char* name;
        std::function<void(Database&)> write;
        Long rowsAfter;
    } cases[] = {
        {"begin",
         [&](Database& db) {
             db.enableAutoCommit(1);
             db.begin();
             run(db, insert);
         },
         0},
        {"insertRow",
         [&](Database& db) {
             db.enableAutoCommit(0);
             EXPECT_EQ(Item(&db, table).insert(), 0) << textOf(db.lastError());
         },
         0},
        {"committed",
         [&](Database& db) {
             db.enableAutoCommit(1);
             db.begin();
             run(db, insert);
             db.commit();
         },
         1},
    };
    DBPoolMgr pool;
    add(pool);
    DBAutoMgr automatic;
    automatic.setup(login.source.c_str(), login.user.c_str(), login.password.c_str());
    for (const auto& c : cases) {
        for (bool pooled : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pooled ? " through the pool" : " per use"));
            db.execute(("DELETE FROM " + table).c_str());
            {
                DB handle = pooled ? DB(&pool) : DB(&automatic);
                c.write(*handle.db());
                EXPECT_EQ(countRows(*handle.db(), table), 1);
            }
            EXPECT_EQ(countRows(db, table), c.rowsAfter);
            if (pooled) {
                DB again(&pool);
                EXPECT_EQ(countRows(*again.db(), table), c.rowsAfter);
                again.db()->enableAutoCommit(1);  // ends the reading transaction of manual mode
            }
        }
    }
}

TEST_P(PoolOn, AFailedRefreshGivesTheConnectionBackStillMarked)
{
    DBPoolMgr pool;
    add(pool);
    ASSERT_EQ(pool.setResizeable(missingSource, "", "", 0, 1), 0);
    pool.refresh();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(databaseFailure([&] { DB handle(&pool); }).empty());
    }
    setResizeable(pool, 0, 1);
    DB handle(&pool);
    EXPECT_EQ(handle.db()->isOpen(), 1);
    EXPECT_EQ(queryNumber(*handle.db(), "SELECT 3"), 3);
}

TEST_P(PoolOn, CopiesOfAHandleShareOneLoanAndReturnItOnce)
{
    DBPoolMgr pool;
    add(pool);
    add(pool);
    auto original = std::make_unique<DB>(&pool);
    Database* first = original->db();
    {
        DB copy(*original);
        EXPECT_EQ(copy.db(), first);
        original.reset();
        DB other(&pool);
        EXPECT_NE(other.db(), first) << "returned while a copy still holds it";
        EXPECT_EQ(poolFailure([&] { DB third(&pool); }), 1);
    }
    auto handles = borrowAll(pool, 2);  // both free again
    EXPECT_EQ(poolFailure([&] { DB third(&pool); }), 1);

    // Assignment lets go of the target's loan and shares the source's.
    *handles[0] = *handles[1];
    EXPECT_EQ(handles[0]->db(), handles[1]->db());
    DB freed(&pool);
    EXPECT_EQ(freed.db(), first);
}

TEST_P(PoolOn, ACopiedManagerHasItsOwnConnectionsAndLock)
{
    DBPoolMgr pool;
    setResizeable(pool, 1, 2);
    DB lent(&pool);
    DBPoolMgr copy(pool);
    DB fromCopy(&copy);
    DB moreFromCopy(&copy);
    EXPECT_NE(fromCopy.db(), lent.db());
    EXPECT_NE(moreFromCopy.db(), lent.db());
    EXPECT_EQ(poolFailure([&] { DB beyondItsMaximum(&copy); }), 1);

    DBPoolMgr fixed;
    add(fixed);
    DBPoolMgr emptyCopy(fixed);
    EXPECT_EQ(poolFailure([&] { DB none(&emptyCopy); }), 1);

    fixed = pool;  // keeps its own connection, takes the settings
    DB kept(&fixed);
    DB grown(&fixed);
    EXPECT_NE(kept.db(), grown.db());
    EXPECT_EQ(poolFailure([&] { DB beyondItsMaximum(&fixed); }), 1);
}

TEST(PoolFailures, RefusedConnectionsAndMissingManagers)
{
    DBPoolMgr pool;
    EXPECT_FALSE(databaseFailure([&] { pool.addPooledDB(missingSource, "", ""); }).empty());
    EXPECT_FALSE(databaseFailure([&] { pool.setResizeable(missingSource, "", "", 1, 2); }).empty());
    // Growth that the data source refuses looks like an exhausted pool, and
    // says what the driver said.
    const zeltest::Failure refused = zeltest::failureOf([&] { DB handle(&pool); });
    EXPECT_EQ(refused.name, "DBPoolException");
    EXPECT_EQ(refused.reason, 1);
    EXPECT_NE(refused.what.find("Data source name not found"), std::string::npos) << refused.what;
    EXPECT_EQ(pool.getPooledDB(), nullptr);

    EXPECT_EQ(zeltest::failureOf([] { DB handle(static_cast<DBPoolMgr*>(nullptr)); }).what,
              "DBPoolException (reason 1): No connection manager given (a null pointer)");
    EXPECT_EQ(poolFailure([] { DB handle(static_cast<DBAutoMgr*>(nullptr)); }), 1);
    pool.freePooledDB(nullptr);
}

// A wrong password reaches the caller with the server's message by every
// road (a pool filled at once or grown on demand, a pool refreshed, a
// per-use connection, a plain Database), and the password itself never
// shows.
TEST(PoolFailures, AWrongPasswordSaysSoByEveryRoadAndNeverShowsThePassword)
{
    ZEL_REQUIRE_BACKEND(Backend::postgres);
    const zeltest::Login login = zeltest::loginFor(Backend::postgres);
    const std::string secret = "zel-Secret-7f3a9c";
    const char* src = login.source.c_str();
    const char* usr = login.user.c_str();
    DBPoolMgr filled;
    DBPoolMgr growing;
    ASSERT_EQ(growing.setResizeable(src, usr, secret.c_str(), 0, 1), 0);
    DBPoolMgr refreshed;
    ASSERT_EQ(refreshed.addPooledDB(src, usr, login.password.c_str()), 0);
    ASSERT_EQ(refreshed.setResizeable(src, usr, secret.c_str(), 0, 1), 0);
    refreshed.refresh();
    DBAutoMgr automatic;
    automatic.setup(src, usr, secret.c_str());
    const struct {
        const char* road;
        std::function<void()> action;
        const char* name;
        Long reason;
    } roads[] = {
        {"filled pool", [&] { filled.setResizeable(src, usr, secret.c_str(), 1, 1); }, "DatabaseException", -1},
        {"added connection", [&] { filled.addPooledDB(src, usr, secret.c_str()); }, "DatabaseException", -1},
        {"grown pool", [&] { DB handle(&growing); }, "DBPoolException", 1},
        {"refreshed pool", [&] { DB handle(&refreshed); }, "DatabaseException", -1},
        {"per-use connection", [&] { DB handle(&automatic); }, "DatabaseException", -1},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const zeltest::Failure failure = zeltest::failureOf(road.action);
        EXPECT_EQ(failure.name, road.name);
        EXPECT_EQ(failure.reason, road.reason);
        EXPECT_NE(failure.what.find("password authentication failed"), std::string::npos) << failure.what;
        EXPECT_EQ(failure.what.find(secret), std::string::npos) << failure.what;
        try {
            road.action();
        } catch (const Zel::DatabaseException& e) {
            EXPECT_STREQ(e.sqlState(), "08001") << "the driver's state of a refused login";
        }
    }
    Database db;
    EXPECT_EQ(db.open(src, usr, secret.c_str()), -1);
    EXPECT_EQ(textOf(db.lastError()).find(secret), std::string::npos);
}

TEST(PoolFailures, NonPositiveInitialSizesOpenNothing)
{
    for (Long initial : {0, -1}) {
        SCOPED_TRACE(initial);
        DBPoolMgr pool;
        ASSERT_EQ(pool.setResizeable(zeltest::OdbcSources::sqlite, "", "", initial, 1), 0);
        Zel::PooledDB* const grown = pool.getPooledDB();
        EXPECT_NE(grown, nullptr);
        EXPECT_EQ(pool.getPooledDB(), nullptr);
        pool.freePooledDB(grown);
        EXPECT_EQ(pool.getPooledDB(), grown);
    }
}

// --- Sessions on the server ---------------------------------------------------

class PoolSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEL_REQUIRE_BACKEND(Backend::postgres);
        login = zeltest::loginFor(Backend::postgres);
        ASSERT_EQ(observer.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    }
    zeltest::Login login;
    Database observer;
};

TEST_F(PoolSessions, DestroyingTheManagerClosesEveryConnectionLentOrNot)
{
    auto pool = std::make_unique<DBPoolMgr>();
    ASSERT_EQ(pool->setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 2, 2), 0);
    std::vector<Long> pids;
    {
        DB first(pool.get());
        DB second(pool.get());
        pids = {zeltest::backendPid(*first.db()), zeltest::backendPid(*second.db())};
    }
    for (Long pid : pids) EXPECT_EQ(zeltest::sessionAlive(observer, pid), 1);
    ASSERT_NE(pool->getPooledDB(), nullptr);  // lent, never given back
    pool.reset();
    for (Long pid : pids) EXPECT_TRUE(zeltest::sessionEnds(observer, pid)) << pid;
}

// --- Dumps --------------------------------------------------------------------

TEST(PoolDump, ManagersMaskThePasswordAndHandlesShowTheirHeader)
{
    DBPoolMgr pool;
    DBPoolMgr nullPool;
    ASSERT_EQ(pool.setResizeable(zeltest::OdbcSources::sqlite, "someone", "secret", 1, 1), 0);
    ASSERT_EQ(nullPool.setResizeable(String(), String(), String(), 0, 0), 0);
    DBAutoMgr automatic;
    automatic.setup(zeltest::OdbcSources::sqlite, "someone", "secret");
    DBAutoMgr nullAutomatic;
    nullAutomatic.setup(String(), String(), "secret");
    DB pooled(&pool);
    DB perUse(&automatic);
    DBAutoMgr freshAutomatic;
    DBPoolMgr fixed;
    ASSERT_EQ(fixed.addPooledDB(zeltest::OdbcSources::sqlite, "", ""), 0);
    Zel::AutoDB* const connection = automatic.getAutoDB();
    ASSERT_NE(connection, nullptr);

    const struct {
        Zel::ZELBase* object;
        const char* expected;
    } cases[] = {
        {&pool, "@ class Zel::DBPoolMgr *\nSrc=zeltest_sqlite Uid=someone Pwd=****\n"
                "Total=1 Lent=1 Free=0 Opening=0 Waiting=0 Opened=1 Healed=0 ValidationsFailed=0 Refused=0 "
                "WaitsTimedOut=0\n"},
        {&nullPool, "@ class Zel::DBPoolMgr *\nSrc=(null) Uid=(null) Pwd=****\n"
                    "Total=0 Lent=0 Free=0 Opening=0 Waiting=0 Opened=0 Healed=0 ValidationsFailed=0 Refused=0 "
                    "WaitsTimedOut=0\n"},
        {&automatic, "@ class Zel::DBAutoMgr *\nSrc=zeltest_sqlite Uid=someone Pwd=****\n"},
        {&nullAutomatic, "@ class Zel::DBAutoMgr *\nSrc=(null) Uid=(null) Pwd=****\n"},
        {&freshAutomatic, "@ class Zel::DBAutoMgr *\nSrc= Uid= Pwd=****\n"},
        {&pooled, "@ class Zel::DB *\n"},
        {&perUse, "@ class Zel::DB *\n"},
        {fixed.getPooledDB(), "@ class Zel::PooledDB *\n"},
        {connection, "@ class Zel::AutoDB *\n"},
    };
    zeltest::LoopbackListener listener;
    Zel::Socket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
    listener.accept();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(zeltest::dumpOf(c.object), c.expected);
        Zel::ZELDump(c.object).dump(socket);
        socket << Zel::Socket::flush;
        EXPECT_EQ(listener.receive(), c.expected);
    }
    socket.close();
    automatic.freeAutoDB(connection);
}

}  // namespace
