// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "core/internal_exceptions.h"
#include "db/connection.h"
#include "db/odbc_calls.h"
#include "db/parameter.h"
#include "db/sql_state.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <strings.h>

namespace Zel {

namespace detail {

using odbc::Outcome;
using odbc::ValueKind;

/// The value bound to one marker, and what the driver was last told about
/// it. The driver reads the value where it was told to at every execution,
/// so a new value of the same kind that fits the buffer costs no new
/// binding call.
struct Parameter : ParameterValue {
    // What the driver was told last; `driverBound` false: nothing yet.
    bool driverBound = false;
    ValueKind boundKind = ValueKind::text;
    const void* boundData = nullptr;
    std::int64_t boundSize = 0;
    long boundIndicator = 0;
};

/// One column of the result: its name, the kind it is read in, and the
/// value of the current row.
struct Column {
    String name;
    ValueKind kind = ValueKind::text;
    long indicator = odbc::nullIndicator;
    FixedValue fixed{};
    std::vector<char> variable;  // a text (terminated) or byte string
    std::size_t length = 0;      // of the variable value, terminator excluded
};

/// One marker's value in one row added for executeRows: its kind, NULL or
/// its length, and where its bytes start in the rows' arena.
struct RowValue {
    ValueKind kind;
    long indicator;
    std::size_t offset;
};

/// Everything a prepared statement holds; a Statement holds one while
/// prepared.
struct StatementState {
    Database* database = nullptr;
    std::weak_ptr<Connection> connection;  // the statement goes when it goes
    ServerKind server = ServerKind::other;
    odbc::Handle handle = nullptr;
    String sql;
    std::vector<Parameter> parameters;
    std::vector<Column> columns;
    bool onRow = false;        // a row was fetched and not yet passed
    // The rows added: parameters.size() values per row, their bytes in arena.
    std::vector<RowValue> rowValues;
    std::vector<char> arena;
    ULong rows = 0;
    // An INSERT ... VALUES (?, ...) runs added rows as one INSERT with the
    // group of markers repeated (see executeBatches): where the group starts
    // in sql (npos: the text has another form), and the statement prepared
    // for a full batch, once needed.
    std::size_t groupStart = std::string::npos;
    odbc::Handle batchHandle = nullptr;

    StatementState() = default;
    StatementState(const StatementState&) = delete;
    StatementState& operator=(const StatementState&) = delete;
    // Frees the statements, unless they went with their connection.
    ~StatementState();

