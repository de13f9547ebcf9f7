// SPDX-License-Identifier: Apache-2.0
// Fixtures shared by the database tests: a connection to each backend with a
// table of this test program's own, and a way to count rows.
#ifndef ZEL_TESTS_DB_DB_SUPPORT_H
#define ZEL_TESTS_DB_DB_SUPPORT_H

#include <zel/database.h>

#include "support/odbc.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace zeltest {

/// Reads one integer: the first column of the first row of a query.
class Scalar : public Zel::ResultSet {
public:
    explicit Scalar(Zel::Database* db) : ResultSet(db) {}
    Zel::Long value = -1;
    void beforeFetch() override {}
    void bindColumns(bindType type) override { bindColumn(type, "n", &value, typeLong, sizeof value); }
    Zel::String tableName() override { return "none"; }
};

/// The integer that `query` gives on `db`, or -1 when it fails.
inline Zel::Long queryNumber(Zel::Database& db, const std::string& query)
{
    Scalar scalar(&db);
    try {
        scalar.open(query.c_str());
    } catch (const Zel::Exception&) {
        return -1;
    }
    return scalar.fetch() == 0 ? scalar.value : -1;
}

/// The number of rows of `table`, or -1 when the query fails.
inline Zel::Long countRows(Zel::Database& db, const std::string& table)
{
    return queryNumber(db, "SELECT COUNT(*) FROM " + table);
}

/// Runs `sql` on `db` and fails the test, with the driver's message, unless
/// it succeeds.
inline void run(Zel::Database& db, const std::string& sql)
{
    ASSERT_EQ(db.execute(sql.c_str()), 0) << sql << ": " << textOf(db.lastError());
}

/// A connection to the backend of the test parameter, and a table `table`
/// (columns id INTEGER, name VARCHAR(40)) made empty for each test.
class ConnectedTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        ZEL_REQUIRE_BACKEND(GetParam());
        login = loginFor(GetParam());
        ASSERT_EQ(open(db), 0) << textOf(db.lastError());
        db.execute(("DROP TABLE IF EXISTS " + table).c_str());
        run(db, "CREATE TABLE " + table + " (id INTEGER, name VARCHAR(40))");
    }
    void TearDown() override
    {
        db.close();
        Zel::Database cleaner;
        if (open(cleaner) == 0) cleaner.execute(("DROP TABLE IF EXISTS " + table).c_str());
    }

    /// Opens `database` on this test's backend.
    Zel::Long open(Zel::Database& database)
    {
        return database.open(login.source.c_str(), login.user.c_str(), login.password.c_str());
    }

    Login login;
    Zel::Database db;
    std::string table = tableName("items");
};

/// A statement that runs for about ten seconds on `backend` and writes
/// nothing, to be stopped by a time limit or a cancel: a sleep on the
/// servers, a long count on SQLite (as an INSERT, which its driver runs to
/// the end when it executes, into `table` of ConnectedTest, adding no row).
inline std::string slowStatement(Backend backend, const std::string& table)
{
    switch (backend) {
    case Backend::sqlite:
        return "INSERT INTO " + table + " SELECT x, 'x' FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
               "SELECT x + 1 FROM c WHERE x < 1000000000) SELECT x FROM c) WHERE x < 0";
    case Backend::postgres: return "SELECT pg_sleep(10)";
    case Backend::mariadb: break;
    }
    return "SELECT SLEEP(10)";
}

inline std::string backendParameterName(const ::testing::TestParamInfo<Backend>& info)
{
    return backendName(info.param);
}

}  // namespace zeltest

/// Runs the tests of `fixture` on SQLite, PostgreSQL and MariaDB.
#define ZEL_ON_EVERY_BACKEND(fixture)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Backends, fixture,                                                                \
                             ::testing::Values(zeltest::Backend::sqlite, zeltest::Backend::postgres,           \
                                               zeltest::Backend::mariadb),                                     \
                             zeltest::backendParameterName)

#endif  // ZEL_TESTS_DB_DB_SUPPORT_H
