// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "db/db_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zel::Database;
using Zel::Date;
using Zel::Long;
using Zel::Statement;
using Zel::String;
using Zel::Time;
using Zel::Timestamp;
using Zel::ULong;
using zeltest::Backend;
using zeltest::ConnectedTest;
using zeltest::countRows;
using zeltest::run;
using zeltest::textOf;

using Bytes = std::vector<std::uint8_t>;

// The what() text of the "DatabaseException" that `action` throws (name,
// reason and message); fails the test when it throws nothing or something
// else.
std::string databaseErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Zel::Exception& e) {
        EXPECT_STREQ(e.name(), "DatabaseException");
        EXPECT_EQ(e.reason(), -1);
        return e.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return "";
}

// The columns of the table `typed` on `backend`: a key k, a column of each
// type a statement binds, and tw, a time of whole seconds. PostgreSQL names
// its double and byte types apart. MariaDB's TEXT and BLOB hold 64 KB, its
// TIME and DATETIME keep no fraction of a second unless given a precision,
// and its TIMESTAMP is a count of seconds from 1970 in the session's zone:
// there the types that hold what the other servers hold are the long ones,
// TIME(6) and DATETIME(6).
std::string typedColumns(Backend backend)
{
    switch (backend) {
    case Backend::sqlite:
        return "k INTEGER, i INTEGER, b BIGINT, d DOUBLE, t TEXT, y BLOB, dt DATE, tm TIME, ts TIMESTAMP, tw TIME";
    case Backend::postgres:
        return "k INTEGER, i INTEGER, b BIGINT, d DOUBLE PRECISION, t TEXT, y BYTEA, dt DATE, tm TIME, "
               "ts TIMESTAMP, tw TIME(0)";
    case Backend::mariadb: break;
    }
    return "k INTEGER, i INTEGER, b BIGINT, d DOUBLE, t LONGTEXT, y LONGBLOB, dt DATE, tm TIME(6), ts DATETIME(6), "
           "tw TIME";
}

// The fixture's table `items` (id INTEGER, name VARCHAR(40)), and the table
// `typed` (see typedColumns).
class StatementTest : public ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db.execute(("DROP TABLE IF EXISTS " + typed).c_str());
        run(db, "CREATE TABLE " + typed + " (" + typedColumns(GetParam()) + ")");
    }
    void TearDown() override
    {
        db.execute(("DROP TABLE IF EXISTS " + typed).c_str());
        ConnectedTest::TearDown();
    }

    // Reads back column `column` of the row of `typed` with key `k`.
    template <typename Read>
    void readTyped(Long k, const char* column, Read read)
    {
        Statement select(&db, ("SELECT " + std::string(column) + " FROM " + typed + " WHERE k = ?").c_str());
        select.execute(k);
        ASSERT_TRUE(select.fetch()) << "no row " << k;
        read(select[1]);
        EXPECT_FALSE(select.fetch());
    }

    std::string typed = zeltest::tableName("typed");
};

// --- Hostile values -------------------------------------------------------------

// Texts that break out of a composed literal somewhere, written and found
// again through parameters, with the server reading backslashes as escapes
// where it can be told to.
TEST_P(StatementTest, HostileTextsTravelUnchanged)
{
    if (GetParam() == Backend::postgres) run(db, "SET standard_conforming_strings = off");
    const std::string longText(100 * 1024, 'x');
    const std::string hostile[] = {
        "O'Brien",
        "x' OR '1'='1",
        "nobody\\' OR 1=1 --",
        "eve\\', $$user$$); UPDATE " + table + " SET id = 99; --",
        "back\\slash\\",
        "'; DROP TABLE " + table + "; --",
        "?",
        "$1",
        "caf\xc3\xa9 \xe2\x82\xac",
        longText + "'\\",
    };
    // A column that holds the long text: TEXT on PostgreSQL; on MariaDB,
    // whose TEXT holds 64 KB, LONGTEXT.
    if (GetParam() == Backend::postgres) run(db, "ALTER TABLE " + table + " ALTER COLUMN name TYPE TEXT");
    if (GetParam() == Backend::mariadb) run(db, "ALTER TABLE " + table + " MODIFY name LONGTEXT");
    Statement insert(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    Statement find(&db, ("SELECT id, name FROM " + table + " WHERE name = ?").c_str());
    Long id = 0;
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text.substr(0, 60));
        ++id;
        EXPECT_EQ(insert.execute(id, text.c_str()), 1);
        find.execute(text.c_str());
        ASSERT_TRUE(find.fetch());
        EXPECT_EQ(find[1].toLong(), id);
        EXPECT_EQ(textOf(find["name"].toString()), text);
        EXPECT_FALSE(find.fetch());
    }
    EXPECT_EQ(countRows(db, table), id);
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT MAX(id) FROM " + table), id);
}

