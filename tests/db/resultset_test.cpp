// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "support/reasons.h"
#include "db/db_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Zel::Database;
using Zel::Long;
using Zel::ResultSet;
using Zel::String;
using zeltest::Backend;
using zeltest::ConnectedTest;
using zeltest::run;
using zeltest::textOf;

// The table of the examples: id (typeLong) and name (typeChar), bound in
// that order. Like any derived class, it runs the statements it composes.
class People : public ResultSet {
public:
    // Keeps its own copy of the table name, so that tableName can build its String from characters
    // that live as long as the object does.
    People(Database* db, std::string table) : ResultSet(db), table(std::move(table)) {}

    // Bound as typeLong; beforeFetch sets it to -1, a value no test row holds.
    Long id = 0;
    // Forty characters and the terminator, matching the forty-character name column the tests
    // write into.
    char name[41] = "";
    // Counts every fetch attempt, including the one that finds no more rows, so three rows give
    // four calls.
    int beforeFetchCalls = 0;

    // Runs before each fetch attempt and clears both members first, so a member the fetch leaves
    // unwritten cannot keep the previous row's value.
    void beforeFetch() override
    {
        ++beforeFetchCalls;
        id = -1;
        name[0] = '\0';
    }
    // The order of these two calls fixes both the column list of every composed statement ("id,
    // name") and which result column lands in which member; a SELECT that lists name first
    // therefore fills id from name.
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "name", name, typeChar, sizeof name);
    }
    // The table every composed SELECT, INSERT, UPDATE and DELETE names.
    String tableName() override { return table.c_str(); }

    // snprintf stops at the array's size, so a name longer than forty characters is cut and always
    // terminated; "O'Brien" fits whole.
    void set(Long newId, const char* newName)
    {
        id = newId;
        std::snprintf(name, sizeof name, "%s", newName);
    }
    // The text of the statement last composed, for comparing with the expected SQL.
    std::string text() const { return textOf(sqlText()); }
    // Runs whatever sqlText last holds on the result set's own connection; the tests read 0 as
    // success and -1 when a DELETE found no row.
    Long runComposed() { return db()->execute(sqlText()); }

private:
    std::string table;
};

// One column "v" of any type, read from or written to `data`.
class OneColumn : public ResultSet {
public:
    // Holds only a pointer to the caller's buffer, which must outlive the object; `size` is what
    // bindColumn gets and limits how far the value is read.
    OneColumn(Database* db, bindDataType dataType, void* data, int size)
        : ResultSet(db), dataType(dataType), data(data), size(size)
    {
    }
    // Nothing to clear: the caller owns the buffer and inspects it directly.
    void beforeFetch() override {}
    // A single column named "v" of whatever type the caller picked, so each data type can be
    // tested on its own.
    void bindColumns(bindType type) override { bindColumn(type, "v", data, dataType, size); }
    // Fixed table name, so composed texts read "INSERT INTO t ..." and "UPDATE t SET ...".
    String tableName() override { return "t"; }
    std::string text() const { return textOf(sqlText()); }

private:
    bindDataType dataType;
    void* data;
    int size;
};

// Collects ZELDump's output in a string; the expected form is a header line, then the statement
// text, then a newline.
std::string dumpOf(ResultSet& rs)
{
    std::ostringstream out;
    Zel::ZELDump(&rs).dump(out);
    return out.str();
}

// --- Composing statements (no statement runs) --------------------------------

TEST(ResultSetStructs, DatesTimesAndTimestampsConvertBothWays)
{
    using Zel::Date;
    using Zel::Time;
    using Zel::Timestamp;
    // from copies the calendar fields; toDate checks them and builds a Date again.
    const ResultSet::DateStruct date = ResultSet::DateStruct::from(Date(2050, 6, 30));
    EXPECT_EQ(date.year, 2050);
    EXPECT_EQ(date.toDate().compare(Date(2050, 6, 30)), 0);
    // The empty Date round-trips as year 0 in both directions.
    EXPECT_EQ(ResultSet::DateStruct::from(Date()).toDate().year(), 0);  // the empty date both ways
    // 1900 is no leap year, so 29 February is refused with date-time error 1.
    EXPECT_EQ(zeltest::dateTimeErrorOf([] { ResultSet::DateStruct{1900, 2, 29}.toDate(); }), 1);

    // 59.75 seconds keeps only the 59: the struct holds whole seconds.
    const ResultSet::TimeStruct time = ResultSet::TimeStruct::from(Time(23, 59, 59.75));
    EXPECT_EQ(time.second, 59);  // whole seconds only
    EXPECT_EQ(time.toTime().compare(Time(23, 59, 59)), 0);
    EXPECT_EQ(zeltest::dateTimeErrorOf([] { ResultSet::TimeStruct{24, 0, 0}.toTime(); }), 1);

    // The latest valid timestamp with a quarter second, to check both the fraction and the upper
    // bounds.
    const Timestamp stamp(9999, 12, 31, 23, 59, 59.25);
    const ResultSet::TimestampStruct fields = ResultSet::TimestampStruct::from(stamp);
    // The fraction counts billionths of a second: 0.25 s gives 250000000.
    EXPECT_EQ(fields.fraction, 250000000u);
    EXPECT_EQ(fields.toTimestamp().compare(stamp), 0);
    // Never rounded up to a 60th second.
    EXPECT_EQ(ResultSet::TimestampStruct::from(Timestamp(2026, 1, 1, 0, 0, 59.9999999999)).second, 59);
    // Month 13 is refused with error 1, as the invalid date and time above.
    EXPECT_EQ(zeltest::dateTimeErrorOf([] { ResultSet::TimestampStruct{2026, 13, 1, 0, 0, 0, 0}.toTimestamp(); }),
              1);
}

TEST(ResultSetComposing, InsertUpdateAndDeleteTexts)
{
    // The Database is never opened: composing a text needs no connection, and no statement runs
    // here.
    Database db;
    People people(&db, "people");
    // The apostrophe checks quoting: it comes out doubled as 'O''Brien'.
    people.set(5, "O'Brien");

    EXPECT_EQ(people.insertRow(), 0);
    EXPECT_EQ(people.text(), "INSERT INTO people ( id, name ) VALUES ( 5, 'O''Brien' )");
    EXPECT_EQ(people.deleteRows(), 0);
    EXPECT_EQ(people.text(), "DELETE FROM people");
    EXPECT_EQ(people.updateRows(), 0);
    EXPECT_EQ(people.text(), "UPDATE people SET id = 5, name = 'O''Brien'");

    // From here the filter goes into UPDATE and DELETE as a WHERE clause.
    EXPECT_EQ(people.setFilter("id = 5"), 1);
    EXPECT_EQ(people.updateRows(), 0);
    EXPECT_EQ(people.text(), "UPDATE people SET id = 5, name = 'O''Brien' WHERE id = 5");
    EXPECT_EQ(people.deleteRows(), 0);
    EXPECT_EQ(people.text(), "DELETE FROM people WHERE id = 5");
    // The filter is still set, but an INSERT takes no WHERE clause.
    people.insertRow();
    EXPECT_EQ(people.text(), "INSERT INTO people ( id, name ) VALUES ( 5, 'O''Brien' )") << "no filter in an insert";

    // A null String clears the filter, so DELETE affects every row again.
    EXPECT_EQ(people.setFilter(String()), 1);
    people.deleteRows();
    EXPECT_EQ(people.text(), "DELETE FROM people") << "a null filter is no filter";
}

