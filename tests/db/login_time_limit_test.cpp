// SPDX-License-Identifier: Apache-2.0
// Logins to a server that accepts the connection and never answers end
// after the login time limit, with the driver's message, for a Database, a
// pool and per-use connections alike.
#include <zel/database.h>

#include "db/silent_server.h"
#include "support/reasons.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Zel::Database;
using Zel::DB;
using Zel::DBAutoMgr;
using Zel::DBPoolMgr;
using Clock = std::chrono::steady_clock;

constexpr Zel::ULong limit = 2;  // the PostgreSQL driver's shortest

// True when `elapsed` is the limit, not a hang nor the default limit. The
// driver counts whole seconds of the wall clock, so a limit of n seconds
// ends after more than n - 1 of them.
bool withinTheLimit(Clock::duration elapsed)
{
    return elapsed >= std::chrono::milliseconds((limit - 1) * 1000 - 100) && elapsed < std::chrono::seconds(10);
}

bool saysTimeout(const std::string& message) { return message.find("timeout") != std::string::npos; }

TEST(LoginTimeLimit, DefaultsAndSettings)
{
    Database database;
    DBPoolMgr pool;
    DBAutoMgr automatic;
    EXPECT_EQ(Database::defaultLoginTimeout, 15u);
    EXPECT_EQ(database.loginTimeout(), 15u);
    EXPECT_EQ(pool.loginTimeout(), 15u);
    EXPECT_EQ(automatic.loginTimeout(), 15u);
    database.setLoginTimeout(3);
    pool.setLoginTimeout(4);
    automatic.setLoginTimeout(0);
    EXPECT_EQ(Database(database).loginTimeout(), 3u);
    EXPECT_EQ(DBPoolMgr(pool).loginTimeout(), 4u);
    EXPECT_EQ(DBAutoMgr(automatic).loginTimeout(), 0u);
    // A driver with nothing remote to wait for ignores the limit.
    database.setLoginTimeout(1);
    EXPECT_EQ(database.open(zeltest::OdbcSources::sqlite, "", ""), 0);
}

TEST(LoginTimeLimit, ADatabaseGivesUpWithTheDriversMessage)
{
    zeltest::SilentServer silent;
    Database database;
    database.setLoginTimeout(limit);
    const auto start = Clock::now();
    EXPECT_EQ(database.open(silent.source(), "user", "password"), -1);
    EXPECT_TRUE(withinTheLimit(Clock::now() - start));
    EXPECT_TRUE(saysTimeout(zeltest::textOf(database.lastError()))) << zeltest::textOf(database.lastError());
    EXPECT_EQ(database.isOpen(), 0);
}

TEST(LoginTimeLimit, APoolGivesUpOnAddingAndOnGrowing)
{
    zeltest::SilentServer silent;
    DBPoolMgr pool;
    pool.setLoginTimeout(limit);
    auto start = Clock::now();
    const auto adding = zeltest::failureOf([&] { pool.addPooledDB(silent.source(), "user", "password"); });
    EXPECT_TRUE(withinTheLimit(Clock::now() - start));
    EXPECT_EQ(adding.name, "DatabaseException");
    EXPECT_TRUE(saysTimeout(adding.what)) << adding.what;
    // Growth that runs out of time is refused as any other.
    ASSERT_EQ(pool.setResizeable(silent.source(), "user", "password", 0, 1), 0);
    start = Clock::now();
    const auto growing = zeltest::failureOf([&] { DB grown(&pool); });
    EXPECT_TRUE(withinTheLimit(Clock::now() - start));
    EXPECT_EQ(growing.name, "DBPoolException");
    EXPECT_EQ(growing.reason, 1);
    EXPECT_TRUE(saysTimeout(growing.what)) << growing.what;
}

// A connection opened under the default limit and reopened after the pool's
// limit changed waits the pool's limit now, not the one it was opened with.
TEST(LoginTimeLimit, APoolReopensWithItsCurrentLimit)
{
    zeltest::SilentServer silent;
    DBPoolMgr pool;
    ASSERT_EQ(pool.setResizeable(zeltest::OdbcSources::sqlite, "", "", 1, 1), 0);
    pool.setLoginTimeout(limit);
    ASSERT_EQ(pool.setResizeable(silent.source(), "user", "password", 0, 1), 0);  // where a refresh reopens
    pool.refresh();
    const auto start = Clock::now();
    const auto reopening = zeltest::failureOf([&] { DB refreshed(&pool); });
    EXPECT_TRUE(withinTheLimit(Clock::now() - start)) << "waited the limit the connection was opened with";
    EXPECT_EQ(reopening.name, "DatabaseException");
    EXPECT_TRUE(saysTimeout(reopening.what)) << reopening.what;
}

TEST(LoginTimeLimit, PerUseConnectionsGiveUpWithTheDriversMessage)
{
    zeltest::SilentServer silent;
    DBAutoMgr automatic;
    automatic.setup(silent.source(), "user", "password");
    automatic.setLoginTimeout(limit);
    const auto start = Clock::now();
    const auto perUse = zeltest::failureOf([&] { DB connection(&automatic); });
    EXPECT_TRUE(withinTheLimit(Clock::now() - start));
    EXPECT_EQ(perUse.name, "DatabaseException");
    EXPECT_TRUE(saysTimeout(perUse.what)) << perUse.what;
}

}  // namespace