    // Allocates the statement on `db`'s connection and prepares `sql`;
    // throws, with nothing left allocated, when either fails.
    void prepare(Database* db, const String& text);
    // After a driver call on `statement` (by default the prepared one) that
    // failed: its message and SQL state into the connection's last error,
    // the pool told, and the exception thrown.
    [[noreturn]] void failFromDriver(odbc::Handle statement = nullptr);
    // Binds marker `position` of `statement` (the prepared one or a batch)
    // as detail::bindMarker does for this statement's server.
    bool bindMarker(odbc::Handle statement, std::uint16_t position, ValueKind kind, void* data, std::int64_t size,
                    long* indicator) const;
    // Runs `statement` (the prepared one, or a batch of its rows) as the
    // connection runs every statement: under its time limit and open to
    // cancel(). Throws the failure with its SQL state (reason -6 past the
    // limit, -7 cancelled, else -1); no data is an outcome, not a failure.
    odbc::Outcome run(odbc::Handle statement);
    // Runs the prepared statement with parameter arrays set, as `run`
    // does, into `outcome`; false, with nothing written, when the server
    // takes no arrays for this statement (see refusesParameterArrays).
    bool runArrays(odbc::Outcome& outcome);

private:
    // The outcome of Database::runStatement's `result`, or its failure
    // thrown.
    odbc::Outcome outcomeOf(Long result) const;
};

StatementState::~StatementState()
{
    if (connection.expired()) return;
    if (handle != nullptr) odbc::freeStatement(handle);
    if (batchHandle != nullptr) odbc::freeStatement(batchHandle);
}

namespace {

// --- Multi-row INSERTs ------------------------------------------------------------
// An INSERT whose text ends in VALUES and one group of all its markers,
// "INSERT INTO t (a, b) VALUES (?, ?)", runs many rows as one statement with
// the group repeated, "... VALUES (?, ?), (?, ?), ...": the values still
// travel bound, one marker each. Texts with comments, or with anything but
// markers in the group, keep their form.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWord(const char* text, const char* word)
{
    return strncasecmp(text, word, std::strlen(word)) == 0;
}

std::size_t markerGroupStart(const char* sql, std::size_t markers)
{
    const char* p = sql;
    while (isSpace(*p)) ++p;
    if (markers == 0 || !startsWord(p, "INSERT")) return std::string::npos;
    // The last VALUES outside quotes; no comment anywhere.
    const char* values = nullptr;
    char quote = 0;
    for (; *p != '\0'; ++p) {
        if (quote != 0) {
            if (*p == quote) quote = 0;
            continue;
        }
        if (*p == '\'' || *p == '"') quote = *p;
        if ((p[0] == '-' && p[1] == '-') || (p[0] == '/' && p[1] == '*')) return std::string::npos;
        const bool wordStart = p == sql || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
        if (wordStart && startsWord(p, "VALUES") && !std::isalnum(static_cast<unsigned char>(p[6])) && p[6] != '_')
            values = p;
    }
    if (quote != 0 || values == nullptr) return std::string::npos;
    p = values + 6;
    while (isSpace(*p)) ++p;
    if (*p != '(') return std::string::npos;
    const char* group = p;
    std::size_t found = 0;
    for (++p; *p != ')'; ++p) {
        if (*p == '?')
            ++found;
        else if (*p != ',' && !isSpace(*p))
            return std::string::npos;
    }
    for (++p; isSpace(*p) || *p == ';'; ++p) {
    }
    if (*p != '\0' || found != markers) return std::string::npos;
    return std::size_t(group - sql);
}

}  // namespace

void StatementState::prepare(Database* db, const String& text)
{
    if (db == nullptr) throw DatabaseException("The statement has no database");
    database = db;
    sql = static_cast<const char*>(text) != nullptr ? static_cast<const char*>(text) : "";
    handle = odbc::allocateStatement(db->handle());
    if (handle == nullptr) {
        db->noteConnectionError();
        throw db->failure(-1);
    }
    connection = db->connection;
    server = db->connection->server;
    if (odbc::prepare(handle, sql, sql.length())) {
        const int count = odbc::parameterCount(handle);
        parameters.resize(std::size_t(std::max(count, 0)));
        groupStart = markerGroupStart(sql, parameters.size());
        return;
    }
    db->noteStatementError(handle);
    odbc::freeStatement(handle);
    handle = nullptr;
    throw db->failure(-1);
}

void StatementState::failFromDriver(odbc::Handle statement)
{
    database->noteStatementError(statement != nullptr ? statement : handle);
    throw database->failure(-1);
}

bool StatementState::bindMarker(odbc::Handle statement, std::uint16_t position, ValueKind kind, void* data,
                                std::int64_t size, long* indicator) const
{
    return detail::bindMarker(statement, position, server, kind, data, size, indicator);
}

odbc::Outcome StatementState::run(odbc::Handle statement)
{
    return outcomeOf(database->runStatement(statement, sql, database->querySeconds, true));
}

bool StatementState::runArrays(odbc::Outcome& outcome)
{
    const Long result = database->runStatement(handle, sql, database->querySeconds, true);
    if (result == -1 && refusesParameterArrays(server, database->lastNative)) return false;
    outcome = outcomeOf(result);
    return true;
}

odbc::Outcome StatementState::outcomeOf(Long result) const
{
    if (result == Database::noDataRun) return odbc::Outcome::noData;
    if (result < 0) throw database->failure(result);
    return result == 1 ? odbc::Outcome::successWithInfo : odbc::Outcome::success;
}

}  // namespace detail

namespace {

using detail::Column;
using detail::FixedValue;
using detail::Parameter;
using detail::RowValue;
using detail::StatementState;
using detail::odbc::Outcome;
using detail::odbc::ValueKind;
namespace odbc = detail::odbc;

constexpr const char* notPreparedMessage = "The statement is not prepared";
constexpr const char* connectionGoneMessage = "The connection of the statement was closed";
constexpr const char* noRowMessage = "No row was fetched";
constexpr const char* rowsPendingMessage = "Rows were added and not executed: call executeRows";

// The most bytes of parameter arrays one execution of executeRows sends,
// and the most rows: larger blocks gain nothing and hold memory.
constexpr std::size_t blockBytes = std::size_t{8} << 20;
constexpr std::size_t blockRows = 10000;

[[noreturn]] void fail(const String& message) { throw DatabaseException(message); }

String numbered(const char* head, ULong number, const char* tail)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s %" PRIu32 "%s", head, number, tail);
    return text;
}

// --- Text forms of values ---------------------------------------------------------

std::size_t writeDate(char* out, std::size_t room, const ResultSet::DateStruct& d)
{
    return std::size_t(std::snprintf(out, room, "%04d-%02u-%02u", d.year, d.month, d.day));
}

std::size_t writeTimestamp(char* out, std::size_t room, const ResultSet::TimestampStruct& t)
{
    int n = std::snprintf(out, room, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
    if (t.fraction != 0) n += std::snprintf(out + n, room - std::size_t(n), ".%09" PRIu32, t.fraction);
    return std::size_t(n);
}

// --- Reading texts -----------------------------------------------------------------
// Each reader takes a text of exactly the form it names, locale-free; false
// for anything else.

bool readDigits(const char*& p, const char* end, int count, int& value)
{
    if (end - p < count) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

bool readChar(const char*& p, const char* end, char c)
{
    if (p == end || *p != c) return false;
    ++p;
    return true;
}

// "YYYY-MM-DD"
bool readDate(const char*& p, const char* end, int& year, int& month, int& day)
{
    return readDigits(p, end, 4, year) && readChar(p, end, '-') && readDigits(p, end, 2, month) &&
           readChar(p, end, '-') && readDigits(p, end, 2, day);
}

// "HH:MM:SS[.f...]"
bool readTime(const char*& p, const char* end, int& hour, int& minute, double& second)
{
    int whole = 0;
    if (!readDigits(p, end, 2, hour) || !readChar(p, end, ':') || !readDigits(p, end, 2, minute) ||
        !readChar(p, end, ':') || !readDigits(p, end, 2, whole))
        return false;
    second = whole;
    if (p == end || *p != '.') return true;
    double scale = 0.1;
    for (++p; p != end && *p >= '0' && *p <= '9'; ++p, scale /= 10) second += (*p - '0') * scale;
    return true;
}

bool readWholeNumber(const char* text, std::size_t length, std::int64_t& value)
{
    const char* end = text + length;
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && length > 0;
}

bool readNumber(const char* text, std::size_t length, double& value)
{
    const char* end = text + length;
    if (text != end && *text == '+') ++text;
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && text != end;
}

// --- The statement's state ---------------------------------------------------------

// The state of a statement that may be used: prepared, on a connection that
// is still open. A statement whose connection went was freed with it: it is
// forgotten, and this throws.
StatementState& usable(std::unique_ptr<StatementState>& state)
{
    if (state == nullptr) fail(notPreparedMessage);
    if (state->connection.expired()) {
        state.reset();
        fail(connectionGoneMessage);
    }
    return *state;
}

[[noreturn]] void failFromDriver(StatementState& state) { state.failFromDriver(); }

Parameter& parameterAt(StatementState& state, ULong position)
{
    if (position == 0 || position > state.parameters.size())
        fail(numbered("The statement has no parameter", position, ""));
    return state.parameters[position - 1];
}

void closeRows(StatementState& state)
{
    if (!state.columns.empty() || state.onRow) odbc::closeCursor(state.handle);
    state.columns.clear();
    state.onRow = false;
}

// Tells the driver where each parameter's value is, where that changed.
void bindToDriver(StatementState& state)
{
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        Parameter& p = state.parameters[i];
        if (!p.hasValue) fail(numbered("Parameter", ULong(i + 1), " has no value bound"));
        void* data = p.data();
        const std::int64_t size = p.size();
        // Some drivers (SQLite's) take the length of a byte string when it
        // is bound, not when the statement runs: a new length, a new binding.
        if (p.driverBound && p.boundKind == p.kind && p.boundData == data && p.boundSize == size &&
            (!detail::isVariable(p.kind) || p.boundIndicator == p.indicator))
            continue;
        if (!state.bindMarker(state.handle, std::uint16_t(i + 1), p.kind, data, size, &p.indicator))
            failFromDriver(state);
        p.driverBound = true;
        p.boundKind = p.kind;
        p.boundData = data;
        p.boundSize = size;
        p.boundIndicator = p.indicator;
    }
}

// After an execution that did not fail (a failure throws as it runs): the
// driver's row count, and the result's columns.
Long finishExecution(StatementState& state, Outcome outcome)
{
    if (outcome == Outcome::noData) return 0;  // a searched UPDATE or DELETE that matched nothing
    const int count = odbc::resultColumnCount(state.handle);
    state.columns.resize(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Column& column = state.columns[std::size_t(i)];
        if (!odbc::describeColumn(state.handle, std::uint16_t(i + 1), column.name, column.kind)) failFromDriver(state);
    }
    return odbc::rowCount(state.handle);
}

// --- Reading ---------------------------------------------------------------------------

// Reads a text or byte string of any length, in as many pieces as it takes.
void readVariable(StatementState& state, Column& column, std::uint16_t number)
{
    const std::size_t terminator = column.kind == ValueKind::bytes ? 0 : 1;
    if (column.variable.size() < 256) column.variable.resize(256);
    column.length = 0;
    for (;;) {
        const std::size_t room = column.variable.size() - column.length;
        long indicator = 0;
        const Outcome outcome = odbc::getData(state.handle, number, column.kind,
                                              column.variable.data() + column.length, std::int64_t(room), &indicator);
        if (outcome == Outcome::noData) break;  // the last piece was read
        if (outcome == Outcome::failure) failFromDriver(state);
        if (indicator == odbc::nullIndicator) {
            column.indicator = odbc::nullIndicator;
            return;
        }
        const bool cut = indicator == odbc::noTotalIndicator || std::size_t(indicator) > room - terminator;
        column.length += cut ? room - terminator : std::size_t(indicator);
        if (!cut) break;
        // The rest is at least as long as what was left unread: room for it,
        // or twice the room when the driver does not say.
        const std::size_t rest =
            indicator == odbc::noTotalIndicator ? column.variable.size() : std::size_t(indicator) - (room - terminator);
        column.variable.resize(column.length + rest + terminator);
    }
    if (terminator != 0) column.variable[column.length] = '\0';
    column.indicator = long(column.length);
}

void readColumn(StatementState& state, std::size_t index)
{
    Column& column = state.columns[index];
    const auto number = std::uint16_t(index + 1);
    if (detail::isVariable(column.kind)) {
        readVariable(state, column, number);
        return;
    }
    const Outcome outcome = odbc::getData(state.handle, number, column.kind, &column.fixed,
                                          std::int64_t(detail::fixedSize(column.kind)), &column.indicator);
    if (outcome == Outcome::failure || outcome == Outcome::noData) failFromDriver(state);
}

const Column& columnOf(const StatementState* state, ULong index)
{
    return state->columns[index];
}

[[noreturn]] void failConversion(const Column& column, const char* what)
{
    String message("Column ");
    message += column.name;
    message += what;
    fail(message);
}

void requireValue(const Column& column)
{
    if (column.indicator == odbc::nullIndicator) failConversion(column, " is NULL");
}

std::int64_t wholeNumberOf(const Column& column)
{
    requireValue(column);
    switch (column.kind) {
    case ValueKind::bigInteger: return column.fixed.bigInteger;
    case ValueKind::floating: {
        const double v = column.fixed.floating;
        if (v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return static_cast<std::int64_t>(v);
        break;
    }
    case ValueKind::text: {
        std::int64_t v = 0;
        if (readWholeNumber(column.variable.data(), column.length, v)) return v;
        double d = 0;
        if (readNumber(column.variable.data(), column.length, d) && d == std::trunc(d) &&
            d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
        break;
    }
    default: break;
    }
    failConversion(column, " does not hold a whole number");
}

// --- Many rows ------------------------------------------------------------------------------

const RowValue& rowValue(const StatementState& state, std::size_t row, std::size_t parameter)
{
    return state.rowValues[row * state.parameters.size() + parameter];
}

std::size_t bytesOf(const RowValue& value)
{
    if (value.indicator == odbc::nullIndicator) return 0;
    return detail::isVariable(value.kind) ? std::size_t(value.indicator) : detail::fixedSize(value.kind);
}

void forgetRows(StatementState& state)
{
    state.rowValues.clear();
    state.arena.clear();
    state.rows = 0;
}

// The array of one marker's values in a block of rows: one kind, each
// element as wide as the widest value.
struct BlockColumn {
    ValueKind kind = ValueKind::text;
    bool kindKnown = false;  // a row that is not NULL set the kind
    std::size_t width = 0;
    std::vector<char> data;
    std::vector<long> indicators;

    std::size_t elementSize() const { return std::max<std::size_t>(width, 1); }
};

// The parameter arrays of one block of rows, column by column.
struct Block {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<BlockColumn> columns;
};

// True when `row` keeps the kinds of the block so far and still fits its
// limits.
bool fitsBlock(const StatementState& state, const Block& block, std::size_t row)
{
    if (block.count == 0) return true;
    if (block.count == blockRows) return false;
    std::size_t rowWidth = 0;
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
        const BlockColumn& column = block.columns[i];
        const RowValue& value = rowValue(state, row, i);
        if (value.indicator != odbc::nullIndicator && column.kindKnown && value.kind != column.kind) return false;
        rowWidth += std::max({column.width, bytesOf(value), std::size_t{1}});
    }
    return rowWidth * (block.count + 1) <= blockBytes;
}

// The longest run of rows from `first` in which every marker keeps one kind
// (NULLs take any), within the limits of one block.
Block planBlock(const StatementState& state, std::size_t first)
{
    Block block;
    block.first = first;
    block.columns.resize(state.parameters.size());
    for (std::size_t i = 0; i < block.columns.size(); ++i) block.columns[i].kind = state.parameters[i].kind;
    for (std::size_t row = first; row < state.rows && fitsBlock(state, block, row); ++row) {
        for (std::size_t i = 0; i < block.columns.size(); ++i) {
            BlockColumn& column = block.columns[i];
            const RowValue& value = rowValue(state, row, i);
            if (value.indicator == odbc::nullIndicator) continue;
            column.width = std::max(column.width, bytesOf(value));
            if (column.kindKnown) continue;
            column.kind = value.kind;
            column.kindKnown = true;
        }
        ++block.count;
    }
    return block;
}

// True unless the block holds values that go row by row: byte strings, as
// drivers differ in where they read their lengths from in an array
// (SQLite's takes the first row's for all), and on MariaDB dates and
// timestamps, as its driver never frees the buffer it converts each row's
// value of such an array into.
bool suitsArrays(const StatementState& state, const Block& block)
{
    const bool mariadb = state.server == detail::ServerKind::mariadb;
    return std::none_of(block.columns.begin(), block.columns.end(), [mariadb](const BlockColumn& column) {
        return column.kind == ValueKind::bytes ||
               (mariadb && (column.kind == ValueKind::date || column.kind == ValueKind::timestamp));
    });
}

// Copies the block's values into its column-wise arrays.
void fillBlock(const StatementState& state, Block& block)
{
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
        BlockColumn& column = block.columns[i];
        const std::size_t size = column.elementSize();
        column.data.assign(size * block.count, 0);
        column.indicators.resize(block.count);
        for (std::size_t r = 0; r < block.count; ++r) {
            const RowValue& value = rowValue(state, block.first + r, i);
            column.indicators[r] = value.indicator;
            std::memcpy(column.data.data() + r * size, state.arena.data() + value.offset, bytesOf(value));
        }
    }
}

// The driver's count after one execution, added to `total`, saturated.
void addRowCount(StatementState& state, Outcome outcome, Long& total)
{
    const long long count = outcome == Outcome::noData ? 0 : std::max<Long>(odbc::rowCount(state.handle), 0);
    total = Long(std::min<long long>(total + count, INT32_MAX));
}

// Runs one row of the rows added, binding the driver to its values where
// they lie.
void executeOneRow(StatementState& state, std::size_t row, Long& total)
{
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        RowValue& value = state.rowValues[row * state.parameters.size() + i];
        const ValueKind kind = value.indicator == odbc::nullIndicator ? state.parameters[i].kind : value.kind;
        const std::size_t size = detail::isVariable(kind) ? std::max<std::size_t>(bytesOf(value), 1) : detail::fixedSize(kind);
        static FixedValue zero{};
        void* data = value.indicator == odbc::nullIndicator ? static_cast<void*>(&zero) : state.arena.data() + value.offset;
        if (!state.bindMarker(state.handle, std::uint16_t(i + 1), kind, data, std::int64_t(size), &value.indicator))
            failFromDriver(state);
    }
    addRowCount(state, state.run(state.handle), total);
}

// Runs a block of rows as parameter arrays; false, with nothing written and
// one set of parameters again, when the driver refuses arrays or the server
// refuses them for this statement.
bool executeBlock(StatementState& state, Block& block, Long& total)
{
    std::vector<std::uint16_t> statuses(block.count);
    std::uint64_t processed = 0;
    if (!odbc::setParameterRows(state.handle, block.count, statuses.data(), &processed)) return false;
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        BlockColumn& column = block.columns[i];
        if (!state.bindMarker(state.handle, std::uint16_t(i + 1), column.kind, column.data.data(),
                              std::int64_t(column.elementSize()), column.indicators.data()))
            failFromDriver(state);
    }
    Outcome outcome = Outcome::success;
    if (!state.runArrays(outcome)) {
        odbc::resetParameterRows(state.handle);
        return false;
    }
    for (std::size_t r = 0; r < processed && r < block.count; ++r)
        if (odbc::parameterRowFailed(statuses[r])) failFromDriver(state);
    if (outcome != Outcome::noData)
        total = Long(std::min<long long>(total + odbc::parameterRowsCount(state.handle), INT32_MAX));
    return true;
}