TEST(ResultSetComposing, EveryDataTypeHasItsValueText)
{
    struct Case {
        ResultSet::bindDataType type;
        std::vector<unsigned char> bytes;
        std::string text;
    };
    // Copies the object's raw bytes, so a case holds exactly what a member of that type would
    // hold.
    auto bytesOf = [](const auto& value) {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        return std::vector<unsigned char>(p, p + sizeof value);
    };
    // sign 1 is positive and 0 negative, and scale moves the decimal point: (1, 2, 12345) is
    // 123.45, (0, 3, 5) is -0.005 and (1, -2, 7) is 700. The low half of the magnitude goes into
    // the first eight bytes of val, the high half into the next eight.
    auto numeric = [&](int sign, int scale, std::uint64_t low, std::uint64_t high = 0) {
        ResultSet::NumericStruct n{};
        n.sign = std::uint8_t(sign);
        n.scale = std::int8_t(scale);
        std::memcpy(n.val, &low, 8);
        std::memcpy(n.val + 8, &high, 8);
        return bytesOf(n);
    };
    // Floats and doubles are written in their shortest form that reads back the same (0.1f as
    // "0.1", 1/3 as sixteen digits), NaN and the infinities as quoted words, any nonzero bit as 1,
    // and both 64-bit limits in full. The last numeric, all 128 bits set, is 2^128 - 1.
    const Case cases[] = {
        {ResultSet::typeChar, {'O', '\'', 'B', 0}, "'O''B'"},
        {ResultSet::typeChar, {0}, "''"},
        {ResultSet::typeShort, bytesOf(std::int16_t(-32768)), "-32768"},
        {ResultSet::typeUShort, bytesOf(std::uint16_t(40000)), "40000"},
        {ResultSet::typeLong, bytesOf(Long(-2147483647 - 1)), "-2147483648"},
        {ResultSet::typeULong, bytesOf(Zel::ULong(4294967295u)), "4294967295"},
        {ResultSet::typeFloat, bytesOf(0.1f), "0.1"},
        {ResultSet::typeDouble, bytesOf(0.1), "0.1"},
        {ResultSet::typeDouble, bytesOf(1.0 / 3), "0.3333333333333333"},
        {ResultSet::typeDouble, bytesOf(-1e300), "-1e+300"},
        {ResultSet::typeDouble, bytesOf(std::nan("")), "'NaN'"},
        {ResultSet::typeDouble, bytesOf(-HUGE_VAL), "'-Infinity'"},
        {ResultSet::typeFloat, bytesOf(HUGE_VALF), "'Infinity'"},
        {ResultSet::typeBit, bytesOf(std::uint8_t(5)), "1"},
        {ResultSet::typeBit, bytesOf(std::uint8_t(0)), "0"},
        {ResultSet::typeTinyInt, bytesOf(std::int8_t(-128)), "-128"},
        {ResultSet::typeUTinyInt, bytesOf(std::uint8_t(255)), "255"},
        {ResultSet::typeBigInt, bytesOf(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {ResultSet::typeUBigInt, bytesOf(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {ResultSet::typeDate, bytesOf(ResultSet::DateStruct{2024, 2, 29}), "'2024-02-29'"},
        {ResultSet::typeTime, bytesOf(ResultSet::TimeStruct{7, 5, 9}), "'07:05:09'"},
        {ResultSet::typeTimestamp, bytesOf(ResultSet::TimestampStruct{1999, 12, 31, 23, 59, 58, 0}),
         "'1999-12-31 23:59:58'"},
        {ResultSet::typeTimestamp, bytesOf(ResultSet::TimestampStruct{2024, 1, 2, 3, 4, 5, 120000000}),
         "'2024-01-02 03:04:05.120000000'"},
        {ResultSet::typeNumeric, numeric(1, 2, 12345), "123.45"},
        {ResultSet::typeNumeric, numeric(0, 3, 5), "-0.005"},
        {ResultSet::typeNumeric, numeric(1, -2, 7), "700"},
        {ResultSet::typeNumeric, numeric(1, 0, 0), "0"},
        {ResultSet::typeNumeric, numeric(1, 0, ~0ull, ~0ull), "340282366920938463463374607431768211455"},
    };
    // Never opened; the statements are only composed.
    Database db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A copy per case, so that the buffer's size is exactly the case's byte count; the empty
        // text {0} gives ''.
        std::vector<unsigned char> data = c.bytes;
        // The column is rebuilt per case because the type and buffer are fixed at construction.
        OneColumn column(&db, c.type, data.data(), int(data.size()));
        column.insertRow();
        // The same value text must appear in both the INSERT and the UPDATE.
        EXPECT_EQ(column.text(), "INSERT INTO t ( v ) VALUES ( " + c.text + " )");
        column.updateRows();
        EXPECT_EQ(column.text(), "UPDATE t SET v = " + c.text);
    }
}

TEST(ResultSetComposing, BinaryHasNoTextFormSoTheStatementCannotRun)
{
    // Unopened connection; only the composed text is checked.
    Database db;
    unsigned char bytes[3] = {1, 2, 3};
    // Binary data has no literal form, so the value slot stays empty and the text could not run.
    OneColumn column(&db, ResultSet::typeBinary, bytes, sizeof bytes);
    column.insertRow();
    // Both spaces come from the statement's frame around an empty value.
    EXPECT_EQ(column.text(), "INSERT INTO t ( v ) VALUES (  )");
    column.updateRows();
    // Only the head of the UPDATE remains, with no assignment after SET.
    EXPECT_EQ(column.text(), "UPDATE t SET ");
}

TEST(ResultSetComposing, TextIsReadNoFurtherThanItsVariable)
{
    Database db;
    // Four bytes with no terminator: the value must stop at the variable's size rather than read
    // beyond it.
    char unterminated[4] = {'a', 'b', '\'', 'c'};
    // sizeof gives 4, the bound on how far the text is read.
    OneColumn column(&db, ResultSet::typeChar, unterminated, sizeof unterminated);
    column.insertRow();
    // The apostrophe inside is doubled like any other.
    EXPECT_EQ(column.text(), "INSERT INTO t ( v ) VALUES ( 'ab''c' )");
}

TEST(ResultSetComposing, AVariableThatCannotHoldItsTypeIsNeitherReadNorBound)
{
    // Unopened; errors are still recorded on this Database's lastError.
    Database db;
    std::int16_t small = 7;
    // A two-byte variable bound as typeLong is too small: the column is skipped and an error
    // recorded instead.
    OneColumn tooSmall(&db, ResultSet::typeLong, &small, sizeof small);
    tooSmall.insertRow();
    EXPECT_EQ(tooSmall.text(), "INSERT INTO t ( v ) VALUES (  )");
    // The message names the column and why it was skipped.
    EXPECT_EQ(textOf(db.lastError()), "Column v has a variable too small for its data type");

    Long value = 0;
    // 17 is outside the known data types, so the column is skipped the same way.
    OneColumn unknown(&db, ResultSet::bindDataType(17), &value, sizeof value);
    unknown.updateRows();
    EXPECT_EQ(unknown.text(), "UPDATE t SET ");
    // Each skipped column leaves its own message in lastError.
    EXPECT_EQ(textOf(db.lastError()), "Column v has an unknown data type");
}

TEST(ResultSetComposing, MembersMarkedNullAreWrittenAsNull)
{
    // Unopened; NULL marks only change the composed text.
    Database db;
    People people(&db, "people");
    people.set(5, "O'Brien");
    // Marks are kept per member address, and no member starts marked.
    EXPECT_FALSE(people.isNull(people.name));
    // From now on name is written as NULL whatever its characters hold.
    people.setNull(people.name);
    EXPECT_TRUE(people.isNull(people.name));
    EXPECT_FALSE(people.isNull(&people.id));
    people.insertRow();
    EXPECT_EQ(people.text(), "INSERT INTO people ( id, name ) VALUES ( 5, NULL )");
    // Marking id as well leaves both assignments NULL.
    people.setNull(&people.id);
    people.updateRows();
    EXPECT_EQ(people.text(), "UPDATE people SET id = NULL, name = NULL");

    // The copy does not take over the source's marks: its id is not NULL although the source's is.
    const People copy(people);
    EXPECT_FALSE(copy.isNull(&copy.id)) << "a copy's members are not the source's";

    // Passing false lifts the mark; name's characters, still "O'Brien", are written again.
    people.setNull(people.name, false);
    people.insertRow();
    EXPECT_EQ(people.text(), "INSERT INTO people ( id, name ) VALUES ( NULL, 'O''Brien' )");

    // Binary data has no literal, but NULL is one value it can still be written as.
    unsigned char bytes[2] = {1, 2};
    OneColumn binary(&db, ResultSet::typeBinary, bytes, sizeof bytes);
    binary.setNull(bytes);
    binary.insertRow();
    EXPECT_EQ(binary.text(), "INSERT INTO t ( v ) VALUES ( NULL )") << "NULL is the one text form of bytes";
}

TEST(ResultSetComposing, DumpShowsTheStatementText)
{
    // Unopened; only composition is exercised.
    Database db;
    People people(&db, "people");
    // Nothing composed yet: the dump shows the header and an empty line.
    EXPECT_EQ(dumpOf(people), "@ class Zel::ResultSet *\n\n");
    // After composing a DELETE the dump shows its text.
    people.deleteRows();
    EXPECT_EQ(dumpOf(people), "@ class Zel::ResultSet *\nDELETE FROM people\n");
}

TEST(ResultSetLifecycle, OpenWithoutAUsableDatabaseThrowsAndHoldsNothing)
{
    // Never opened, so open must fail before any statement exists.
    Database closed;
    People people(&closed, "people");
    // failureOf catches the exception and reports its name, reason and message.
    const zeltest::Failure failure = zeltest::failureOf([&] { people.open(""); });
    EXPECT_EQ(failure.name, "DatabaseException");
    EXPECT_EQ(failure.reason, -1);
    EXPECT_EQ(failure.what, "DatabaseException (reason -1): The database connection is not open");
    // After the failed open nothing is held: not open, fetch gives -1 and records why, rowCount
    // gives -1 and close still succeeds.
    EXPECT_EQ(people.isOpen(), 0);
    EXPECT_EQ(people.fetch(), -1);
    EXPECT_EQ(textOf(closed.lastError()), "The result set is not open");
    EXPECT_EQ(people.rowCount(), -1);
    EXPECT_EQ(people.close(), 0);

    // No Database at all: open throws and fetch still answers -1.
    People nowhere(nullptr, "people");
    EXPECT_THROW(nowhere.open("SELECT 1"), Zel::Exception);
    EXPECT_EQ(nowhere.fetch(), -1);
}

// --- Against both databases ------------------------------------------------------

class ResultSetOn : public ConnectedTest {
protected:
    // The base fixture may skip the test (backend not available) or fail; the early return keeps
    // the insert from running on no connection.
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Ids and names sort in different orders (carol, alice, bob), so sorting by name and by id
        // give distinguishable results.
        run(db, "INSERT INTO " + table + " VALUES (1, 'carol'), (2, 'alice'), (3, 'bob')");
    }

    // The rows a result set gives from now on, as "id:name" texts.
    static std::vector<std::string> rowsOf(People& people)
    {
        // Fetches until fetch returns anything but 0: 1 at the end, or a negative error, both stop
        // the loop.
        std::vector<std::string> rows;
        while (people.fetch() == 0) rows.push_back(std::to_string(people.id) + ":" + people.name);
        return rows;
    }
};
ZEL_ON_EVERY_BACKEND(ResultSetOn);

TEST_P(ResultSetOn, OpenComposesTheSelectWithFilterAndSort)
{
    // The result set fills id and name in bind order from the fixture's table.
    People people(&db, table);
    // An empty text tells open to compose the SELECT from the bound columns, the table, the filter
    // and the sort.
    EXPECT_EQ(people.open(""), 0);
    EXPECT_EQ(people.text(), "SELECT id, name FROM " + table);
    EXPECT_EQ(people.isOpen(), 1);
    EXPECT_EQ(rowsOf(people).size(), 3u);
    people.close();

    // With filter "id > 1" and sort "name", row 1 drops out and alice comes before bob.
    people.setFilter("id > 1");
    people.setSort("name");
    // A null String composes the SELECT just as an empty one does.
    EXPECT_EQ(people.open(String()), 0);
    EXPECT_EQ(people.text(), "SELECT id, name FROM " + table + " WHERE id > 1 ORDER BY name");
    EXPECT_EQ(rowsOf(people), (std::vector<std::string>{"2:alice", "3:bob"}));
    people.close();

    // The filter and sort stay, and the column list is composed afresh.
    EXPECT_EQ(people.open(""), 0);
    // Filter and sort kept after close, and the text composed again is unchanged.
    EXPECT_EQ(people.text(), "SELECT id, name FROM " + table + " WHERE id > 1 ORDER BY name");
}

TEST_P(ResultSetOn, FetchRunsPastTheLastRowOnce)
{
    // Sorted by id so the order of rows is known.
    People people(&db, table);
    // Sorting by id makes the rows come back as 1, 2, 3.
    people.setSort("id");
    people.open("");
    // Freshly opened, the end mark is clear.
    EXPECT_EQ(people.isEOF(), 0);
    EXPECT_EQ(rowsOf(people), (std::vector<std::string>{"1:carol", "2:alice", "3:bob"}));
    EXPECT_EQ(people.isEOF(), 1);
    EXPECT_EQ(people.beforeFetchCalls, 4) << "beforeFetch runs for the attempt after the last row too";
    // A fetch after the end keeps answering 1.
    EXPECT_EQ(people.fetch(), 1);
    people.close();
    EXPECT_EQ(people.isEOF(), 1) << "close keeps the end mark";
    // Reopening restarts the cursor and lifts the end mark.
    people.open("");
    EXPECT_EQ(people.isEOF(), 0) << "open clears it";
}

TEST_P(ResultSetOn, ColumnsAreBoundInTheOrderOfTheBindCallsNotOfTheText)
{
    // Row 4 has the name '42', which is also a valid number, so it can land in id.
    run(db, "INSERT INTO " + table + " VALUES (4, '42')");
    People people(&db, table);
    // Columns listed in the opposite order to the bind calls.
    const std::string select = "SELECT name, id FROM " + table + " WHERE id = 4";
    // A String with an explicit length, to check that the statement text keeps the given length
    // rather than relying on a terminator.
    people.open(String(select.c_str(), Zel::ULong(select.size())));  // a fixed-length text
    EXPECT_EQ(people.text(), select);
    ASSERT_EQ(people.fetch(), 0) << textOf(db.lastError());
    // The first result column, name '42', went to id; the second, id 4, went to name as "4".
    EXPECT_EQ(people.id, 42);
    EXPECT_STREQ(people.name, "4");
    // A later composition must not fail because of the fixed-length text kept from open.
    EXPECT_NO_THROW(people.insertRow()) << "the statement text did not take the fixed length";
}

// A text longer than its member: the member gets what fits, the fetch and
// the column say it was cut, and neither an UPDATE nor an INSERT writes the
// cut value back.
TEST_P(ResultSetOn, AValueCutToFitItsMemberIsReportedAndNeverWrittenBack)
{
    // A 26-letter name, longer than the 8 bytes the member below gets.
    run(db, "INSERT INTO " + table + " VALUES (9, 'abcdefghijklmnopqrstuvwxyz')");
    struct ShortName : ResultSet {
        // name points into the test's guarded buffer rather than into the struct, so the bytes
        // after the member can be watched.
        ShortName(Database* db, std::string table, char* name) : ResultSet(db), name(name), table(std::move(table)) {}
        Long id = 0;
        char* name;  // 8 bytes
        std::string table;
        void beforeFetch() override {}
        void bindColumns(bindType type) override
        {
            bindColumn(type, "id", &id, typeLong, sizeof id);
            // Only 8 bytes are bound, although the buffer behind the pointer holds 12.
            bindColumn(type, "name", name, typeChar, 8);
        }
        String tableName() override { return table.c_str(); }
        using ResultSet::sqlText;
    };
    // Eleven characters and a terminator: the first eight bytes are the member, bytes 8 to 10 hold
    // "###" as a guard, and byte 11 ends it.
    char guarded[12] = "--------###";  // the last four bytes are not the member's
    ShortName row(&db, table, guarded);
    row.setFilter("id = 9");
    row.open("");
    // -2 reports that a value was cut; the row itself was fetched.
    EXPECT_EQ(row.fetch(), -2);
    // Seven letters and a terminator fill the 8 bytes.
    EXPECT_STREQ(guarded, "abcdefg");
    // The guard is intact, so the driver wrote nothing past the member.
    EXPECT_EQ(std::string(guarded + 8, 3), "###");
    // The truncation mark belongs to the name member alone; id fit.
    EXPECT_TRUE(row.isTruncated(guarded));
    EXPECT_FALSE(row.isTruncated(&row.id));
    // Cut is not NULL: the column held a value.
    EXPECT_FALSE(row.isNull(guarded));
    // The message carries the full length, 26 bytes, and the member's 8.
    EXPECT_EQ(textOf(db.lastError()), "The value of column name (26 bytes) was cut to fit its member of 8 bytes");

    // The cut value must not replace the stored one, so the UPDATE is refused with -2 and leaves
    // the text empty.
    EXPECT_EQ(row.updateRows(), -2);
    EXPECT_EQ(textOf(row.sqlText()), "");
    EXPECT_EQ(textOf(db.lastError()),
              "The value of column name was cut by the last fetch to fit its member of 8 bytes, and is not written "
              "back");
    // The empty text left by the refusal does not run.
    EXPECT_EQ(db.execute(row.sqlText()), -1) << "the empty text does not run";
    // INSERT is refused the same way while the mark stands.
    EXPECT_EQ(row.insertRow(), -2);
    EXPECT_EQ(textOf(row.sqlText()), "");
    row.close();
    // No row ever received the seven-letter cut value.
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT COUNT(*) FROM " + table + " WHERE name = 'abcdefg'"), 0);
    // The three fixture rows plus the long one, and nothing more.
    EXPECT_EQ(zeltest::countRows(db, table), 4);

    // The next row that fits ends the mark and clears the last error.
    row.setFilter("id = 1");
    // Row 1's name, carol, fits in 8 bytes.
    row.open("");
    // A fetch that fits returns 0 and lifts the mark.
    EXPECT_EQ(row.fetch(), 0);
    EXPECT_STREQ(guarded, "carol");
    EXPECT_FALSE(row.isTruncated(guarded));
    // The last error is cleared along with the mark.
    EXPECT_EQ(textOf(db.lastError()), "");
    // With the mark gone UPDATE composes normally again.
    EXPECT_EQ(row.updateRows(), 0);
}

// Every data type with a text form, and the byte array, goes in as NULL
// through insertRow, reads back as NULL with its member as beforeFetch left
// it, and goes back out through updateRows as NULL or as a value again.
TEST_P(ResultSetOn, NullRoundTripsForEveryDataType)
{
    // A table of its own, dropped first in case an earlier run left it behind.
    const std::string nullable = zeltest::tableName("nullable");
    db.execute(("DROP TABLE IF EXISTS " + nullable).c_str());
    run(db, "CREATE TABLE " + nullable +
                " (id INTEGER, s SMALLINT, us INTEGER, l INTEGER, ul BIGINT, f REAL, d DOUBLE PRECISION,"
                " bit SMALLINT, ti SMALLINT, uti SMALLINT, bi BIGINT, ubi BIGINT, dt DATE, tm TIME, ts TIMESTAMP,"
                " num NUMERIC(30, 0), c VARCHAR(10), bin " +
                (GetParam() == Backend::postgres ? "BYTEA" : "BLOB") + ")");

    // The constructor calls beforeFetch so a fresh object already holds the marker values; the
    // test uses such an object as the expected bytes.
    struct EveryType : ResultSet {
        EveryType(Database* db, std::string table) : ResultSet(db), table(std::move(table)) { beforeFetch(); }
        Long id = 0;
        // Most members start uninitialised and get their values from beforeFetch in the
        // constructor.
        std::int16_t s;
        std::uint16_t us;
        Long l;
        Zel::ULong ul;
        float f;
        double d;
        std::uint8_t bit;
        std::int8_t ti;
        std::uint8_t uti;
        std::int64_t bi;
        std::uint64_t ubi;
        DateStruct dt;
        TimeStruct tm;
        TimestampStruct ts;
        NumericStruct num;
        // Ten characters and the terminator, matching VARCHAR(10).
        char c[11];
        // Four bytes, filled with 0x77 by beforeFetch.
        unsigned char bin[4];
        std::string table;

        struct Column {
            const char* name;
            void* data;
            bindDataType type;
            int size;
        };
        // Every column but id.
        std::vector<Column> valueColumns()
        {
            // The addresses point into this object, so each object's list describes its own
            // members; the order follows the table's columns after id.
            return {{"s", &s, typeShort, sizeof s},          {"us", &us, typeUShort, sizeof us},
                    {"l", &l, typeLong, sizeof l},           {"ul", &ul, typeULong, sizeof ul},
                    {"f", &f, typeFloat, sizeof f},          {"d", &d, typeDouble, sizeof d},
                    {"bit", &bit, typeBit, sizeof bit},      {"ti", &ti, typeTinyInt, sizeof ti},
                    {"uti", &uti, typeUTinyInt, sizeof uti}, {"bi", &bi, typeBigInt, sizeof bi},
                    {"ubi", &ubi, typeUBigInt, sizeof ubi},  {"dt", &dt, typeDate, sizeof dt},
                    {"tm", &tm, typeTime, sizeof tm},        {"ts", &ts, typeTimestamp, sizeof ts},
                    {"num", &num, typeNumeric, sizeof num},  {"c", c, typeChar, sizeof c},
                    {"bin", bin, typeBinary, sizeof bin}};
        }
        // Values no row holds, so that a member the driver wrote shows.
        void beforeFetch() override
        {
            // Values that no row in this test writes, so any member the driver changed would show.
            s = -7, us = 7, l = -7, ul = 7, f = -7.5f, d = -7.5, bit = 7, ti = -7, uti = 7, bi = -7, ubi = 7;
            dt = {1901, 2, 3};
            tm = {4, 5, 6};
            ts = {1901, 2, 3, 4, 5, 6, 7};
            // A whole-byte fill, since the numeric struct has no single value field.
            std::memset(&num, 0x77, sizeof num);
            // "untouched!" has ten characters, so with its terminator it fills all eleven bytes.
            std::memcpy(c, "untouched!", sizeof c);
            // Same fill as the numeric struct.
            std::memset(bin, 0x77, sizeof bin);
        }
        void bindColumns(bindType type) override
        {
            bindColumn(type, "id", &id, typeLong, sizeof id);
            for (const Column& column : valueColumns())
                bindColumn(type, column.name, column.data, column.type, column.size);
        }
        String tableName() override { return table.c_str(); }
        std::string text() const { return textOf(sqlText()); }
    };

    // Writes row 1, with every column but id marked NULL.
    EveryType writer(&db, nullable);
    writer.id = 1;
    std::string nulls;
    for (const EveryType::Column& column : writer.valueColumns()) {
        // Marking uses the member's address, which is what valueColumns hands out.
        writer.setNull(column.data);
        // Builds the expected tail: one ", NULL" per marked column, in column order.
        nulls += ", NULL";
    }
    ASSERT_EQ(writer.insertRow(), 0);
    // Only the VALUES part is compared, since the column list before it is long.
    EXPECT_EQ(writer.text().substr(writer.text().find("VALUES")), "VALUES ( 1" + nulls + " )");
    // The composed INSERT is run directly on the connection.
    ASSERT_EQ(db.execute(writer.text().c_str()), 0) << textOf(db.lastError());

    // Never opened; holds only the sentinel values for comparison.
    EveryType untouched(&db, nullable);
    // Reads back row 1 written above.
    EveryType reader(&db, nullable);
    reader.setFilter("id = 1");
    reader.open("");
    // Row 1 holds NULL in every value column.
    ASSERT_EQ(reader.fetch(), 0) << textOf(db.lastError());
    // id was written as 1 and is not NULL.
    EXPECT_FALSE(reader.isNull(&reader.id));
    // The sentinels a fresh object holds, to compare byte for byte with what the reader's members
    // keep after reading NULL.
    const std::vector<EveryType::Column> expected = untouched.valueColumns();
    const std::vector<EveryType::Column> columns = reader.valueColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].name);
        // The SQLite3 driver fills neither the variable nor the indicator of
        // SQL_C_NUMERIC: such a column is read as nothing at all.
        if (GetParam() == Backend::sqlite && columns[i].type == ResultSet::typeNumeric) continue;
        // Every NULL column is reported as NULL through its member's address.
        EXPECT_TRUE(reader.isNull(columns[i].data));
        // Reading NULL must not write the member: it keeps exactly the sentinel bytes beforeFetch
        // put there.
        EXPECT_EQ(std::memcmp(columns[i].data, expected[i].data, std::size_t(columns[i].size)), 0)
            << "the member keeps what beforeFetch left in it";
    }
    // Closed before composing the UPDATE below.
    reader.close();

    // A value again for two members; the others stay NULL.
    reader.l = 5;
    // l gets a value and loses its NULL mark from the read above.
    reader.setNull(&reader.l, false);
    // c likewise gets "x" and loses its mark.
    std::strcpy(reader.c, "x");
    reader.setNull(reader.c, false);
    // The filter "id = 1" is still set, so the UPDATE touches row 1 only.
    ASSERT_EQ(reader.updateRows(), 0);
    // Neighbours of l remain NULL while l carries its value.
    EXPECT_NE(reader.text().find("s = NULL, us = NULL, l = 5, ul = NULL"), std::string::npos) << reader.text();
    // Executes the composed UPDATE.
    ASSERT_EQ(db.execute(reader.text().c_str()), 0) << textOf(db.lastError());
    // Reopened with the same filter to read the update back.
    reader.open("");
    ASSERT_EQ(reader.fetch(), 0) << textOf(db.lastError());
    // l now has a value, and it is 5.
    EXPECT_FALSE(reader.isNull(&reader.l));
    EXPECT_EQ(reader.l, 5);
    // c likewise reads back "x".
    EXPECT_FALSE(reader.isNull(reader.c));
    EXPECT_STREQ(reader.c, "x");
    // Columns not given values stay NULL after the update.
    EXPECT_TRUE(reader.isNull(&reader.s));
    EXPECT_TRUE(reader.isNull(&reader.ts));
    // No further row: fetch returns 1.
    EXPECT_EQ(reader.fetch(), 1);
    // The end of rows also clears the NULL marks.
    EXPECT_FALSE(reader.isNull(&reader.s)) << "no row, no NULL";
    reader.close();
    // Leaves no table behind for the next run.
    run(db, "DROP TABLE " + nullable);
}