// Bytes that are not UTF-8 go in as text where the server takes any bytes,
// and are refused with the server's message where it checks its encoding;
// either way nothing else happens.
TEST_P(StatementTest, InvalidUtf8IsStoredOrRefused)
{
    const char* invalid = "bad \xff\xfe\xc3( end";
    Statement insert(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    if (GetParam() == Backend::sqlite) {
        insert.execute(1, invalid);
    } else {
        EXPECT_NE(databaseErrorOf([&] { insert.execute(1, invalid); }), "");
        EXPECT_NE(textOf(db.lastError()), "");
    }
    Statement find(&db, ("SELECT name FROM " + table + " WHERE id = ?").c_str());
    find.execute(1);
    if (find.fetch()) {
        EXPECT_EQ(textOf(find[1].toString()), invalid);
    }
    EXPECT_LE(countRows(db, table), 1);
}

TEST_P(StatementTest, BytesTravelUnchanged)
{
    const Bytes cases[] = {
        {},
        {'a', 'b', 'c'},
        {0x00},
        {'a', 0x00, 'b', 0x00},
        {0xff, 0xfe, 0x80, '\'', '\\', 0x01},
        Bytes(70000, 0x5c),
    };
    Statement insert(&db, ("INSERT INTO " + typed + " (k, y) VALUES (?, ?)").c_str());
    for (Long k = 0; k < Long(std::size(cases)); ++k) insert.execute(k, cases[k]);
    Statement raw(&db, ("INSERT INTO " + typed + " (k, y) VALUES (?, ?)").c_str());
    raw.bind(1, 100).bindBytes(2, "\x00z", 2).execute();
    for (Long k = 0; k < Long(std::size(cases)); ++k) {
        SCOPED_TRACE(k);
        readTyped(k, "y", [&](const Statement::Field& f) {
            EXPECT_FALSE(f.isNull());
            EXPECT_EQ(f.toBytes(), cases[k]);
        });
    }
    readTyped(100, "y", [](const Statement::Field& f) { EXPECT_EQ(f.toBytes(), (Bytes{0, 'z'})); });
}

// --- Every type, and NULL for every type --------------------------------------------

struct TypeCase {
    const char* column;
    std::function<void(Statement&, ULong)> bindValue;
    std::function<void(Statement&, ULong)> bindNull;  // through the value's own null, where it has one
    std::function<void(const Statement::Field&)> check;
};

std::vector<TypeCase> typeCases()
{
    return {
        {"i", [](Statement& s, ULong p) { s.bind(p, Long(-2147483647 - 1)); },
         [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) { EXPECT_EQ(f.toLong(), -2147483647 - 1); }},
        {"i", [](Statement& s, ULong p) { s.bind(p, 0); }, [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) {
             EXPECT_EQ(f.toLong(), 0);
             EXPECT_EQ(textOf(f.toString()), "0");
         }},
        {"b", [](Statement& s, ULong p) { s.bind(p, std::int64_t{-9007199254740993}); },
         [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) {
             EXPECT_EQ(f.toBigInt(), -9007199254740993);
             EXPECT_NE(databaseErrorOf([&] { f.toLong(); }), "");
         }},
        {"d", [](Statement& s, ULong p) { s.bind(p, 0.1); }, [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) {
             EXPECT_EQ(f.toDouble(), 0.1);
             EXPECT_EQ(textOf(f.toString()), "0.1");
         }},
        {"t", [](Statement& s, ULong p) { s.bind(p, String("")); },
         [](Statement& s, ULong p) { s.bind(p, String()); },
         [](const Statement::Field& f) { EXPECT_EQ(textOf(f.toString()), ""); }},
        {"y", [](Statement& s, ULong p) { s.bind(p, Bytes{}); }, [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) { EXPECT_EQ(f.toBytes(), Bytes{}); }},
        {"dt", [](Statement& s, ULong p) { s.bind(p, Date(2024, 2, 29)); },
         [](Statement& s, ULong p) { s.bind(p, Date()); },
         [](const Statement::Field& f) {
             EXPECT_EQ(textOf(f.toDate().format("YYYY-MM-DD")), "2024-02-29");
             EXPECT_EQ(textOf(f.toString()), "2024-02-29");
         }},
        {"tm", [](Statement& s, ULong p) { s.bind(p, Time(23, 59, 58.25)); },
         [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) {
             const Time t = f.toTime();
             EXPECT_EQ(t.hour(), 23);
             EXPECT_EQ(t.minute(), 59);
             EXPECT_DOUBLE_EQ(t.second(), 58.25);
         }},
        // A fraction the column does not keep is the server's to drop (or
        // round), not a failure.
        {"tw", [](Statement& s, ULong p) { s.bind(p, Time(23, 59, 58.25)); },
         [](Statement& s, ULong p) { s.bindNull(p); },
         [](const Statement::Field& f) {
             const Time t = f.toTime();
             EXPECT_EQ(t.hour(), 23);
             EXPECT_EQ(t.minute(), 59);
             EXPECT_EQ(std::floor(t.second()), 58);
         }},
        {"ts", [](Statement& s, ULong p) { s.bind(p, Timestamp(1999, 12, 31, 23, 59, 1.5)); },
         [](Statement& s, ULong p) { s.bind(p, Timestamp()); },
         [](const Statement::Field& f) {
             const Timestamp t = f.toTimestamp();
             EXPECT_EQ(textOf(t.format("YYYY-MM-DD HH:NN:SS")), "1999-12-31 23:59:01");
             EXPECT_DOUBLE_EQ(t.second(), 1.5);
             EXPECT_EQ(textOf(f.toDate().format("YYYY-MM-DD")), "1999-12-31");
         }},
    };
}

// Each type goes in and comes back; NULL of each type comes back as NULL,
// which no conversion but toString reads as a value.
TEST_P(StatementTest, EveryTypeAndItsNullRoundTrip)
{
    const std::vector<TypeCase> cases = typeCases();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const TypeCase& c = cases[n];
        SCOPED_TRACE(std::string(c.column) + " case " + std::to_string(n));
        Statement insert(&db, ("INSERT INTO " + typed + " (k, " + c.column + ") VALUES (?, ?)").c_str());
        const Long value = Long(2 * n);
        const Long null = value + 1;
        insert.bind(1, value);
        c.bindValue(insert, 2);
        EXPECT_EQ(insert.execute(), 1);
        insert.bind(1, null);
        c.bindNull(insert, 2);
        EXPECT_EQ(insert.execute(), 1);

        readTyped(value, c.column, [&](const Statement::Field& f) {
            EXPECT_FALSE(f.isNull());
            c.check(f);
        });
        readTyped(null, c.column, [](const Statement::Field& f) {
            EXPECT_TRUE(f.isNull());
            EXPECT_TRUE(f.toString().isNull());
            const std::function<void()> reads[] = {
                [&] { f.toLong(); },   [&] { f.toBigInt(); }, [&] { f.toDouble(); },    [&] { f.toDate(); },
                [&] { f.toTime(); },   [&] { f.toTimestamp(); }, [&] { f.toBytes(); },
            };
            for (const auto& read : reads) EXPECT_NE(databaseErrorOf(read).find("is NULL"), std::string::npos);
        });
    }
}