// The most rows of one multi-row INSERT, and the most markers: servers cap
// the markers of one statement (SQLite at 32766).
constexpr std::size_t batchRows = 1000;
constexpr std::size_t batchMarkers = 30000;

// The text of the multi-row INSERT for `rows` rows.
String batchText(const StatementState& state, std::size_t rows)
{
    const char* sql = state.sql;
    const char* group = sql + state.groupStart;
    std::size_t groupLength = 1;
    while (group[groupLength - 1] != ')') ++groupLength;
    std::string text(sql, state.groupStart);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r != 0) text += ", ";
        text.append(group, groupLength);
    }
    return String(text.c_str());
}

// Owns a statement prepared for one batch; frees it unless it is the
// state's cached one.
struct BatchStatement {
    odbc::Handle handle = nullptr;
    bool cached = false;
    BatchStatement() = default;
    BatchStatement(const BatchStatement&) = delete;
    BatchStatement& operator=(const BatchStatement&) = delete;
    ~BatchStatement()
    {
        if (handle != nullptr && !cached) odbc::freeStatement(handle);
    }
};

// The statement for a batch of `rows` rows: the cached one for a full
// batch, prepared at its first use, or one for this batch alone.
void prepareBatch(StatementState& state, std::size_t rows, bool full, BatchStatement& batch)
{
    if (full && state.batchHandle != nullptr) {
        batch.handle = state.batchHandle;
        batch.cached = true;
        return;
    }
    batch.handle = odbc::allocateStatement(state.database->handle());
    if (batch.handle == nullptr) failFromDriver(state);
    const String text = batchText(state, rows);
    if (!odbc::prepare(batch.handle, text, text.length())) state.failFromDriver(batch.handle);
    if (!full) return;
    state.batchHandle = batch.handle;
    batch.cached = true;
}