TEST_P(ResultSetOn, RowCountIsTheDriversCountForTheStatement)
{
    // An UPDATE run through open rather than a SELECT.
    People people(&db, table);
    // Any text goes through open; this UPDATE has no result columns.
    people.open(("UPDATE " + table + " SET name = 'z' WHERE id > 1").c_str());
    // ids 2 and 3 match "id > 1", so the driver counts two rows.
    EXPECT_EQ(people.rowCount(), 2);
    people.close();
    // After close there is no statement to count: -1.
    EXPECT_EQ(people.rowCount(), -1);
}

TEST_P(ResultSetOn, AFailingStatementThrowsTheDriversMessage)
{
    // A filter naming an unknown column, so the driver refuses the SELECT.
    People people(&db, table);
    people.setFilter("no_such_column = 1");
    // The open throws; failureOf captures what it threw.
    const zeltest::Failure failure = zeltest::failureOf([&] { people.open(""); });
    EXPECT_EQ(failure.name, "DatabaseException");
    EXPECT_EQ(failure.reason, -1);
    EXPECT_NE(failure.what.find("no_such_column"), std::string::npos) << failure.what;
    // The exception's text is its name and reason followed by the same message the connection
    // keeps as its last error.
    EXPECT_EQ(failure.what, "DatabaseException (reason -1): " + textOf(db.lastError()));
    // After the failure the result set is closed.
    EXPECT_EQ(people.isOpen(), 0);
    EXPECT_EQ(people.close(), 0);
    people.setFilter("");
    // Once the filter is cleared the same object opens normally.
    EXPECT_EQ(people.open(""), 0) << "the result set is usable again";
}