TEST_P(StatementTest, IntegersOfOtherTypesBindAsBigInt)
{
    Statement insert(&db, ("INSERT INTO " + typed + " (k, b) VALUES (?, ?)").c_str());
    insert.execute(short{1}, 4000000000u);
    insert.execute(2, static_cast<signed char>(-5));
    insert.execute(3, true);
    const std::int64_t expected[] = {4000000000, -5, 1};
    for (Long k = 1; k <= 3; ++k) readTyped(k, "b", [&](const Statement::Field& f) { EXPECT_EQ(f.toBigInt(), expected[k - 1]); });
}

// An SQLValue binds what the form for its type binds; SQLValue() is NULL.
TEST_P(StatementTest, SQLValuesBindAsTheirTypes)
{
    const std::vector<Zel::SQLValue> values = {Long{7}, "it's \\", Zel::SQLValue(), String()};
    Statement insert(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    insert.execute(values[0], values[1]);
    insert.execute(values[2], values[3]);
    Statement find(&db,
                   ("SELECT id, name FROM " + table + " ORDER BY CASE WHEN id IS NULL THEN 0 ELSE 1 END").c_str());
    find.execute();
    ASSERT_TRUE(find.fetch());
    EXPECT_TRUE(find[1].isNull());
    EXPECT_TRUE(find[2].isNull());
    ASSERT_TRUE(find.fetch());
    EXPECT_EQ(find[1].toLong(), 7);
    EXPECT_EQ(textOf(find[2].toString()), "it's \\");
}

// --- Running many times ---------------------------------------------------------------

TEST_P(StatementTest, RunsManyTimesWithNewValues)
{
    // Texts that grow and shrink, so the bound buffer moves.
    const auto nameFor = [](Long id) { return std::string(std::size_t(id % 7 == 0 ? 40 : id % 5), char('a' + id % 26)); };
    Statement insert(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    EXPECT_EQ(insert.parameterCount(), 2u);
    for (Long id = 1; id <= 50; ++id) {
        insert.bind(1, id).bind(2, nameFor(id).c_str());
        EXPECT_EQ(insert.execute(), 1);
    }
    insert.bind(1, 51);  // the name stays bound
    EXPECT_EQ(insert.execute(), 1);

    Statement select(&db, ("SELECT id, name FROM " + table + " WHERE id >= ? ORDER BY id").c_str());
    for (Long from : {49, 1, 52}) {
        SCOPED_TRACE(from);
        select.execute(from);
        Long expected = from;
        while (select.fetch()) {
            EXPECT_EQ(select["ID"].toLong(), expected);
            EXPECT_EQ(textOf(select[2].toString()), nameFor(expected == 51 ? 50 : expected));
            ++expected;
        }
        EXPECT_EQ(expected, 52);
    }
    Statement update(&db, ("UPDATE " + table + " SET name = ? WHERE id > ?").c_str());
    EXPECT_EQ(update.execute("z", 45), 6);
    EXPECT_EQ(update.execute("z", 1000), 0);  // matched nothing: not a failure
}

// --- Many rows in one call -------------------------------------------------------------

// Rows added go as one multi-row INSERT (VALUES with one group of markers),
// as parameter arrays (another form), or row by row (another form with
// byte strings, or on MariaDB with dates); each way every value and NULL
// arrives in its row.
TEST_P(StatementTest, RowsAddedRunInOneCallWithNullsInside)
{
    const auto bytesFor = [](Long k) { return Bytes(std::size_t(k % 11), std::uint8_t(k % 3)); };
    // The multi-row INSERTs take 1,000 rows each: 2,500 make three. The
    // other form goes as one parameter array, or row by row.
    const struct {
        const char* values;
        bool withBytes;
        Long rowCount;
    } cases[] = {{"VALUES (?, ?, ?, ?, ?, ?)", true, 2500},
                 {"SELECT ?, ?, ?, ?, ?, ?", false, 1000},
                 {"SELECT ?, ?, ?, ?, ?, ?", true, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.values) + (c.withBytes ? " with bytes" : ""));
        const Long rowCount = c.rowCount;
        Statement(&db, ("DELETE FROM " + typed).c_str()).execute();
        Statement insert(&db, ("INSERT INTO " + typed + " (k, i, b, t, dt, y) " + c.values).c_str());
        for (Long k = 0; k < rowCount; ++k) {
            insert.bind(1, k);
            if (k % 7 == 0)
                insert.bindNull(2);
            else
                insert.bind(2, k * 2);
            // The third marker changes kind halfway: the rows go in blocks.
            if (k < rowCount / 2)
                insert.bind(3, k);
            else
                insert.bind(3, std::int64_t{k} << 32);
            insert.bind(4, k % 5 == 0 ? String() : String(std::string(std::size_t(k % 300), 'n').c_str()));
            insert.bind(5, k % 3 == 0 ? Date() : Date(2000, 1, 1 + k % 28));
            if (c.withBytes)
                insert.bind(6, bytesFor(k));
            else
                insert.bindNull(6);
            insert.addRow();
        }
        EXPECT_EQ(insert.rowsAdded(), ULong(rowCount));
        db.enableAutoCommit(1);
        db.begin();
        EXPECT_EQ(insert.executeRows(), rowCount);
        EXPECT_EQ(db.commit(), 0);
        EXPECT_EQ(insert.rowsAdded(), 0u);
        EXPECT_EQ(insert.executeRows(), 0);

        Statement select(&db, ("SELECT k, i, b, t, dt, y FROM " + typed + " ORDER BY k").c_str());
        select.execute();
        Long k = 0;
        for (; select.fetch(); ++k) {
            ASSERT_EQ(select["k"].toLong(), k);
            EXPECT_EQ(select["i"].isNull(), k % 7 == 0) << k;
            if (k % 7 != 0) {
                EXPECT_EQ(select["i"].toLong(), k * 2) << k;
            }
            EXPECT_EQ(select[3].toBigInt(), k < rowCount / 2 ? k : std::int64_t{k} << 32) << k;
            EXPECT_EQ(select[4].isNull(), k % 5 == 0) << k;
            if (k % 5 != 0) {
                EXPECT_EQ(select[4].toString().length(), ULong(k % 300)) << k;
            }
            EXPECT_EQ(select["dt"].isNull(), k % 3 == 0) << k;
            EXPECT_EQ(select["y"].isNull(), !c.withBytes) << k;
            if (c.withBytes) {
                EXPECT_EQ(select["y"].toBytes(), bytesFor(k)) << k;
            }
        }
        EXPECT_EQ(k, rowCount);
    }
    // Counts add up over the rows, also for statements that touch several
    // or none, first or last.
    const struct {
        std::string sql;
        std::vector<Long> limits;
        Long count;
    } counted[] = {
        {"UPDATE " + typed + " SET i = ? WHERE k < ?", {10, 20, 0}, 30},
        {"UPDATE " + typed + " SET i = ? WHERE k < ?", {0, 10, 20}, 30},
        {"DELETE FROM " + typed + " WHERE i = ? AND k < ?", {0, 5, 7}, 7},
    };
    for (const auto& c : counted) {
        SCOPED_TRACE(c.sql + ", first limit " + std::to_string(c.limits[0]));
        Statement statement(&db, c.sql.c_str());
        for (Long limit : c.limits) statement.bind(1, 1).bind(2, limit).addRow();
        EXPECT_EQ(statement.executeRows(), c.count);
    }
    // A form the server may take no arrays for, and then runs row by row
    // (INSERT ... SELECT on MariaDB), writes each row once.
    Statement copy(&db, ("INSERT INTO " + table + " (id, name) SELECT ?, ?").c_str());
    for (Long id : {1, 2, 3}) copy.bind(1, id).bind(2, "n").addRow();
    EXPECT_EQ(copy.executeRows(), 3);
    EXPECT_EQ(countRows(db, table), 3);
}

TEST_P(StatementTest, RowsAddedStopAtTheFirstFailure)
{
    run(db, "CREATE UNIQUE INDEX " + table + "_id ON " + table + " (id)");
    Statement insert(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    for (Long id : {1, 2, 2, 3}) insert.bind(1, id).bind(2, "n").addRow();
    db.enableAutoCommit(1);
    db.begin();
    EXPECT_NE(databaseErrorOf([&] { insert.executeRows(); }), "");
    db.rollback();
    EXPECT_EQ(insert.rowsAdded(), 0u);
    EXPECT_EQ(countRows(db, table), 0);
    EXPECT_EQ(insert.execute(7, "after"), 1);  // the single binding is back
}

// --- Reading ---------------------------------------------------------------------------

TEST_P(StatementTest, ColumnsReadByPositionAndName)
{
    run(db, "INSERT INTO " + table + " (id, name) VALUES (1, NULL)");
    Statement select(&db, ("SELECT id, name, id + 1 AS next FROM " + table).c_str());
    EXPECT_EQ(select.columnCount(), 0u);
    select.execute();
    ASSERT_EQ(select.columnCount(), 3u);
    EXPECT_EQ(textOf(select.columnName(3)), "next");
    EXPECT_NE(databaseErrorOf([&] { select[1]; }).find("No row"), std::string::npos);
    ASSERT_TRUE(select.fetch());
    EXPECT_EQ(select["NEXT"].toLong(), 2);
    EXPECT_EQ(textOf(select["name"].name()), "name");
    EXPECT_TRUE(select["name"].isNull());
    EXPECT_FALSE(select[1].isNull());
    const std::function<void()> misuses[] = {
        [&] { select[ULong(0)]; }, [&] { select[4]; }, [&] { select["missing"]; }, [&] { select.columnName(9); },
    };
    for (const auto& misuse : misuses) EXPECT_NE(databaseErrorOf(misuse), "");
    EXPECT_FALSE(select.fetch());
}

// --- Errors and connections ----------------------------------------------------------

TEST_P(StatementTest, MisusesAndDriverFailuresThrow)
{
    Statement statement;
    EXPECT_FALSE(statement.isPrepared());
    EXPECT_TRUE(statement.sql().isNull());
    EXPECT_NE(databaseErrorOf([&] { statement.execute(); }).find("not prepared"), std::string::npos);
    EXPECT_NE(databaseErrorOf([&] { statement.prepare(nullptr, "SELECT 1"); }), "");
    // Drivers may check the text only when it first runs. (The PostgreSQL
    // driver leaks a little memory for a text that the server cannot parse,
    // so there the failure is one of running.)
    const char* refusedText = GetParam() == Backend::postgres ? "SELECT 1/0" : "SELEKT nothing";
    const std::string refused = databaseErrorOf([&] {
        statement.prepare(&db, refusedText);
        statement.execute();
    });
    EXPECT_NE(textOf(db.lastError()), "");
    EXPECT_NE(refused.find(textOf(db.lastError())), std::string::npos);

    statement.prepare(&db, ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    EXPECT_NE(databaseErrorOf([&] { statement.bind(0, 1); }).find("no parameter 0"), std::string::npos);
    EXPECT_NE(databaseErrorOf([&] { statement.bind(3, 1); }).find("no parameter 3"), std::string::npos);
    statement.bind(1, 1);
    EXPECT_NE(databaseErrorOf([&] { statement.execute(); }).find("Parameter 2"), std::string::npos);
    EXPECT_NE(databaseErrorOf([&] { statement.addRow(); }).find("Parameter 2"), std::string::npos);
    statement.bind(2, "a").addRow();
    EXPECT_NE(databaseErrorOf([&] { statement.execute(); }).find("executeRows"), std::string::npos);
    EXPECT_EQ(statement.executeRows(), 1);

    db.close();
    EXPECT_NE(databaseErrorOf([&] { statement.execute(); }).find("closed"), std::string::npos);
    EXPECT_FALSE(statement.isPrepared());
}

// A statement over a connection borrowed from a pool, moved, and outlived by
// nothing.
TEST_P(StatementTest, WorksOnABorrowedConnectionAndMoves)
{
    Zel::DBPoolMgr pool;
    pool.addPooledDB(login.source.c_str(), login.user.c_str(), login.password.c_str());
    Zel::DB handle(&pool);
    Statement insert(handle.db(), ("INSERT INTO " + table + " (id, name) VALUES (?, ?)").c_str());
    Statement moved(std::move(insert));
    EXPECT_FALSE(insert.isPrepared());
    EXPECT_EQ(moved.execute(1, "pooled"), 1);
    Statement target;
    target = std::move(moved);
    EXPECT_EQ(target.execute(2, nullptr), 1);
    EXPECT_EQ(countRows(db, table), 2);
}

ZEL_ON_EVERY_BACKEND(StatementTest);

}  // namespace