// Runs a filled block as multi-row INSERTs; false, with nothing run, when
// the statement's text has not that form.
bool executeBatches(StatementState& state, Block& block, Long& total)
{
    const std::size_t columns = state.parameters.size();
    const std::size_t perBatch = std::min(batchRows, batchMarkers / columns);
    if (state.groupStart == std::string::npos || perBatch < 2) return false;
    for (std::size_t first = 0; first < block.count;) {
        const std::size_t rows = std::min(perBatch, block.count - first);
        BatchStatement batch;
        prepareBatch(state, rows, rows == perBatch, batch);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t i = 0; i < columns; ++i) {
                BlockColumn& column = block.columns[i];
                const std::size_t size = column.elementSize();
                if (!state.bindMarker(batch.handle, std::uint16_t(r * columns + i + 1), column.kind,
                                      column.data.data() + (first + r) * size, std::int64_t(size),
                                      column.indicators.data() + first + r))
                    state.failFromDriver(batch.handle);
            }
        }
        const Outcome outcome = state.run(batch.handle);
        const Long count = outcome == Outcome::noData ? 0 : std::max<Long>(odbc::rowCount(batch.handle), 0);
        total = Long(std::min<long long>(total + count, INT32_MAX));
        odbc::resetStatement(batch.handle);
        first += rows;
    }
    return true;
}

