// SPDX-License-Identifier: Apache-2.0
// Many threads borrowing through one small pool: no connection is ever lent
// to two holders at once, every refusal is reason 1, and nothing deadlocks,
// also while the pool is refreshed under them.
#include <zel/database.h>

#include "db/db_support.h"
#include "db/silent_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Read by ThreadSanitizer when the program starts (unused in other builds).
// Connections now open side by side, and the drivers and the driver
// manager's settings library then meet in code of their own: the
// PostgreSQL driver calls setlocale (which the C library serialises with a
// lock ThreadSanitizer does not see), and the settings library reads
// odbc.ini into static buffers. Races within them are not this library's to
// find; a race in the library's own code has none of their frames.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:psqlodbcw.so\n"
           "race:psqlodbcw.so\n"
           "called_from_lib:libodbcinst.so.2\n"
           "race:libodbcinst.so.2\n";
}

namespace {

using Zel::Database;
using Zel::DB;
using Zel::DBPoolMgr;
using Zel::Long;
using zeltest::Backend;
using Clock = std::chrono::steady_clock;

constexpr int threadCount = 16;
constexpr int loansPerThread = 10000;
constexpr Long poolMaximum = 4;

// Counts the holders of each connection; a second holder is a fault.
class HolderCheck {
public:
    explicit HolderCheck(const std::vector<Database*>& connections)
    {
        for (Database* connection : connections) holders[connection].store(0);
    }
    // False when `connection` is not one of the pool's or is already held.
    bool enter(Database* connection)
    {
        const auto found = holders.find(connection);
        return found != holders.end() && found->second.fetch_add(1) == 0;
    }
    void leave(Database* connection) { holders.find(connection)->second.fetch_sub(1); }

private:
    std::map<Database*, std::atomic<int>> holders;
};

struct Tally {
    std::atomic<long> loans{0};
    std::atomic<long> refusals{0};
    std::atomic<long> otherFailures{0};
    std::atomic<long> sharedLoans{0};
};

class PoolThreads : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        ZEL_REQUIRE_BACKEND(GetParam());
        login = zeltest::loginFor(GetParam());
    }

    // Borrows as many connections as the pool may hold.
    std::vector<std::unique_ptr<DB>> borrowAll()
    {
        std::vector<std::unique_ptr<DB>> handles;
        for (Long i = 0; i < poolMaximum; ++i) handles.push_back(std::make_unique<DB>(&pool));
        return handles;
    }
    // Every connection the pool may hold, by address.
    std::vector<Database*> allConnections()
    {
        std::vector<Database*> connections;
        for (const auto& handle : borrowAll()) connections.push_back(handle->db());
        return connections;
    }

    // Borrows and returns `loans` times; every 64th loan runs a query on the
    // connection. Half-way, calls `halfWay` (holding no connection).
    void borrowRepeatedly(HolderCheck& check, Tally& tally, int loans = loansPerThread,
                          const std::function<void()>& halfWay = [] {})
    {
        for (int loan = 0; loan < loans; ++loan) {
            if (loan == loans / 2) halfWay();
            try {
                DB handle(&pool);
                if (!check.enter(handle.db())) {
                    ++tally.sharedLoans;
                    continue;
                }
                if (loan % 64 == 0 && zeltest::queryNumber(*handle.db(), "SELECT 1") != 1) ++tally.otherFailures;
                check.leave(handle.db());
                ++tally.loans;
            } catch (const Zel::DBPoolException& e) {
                ++(e.reason() == 1 ? tally.refusals : tally.otherFailures);
            } catch (...) {
                ++tally.otherFailures;
            }
        }
    }

    zeltest::Login login;
    DBPoolMgr pool;
};
ZEL_ON_EVERY_BACKEND(PoolThreads);