TEST_P(ResultSetOn, ADerivedClassRunsTheStatementsItComposes)
{
    // Composes statements and runs them itself through runComposed.
    People people(&db, table);
    // Row 7 is new, so one row is inserted.
    people.set(7, "dave");
    people.insertRow();
    // Inserting one row leaves the connection's rowCount at 1.
    EXPECT_EQ(people.runComposed(), 0) << textOf(db.lastError());
    EXPECT_EQ(db.rowCount(), 1);

    // Composed UPDATE and DELETE below only touch row 7.
    people.setFilter("id = 7");
    people.set(7, "eve");
    // With the filter set, the UPDATE gets a WHERE clause.
    people.updateRows();
    EXPECT_EQ(people.runComposed(), 0) << textOf(db.lastError());
    EXPECT_EQ(db.rowCount(), 1);
    // Read back to confirm the new name.
    people.open("");
    ASSERT_EQ(people.fetch(), 0);
    EXPECT_STREQ(people.name, "eve");
    people.close();

    // Deletes row 7 through the same filter.
    people.deleteRows();
    EXPECT_EQ(people.runComposed(), 0);
    EXPECT_EQ(db.rowCount(), 1);
    // Running the same DELETE again finds nothing: -1.
    EXPECT_EQ(people.runComposed(), -1) << "nothing left to delete";
    // Back to the three fixture rows.
    EXPECT_EQ(zeltest::countRows(db, table), 3);

    // An empty filter removes the WHERE clause.
    people.setFilter("");
    people.deleteRows();
    EXPECT_EQ(people.runComposed(), 0);
    // All three remaining rows go.
    EXPECT_EQ(db.rowCount(), 3);
}