// After executeRows: one set of parameters again, and every parameter to be
// bound afresh at the next execution.
void endRows(StatementState& state, bool arraysSet)
{
    if (arraysSet) odbc::resetParameterRows(state.handle);
    for (Parameter& p : state.parameters) p.driverBound = false;
    forgetRows(state);
}

}  // namespace

// --- Life --------------------------------------------------------------------------------

Statement::Statement() noexcept = default;

Statement::Statement(Database* db, const String& sql) { prepare(db, sql); }

Statement::Statement(Statement&& other) noexcept : ZELBase(other), state(std::move(other.state)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this == &other) return *this;
    Statement gone(std::move(*this));
    ZELBase::operator=(other);
    state = std::move(other.state);
    return *this;
}

Statement::~Statement() = default;

void Statement::prepare(Database* db, const String& sql)
{
    Statement gone(std::move(*this));
    auto prepared = std::make_unique<StatementState>();
    prepared->prepare(db, sql);
    state = std::move(prepared);
}

bool Statement::isPrepared() const { return state != nullptr && !state->connection.expired(); }

const String& Statement::sql() const { return state != nullptr ? state->sql : String::null; }

ULong Statement::parameterCount() const { return state != nullptr ? ULong(state->parameters.size()) : 0; }

// --- Binding ---------------------------------------------------------------------------

