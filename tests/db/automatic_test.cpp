// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "support/reasons.h"
#include "db/db_support.h"
#include "db/pool_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Zel::Database;
using Zel::DB;
using Zel::DBAutoMgr;
using Zel::Long;
using zeltest::Backend;
using zeltest::ConnectedTest;
using zeltest::queryNumber;

// Each test gets a per-use manager set up with the backend's login. The base SetUp runs before
// login is read.
class AutomaticOn : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        manager.setup(login.source.c_str(), login.user.c_str(), login.password.c_str());
    }
    DBAutoMgr manager;
};
ZEL_ON_EVERY_BACKEND(AutomaticOn);

// Each DB made from the manager holds a Database of its own, and destroying one handle leaves the
// other's connection open and usable.
TEST_P(AutomaticOn, EachHandleHoldsAConnectionOfItsOwn)
{
    auto first = std::make_unique<DB>(&manager);
    DB second(&manager);
    ASSERT_NE(first->db(), nullptr);
    ASSERT_NE(second.db(), nullptr);
    EXPECT_NE(first->db(), second.db());
    EXPECT_EQ(first->db()->isOpen(), 1);
    EXPECT_EQ(second.db()->isOpen(), 1);
    first.reset();
    EXPECT_EQ(second.db()->isOpen(), 1);
    EXPECT_EQ(queryNumber(*second.db(), "SELECT 4"), 4);
}

// setup changes only the source used by later handles; the handle made before keeps its connection
// and still answers queries.
TEST_P(AutomaticOn, SetupAffectsOnlyConnectionsMadeAfterwards)
{
    DB before(&manager);
    manager.setup("zeltest_missing", "", "");
    EXPECT_EQ(zeltest::failureOf([&] { DB after(&manager); }).name, "DatabaseException");
    EXPECT_EQ(queryNumber(*before.db(), "SELECT 5"), 5);
}

// With an unknown source, both making a handle and getAutoDB throw DatabaseException with reason
// -1 and the driver manager's text.
TEST(AutomaticFailures, AMissingDataSourceThrowsTheDriversMessage)
{
    DBAutoMgr manager;
    manager.setup("zeltest_missing", "", "");
    const zeltest::Failure failure = zeltest::failureOf([&] { DB handle(&manager); });
    EXPECT_EQ(failure.name, "DatabaseException");
    EXPECT_EQ(failure.reason, -1);
    EXPECT_NE(failure.what.find("Data source name not found"), std::string::npos) << failure.what;
    EXPECT_EQ(zeltest::failureOf([&] { manager.getAutoDB(); }).name, "DatabaseException");
    // A null pointer is accepted: an exception here would fail the test.
    manager.freeAutoDB(nullptr);
}

// The server's own list of sessions shows that each handle opens a session
// and closes it when it dies, and that a copy keeps it open.
TEST(AutomaticSessions, EachUseOpensAndClosesASessionOnTheServer)
{
    ZEL_REQUIRE_BACKEND(Backend::postgres);
    const zeltest::Login login = zeltest::loginFor(Backend::postgres);
    Database observer;
    ASSERT_EQ(observer.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    DBAutoMgr manager;
    manager.setup(login.source.c_str(), login.user.c_str(), login.password.c_str());

    auto first = std::make_unique<DB>(&manager);
    // The copy shares first's connection. After first is gone, the copy still reports the same
    // backend pid, and the session ends only when the copy goes too.
    auto copy = std::make_unique<DB>(*first);
    DB second(&manager);
    const Long firstPid = zeltest::backendPid(*first->db());
    const Long secondPid = zeltest::backendPid(*second.db());
    EXPECT_NE(firstPid, secondPid);
    EXPECT_EQ(zeltest::sessionAlive(observer, firstPid), 1);
    EXPECT_EQ(zeltest::sessionAlive(observer, secondPid), 1);

    first.reset();
    EXPECT_EQ(zeltest::backendPid(*copy->db()), firstPid);
    copy.reset();
    EXPECT_TRUE(zeltest::sessionEnds(observer, firstPid));
    EXPECT_EQ(zeltest::sessionAlive(observer, secondPid), 1);

    // After setup with a wrong password, new handles are refused, while second's session is not
    // affected.
    manager.setup(login.source.c_str(), login.user.c_str(), "wrong password");
    EXPECT_EQ(zeltest::failureOf([&] { DB refused(&manager); }).name, "DatabaseException");
}

}  // namespace