TEST_P(PoolThreads, SixteenThreadsShareFourConnectionsWithoutEverSharingOne)
{
    ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 1, poolMaximum),
              0);
    HolderCheck check(allConnections());
    Tally tally;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) threads.emplace_back([&] { borrowRepeatedly(check, tally); });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(tally.sharedLoans.load(), 0);
    EXPECT_EQ(tally.otherFailures.load(), 0);
    EXPECT_EQ(tally.loans + tally.refusals, long(threadCount) * loansPerThread);
    EXPECT_GT(tally.loans.load(), 0);
    // Every connection came back, and the pool never grew past its maximum.
    const auto handles = borrowAll();
    EXPECT_EQ(pool.getPooledDB(), nullptr);
}

TEST_P(PoolThreads, RefreshWhileSixteenThreadsBorrowAndReturn)
{
    constexpr int loans = 2000;
    ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 1, poolMaximum),
              0);
    HolderCheck check(allConnections());
    Tally tally;
    std::atomic<int> running{threadCount};
    std::atomic<int> refreshes{0};
    // Half-way through its loans, each worker waits for the first refresh:
    // however fast the workers, at least one refresh lands while they
    // borrow, and they reopen what it marked.
    const auto afterARefresh = [&] {
        while (refreshes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            borrowRepeatedly(check, tally, loans, afterARefresh);
            --running;
        });
    }
    // A bounded number of refreshes: each reopens every connection, which
    // takes a login on the server.
    while (running > 0 && refreshes < 20) {
        pool.refresh();
        ++refreshes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_GT(pool.statistics().opened, std::uint64_t(poolMaximum)) << "no refresh reopened a connection";
    EXPECT_EQ(tally.sharedLoans.load(), 0);
    EXPECT_EQ(tally.otherFailures.load(), 0);
    EXPECT_EQ(tally.loans + tally.refusals, long(threadCount) * loans);
    // Every connection came back and works, reopened or not.
    for (const auto& handle : borrowAll()) EXPECT_EQ(zeltest::queryNumber(*handle->db(), "SELECT 1"), 1);
}

// Statistics read again and again while sixteen threads borrow (waiting
// for each other) stay consistent, and in the end count every loan.
TEST_P(PoolThreads, StatisticsStayConsistentWhileSixteenThreadsBorrow)
{
    constexpr int loans = 2000;
    ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 1, poolMaximum),
              0);
    pool.setWaitTimeout(5000);
    HolderCheck check(allConnections());
    Tally tally;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<long> inconsistent{0};
    std::thread reader([&] {
        while (!done) {
            const DBPoolMgr::Statistics now = pool.statistics();
            if (now.lent < 0 || now.lent > now.total || now.free != now.total - now.lent ||
                now.total != poolMaximum || now.opening != 0 || now.waiting < 0 || now.waiting > threadCount)
                ++inconsistent;
            ++reads;
        }
    });
    // Every connection held at first, so that the workers start by waiting.
    auto held = borrowAll();
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) threads.emplace_back([&] { borrowRepeatedly(check, tally, loans); });
    Long waiting = 0;
    for (int attempt = 0; attempt < 500 && waiting == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting = pool.statistics().waiting;
    }
    EXPECT_EQ(pool.statistics().lent, poolMaximum);
    held.clear();
    for (std::thread& thread : threads) thread.join();
    done = true;
    reader.join();

    EXPECT_GT(waiting, 0) << "the statistics never showed a waiting borrower";
    EXPECT_EQ(inconsistent.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(tally.otherFailures.load(), 0);
    const DBPoolMgr::Statistics after = pool.statistics();
    EXPECT_EQ(after.lent, 0);
    EXPECT_EQ(after.free, poolMaximum);
    EXPECT_EQ(after.waiting, 0);
    EXPECT_EQ(after.opened, std::uint64_t(poolMaximum));
    EXPECT_EQ(after.loansRefused, std::uint64_t(tally.refusals.load()));
    EXPECT_EQ(after.waitsTimedOut, after.loansRefused);
}