TEST_P(ResultSetOn, ComposedStatementsCommitOrRollBackWithTheConnection)
{
    // Needed for begin, commit and rollback to be tried on this connection.
    ASSERT_EQ(db.enableAutoCommit(1), 0);
    People people(&db, table);
    // Starts a transaction the rollback below undoes.
    db.begin();
    people.set(8, "frank");
    people.insertRow();
    ASSERT_EQ(people.runComposed(), 0);
    // The rolled-back insert leaves three rows.
    EXPECT_EQ(db.rollback(), 0);
    EXPECT_EQ(zeltest::countRows(db, table), 3);

    // The same insert, this time committed.
    db.begin();
    people.insertRow();
    ASSERT_EQ(people.runComposed(), 0);
    EXPECT_EQ(db.commit(), 0);
    // Committed, so the row count goes from three to four.
    EXPECT_EQ(zeltest::countRows(db, table), 4);
}

TEST_P(ResultSetOn, OpeningAnOpenResultSetStartsAfresh)
{
    // Opened twice in a row without close.
    People people(&db, table);
    // Sorted by id so row 1 is known to come first.
    people.setSort("id");
    people.open("");
    // The cursor has moved past row 1.
    ASSERT_EQ(people.fetch(), 0);
    // Reopening an open result set discards its cursor and starts over.
    EXPECT_EQ(people.open(""), 0);
    ASSERT_EQ(people.fetch(), 0);
    // The first row again, not the second.
    EXPECT_EQ(people.id, 1);
}

TEST_P(ResultSetOn, ACopyStartsClosedAndOpensItsOwnStatement)
{
    // Opened and moved to row 1 before the copy is made.
    People source(&db, table);
    // Sort by id so row order is known.
    source.setSort("id");
    source.open("");
    // source stands on row 1 before the copy is made.
    ASSERT_EQ(source.fetch(), 0);

    // The copy takes the text, filter and sort but starts closed, with no statement of its own.
    People copy(source);
    EXPECT_EQ(copy.isOpen(), 0);
    EXPECT_EQ(copy.text(), source.text());
    // Closed, so fetch fails with -1.
    EXPECT_EQ(copy.fetch(), -1);
    // The copy opens with the filter and sort it took from source.
    EXPECT_EQ(copy.open(""), 0) << "the filter and sort came along";
    ASSERT_EQ(copy.fetch(), 0);
    EXPECT_EQ(copy.id, 1);

    ASSERT_EQ(source.fetch(), 0);
    // The copy's open did not disturb the source's statement: its next row is 2.
    EXPECT_EQ(source.id, 2) << "the source's cursor did not move";

    // Assignment closes source as a copy; copy stays open.
    source = copy;
    EXPECT_EQ(source.isOpen(), 0);
    EXPECT_EQ(copy.isOpen(), 1);
}

TEST_P(ResultSetOn, ClosingTheConnectionEndsTheStatementSafely)
{
    // A connection of its own, so it can be closed while the result set still uses it.
    auto connection = std::make_unique<Database>();
    // open is the fixture's helper for the current backend.
    ASSERT_EQ(open(*connection), 0);
    People people(connection.get(), table);
    people.open("");
    // The connection goes away under the open result set.
    connection->close();
    // The result set notices on its next fetch, reports -1 and records why.
    EXPECT_EQ(people.fetch(), -1);
    EXPECT_EQ(textOf(connection->lastError()), "The connection of the result set was closed");
    // It then counts as closed and close still succeeds.
    EXPECT_EQ(people.isOpen(), 0);
    EXPECT_EQ(people.close(), 0);
}