Statement& Statement::bind(ULong position, Long value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, std::int64_t value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, double value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, const String& value)
{
    return bind(position, static_cast<const char*>(value));
}

Statement& Statement::bind(ULong position, const char* value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, const Date& value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, const Time& value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, const Timestamp& value)
{
    detail::setValue(parameterAt(usable(state), position), value);
    return *this;
}

Statement& Statement::bind(ULong position, const std::vector<std::uint8_t>& bytes)
{
    return bindBytes(position, bytes.data(), bytes.size());
}

Statement& Statement::bind(ULong position, const SQLValue& value)
{
    static_cast<detail::ParameterValue&>(parameterAt(usable(state), position)) = value.parameter();
    return *this;
}

Statement& Statement::bindBytes(ULong position, const void* data, std::size_t size)
{
    detail::setBytes(parameterAt(usable(state), position), data, size);
    return *this;
}

Statement& Statement::bindNull(ULong position)
{
    detail::setNull(parameterAt(usable(state), position));
    return *this;
}

// --- Running ------------------------------------------------------------------------------

Long Statement::execute()
{
    StatementState& s = usable(state);
    if (s.rows != 0) fail(rowsPendingMessage);
    closeRows(s);
    bindToDriver(s);
    return finishExecution(s, s.run(s.handle));
}