TEST_P(PoolThreads, ThreadsGrowAnEmptyPoolToItsMaximumAndNoFurther)
{
    ASSERT_EQ(pool.setResizeable(login.source.c_str(), login.user.c_str(), login.password.c_str(), 0, poolMaximum),
              0);
    std::mutex mutex;
    std::map<Zel::PooledDB*, int> lent;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            Zel::PooledDB* connection = pool.getPooledDB();
            std::lock_guard<std::mutex> guard(mutex);
            if (connection != nullptr) ++lent[connection];
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lent.size(), std::size_t(poolMaximum));
    for (const auto& [connection, holders] : lent) EXPECT_EQ(holders, 1);
}

// A borrower that grows the pool waits for its connection to open; the
// others go on borrowing and returning meanwhile.
TEST(PoolGrowth, ASlowOpenDoesNotHoldUpOtherBorrowers)
{
    zeltest::SilentServer silent;
    DBPoolMgr pool;
    // Growth goes to the server that never answers; the one connection
    // already in the pool is SQLite.
    ASSERT_EQ(pool.setResizeable(silent.source(), "", "", 0, 2), 0);
    ASSERT_EQ(pool.addPooledDB(zeltest::OdbcSources::sqlite, "", ""), 0);

    auto held = std::make_unique<DB>(&pool);
    auto grower = std::async(std::launch::async, [&]() -> Zel::Long {
        try {
            DB grown(&pool);
            return 0;
        } catch (const Zel::DBPoolException& e) {
            return e.reason();
        }
    });
    ASSERT_TRUE(silent.hasCaller()) << "the growing borrower never called the server";
    held.reset();
    auto other = std::async(std::launch::async, [&] {
        DB again(&pool);
        return zeltest::queryNumber(*again.db(), "SELECT 7");
    });
    const bool served = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    silent.stop();  // the growing borrower's open now fails
    EXPECT_TRUE(served) << "a borrower waited for another one's open";
    EXPECT_EQ(other.get(), 7);
    EXPECT_EQ(grower.get(), 1);
    // The failed open gave its place back: the pool grows to two.
    pool.setResizeable(zeltest::OdbcSources::sqlite, "", "", 0, 2);
    DB first(&pool);
    DB second(&pool);
    EXPECT_NE(first.db(), second.db());
    EXPECT_THROW(DB third(&pool), Zel::DBPoolException);
}

// Borrowers that wait for a connection of a pool of one.
class WaitingBorrowers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pool.addPooledDB(zeltest::OdbcSources::sqlite, "", ""), 0); }

    // Waits up to five seconds for `condition`.
    template <typename Condition>
    static bool eventually(Condition condition)
    {
        for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    }

    DBPoolMgr pool;
};

TEST_F(WaitingBorrowers, EachReturnWakesExactlyOneWaiter)
{
    pool.setWaitTimeout(60000);
    constexpr int waiting = 3;
    auto held = std::make_unique<DB>(&pool);
    std::atomic<int> served{0};
    std::atomic<int> releasedUpTo{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiting; ++i) {
        threads.emplace_back([&] {
            try {
                DB handle(&pool);
                const int turn = ++served;
                while (releasedUpTo < turn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } catch (...) {
                ++failures;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(served.load(), 0) << "nobody gets a connection that is lent";
    held.reset();
    for (int turn = 1; turn <= waiting; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_TRUE(eventually([&] { return served >= turn; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(served.load(), turn) << "one return served one waiter";
        releasedUpTo = turn;
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(WaitingBorrowers, TheWaitEndsAtItsLimitWithReason1)
{
    DB held(&pool);
    EXPECT_EQ(pool.waitTimeout(), 0u);
    auto start = Clock::now();
    EXPECT_THROW(DB refused(&pool), Zel::DBPoolException);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "no limit: no wait";

    pool.setWaitTimeout(300);
    start = Clock::now();
    try {
        DB refused(&pool);
        ADD_FAILURE() << "lent twice";
    } catch (const Zel::DBPoolException& e) {
        EXPECT_EQ(e.reason(), 1);
    }
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