// Hostile texts go in through insertRow and come back byte for byte: the
// quoting keeps every one of them inside its literal.
TEST_P(ResultSetOn, HostileTextsRoundTripByteForByte)
{
    // A table of its own, with a TEXT body.
    const std::string bodies = zeltest::tableName("bodies");
    db.execute(("DROP TABLE IF EXISTS " + bodies).c_str());
    run(db, "CREATE TABLE " + bodies + " (id INTEGER, body TEXT)");

    struct Body : ResultSet {
        Body(Database* db, std::string table) : ResultSet(db), table(std::move(table)) {}
        Long id = 0;
        // 20000 characters and the terminator, the longest text below.
        char body[20001] = "";
        std::string table;
        // Clears the body before each fetch.
        void beforeFetch() override { body[0] = '\0'; }
        void bindColumns(bindType type) override
        {
            bindColumn(type, "id", &id, typeLong, sizeof id);
            bindColumn(type, "body", body, typeChar, sizeof body);
        }
        String tableName() override { return table.c_str(); }
        // Runs the composed INSERT on the result set's connection.
        Long runComposed() { return db()->execute(sqlText()); }
    };

    std::string mixed;
    while (mixed.size() < 20000) mixed += "'; --\\/*?{}\"";
    // Repeats the hostile pattern and cuts it to exactly 20000 characters, the longest text that
    // fits body with its terminator.
    mixed.resize(20000);
    // Quotes, comment starts, backslashes, markers, ODBC escapes and control characters, each of
    // which the quoting must keep inside its literal; 9000 apostrophes double to 18000 in the
    // literal.
    const std::vector<std::string> texts = {
        "O'Brien",
        "'",
        "''",
        "'; DROP TABLE " + bodies + "; --",
        "x' OR '1'='1",
        "/* open comment",
        "-- line comment",
        "back\\slash\\",
        "\\'",
        "semi;colon;",
        "? and ?",
        "{fn NOW()} {d '2024-01-01'}",
        "tab\tline\nfeed\r",
        std::string(9000, '\''),
        mixed,
    };

    // One writer reused; id is the text's index.
    Body writer(&db, bodies);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        writer.id = Long(i);
        // Copies the terminator too, so body ends right after each text.
        std::memcpy(writer.body, texts[i].c_str(), texts[i].size() + 1);
        // insertRow composes the text with the literal; runComposed runs it.
        writer.insertRow();
        ASSERT_EQ(writer.runComposed(), 0) << i << ": " << textOf(db.lastError());
    }

    // Reads back in id order so each row matches its index.
    Body reader(&db, bodies);
    reader.setSort("id");
    reader.open("");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reader.fetch(), 0) << textOf(db.lastError());
        EXPECT_EQ(reader.id, Long(i));
        // The stored text must equal the original byte for byte.
        EXPECT_EQ(std::string(reader.body), texts[i]);
    }
    // Exactly as many rows as texts: the next fetch ends.
    EXPECT_EQ(reader.fetch(), 1);
    reader.close();
    run(db, "DROP TABLE " + bodies);
}

// Every type but the byte array goes in through insertRow's text forms, and
// through insertBound's members bound as they lie, and
// comes back through its bound C type.
TEST_P(ResultSetOn, EveryDataTypeRoundTrips)
{
    // A table of its own for typed round trips.
    const std::string values = zeltest::tableName("typed");
    db.execute(("DROP TABLE IF EXISTS " + values).c_str());
    // Unsigned C types sit in wider SQL columns so their full ranges fit (54321 in INTEGER,
    // 4000000000 in BIGINT, 200 in SMALLINT).
    run(db, "CREATE TABLE " + values +
                " (s SMALLINT, us INTEGER, l INTEGER, ul BIGINT, f REAL, d DOUBLE PRECISION, bit SMALLINT,"
                " ti SMALLINT, uti SMALLINT, bi BIGINT, ubi BIGINT, dt DATE, tm TIME, ts TIMESTAMP,"
                " num NUMERIC(30, 0), c VARCHAR(10))");

    struct Typed : ResultSet {
        Typed(Database* db, std::string table) : ResultSet(db), table(std::move(table)) {}
        std::int16_t s = 0;
        std::uint16_t us = 0;
        Long l = 0;
        Zel::ULong ul = 0;
        float f = 0;
        double d = 0;
        std::uint8_t bit = 0;
        std::int8_t ti = 0;
        std::uint8_t uti = 0;
        std::int64_t bi = 0;
        std::uint64_t ubi = 0;
        DateStruct dt{};
        TimeStruct tm{};
        TimestampStruct ts{};
        NumericStruct num{};
        char c[11] = "";
        std::string table;
        void beforeFetch() override {}
        void bindColumns(bindType type) override
        {
            bindColumn(type, "s", &s, typeShort, sizeof s);
            bindColumn(type, "us", &us, typeUShort, sizeof us);
            bindColumn(type, "l", &l, typeLong, sizeof l);
            bindColumn(type, "ul", &ul, typeULong, sizeof ul);
            bindColumn(type, "f", &f, typeFloat, sizeof f);
            bindColumn(type, "d", &d, typeDouble, sizeof d);
            bindColumn(type, "bit", &bit, typeBit, sizeof bit);
            bindColumn(type, "ti", &ti, typeTinyInt, sizeof ti);
            bindColumn(type, "uti", &uti, typeUTinyInt, sizeof uti);
            bindColumn(type, "bi", &bi, typeBigInt, sizeof bi);
            bindColumn(type, "ubi", &ubi, typeUBigInt, sizeof ubi);
            bindColumn(type, "dt", &dt, typeDate, sizeof dt);
            bindColumn(type, "tm", &tm, typeTime, sizeof tm);
            bindColumn(type, "ts", &ts, typeTimestamp, sizeof ts);
            bindColumn(type, "num", &num, typeNumeric, sizeof num);
            bindColumn(type, "c", c, typeChar, sizeof c);
        }
        String tableName() override { return table.c_str(); }
        using ResultSet::sqlText;
    };

    // in writes each value; out reads it back in each loop round.
    Typed in(&db, values);
    in.s = -12345;
    in.us = 54321;
    in.l = -2000000000;
    in.ul = 4000000000u;
    // 1.5 is exact in binary, so the float can be compared with ==.
    in.f = 1.5f;
    in.d = -0.1;
    in.bit = 1;
    in.ti = -100;
    in.uti = 200;
    // Near the 64-bit limits, checking BIGINT carries all digits.
    in.bi = -9000000000000000000LL;
    in.ubi = 9000000000000000000ULL;
    // 29 February 2024 is a real leap day.
    in.dt = {2024, 2, 29};
    in.tm = {23, 59, 7};
    in.ts = {2024, 2, 29, 23, 59, 7, 0};
    // Precision 30 to match NUMERIC(30, 0); sign 0 makes the value negative.
    in.num.precision = 30;
    in.num.sign = 0;
    const std::uint64_t magnitude = 1234567890123456789ULL;  // within SQLite's 64-bit integers
    // Only the low eight bytes of val get the magnitude; the rest stay zero from in's
    // initialisation.
    std::memcpy(in.num.val, &magnitude, sizeof magnitude);
    // The apostrophe checks quoting in the text form.
    std::strcpy(in.c, "it's");
    // Each round writes the same values, once as composed literals and once through insertBound's
    // markers.
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "insertBound" : "insertRow");
        // Empties the table so each round reads back one row.
        db.execute(("DELETE FROM " + values).c_str());  // -1 while empty
        if (bound) {
            // insertBound runs its statement itself and returns the rows it inserted.
            ASSERT_EQ(in.insertBound(), 1) << textOf(db.lastError());
        } else {
            // insertRow only composes; the text is run on the connection below.
            in.insertRow();
            ASSERT_EQ(db.execute(in.sqlText()), 0) << textOf(in.sqlText()) << ": " << textOf(db.lastError());
        }

        // A fresh result set, so nothing of in is reused.
        Typed out(&db, values);
        out.open("");
        // A single row, the one just inserted.
        ASSERT_EQ(out.fetch(), 0) << textOf(db.lastError());
        EXPECT_EQ(out.s, in.s);
        EXPECT_EQ(out.us, in.us);
        EXPECT_EQ(out.l, in.l);
        EXPECT_EQ(out.ul, in.ul);
        EXPECT_EQ(out.f, in.f);
        EXPECT_EQ(out.d, in.d);
        EXPECT_EQ(out.bit, in.bit);
        EXPECT_EQ(out.ti, in.ti);
        EXPECT_EQ(out.uti, in.uti);
        EXPECT_EQ(out.bi, in.bi);
        EXPECT_EQ(out.ubi, in.ubi);
        // Date, time and timestamp structs are compared byte for byte.
        EXPECT_EQ(std::memcmp(&out.dt, &in.dt, sizeof in.dt), 0);
        EXPECT_EQ(std::memcmp(&out.tm, &in.tm, sizeof in.tm), 0);
        EXPECT_EQ(std::memcmp(&out.ts, &in.ts, sizeof in.ts), 0);
        if (GetParam() == Backend::postgres) {  // the SQLite3 driver leaves SQL_C_NUMERIC variables unwritten
            EXPECT_EQ(out.num.sign, 0);
            EXPECT_EQ(std::memcmp(out.num.val, in.num.val, sizeof in.num.val), 0);
        }
        // The apostrophe came back unescaped.
        EXPECT_STREQ(out.c, "it's");
        // Closed before the next round deletes the table's rows.
        out.close();
    }
    // Leaves no table behind.
    run(db, "DROP TABLE " + values);
}

