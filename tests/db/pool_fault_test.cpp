// SPDX-License-Identifier: Apache-2.0
// A PostgreSQL server that goes away while connections are pooled, and
// comes back, or ends the sessions of idle connections. The test runs on a
// server of its own (the postgres_fault fixture), which it stops and starts
// again with scripts/postgres.sh.
#include <zel/database.h>

#include "db/db_support.h"
#include "db/pool_support.h"
#include "support/reasons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zel::DB;
using Zel::DBAutoMgr;
using Zel::DBPoolMgr;
using zeltest::Backend;
using zeltest::queryNumber;

class ServerGoesAway : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEL_REQUIRE_BACKEND(Backend::postgres);
        login = zeltest::loginFor(Backend::postgres);
        ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 2, 3), 0);
        automatic.setup(login.source.c_str(), login.user.c_str(), login.password.c_str());
    }
    void TearDown() override
    {
        if (paused) control("resume");
    }

    // Runs scripts/postgres.sh `action` on this program's server.
    void control(const char* action)
    {
        const std::string stateDirectory = zeltest::serverStateFolder("postgres");
        const std::string command = std::string(ZEL_POSTGRES_SCRIPT) + " " + action + " " + stateDirectory;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        paused = std::string(action) == "pause";
    }

    // A pool of two connections added one by one, with their own
    // credentials.
    void fill(DBPoolMgr& fixed)
    {
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(fixed.addPooledDB(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    }

    // Ends every session of the test's user on the server but `observer`'s
    // own, and waits until they are gone.
    static void endOtherSessions(Zel::Database& observer)
    {
        const std::string others = " FROM pg_stat_activity WHERE usename = current_user AND pid <> pg_backend_pid()";
        ASSERT_GE(queryNumber(observer, "SELECT COUNT(pg_terminate_backend(pid))" + others), 1);
        for (int attempt = 0; attempt < 200 && queryNumber(observer, "SELECT COUNT(*)" + others) != 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(queryNumber(observer, "SELECT COUNT(*)" + others), 0);
    }

    // Borrows two connections of `manager` at once and runs a query on
    // each; the messages of the queries that failed.
    static std::vector<std::string> useTwoAtOnce(DBPoolMgr& manager)
    {
        std::vector<std::string> failures;
        std::vector<std::unique_ptr<DB>> handles;
        for (int i = 0; i < 2; ++i) handles.push_back(std::make_unique<DB>(&manager));
        for (const auto& handle : handles) {
            if (queryNumber(*handle->db(), "SELECT 1") != 1)
                failures.push_back(zeltest::textOf(handle->db()->lastError()));
        }
        return failures;
    }

    zeltest::Login login;
    DBPoolMgr pool;
    DBAutoMgr automatic;
    bool paused = false;
};

// The connections here are lent as they are (the check before lending
// comes below): what a failure showed heals at the next lending.
TEST_F(ServerGoesAway, RefreshAndNewLoansRecoverOnceItIsBack)
{
    pool.setValidationInterval(600000);
    {
        DB first(&pool);
        DB second(&pool);
        ASSERT_EQ(queryNumber(*first.db(), "SELECT 1"), 1);
        ASSERT_EQ(queryNumber(*second.db(), "SELECT 1"), 1);
    }
    control("pause");
    {
        DB stale(&pool);  // still lent: its connection is dead, and says so
        EXPECT_EQ(queryNumber(*stale.db(), "SELECT 1"), -1);
    }
    const zeltest::Failure perUseFailure = zeltest::failureOf([&] { DB handle(&automatic); });
    EXPECT_EQ(perUseFailure.name, "DatabaseException");
    EXPECT_GT(perUseFailure.what.size(), std::string("DatabaseException (reason -1): ").size())
        << "the driver says why: " << perUseFailure.what;

    pool.refresh();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // The reopening fails and the connection goes back, still marked.
        const zeltest::Failure refused = zeltest::failureOf([&] { DB handle(&pool); });
        EXPECT_EQ(refused.name, "DatabaseException");
        EXPECT_GT(refused.what.size(), std::string("DatabaseException (reason -1): ").size()) << refused.what;
    }

    control("resume");
    DB first(&pool);
    DB second(&pool);
    DB grown(&pool);
    for (DB* handle : {&first, &second, &grown}) EXPECT_EQ(queryNumber(*handle->db(), "SELECT 2"), 2);
    EXPECT_NE(zeltest::backendPid(*first.db()), zeltest::backendPid(*second.db()));
    DB perUse(&automatic);
    EXPECT_EQ(queryNumber(*perUse.db(), "SELECT 3"), 3);
}

TEST_F(ServerGoesAway, PoolsHealWithoutRefreshOnceItIsBack)
{
    DBPoolMgr fixed;
    fill(fixed);
    for (DBPoolMgr* manager : {&pool, &fixed}) manager->setValidationInterval(600000);
    for (DBPoolMgr* manager : {&pool, &fixed}) ASSERT_TRUE(useTwoAtOnce(*manager).empty());

    control("pause");
    {
        DB stale(&fixed);
        EXPECT_EQ(queryNumber(*stale.db(), "SELECT 1"), -1);
        EXPECT_FALSE(zeltest::textOf(stale.db()->lastError()).empty());
    }
    // That connection is known gone: its next lending reopens it, which
    // fails with the driver's message while the server is down.
    const auto reopening = zeltest::failureOf([&] { DB refused(&fixed); });
    EXPECT_EQ(reopening.name, "DatabaseException");
    EXPECT_GT(reopening.what.size(), std::string("DatabaseException (reason -1): ").size()) << reopening.what;
    control("resume");

    for (DBPoolMgr* manager : {&pool, &fixed}) {
        SCOPED_TRACE(manager == &pool ? "resizeable pool" : "pool filled by addPooledDB");
        // At most the first use of each connection open across the restart
        // fails, and says why.
        const std::vector<std::string> first = useTwoAtOnce(*manager);
        EXPECT_LE(first.size(), 2u);
        for (const std::string& message : first) EXPECT_FALSE(message.empty());
        for (int round = 0; round < 2; ++round) EXPECT_TRUE(useTwoAtOnce(*manager).empty()) << round;
    }
}

// Connections idle across a restart are checked before they are lent, and
// reopened: no borrower sees the restart once the server is back.
TEST_F(ServerGoesAway, NoBorrowerSeesARestartOnceItIsBack)
{
    DBPoolMgr fixed;
    fill(fixed);
    for (DBPoolMgr* manager : {&pool, &fixed}) {
        manager->setValidationInterval(100);
        ASSERT_TRUE(useTwoAtOnce(*manager).empty());
    }
    control("pause");
    control("resume");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (DBPoolMgr* manager : {&pool, &fixed}) {
        SCOPED_TRACE(manager == &pool ? "resizeable pool" : "pool filled by addPooledDB");
        for (int round = 0; round < 3; ++round) EXPECT_TRUE(useTwoAtOnce(*manager).empty()) << round;
        EXPECT_EQ(manager->statistics().validationsFailed, 2u);
        EXPECT_EQ(manager->statistics().healed, 2u);
    }
}

// Sessions the server ended while their connections were idle (an
// administrator, a fail-over, idle_session_timeout) are healed before any
// borrower gets them, also with eight threads borrowing at once.
TEST_F(ServerGoesAway, IdleSessionsTheServerEndedNeverReachEightBorrowingThreads)
{
    constexpr int threadCount = 8;
    constexpr int loansPerThread = 200;
    DBPoolMgr busy;
    ASSERT_EQ(busy.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 4, threadCount), 0);
    busy.setValidationInterval(100);
    busy.setWaitTimeout(10000);
    {
        std::vector<std::unique_ptr<DB>> warm;
        for (int i = 0; i < 4; ++i) warm.push_back(std::make_unique<DB>(&busy));
        for (const auto& handle : warm) ASSERT_EQ(queryNumber(*handle->db(), "SELECT 1"), 1);
    }
    Zel::Database observer;
    ASSERT_EQ(observer.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    endOtherSessions(observer);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            for (int loan = 0; loan < loansPerThread; ++loan) {
                try {
                    DB handle(&busy);
                    if (queryNumber(*handle.db(), "SELECT 1") != 1) ++failures;
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    const DBPoolMgr::Statistics counted = busy.statistics();
    EXPECT_EQ(counted.validationsFailed, 4u);
    EXPECT_EQ(counted.healed, 4u);
    EXPECT_EQ(counted.lent, 0);
    EXPECT_EQ(counted.loansRefused, 0u);
}

}  // namespace
