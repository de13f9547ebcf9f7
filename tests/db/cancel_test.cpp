// SPDX-License-Identifier: Apache-2.0
// Cancel from another thread: the statement that runs stops with its own
// reason, and the connection goes on.
#include <zel/database.h>

#include "db/db_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

using Zel::Long;
using zeltest::ConnectedTest;
using zeltest::textOf;
using Clock = std::chrono::steady_clock;

class CancelOn : public ConnectedTest {};
ZEL_ON_EVERY_BACKEND(CancelOn);

TEST_P(CancelOn, AnotherThreadStopsTheRunningStatement)
{
    EXPECT_EQ(db.cancel(), 0) << "nothing runs";
    const std::string slow = zeltest::slowStatement(GetParam(), table);
    const auto start = Clock::now();
    std::future<Long> result = std::async(std::launch::async, [&] { return db.execute(slow.c_str()); });
    // Again and again until it ends: a request that comes before the
    // driver started the statement has nothing to stop.
    while (result.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout) db.cancel();
    EXPECT_EQ(result.get(), -7);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(textOf(db.lastSQLState()), "HY008");
    EXPECT_NE(textOf(db.lastError()), "") << "the driver's message";
    EXPECT_EQ(db.cancel(), 0);
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT 5"), 5) << textOf(db.lastError());
}

TEST_P(CancelOn, ACancelledResultSetThrowsReasonMinus7)
{
    zeltest::Scalar scalar(&db);
    const std::string slow = zeltest::slowStatement(GetParam(), table);
    std::future<Long> result = std::async(std::launch::async, [&] {
        try {
            scalar.open(slow.c_str());
        } catch (const Zel::DatabaseException& e) {
            return e.reason();
        }
        return Long(0);
    });
    while (result.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout) db.cancel();
    EXPECT_EQ(result.get(), -7);
    EXPECT_EQ(textOf(db.lastSQLState()), "HY008");
}

}  // namespace