// The server-aware quoting of Database::DeQuote, for a value that outside
// input made.
std::string literalFor(Database& db, const std::string& value)
{
    // Sized for every character doubled plus the terminator.
    std::vector<char> out(2 * value.size() + 1);
    // DeQuote is given the connection, so its escaping can depend on the server's settings.
    return "'" + std::string(Database::DeQuote(out.data(), value.c_str(), &db)) + "'";
}

// Values ending in backslashes stay inside the literals the library
// composes: in a filter built with DeQuote, in insertRow and in updateRows,
// on MariaDB with its default sql_mode and on PostgreSQL with
// standard_conforming_strings switched off after the first literal (the
// setting is asked again), as on the servers that read backslash plainly.
TEST_P(ResultSetOn, HostileValuesEndingInBackslashesStayInTheirLiterals)
{
    // Before any setting changes, MariaDB doubles a backslash and the others keep it as it is.
    EXPECT_EQ(literalFor(db, "a\\b"), GetParam() == Backend::mariadb ? "'a\\\\b'" : "'a\\b'");
    if (GetParam() == Backend::postgres) {
        // Turns off standard_conforming_strings so PostgreSQL reads backslash as an escape; the
        // warning switch is turned off with it.
        run(db, "SET standard_conforming_strings = off");
        run(db, "SET escape_string_warning = off");
    }
    // Once PostgreSQL has switched its setting, only SQLite keeps backslashes plain.
    const bool escapes = GetParam() != Backend::sqlite;
    // The same call now doubles the backslash on PostgreSQL too.
    EXPECT_EQ(literalFor(db, "a\\b"), escapes ? "'a\\\\b'" : "'a\\b'");

    // Each value tries to end its literal early with a backslash before the quote.
    const std::vector<std::string> values = {
        "nobody\\' OR 1=1 --",
        "e\\', 'x'); DELETE FROM " + table + "--",  // within the 40 characters of the column
        "\\",
        "\\\\",
        "\\'",
        "x\\' OR '1'='1",
    };
    // Rows from id 11 up are inserted; row 1 is overwritten.
    People people(&db, table);
    Long id = 10;
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // A count of rows equal to the value, with the literal built by DeQuote.
        const std::string matches = "SELECT COUNT(*) FROM " + table + " WHERE name = " + literalFor(db, value);
        // Before anything is written no row has this name.
        EXPECT_EQ(zeltest::queryNumber(db, matches), 0) << "the filter matched no row";

        // Each value gets a new id from 11 up.
        people.set(++id, value.c_str());
        people.insertRow();
        ASSERT_EQ(people.runComposed(), 0) << people.text() << ": " << textOf(db.lastError());
        EXPECT_EQ(zeltest::queryNumber(db, matches), 1);
        // One row per value so far: with id 11 after the first value, 3 + 1 rows.
        EXPECT_EQ(zeltest::countRows(db, table), 3 + id - 10) << "one row more, nothing else";

        // Row 1 takes the same value through an UPDATE.
        people.set(1, value.c_str());
        people.setFilter("id = 1");
        // The UPDATE must hit row 1 alone.
        people.updateRows();
        ASSERT_EQ(people.runComposed(), 0) << people.text() << ": " << textOf(db.lastError());
        EXPECT_EQ(db.rowCount(), 1);
        // Cleared so later inserts carry no filter.
        people.setFilter("");
        // Two rows now hold the value: the inserted one and row 1.
        EXPECT_EQ(zeltest::queryNumber(db, matches), 2);
    }
    // Row 1 holds the last value written.
    people.setFilter("id = 1");
    people.open("");
    ASSERT_EQ(people.fetch(), 0);
    // The last value survives byte for byte.
    EXPECT_EQ(std::string(people.name), values.back()) << "byte for byte";
}

// --- Values bound beside the text ------------------------------------------------

// Hostile values bound to a filter's marker match only themselves: the
// issue's injection, and values ending in backslashes on servers that read
// backslash as an escape (PostgreSQL with standard_conforming_strings off,
// MariaDB by default). insertBound writes them byte for byte.
TEST_P(ResultSetOn, HostileValuesBoundToAFilterMatchOnlyThemselves)
{
    // Same as above: PostgreSQL reads backslash as an escape from here on.
    if (GetParam() == Backend::postgres) {
        run(db, "SET standard_conforming_strings = off");
        run(db, "SET escape_string_warning = off");
    }
    // Values meant to break out of a literal; bound to markers, they never become part of the
    // text.
    const std::vector<std::string> values = {
        "x' OR '1'='1", "nobody\\' OR 1=1 --", "\\", "\\'", "e\\', 'x'); DELETE FROM " + table + "--",
    };
    // Rows from id 11 up are inserted.
    People people(&db, table);
    Long id = 10;
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // The value is bound to the marker rather than written into the text.
        people.setFilter("name = ?", {value.c_str()});
        people.open("");
        // No fixture row has this name.
        EXPECT_EQ(rowsOf(people).size(), 0u);

        people.set(++id, value.c_str());
        // insertBound returns the count of rows inserted; the values are bound, not written into
        // the text.
        ASSERT_EQ(people.insertBound(), 1) << textOf(db.lastError());
        // The text holds markers, not values.
        EXPECT_EQ(people.text(), "INSERT INTO " + table + " ( id, name ) VALUES ( ?, ? )");
        // The same filter now finds the row just inserted.
        people.open("");
        // The bound value came back byte for byte.
        EXPECT_EQ(rowsOf(people), std::vector<std::string>{std::to_string(id) + ":" + value});
    }
    // Each value added one row to the three fixture rows.
    EXPECT_EQ(zeltest::countRows(db, table), 3 + Long(values.size()));
}

// The filter's values bind first, then the sort's, then open's own; a NULL
// value is NULL. Without values the composed text runs as before.
TEST_P(ResultSetOn, FilterAndSortValuesBindInMarkerOrder)
{
    // Values go with their clauses, and the markers across the clauses are numbered in order.
    People people(&db, table);
    // id >= 1 and not alice leaves carol (1) and bob (3).
    people.setFilter("id >= ? AND name <> ?", {1, "alice"});
    // ABS(id - 3) is 0 for bob and 2 for carol, so bob comes first.
    people.setSort("ABS(id - ?)", {3});
    people.open("");
    // The composed text keeps the markers; values travel beside it.
    EXPECT_EQ(people.text(), "SELECT id, name FROM " + table + " WHERE id >= ? AND name <> ? ORDER BY ABS(id - ?)");
    EXPECT_EQ(rowsOf(people), (std::vector<std::string>{"3:bob", "1:carol"}));

    // A default SQLValue is NULL, so COALESCE yields 'alice'.
    people.setFilter("name = COALESCE(?, 'alice')", {Zel::SQLValue()});
    people.setSort("id");
    people.open("");
    EXPECT_EQ(rowsOf(people), std::vector<std::string>{"2:alice"});

    // A filter value with a sort that takes none.
    people.setFilter("id > ?", {1});
    people.setSort("id");
    // Open's own empty value list adds nothing; the filter's 1 still binds.
    people.open("", {});
    EXPECT_EQ(rowsOf(people), (std::vector<std::string>{"2:alice", "3:bob"}));

    // A complete text of open's own with its own two values: carol by name, bob by id.
    people.open(("SELECT id, name FROM " + table + " WHERE name = ? OR id = ?").c_str(), {"carol", 3});
    EXPECT_EQ(rowsOf(people), (std::vector<std::string>{"1:carol", "3:bob"}));
}