// --- Many rows in one call ---------------------------------------------------------------------

Statement& Statement::addRow()
{
    StatementState& s = usable(state);
    for (std::size_t i = 0; i < s.parameters.size(); ++i)
        if (!s.parameters[i].hasValue) fail(numbered("Parameter", ULong(i + 1), " has no value bound"));
    for (Parameter& p : s.parameters) {
        const RowValue value{p.kind, p.indicator, s.arena.size()};
        const char* bytes = detail::isVariable(p.kind) ? p.variable.data() : reinterpret_cast<const char*>(&p.fixed);
        s.arena.insert(s.arena.end(), bytes, bytes + bytesOf(value));
        s.rowValues.push_back(value);
    }
    ++s.rows;
    return *this;
}

ULong Statement::rowsAdded() const { return state != nullptr ? state->rows : 0; }

Long Statement::executeRows()
{
    StatementState& s = usable(state);
    closeRows(s);
    Long total = 0;
    bool arrays = s.rows > 1;
    bool arraysSet = false;
    try {
        for (std::size_t row = 0; row < s.rows;) {
            Block block = planBlock(s, row);
            bool done = false;
            if (block.count > 1) {
                fillBlock(s, block);
                done = executeBatches(s, block, total);
            }
            if (!done && arrays && block.count > 1 && suitsArrays(s, block)) {
                arraysSet = true;
                done = executeBlock(s, block, total);
                arrays = done;
            }
            for (std::size_t r = row; !done && r < row + block.count; ++r) executeOneRow(s, r, total);
            row += block.count;
        }
    } catch (...) {
        endRows(s, arraysSet);
        throw;
    }
    endRows(s, arraysSet);
    return total;
}

// --- Reading -------------------------------------------------------------------------------

bool Statement::fetch()
{
    StatementState& s = usable(state);
    if (s.columns.empty()) return false;
    switch (odbc::fetch(s.handle)) {
    case Outcome::success:
    case Outcome::successWithInfo: break;
    case Outcome::noData: s.onRow = false; return false;
    case Outcome::failure: s.onRow = false; failFromDriver(s);
    }
    s.onRow = true;
    for (std::size_t i = 0; i < s.columns.size(); ++i) readColumn(s, i);
    return true;
}

ULong Statement::columnCount() const { return state != nullptr ? ULong(state->columns.size()) : 0; }

String Statement::columnName(ULong column) const
{
    if (column == 0 || column > columnCount()) fail(numbered("The result has no column", column, ""));
    return state->columns[column - 1].name;
}

Statement::Field Statement::operator[](ULong column) const
{
    if (column == 0 || column > columnCount()) fail(numbered("The result has no column", column, ""));
    if (!state->onRow) fail(noRowMessage);
    return Field(state.get(), column - 1);
}

Statement::Field Statement::operator[](const char* name) const
{
    for (ULong i = 0; i < columnCount(); ++i) {
        if (name == nullptr || strcasecmp(state->columns[i].name, name) != 0) continue;
        if (!state->onRow) fail(noRowMessage);
        return Field(state.get(), i);
    }
    String message("The result has no column ");
    message += name != nullptr ? name : "(null)";
    fail(message);
}

// --- Fields ------------------------------------------------------------------------------------

bool Statement::Field::isNull() const { return columnOf(state, index).indicator == odbc::nullIndicator; }

String Statement::Field::name() const { return columnOf(state, index).name; }

Long Statement::Field::toLong() const
{
    const Column& column = columnOf(state, index);
    const std::int64_t value = wholeNumberOf(column);
    if (value < INT32_MIN || value > INT32_MAX) failConversion(column, " does not fit a Long");
    return Long(value);
}

std::int64_t Statement::Field::toBigInt() const { return wholeNumberOf(columnOf(state, index)); }

