// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "db/connection.h"
#include "db/odbc_calls.h"
#include "db/parameter.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Zel {

namespace {

using detail::odbc::Outcome;

constexpr const char* notOpenMessage = "The result set is not open";
constexpr const char* connectionGoneMessage = "The connection of the result set was closed";
constexpr const char* noDatabaseMessage = "The result set has no database";

// The size of the variable of each bind data type; 0 for the text and byte
// arrays, whose size is the caller's.
constexpr std::size_t variableSizes[] = {
    0, sizeof(std::int16_t), sizeof(std::uint16_t), sizeof(Long), sizeof(ULong), sizeof(float), sizeof(double),
    1, sizeof(std::int8_t), sizeof(std::uint8_t), sizeof(std::int64_t), sizeof(std::uint64_t), 0,
    sizeof(ResultSet::DateStruct), sizeof(ResultSet::TimeStruct), sizeof(ResultSet::TimestampStruct),
    sizeof(ResultSet::NumericStruct)};
static_assert(std::size(variableSizes) == ResultSet::typeNumeric + 1);

bool isKnownType(ResultSet::bindDataType dataType)
{
    return dataType >= ResultSet::typeChar && dataType <= ResultSet::typeNumeric;
}

// True when a variable of `size` bytes (0 or less: not stated) holds a value
// of `dataType`.
bool holdsType(ResultSet::bindDataType dataType, int size)
{
    return size <= 0 || std::size_t(size) >= variableSizes[dataType];
}

template <typename Value>
Value read(const void* data)
{
    Value value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// --- SQL text of values -------------------------------------------------------
// Each writer puts the SQL text of one value into `out`, a buffer of
// `numberRoom` bytes.

constexpr std::size_t numberRoom = 256;

template <typename Integer>
void writeInteger(char* out, Integer value)
{
    *std::to_chars(out, out + numberRoom - 1, value).ptr = '\0';
}

// The shortest text that reads back as the same value; for the values that
// are no number, the quoted words that PostgreSQL reads as such.
template <typename Floating>
void writeFloating(char* out, Floating value)
{
    if (std::isnan(value))
        std::strcpy(out, "'NaN'");
    else if (std::isinf(value))
        std::strcpy(out, value > 0 ? "'Infinity'" : "'-Infinity'");
    else
        *std::to_chars(out, out + numberRoom - 1, value).ptr = '\0';
}

void writeTimestamp(char* out, const ResultSet::TimestampStruct& t)
{
    if (t.fraction == 0)
        std::snprintf(out, numberRoom, "'%04d-%02u-%02u %02u:%02u:%02u'", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    else
        std::snprintf(out, numberRoom, "'%04d-%02u-%02u %02u:%02u:%02u.%09" PRIu32 "'", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, t.fraction);
}

// The decimal text of an exact numeric: its 128-bit magnitude in digits,
// with the decimal point `scale` digits from the right.
void writeNumeric(char* out, const ResultSet::NumericStruct& n)
{
    std::uint8_t magnitude[sizeof n.val];
    std::memcpy(magnitude, n.val, sizeof magnitude);
    char digits[40];  // 2^128 has 39 digits
    int count = 0;
    bool rest = true;
    while (rest) {
        unsigned remainder = 0;
        rest = false;
        for (int i = int(sizeof magnitude) - 1; i >= 0; --i) {
            const unsigned current = remainder * 256 + magnitude[i];
            magnitude[i] = std::uint8_t(current / 10);
            remainder = current % 10;
            rest = rest || magnitude[i] != 0;
        }
        digits[count++] = char('0' + remainder);
    }

    char* p = out;
    if (n.sign == 0) *p++ = '-';
    const int scale = n.scale;
    for (int i = std::max(count, scale + 1) - 1; i >= 0; --i) {  // most significant first
        *p++ = i < count ? digits[i] : '0';
        if (i == scale && i > 0) *p++ = '.';
    }
    for (int i = scale; i < 0; ++i) *p++ = '0';
    *p = '\0';
}

// Writes the SQL text of a value of any type but the text and byte arrays.
void writeNumberText(char* out, const void* data, ResultSet::bindDataType dataType)
{
    switch (dataType) {
    case ResultSet::typeShort: writeInteger(out, read<std::int16_t>(data)); return;
    case ResultSet::typeUShort: writeInteger(out, read<std::uint16_t>(data)); return;
    case ResultSet::typeLong: writeInteger(out, read<Long>(data)); return;
    case ResultSet::typeULong: writeInteger(out, read<ULong>(data)); return;
    case ResultSet::typeFloat: writeFloating(out, read<float>(data)); return;
    case ResultSet::typeDouble: writeFloating(out, read<double>(data)); return;
    case ResultSet::typeBit: writeInteger(out, read<std::uint8_t>(data) != 0 ? 1 : 0); return;
    case ResultSet::typeTinyInt: writeInteger(out, read<std::int8_t>(data)); return;
    case ResultSet::typeUTinyInt: writeInteger(out, read<std::uint8_t>(data)); return;
    case ResultSet::typeBigInt: writeInteger(out, read<std::int64_t>(data)); return;
    case ResultSet::typeUBigInt: writeInteger(out, read<std::uint64_t>(data)); return;
    case ResultSet::typeDate: {
        const auto d = read<ResultSet::DateStruct>(data);
        std::snprintf(out, numberRoom, "'%04d-%02u-%02u'", d.year, d.month, d.day);
        return;
    }
    case ResultSet::typeTime: {
        const auto t = read<ResultSet::TimeStruct>(data);
        std::snprintf(out, numberRoom, "'%02u:%02u:%02u'", t.hour, t.minute, t.second);
        return;
    }
    case ResultSet::typeTimestamp: writeTimestamp(out, read<ResultSet::TimestampStruct>(data)); return;
    case ResultSet::typeNumeric: writeNumeric(out, read<ResultSet::NumericStruct>(data)); return;
    default: out[0] = '\0'; return;
    }
}

// Appends a text as a quoted SQL literal for the server of `database` (see
// Database::DeQuote). At most `size` bytes are read when `size` is positive.
void appendQuoted(String& sql, const char* text, int size, Database* database)
{
    const std::size_t length = size > 0 ? strnlen(text, std::size_t(size)) : std::strlen(text);
    String bounded;
    if (size > 0 && length == std::size_t(size)) {  // no terminator within `size` bytes
        bounded.copy(text, ULong(length));
        text = bounded;
    }
    char small[512];
    std::unique_ptr<char[]> large;
    char* literal = small;
    if (2 * length + 3 > sizeof small) {
        large.reset(new char[2 * length + 3]);
        literal = large.get();
    }
    literal[0] = '\'';
    char* end = literal + 1 + std::strlen(Database::DeQuote(literal + 1, text, database));
    end[0] = '\'';
    end[1] = '\0';
    sql += literal;
}

const char* textOrNull(const String& s)
{
    const char* text = s;
    return text != nullptr ? text : "(null)";
}

}  // namespace

// --- The members' cells and marks -------------------------------------------------

namespace detail {

/// The members that `bindColumns` lists, with the marks the last row (or
/// `setNull`) gave them, and, for the bound ones, the cell their result
/// column is fetched into. The driver writes a row into the cells only; the
/// library copies a value into its member when it is there and not NULL,
/// so that a NULL leaves the member as `beforeFetch()` left it on every
/// driver.
///
/// While a statement is open the driver holds the addresses of `cells` and
/// `indicators`: only `bindCells` sizes them, once the columns are listed,
/// before it binds them. `members` may grow at any time (`setNull` of a
/// member that was never bound), so slots name their member by index.
struct ResultColumns {
    struct Member {
        const void* address = nullptr;  // as given to bindColumn: the key
        String name;                    // for the message of a cut value
        std::size_t size = 0;           // bytes of the member a value may fill
        long length = 0;                // the length the driver gave for a cut value
        bool null = false;
        bool truncated = false;
    };
    // A bound member, packed for the loop of every fetch; slot i has
    // indicators[i].
    struct Slot {
        void* target;                 // the member
        unsigned char* cell;          // in `cells`
        std::size_t size;             // the member's room (arrays) or the type's size
        std::size_t member;           // index in `members`
        ResultSet::bindDataType dataType;
        std::uint16_t column;         // the result column

        // A number, date or time: a value of one size, which some drivers
        // (MariaDB's, for a bit) write without writing its length.
        bool holdsFixed() const { return dataType != ResultSet::typeChar && dataType != ResultSet::typeBinary; }
    };

    // The member with `address`, or null.
    Member* find(const void* address);
    // The member with `address`, added when there is none.
    Member& markOf(const void* address);
    // Before bindColumns(bindFetch): no member is bound.
    void unbindAll();
    // Lists `data` as bound to result column `column`.
    void bind(std::uint16_t column, const char* name, void* data, ResultSet::bindDataType dataType, int size);
    // Sets up a cell for each bound member and binds it on `statement`.
    void bindCells(odbc::Handle statement);
    // Before a fetch: no mark, and every cell's indicator unwritten.
    void forgetRow();
    // After a fetch that gave a row: copies each value that is there and
    // not NULL into its member and marks the members. The first member
    // whose value was cut, or null.
    const Member* takeRow();
    // The first member marked as cut, or null.
    const Member* firstTruncated() const;

    // A member bound to a marker of a composed INSERT or UPDATE, read where
    // it lies when the statement runs.
    struct Marker {
        void* data;
        ResultSet::bindDataType dataType;
        std::int64_t size;  // the member's room (arrays) or the type's size
        long indicator;     // NULL, the length of a text or byte array, or 0
        ParameterValue text;  // an exact numeric as text, where the driver takes no structure
    };
    std::vector<Marker> markers;  // in the order of their markers
    bool markerRefused = false;   // a member could not be listed

    // Before composing a statement: no member is listed for a marker.
    void forgetMarkers()
    {
        markers.clear();
        markerRefused = false;
    }

    std::vector<Member> members;
    std::vector<Slot> slots;
    std::vector<std::max_align_t> cells;
    std::vector<long> indicators;
    bool marked = false;  // some member may be marked NULL or cut
};

}  // namespace detail

namespace {

using Member = detail::ResultColumns::Member;
using Slot = detail::ResultColumns::Slot;

// What forgetRow puts into every indicator before a fetch: a value no
// driver writes, so that a column the driver leaves alone (the SQLite
// driver does so with SQL_C_NUMERIC) leaves its member alone too.
constexpr long unwrittenIndicator = LONG_MIN;

// Copies `size` bytes; the sizes of the numbers without a call.
void copyFixed(void* to, const void* from, std::size_t size)
{
    switch (size) {
    case 1: std::memcpy(to, from, 1); return;
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default: std::memcpy(to, from, size); return;
    }
}

// Copies the value in the slot's cell, of which the driver gave `length`,
// into its member; true when it had to be cut to fit.
bool copyValue(const Slot& slot, long length)
{
    const bool knownLength = length >= 0;
    switch (slot.dataType) {
    case ResultSet::typeChar: {
        if (slot.size == 0) return true;  // no room even for the terminator
        const std::size_t room = slot.size - 1;
        const bool cut = !knownLength || std::size_t(length) > room;
        const std::size_t count = cut ? room : std::size_t(length);
        std::memcpy(slot.target, slot.cell, count);
        static_cast<char*>(slot.target)[count] = '\0';
        return cut;
    }
    case ResultSet::typeBinary: {
        const bool cut = !knownLength || std::size_t(length) > slot.size;
        std::memcpy(slot.target, slot.cell, cut ? slot.size : std::size_t(length));
        return cut;
    }
    default: copyFixed(slot.target, slot.cell, slot.size); return false;
    }
}

// What the last error says of `member`, whose value the last fetch cut:
// as the fetch reports it, or, `writing`, as a composed statement refuses it.
std::string cutValueMessage(const Member& member, bool writing)
{
    std::string message = "The value of column " + std::string(member.name);
    if (member.length >= 0 && !writing) message += " (" + std::to_string(member.length) + " bytes)";
    message += writing ? " was cut by the last fetch" : " was cut";
    message += " to fit its member of " + std::to_string(member.size) + " bytes";
    if (writing) message += ", and is not written back";
    return message;
}

// Binds `marker`'s member where it lies to marker `position`. An exact
// numeric that the driver takes no structure for (SQLite's) goes as its
// decimal text.
bool bindMember(void* handle, std::uint16_t position, detail::ServerKind server, detail::ResultColumns::Marker& marker)
{
    if (detail::odbc::bindVariableParameter(handle, position, marker.dataType, marker.data, marker.size,
                                            &marker.indicator))
        return true;
    if (marker.dataType != ResultSet::typeNumeric) return false;
    char text[numberRoom];
    writeNumberText(text, marker.data, ResultSet::typeNumeric);
    detail::setValue(marker.text, marker.indicator == detail::odbc::nullIndicator ? nullptr : text);
    return detail::bindMarker(handle, position, server, marker.text);
}

}  // namespace

namespace detail {

ResultColumns::Member* ResultColumns::find(const void* address)
{
    for (Member& member : members)
        if (member.address == address) return &member;
    return nullptr;
}

ResultColumns::Member& ResultColumns::markOf(const void* address)
{
    if (Member* member = find(address)) return *member;
    members.emplace_back();
    members.back().address = address;
    return members.back();
}

void ResultColumns::unbindAll() { slots.clear(); }

void ResultColumns::bind(std::uint16_t column, const char* name, void* data, ResultSet::bindDataType dataType,
                         int size)
{
    Member& member = markOf(data);
    member.name = name != nullptr ? name : "(null)";
    member.size = size > 0 ? std::size_t(size) : 0;
    // The arrays fill the member's room, the others their type's size.
    const std::size_t typeSize = variableSizes[dataType];
    slots.push_back({data, nullptr, typeSize != 0 ? typeSize : member.size, std::size_t(&member - members.data()),
                     dataType, column});
}

void ResultColumns::bindCells(odbc::Handle statement)
{
    // Each cell starts on a boundary fit for any type.
    constexpr std::size_t unit = sizeof(std::max_align_t);
    std::size_t units = 1;  // never empty: a null cell would unbind its column
    for (const Slot& slot : slots) units += (slot.size + unit - 1) / unit;
    cells.assign(units, std::max_align_t{});
    indicators.assign(slots.size(), unwrittenIndicator);
    auto* cell = reinterpret_cast<unsigned char*>(cells.data());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        slot.cell = cell;
        odbc::bindColumn(statement, slot.column, slot.dataType, cell, std::int64_t(slot.size), &indicators[i]);
        cell += (slot.size + unit - 1) / unit * unit;
    }
}

void ResultColumns::forgetRow()
{
    if (marked) {
        for (Member& member : members) {
            member.null = false;
            member.truncated = false;
        }
        marked = false;
    }
    std::fill(indicators.begin(), indicators.end(), unwrittenIndicator);
    // A cell of one size holds its member's value before the fetch, so that
    // it holds the right value after it whether the driver wrote the value,
    // its length, both or neither.
    for (const Slot& slot : slots)
        if (slot.holdsFixed()) copyFixed(slot.cell, slot.target, slot.size);
}

const ResultColumns::Member* ResultColumns::takeRow()
{
    // The bounds are read once: a copy into a member may alias anything.
    const Slot* const end = slots.data() + slots.size();
    const long* indicator = indicators.data();
    const Member* firstCut = nullptr;
    for (const Slot* slot = slots.data(); slot != end; ++slot, ++indicator) {
        const long length = *indicator;
        if (length == unwrittenIndicator) {
            if (slot->holdsFixed()) copyFixed(slot->target, slot->cell, slot->size);
            continue;
        }
        if (length == odbc::nullIndicator) {
            members[slot->member].null = true;
            marked = true;
        } else if (copyValue(*slot, length)) {
            Member& member = members[slot->member];
            member.truncated = true;
            member.length = length;
            marked = true;
            if (firstCut == nullptr) firstCut = &member;
        }
    }
    return firstCut;
}

const ResultColumns::Member* ResultColumns::firstTruncated() const
{
    for (const Member& member : members)
        if (member.truncated) return &member;
    return nullptr;
}

}  // namespace detail

// --- Life --------------------------------------------------------------------------

ResultSet::ResultSet(Database* db) : database(db) {}

ResultSet::ResultSet(const ResultSet& other) : ZELBase(other) { takeSettingsOf(other); }

ResultSet& ResultSet::operator=(const ResultSet& other)
{
    if (this == &other) return *this;
    close();
    ZELBase::operator=(other);
    takeSettingsOf(other);
    return *this;
}

void ResultSet::takeSettingsOf(const ResultSet& other)
{
    columnNumber = other.columnNumber;
    columns.reset();  // the marks belong to the source's members
    atEnd = other.atEnd;
    statementText = other.statementText;
    filter = other.filter;
    sort = other.sort;
    filterValues = other.filterValues;
    sortValues = other.sortValues;
    database = other.database;
}

ResultSet::~ResultSet()
{
    try {
        close();
    } catch (...) {
        // Only the copy of a diagnostic message can fail; the statement is
        // released all the same.
    }
}

// --- The statement --------------------------------------------------------------

Long ResultSet::open(const String& sql) { return open(sql, {}); }

Long ResultSet::open(const String& sql, const std::vector<SQLValue>& values)
{
    atEnd = 0;
    close();
    std::vector<SQLValue> bound;
    if (sql.length() != 0) {
        statementText = static_cast<const char*>(sql);  // the text alone: never a fixed length
    } else {
        composeSelect();
        bound = filterValues;
        bound.insert(bound.end(), sortValues.begin(), sortValues.end());
    }
    bound.insert(bound.end(), values.begin(), values.end());

    if (database == nullptr) throw DatabaseException(noDatabaseMessage);
    statement = detail::odbc::allocateStatement(database->handle());
    if (statement == nullptr) {
        database->noteConnectionError();
        throw database->failure(-1);
    }
    Long ran = 0;
    if (bound.empty()) {
        ran = database->run(statement, statementText, database->querySeconds);
    } else {
        columnStates().forgetMarkers();
        ran = runPrepared(statement, bound);
        if (ran == Database::noDataRun) ran = -1;
    }
    if (ran < 0) {
        detail::odbc::freeStatement(statement);
        statement = nullptr;
        throw database->failure(ran);
    }
    noteSuccess();
    if (ran == 1) getCommunication();
    statementConnection = database->connection;
    columnNumber = 1;
    opened = 1;
    columnStates().unbindAll();
    bindColumns(bindFetch);
    columns->bindCells(statement);
    return 0;
}

Long ResultSet::fetch()
{
    beforeFetch();
    if (!statementUsable()) return -1;
    columns->forgetRow();
    switch (detail::odbc::fetch(statement)) {
    case Outcome::success: return takeRow(false);
    case Outcome::successWithInfo: return takeRow(true);
    case Outcome::noData:
        atEnd = 1;
        noteSuccess();
        return 1;
    case Outcome::failure: break;
    }
    getCommunication();
    return -1;
}

Long ResultSet::takeRow(bool withNotice)
{
    if (const Member* cut = columns->takeRow()) {
        noteError(cutValueMessage(*cut, false).c_str());
        return -2;
    }
    if (withNotice)
        getCommunication();
    else
        noteSuccess();
    return 0;
}

bool ResultSet::isNull(const void* member) const
{
    const Member* marked = columns != nullptr ? columns->find(member) : nullptr;
    return marked != nullptr && marked->null;
}

bool ResultSet::isTruncated(const void* member) const
{
    const Member* marked = columns != nullptr ? columns->find(member) : nullptr;
    return marked != nullptr && marked->truncated;
}

void ResultSet::setNull(const void* member, bool null)
{
    detail::ResultColumns& states = columnStates();
    Member& marked = states.markOf(member);
    marked.null = null;
    marked.truncated = false;
    states.marked = true;
}

detail::ResultColumns& ResultSet::columnStates()
{
    if (columns == nullptr) columns = std::make_unique<detail::ResultColumns>();
    return *columns;
}

Long ResultSet::isEOF() const { return atEnd; }

Long ResultSet::isOpen() const { return opened; }

Long ResultSet::rowCount() const
{
    if (statement == nullptr || statementConnection.expired()) return -1;
    return detail::odbc::rowCount(statement);
}

Long ResultSet::close()
{
    if (!opened) return 0;
    opened = 0;
    // A statement whose connection has gone was released with it.
    if (!statementConnection.expired()) {
        detail::odbc::resetStatement(statement);
        if (!detail::odbc::freeStatement(statement)) getCommunication();
    }
    statement = nullptr;
    statementConnection.reset();
    return 0;
}

bool ResultSet::statementUsable()
{
    if (statement == nullptr) {
        noteError(notOpenMessage);
        return false;
    }
    if (statementConnection.expired()) {
        statement = nullptr;
        opened = 0;
        noteError(connectionGoneMessage);
        return false;
    }
    return true;
}

Long ResultSet::getCommunication()
{
    if (database == nullptr) return 0;
    database->noteStatementError(statement);
    return database->lastNative;
}

void ResultSet::noteError(const char* text)
{
    if (database != nullptr) database->lastErrorText = text;
}

void ResultSet::noteSuccess()
{
    // Tested first: most calls find it empty, and assigning would allocate.
    if (database != nullptr && database->lastErrorText.length() != 0) database->lastErrorText = "";
}

// --- Composing statements -----------------------------------------------------

Long ResultSet::setFilter(const String& condition) { return setFilter(condition, {}); }

Long ResultSet::setFilter(const String& condition, const std::vector<SQLValue>& values)
{
    filter = condition;
    filterValues = values;
    return 1;
}

Long ResultSet::setSort(const String& order) { return setSort(order, {}); }

Long ResultSet::setSort(const String& order, const std::vector<SQLValue>& values)
{
    sort = order;
    sortValues = values;
    return 1;
}

void ResultSet::restartText(const char* head)
{
    // Emptied in place, so that the storage of the last statement serves the
    // next one.
    char* storage = statementText.buffer(0);
    if (storage != nullptr) storage[0] = '\0';
    statementText += head;
}

void ResultSet::appendList(bindType type)
{
    if (type == bindParameter || type == bindAssignParameter) columnStates().forgetMarkers();
    listStart = statementText.length();
    bindColumns(type);
    listStart = 0;
}

void ResultSet::appendFilter()
{
    if (filter.length() == 0) return;
    statementText += " WHERE ";
    statementText += filter;
}

void ResultSet::composeSelect()
{
    restartText("SELECT ");
    appendList(bindName);
    statementText += " FROM ";
    statementText += tableName();
    appendFilter();
    if (sort.length() == 0) return;
    statementText += " ORDER BY ";
    statementText += sort;
}

bool ResultSet::refuseCutValues()
{
    const Member* cut = columns != nullptr ? columns->firstTruncated() : nullptr;
    if (cut == nullptr) return false;
    restartText("");
    noteError(cutValueMessage(*cut, true).c_str());
    return true;
}

void ResultSet::composeInsert(bindType values)
{
    restartText("INSERT INTO ");
    statementText += tableName();
    statementText += " ( ";
    appendList(bindName);
    statementText += " ) VALUES ( ";
    appendList(values);
    statementText += " )";
}

void ResultSet::composeUpdate(bindType assignments)
{
    restartText("UPDATE ");
    statementText += tableName();
    statementText += " SET ";
    appendList(assignments);
    appendFilter();
}

void ResultSet::composeDelete()
{
    restartText("DELETE FROM ");
    statementText += tableName();
    appendFilter();
}

Long ResultSet::insertRow()
{
    if (refuseCutValues()) return -2;
    noteSuccess();  // first: a column refused while composing says so
    composeInsert(bindValue);
    markTransaction();
    return 0;
}

Long ResultSet::updateRows()
{
    if (refuseCutValues()) return -2;
    noteSuccess();
    composeUpdate(bindAssign);
    markTransaction();
    return 0;
}

Long ResultSet::deleteRows()
{
    noteSuccess();
    composeDelete();
    markTransaction();
    return 0;
}

Long ResultSet::insertBound()
{
    if (refuseCutValues()) return -2;
    noteSuccess();
    composeInsert(bindParameter);
    return runBound({});
}

Long ResultSet::updateBound()
{
    if (refuseCutValues()) return -2;
    noteSuccess();
    composeUpdate(bindAssignParameter);
    return runBound(filterValues);
}

Long ResultSet::deleteBound()
{
    noteSuccess();
    columnStates().forgetMarkers();
    composeDelete();
    return runBound(filterValues);
}

Long ResultSet::runBound(const std::vector<SQLValue>& values)
{
    if (database == nullptr) return -4;
    void* handle = detail::odbc::allocateStatement(database->handle());
    if (handle == nullptr) {
        database->noteConnectionError();
        return -4;
    }
    markTransaction();
    Long result = runPrepared(handle, values);
    if (result == Database::noDataRun)
        result = 0;  // a searched UPDATE or DELETE that matched no row
    else if (result >= 0)
        result = std::max<Long>(detail::odbc::rowCount(handle), 0);
    detail::odbc::freeStatement(handle);
    return result;
}

Long ResultSet::runPrepared(void* handle, const std::vector<SQLValue>& values)
{
    detail::ResultColumns& states = columnStates();
    if (states.markerRefused) return -1;  // bindColumn said which column
    if (!detail::odbc::prepare(handle, statementText, statementText.length())) {
        database->noteStatementError(handle);
        return -1;
    }
    const std::size_t markers = states.markers.size() + values.size();
    const int count = detail::odbc::parameterCount(handle);
    if (count >= 0 && std::size_t(count) != markers) {
        const std::string message = "The statement has " + std::to_string(count) + " markers and " +
                                    std::to_string(markers) + " values for them";
        database->noteOwnError(message.c_str(), "07002");
        return -1;
    }
    std::uint16_t position = 0;
    const detail::ServerKind server = database->connection->server;
    for (detail::ResultColumns::Marker& marker : states.markers)
        if (!bindMember(handle, ++position, server, marker)) {
            database->noteStatementError(handle);
            return -1;
        }
    for (const SQLValue& value : values)
        if (!detail::bindMarker(handle, ++position, server, value.parameter())) {
            database->noteStatementError(handle);
            return -1;
        }
    return database->runStatement(handle, statementText, database->querySeconds, true);
}

void ResultSet::markTransaction()
{
    if (database != nullptr) database->inTransaction = 1;
}

// --- Columns ----------------------------------------------------------------------

Long ResultSet::bindColumn(bindType type, const char* name, void* data, bindDataType dataType, int size)
{
    switch (type) {
    case bindName:
        appendSeparator();
        statementText += name;
        break;
    case bindValue: appendValue(name, data, dataType, size, false); break;
    case bindAssign: appendValue(name, data, dataType, size, true); break;
    case bindFetch: bindResult(name, data, dataType, size); break;
    case bindParameter: appendMarker(name, data, dataType, size, false); break;
    case bindAssignParameter: appendMarker(name, data, dataType, size, true); break;
    }
    return 0;
}

bool ResultSet::checkColumn(const char* name, bindDataType dataType, int size)
{
    if (!isKnownType(dataType)) {
        noteColumnError(name, "has an unknown data type");
        return false;
    }
    if (!holdsType(dataType, size)) {
        noteColumnError(name, "has a variable too small for its data type");
        return false;
    }
    return true;
}

void ResultSet::noteColumnError(const char* name, const char* problem)
{
    if (database == nullptr) return;
    database->lastErrorText = "Column ";
    database->lastErrorText += name != nullptr ? name : "(null)";
    database->lastErrorText += " ";
    database->lastErrorText += problem;
}

void ResultSet::appendSeparator()
{
    if (statementText.length() > listStart) statementText += ", ";
}

void ResultSet::appendValue(const char* name, const void* data, bindDataType dataType, int size, bool assign)
{
    appendSeparator();
    if (data == nullptr || !checkColumn(name, dataType, size)) return;
    const bool null = isNull(data);
    if (dataType == typeBinary && !null) return;
    if (assign) {
        statementText += name;
        statementText += " = ";
    }
    if (null) {
        statementText += "NULL";
        return;
    }
    if (dataType == typeChar) {
        appendQuoted(statementText, static_cast<const char*>(data), size, database);
        return;
    }
    char text[numberRoom];
    writeNumberText(text, data, dataType);
    statementText += text;
}

void ResultSet::appendMarker(const char* name, void* data, bindDataType dataType, int size, bool assign)
{
    appendSeparator();
    if (data == nullptr || !checkColumn(name, dataType, size)) {
        columns->markerRefused = true;
        return;
    }
    if (assign) {
        statementText += name;
        statementText += " = ";
    }
    statementText += "?";
    // A text is read no further than its variable, as appendValue reads it.
    const std::size_t typeSize = variableSizes[dataType];
    std::size_t room = typeSize != 0 ? typeSize : std::size_t(std::max(size, 0));
    long indicator = 0;
    if (isNull(data)) {
        indicator = detail::odbc::nullIndicator;
    } else if (dataType == typeChar) {
        const char* text = static_cast<const char*>(data);
        const std::size_t length = size > 0 ? strnlen(text, room) : std::strlen(text);
        indicator = long(length);
        room = std::max(room, length + 1);
    } else if (dataType == typeBinary) {
        indicator = long(room);
    }
    columns->markers.push_back({data, dataType, std::int64_t(room), indicator, {}});
}

void ResultSet::bindResult(const char* name, void* data, bindDataType dataType, int size)
{
    // A refused column keeps its number, so the ones after it still meet
    // their own result columns.
    const std::uint16_t column = columnNumber++;
    if (!checkColumn(name, dataType, size)) return;
    columns->bind(column, name, data, dataType, size);
}

// --- Dump ---------------------------------------------------------------------------

void ResultSet::dump(Socket& out) { detail::writeDump(out, "@ class Zel::ResultSet *", textOrNull(statementText)); }

void ResultSet::dump(std::ostream& out) { detail::writeDump(out, "@ class Zel::ResultSet *", textOrNull(statementText)); }

}  // namespace Zel