// Values that do not match the markers in number are refused before
// anything runs, by open and by the bound statements alike.
TEST_P(ResultSetOn, ValuesThatDoNotMatchTheMarkersAreRefused)
{
    // Each case gives a filter and a sort with a wrong number of values.
    struct Case {
        const char* filter;
        std::vector<Zel::SQLValue> filterValues;
        const char* sort;
        std::vector<Zel::SQLValue> sortValues;
    };
    // Too few values, too many, and sort values with no sort marker, once with a filter marker and
    // once without.
    const std::vector<Case> cases = {
        {"id = ? AND name = ?", {1}, "", {}},
        {"id = ?", {1, 2}, "", {}},
        {"id = ?", {1}, "id", {5}},
        {"id = 1", {}, "id", {5}},
    };
    // The same object is reused across cases.
    People people(&db, table);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.sort);
        // The counts are not checked here; they are checked when a statement is built.
        people.setFilter(c.filter, c.filterValues);
        people.setSort(c.sort, c.sortValues);
        try {
            // Refused before the statement runs, with SQLSTATE 07002.
            people.open("");
            ADD_FAILURE() << "open ran";
        } catch (const Zel::DatabaseException& e) {
            EXPECT_EQ(e.reason(), -1);
            EXPECT_STREQ(e.sqlState(), "07002");
            EXPECT_NE(std::string(e.what()).find("markers"), std::string::npos) << e.what();
        }
        // The refusal leaves the result set closed.
        EXPECT_EQ(people.isOpen(), 0);
        // Only cases without sort values also test updateBound and deleteBound, which use the
        // filter alone.
        if (c.sortValues.empty()) {
            // The bound UPDATE and DELETE refuse too, with -1 and the same SQLSTATE.
            EXPECT_EQ(people.updateBound(), -1);
            EXPECT_EQ(textOf(db.lastSQLState()), "07002");
            EXPECT_EQ(people.deleteBound(), -1);
        }
    }
    // Nothing ran, so no rows changed; the rollback is a safeguard only.
    db.rollback();
    // The three fixture rows are untouched.
    EXPECT_EQ(zeltest::countRows(db, table), 3);
}

// The bound INSERT, UPDATE and DELETE write NULL for a member marked NULL,
// count the rows they touch, and refuse a member cut by the last fetch.
TEST_P(ResultSetOn, BoundStatementsRoundTripNullAndRefuseCutValues)
{
    // Row 7 is new to the table.
    People people(&db, table);
    people.set(7, "dave");
    // The name is marked NULL, so insertBound writes NULL for it.
    people.setNull(people.name);
    // One row inserted.
    ASSERT_EQ(people.insertBound(), 1) << textOf(db.lastError());
    // A bound filter picks row 7.
    people.setFilter("id = ?", {7});
    people.open("");
    ASSERT_EQ(people.fetch(), 0);
    // Row 7's name was written as NULL.
    EXPECT_TRUE(people.isNull(people.name));
    people.close();

    // A name with an apostrophe and a backslash, written through a marker.
    people.set(7, "it's \\");
    // The NULL mark is lifted so the new name is written.
    people.setNull(people.name, false);
    // Row 7 alone is updated, through the filter's marker.
    ASSERT_EQ(people.updateBound(), 1) << textOf(db.lastError());
    // The WHERE marker comes after the SET markers.
    EXPECT_EQ(people.text(), "UPDATE " + table + " SET id = ?, name = ? WHERE id = ?");
    people.open("");
    EXPECT_EQ(rowsOf(people), std::vector<std::string>{"7:it's \\"});
    // Rows 2, 3 and 7 match, so three are deleted.
    people.setFilter("id > ?", {1});
    EXPECT_EQ(people.deleteBound(), 3);
    // The same DELETE again touches nothing and returns 0.
    EXPECT_EQ(people.deleteBound(), 0) << "no row matched";
    // Only carol is left.
    EXPECT_EQ(zeltest::countRows(db, table), 1);

    // A 26-letter name, longer than the 8 bytes the member holds.
    run(db, "INSERT INTO " + table + " VALUES (9, 'abcdefghijklmnopqrstuvwxyz')");
    // Like the earlier ShortName, but with its member inside the struct.
    struct ShortName : ResultSet {
        ShortName(Database* db, std::string table) : ResultSet(db), table(std::move(table)) {}
        Long id = 0;
        // Holds seven characters and the terminator.
        char name[8] = "";
        std::string table;
        void beforeFetch() override {}
        void bindColumns(bindType type) override
        {
            bindColumn(type, "id", &id, typeLong, sizeof id);
            bindColumn(type, "name", name, typeChar, sizeof name);
        }
        String tableName() override { return table.c_str(); }
    };
    ShortName cut(&db, table);
    cut.setFilter("id = ?", {9});
    cut.open("");
    // The fetch cuts the name and says so with -2.
    ASSERT_EQ(cut.fetch(), -2);
    // The mark outlives close.
    cut.close();
    // The bound UPDATE refuses the cut value too.
    EXPECT_EQ(cut.updateBound(), -2);
    // And so does insertBound.
    EXPECT_EQ(cut.insertBound(), -2);
    // The cut value was never written.
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT COUNT(*) FROM " + table + " WHERE name = 'abcdefg'"), 0);
    // DELETE writes no member values, so the cut does not stop it.
    EXPECT_EQ(cut.deleteBound(), 1) << "deleting writes no value";
}

// Where the server reads backslash plainly the text stays as the standard
// rule writes it, also after MariaDB is told so.
TEST(ResultSetOnMariaDB, NoBackslashEscapesKeepsTheStandardText)
{
    // Skipped unless the MariaDB backend is set up.
    ZEL_REQUIRE_BACKEND(Backend::mariadb);
    const zeltest::Login login = zeltest::loginFor(Backend::mariadb);
    Database db;
    // A connection of its own, so the session setting below stays with this test.
    ASSERT_EQ(db.open(login.source.c_str(), login.user.c_str(), login.password.c_str()), 0);
    // By default the backslash is doubled and the apostrophe doubled too.
    EXPECT_EQ(literalFor(db, "a\\'b"), "'a\\\\''b'");
    // Tells the server to read backslashes plainly for this session.
    run(db, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    // DeQuote sees the new setting: only the apostrophe is doubled now.
    EXPECT_EQ(literalFor(db, "a\\'b"), "'a\\''b'");
    // The server reads the literal as four characters: a, backslash, apostrophe, b.
    EXPECT_EQ(zeltest::queryNumber(db, "SELECT LENGTH(" + literalFor(db, "a\\'b") + ")"), 4);
}

TEST(ResultSetOnSQLite, BytesAreFetchedIntoABinaryVariable)
{
    // Skipped unless the SQLite backend is set up.
    ZEL_REQUIRE_BACKEND(Backend::sqlite);
    Database db;
    ASSERT_EQ(db.open(zeltest::OdbcSources::sqlite, "", ""), 0);
    // Eight bytes for a three-byte value; the rest stay zero.
    unsigned char bytes[8] = {};
    // Binary has no text form, but the column can still receive a fetched value.
    OneColumn column(&db, ResultSet::typeBinary, bytes, sizeof bytes);
    // A literal blob of three bytes, fetched as raw bytes.
    column.open("SELECT X'00FF27'");
    ASSERT_EQ(column.fetch(), 0) << textOf(db.lastError());
    // The three bytes arrive in order, as written in the literal.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x27);
}

}  // namespace