double Statement::Field::toDouble() const
{
    const Column& column = columnOf(state, index);
    requireValue(column);
    switch (column.kind) {
    case ValueKind::bigInteger: return double(column.fixed.bigInteger);
    case ValueKind::floating: return column.fixed.floating;
    case ValueKind::text: {
        double value = 0;
        if (readNumber(column.variable.data(), column.length, value)) return value;
        break;
    }
    default: break;
    }
    failConversion(column, " does not hold a number");
}

String Statement::Field::toString() const
{
    const Column& column = columnOf(state, index);
    if (column.indicator == odbc::nullIndicator) return String();
    char text[64];
    switch (column.kind) {
    case ValueKind::bigInteger: *std::to_chars(text, text + sizeof text - 1, column.fixed.bigInteger).ptr = '\0'; break;
    case ValueKind::floating: *std::to_chars(text, text + sizeof text - 1, column.fixed.floating).ptr = '\0'; break;
    case ValueKind::date: writeDate(text, sizeof text, column.fixed.date); break;
    case ValueKind::timestamp: writeTimestamp(text, sizeof text, column.fixed.timestamp); break;
    case ValueKind::bytes: {
        String result;
        result.copy(column.variable.data(),
                    ULong(strnlen(column.variable.data(), column.length)));
        return result.isNull() ? String("") : result;
    }
    default: return String(column.variable.data());
    }
    return String(text);
}

Date Statement::Field::toDate() const
{
    const Column& column = columnOf(state, index);
    requireValue(column);
    switch (column.kind) {
    case ValueKind::date: return Date(column.fixed.date.year, column.fixed.date.month, column.fixed.date.day);
    case ValueKind::timestamp:
        return Date(column.fixed.timestamp.year, column.fixed.timestamp.month, column.fixed.timestamp.day);
    case ValueKind::text: {
        const char* p = column.variable.data();
        int year = 0, month = 0, day = 0;
        if (readDate(p, p + column.length, year, month, day)) return Date(year, month, day);
        break;
    }
    default: break;
    }
    failConversion(column, " does not hold a date");
}

Time Statement::Field::toTime() const
{
    const Column& column = columnOf(state, index);
    requireValue(column);
    if (column.kind == ValueKind::timestamp) {
        const ResultSet::TimestampStruct& t = column.fixed.timestamp;
        return Time(t.hour, t.minute, t.second + t.fraction / 1e9);
    }
    if (column.kind == ValueKind::text || column.kind == ValueKind::time) {
        const char* p = column.variable.data();
        const char* end = p + column.length;
        int hour = 0, minute = 0;
        double second = 0;
        if (readTime(p, end, hour, minute, second) && p == end) return Time(hour, minute, second);
    }
    failConversion(column, " does not hold a time of day");
}

Timestamp Statement::Field::toTimestamp() const
{
    const Column& column = columnOf(state, index);
    requireValue(column);
    switch (column.kind) {
    case ValueKind::timestamp: {
        const ResultSet::TimestampStruct& t = column.fixed.timestamp;
        return Timestamp(t.year, t.month, t.day, t.hour, t.minute, t.second + t.fraction / 1e9);
    }
    case ValueKind::date:
        return Timestamp(column.fixed.date.year, column.fixed.date.month, column.fixed.date.day, 0, 0, 0);
    case ValueKind::text: {
        const char* p = column.variable.data();
        const char* end = p + column.length;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        double second = 0;
        if (!readDate(p, end, year, month, day)) break;
        if (p == end) return Timestamp(year, month, day, 0, 0, 0);
        if ((readChar(p, end, ' ') || readChar(p, end, 'T')) && readTime(p, end, hour, minute, second) && p == end)
            return Timestamp(year, month, day, hour, minute, second);
        break;
    }
    default: break;
    }
    failConversion(column, " does not hold a timestamp");
}

std::vector<std::uint8_t> Statement::Field::toBytes() const
{
    const Column& column = columnOf(state, index);
    requireValue(column);
    if (detail::isVariable(column.kind))
        return std::vector<std::uint8_t>(column.variable.begin(), column.variable.begin() + long(column.length));
    const String text = toString();
    const char* bytes = text;
    return std::vector<std::uint8_t>(bytes, bytes + text.length());
}

// --- Dump -----------------------------------------------------------------------------------------

void Statement::dump(Socket& out)
{
    detail::writeDump(out, "@ class Zel::Statement *", state != nullptr ? static_cast<const char*>(state->sql) : "(null)");
}

void Statement::dump(std::ostream& out)
{
    detail::writeDump(out, "@ class Zel::Statement *", state != nullptr ? static_cast<const char*>(state->sql) : "(null)");
}

}  // namespace Zel
