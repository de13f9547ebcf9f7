// SPDX-License-Identifier: Apache-2.0
// A program built against the installed package, as an application is: it
// calls every inline function of the public headers and every protected
// operation that a derived class can reach, so that a body calling something
// the shared library does not export fails to link here. Each call is also
// checked for its plain result; the tests in the tree check the behaviour.
//
// The XML and profile families, and the umbrella header zel/zel.h, are
// included and called from consumer_xml_profile.cpp.
#include <zel/base.h>
#include <zel/collection.h>
#include <zel/database.h>
#include <zel/datetime.h>
#include <zel/socket.h>
#include <zel/string.h>
#include <zel/sync.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#if __cplusplus >= 202002L
#include <concepts>
#endif
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "consumer_checks.h"

namespace {

using consumer::check;

// --- Object base and exceptions --------------------------------------------

class Traced : public Zel::ZELBase {
public:
    Traced() = default;
    Traced(const Traced& other) = default;
    Traced& operator=(const Traced& other) = default;
    ~Traced() override = default;

protected:
    // Both dump overloads write the same single line; callBase compares the stream output with
    // this exact text, so changing it breaks the "ZELDump::dump" check.
    void dump(Zel::Socket& out) override { out << "@ class Traced *\n"; }
    void dump(std::ostream& out) override { out << "@ class Traced *\n"; }
};

// A derived exception that passes its own name and a reason (5 without a message, 6 with one) to
// the base, so callExceptions can check how what() is built from them.
class OwnError : public Zel::Exception {
public:
    OwnError() : Exception("OwnError", 5) {}
    explicit OwnError(const char* text) : Exception("OwnError", 6, text) {}
    // Exposes the protected message() to outside code; for the default constructor it returns
    // nullptr, which the check after the what() tests relies on.
    const char* text() const noexcept { return message(); }
};

// Checks that the dump mark survives copies, that ZELDump still reaches the override through its
// copies, the static initialise state, and that the version functions agree with the header's
// macros.
void callBase()
{
    Traced traced;
    // A new object starts unmarked; after excludeFromDump, both the copy constructor and the copy
    // assignment must carry the mark through to `assigned`.
    check(!traced.excludedFromDump(), "excludedFromDump");
    traced.excludeFromDump();
    Traced copy(traced);
    Traced assigned;
    assigned = copy;
    check(assigned.excludedFromDump(), "ZELBase copy keeps the mark");
    // The record holds a pointer to `traced`; after assignment into `other` and a copy into
    // `copied`, dumping must still call Traced's stream override.
    Zel::ZELDump record(&traced);
    Zel::ZELDump other;
    other = record;
    Zel::ZELDump copied(other);
    std::ostringstream out;
    copied.dump(out);
    check(out.str() == "@ class Traced *\n", "ZELDump::dump");
    // A default Socket serves only as a target for the Socket overload of dump, and it is closed
    // right after; nothing about its output is checked.
    Zel::Socket sink;
    copied.dump(sink);
    sink.close();
    // After initialize(), the public static _bInitialised must be set and _dumpS empty, and
    // dumpAll must still write some text.
    Zel::ZELBase::initialize();
    check(Zel::ZELBase::_bInitialised, "_bInitialised");
    check(Zel::ZELBase::_dumpS.empty(), "_dumpS");
    std::ostringstream all;
    Zel::ZELBase::dumpAll(all);
    check(!all.str().empty(), "dumpAll");

    // The strings the library returns must equal the header macros, so a header from one build
    // used with the library of another fails here.
    check(std::strcmp(Zel::version(), "3, 0, 0, 0") == 0, "version");
    check(std::strcmp(Zel::semanticVersion(), ZEL_VERSION_STRING) == 0 && ZEL_VERSION >= 30000, "semantic version");
    check(std::strlen(Zel::product()) > 0 && std::strlen(Zel::copyright()) > 0, "product, copyright");
    check(Zel::GetMoxCLong(2) == 1940, "GetMoxCLong");
    check(Zel::GetMoxCString(0) == "YYYY-MM-DD", "GetMoxCString");
    check(Zel::npos == 4294967295u, "npos");
}

void callExceptions()
{
    const OwnError plain;
    const OwnError withText("the disk is full");
    // The what() text is "name (reason N)", with ": message" only when a message was given: plain
    // gives "OwnError (reason 5)", withText adds ": the disk is full".
    check(std::strcmp(plain.what(), "OwnError (reason 5)") == 0, "what without message");
    check(std::strcmp(withText.what(), "OwnError (reason 6): the disk is full") == 0, "what with message");
    check(plain.text() == nullptr && std::strcmp(withText.text(), "the disk is full") == 0, "message");
    OwnError copy(withText);
    // Assigning plain over the copy replaces both the reason and the name, so copy reports 5, not
    // 6.
    copy = plain;
    check(copy.reason() == 5 && std::strcmp(copy.name(), "OwnError") == 0, "Exception copy");

    const Zel::StringException stringError(1);
    const Zel::CollectionException collectionError(3);
    const Zel::DateTimeException dateTimeError(4);
    const Zel::XMLException xmlError(206);
    const Zel::DBPoolException poolError(1);
    const Zel::DBPoolException poolRefusal(1, "refused");
    // rfind(expected, 0) == 0 is a prefix test: what() must start with the name and reason, but
    // any message may follow, as "refused" does for poolRefusal.
    const Zel::Exception* all[] = {&stringError, &collectionError, &dateTimeError, &xmlError, &poolError, &poolRefusal};
    for (const Zel::Exception* e : all) {
        const std::string expected = std::string(e->name()) + " (reason " + std::to_string(e->reason()) + ")";
        check(std::string(e->what()).rfind(expected, 0) == 0, e->name());
    }

    // Every library exception is a std::exception with a readable what().
    try {
        // Seven characters into a fixed length of 3 must throw; reaching the check(false) records
        // a failure instead.
        Zel::String fixed("toolong", 3);
        check(false, "fixed length");
    } catch (const std::exception& e) {
        check(std::strcmp(e.what(), "StringException (reason 1): the text does not fit the fixed length") == 0,
              "caught as std::exception");
    }
    // recv on a closed Socket must throw a SocketException with reason -1, caught by its own type
    // rather than as std::exception.
    try {
        Zel::Socket closed;
        closed.close();
        Zel::String data;
        closed.recv(data, 0);
        check(false, "recv on a closed socket");
    } catch (const Zel::SocketException& e) {
        check(std::strcmp(e.what(), "SocketException (reason -1): the socket is not open") == 0,
              "SocketException caught by its type");
    }
}

// --- Strings ---------------------------------------------------------------

class ShownString : public Zel::String {
public:
    using String::String;
    // dump is protected, so a derived class calls it and collects its output; ShownVariable,
    // ShownVariables and ShownSocket follow the same pattern.
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

class ShownVariable : public Zel::Variable {
public:
    // Gives the base a fixed name and value, so the class can be default constructed in
    // callStrings.
    ShownVariable() : Variable("n", "v") {}
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

class ShownVariables : public Zel::VariableList {
public:
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

#if __cplusplus >= 202002L
// In C++20 the String concepts are checked at compile time; older modes rely only on the sort and
// the comparisons at run time below.
static_assert(std::copyable<Zel::String> && std::totally_ordered<Zel::String>, "String is a regular value type");
#endif

// Keys of the standard containers, the standard algorithms, and conversions
// to and from standard strings: all inline in the header.
void callStringsWithTheStandardLibrary()
{
    // std::map needs operator<, so "a" comes first; std::unordered_map needs
    // std::hash<Zel::String> and operator==.
    std::map<Zel::String, int> ordered{{Zel::String("b"), 2}, {Zel::String("a"), 1}};
    std::unordered_map<Zel::String, int> hashed{{Zel::String("b"), 2}};
    check(ordered.begin()->second == 1 && hashed.at(Zel::String("b")) == 2, "String as a key");
    std::vector<Zel::String> texts{Zel::String("b"), Zel::String("a")};
#if __cplusplus >= 202002L
    std::ranges::sort(texts);
#else
    std::sort(texts.begin(), texts.end());
#endif
    check(texts.front() == "a" && texts.front() < texts.back() && "a" <= texts.back(), "sorted Strings");
    // A null String converts to an empty std::string; the string_view conversion works both ways,
    // and view() gives the same text.
    const std::string standard(Zel::String{});
    const Zel::String back(std::string_view("xyz"));
    check(standard.empty() && static_cast<std::string_view>(back) == "xyz" && back.view() == "xyz",
          "standard string conversions");
}

void callStrings()
{
    const Zel::String empty;
    // A default String is null: its length is 0, and it converts to a null const char*.
    check(empty.isNull() && empty.length() == 0 && static_cast<const char*>(empty) == nullptr, "null String");
    Zel::String text("lib");
    text += 'z';
    text += "el";
    check(text == "libzel" && "libzel" == text && text != "other" && "other" != text, "String comparisons");
    check(text != Zel::String("other") && !text.isNumeric() && text.fixedLength() == 0, "String state");
    // An integer argument makes a null String with fixed length 4, not the text "4"; assigning 42
    // afterwards, as `number` does, stores the digits.
    Zel::String fixed(4);
    check(fixed.isNull() && fixed.fixedLength() == 4, "String(n) is a fixed-length null String");
    Zel::String number;
    number = 42;
    check(number.isNumeric() && number == "42", "String from a number");
    Zel::String moved(std::move(number));
    check(moved == "42", "String move");
    ShownString shown("x");
    check(shown.shown() == "@ class Zel::String *\nx\n" || !shown.shown().empty(), "String::dump");

    Zel::Variable variable("name", "value");
    check(variable.name() == "name" && variable.value() == "value", "Variable accessors");
    variable.value("other");
    check(variable.value() == "other", "Variable::value(set)");
    Zel::VariableList list;
    // translateVars replaces "$(name)" with the value of the list's variable called name, which
    // was set to "other" before add.
    list.add(variable);
    Zel::String reference("$(name)");
    reference.translateVars(list);
    check(reference == "other", "translateVars");
    ShownVariable shownVariable;
    ShownVariables shownList;
    check(!shownVariable.shown().empty() && !shownList.shown().empty(), "Variable dumps");
    std::ostringstream out;
    out << text;
    check(out.str() == "libzel", "operator<<");
    callStringsWithTheStandardLibrary();
}

// --- Collections -----------------------------------------------------------

// Reaches the protected operations of a collection member, of either kind.
template <typename Base>
class Member : public Base {
public:
    // Passes 1 and the key to the base constructor; the wrappers make the protected list
    // operations callable from the test.
    explicit Member(const char* key) : Base(1, key) {}
    void joinAtHead(Zel::Collection* c) { this->addToCollectionHead(c); }
    void joinAtTail(Zel::Collection* c) { this->addToCollectionTail(c); }
    Zel::Collectable* after(Zel::Collection* c) { return this->next(c); }
    Zel::Collectable* before(Zel::Collection* c) { return this->previous(c); }
    void leave(Zel::Collection* c) { this->removeFrom(c); }
    // canIDeleteYou and isBeingDeleted are protected; the checks expect Collectable to answer 1
    // and 0, and MultiCollectable 0 and 0.
    Zel::Long deletable() const { return this->canIDeleteYou(); }
    Zel::Long dying() const { return this->isBeingDeleted(); }
};

using Item = Member<Zel::Collectable>;
using Multi = Member<Zel::MultiCollectable>;

// Makes Collection's protected end accessors and setters reachable through public names.
class Ends : public Zel::Collection {
public:
    Zel::Collectable* head() const { return first(); }
    Zel::Collectable* tail() const { return last(); }
    void head(Zel::Collectable* item) { first(item); }
    void tail(Zel::Collectable* item) { last(item); }
};

void callCollections()
{
    // The list maintenance a collection calls leaves the count to it.
    Item a("a");
    Item b("b");
    Ends ends;
    // Adding a at the tail and then b at the head gives the order b, a: head b, tail a, with b
    // linked next to a.
    a.joinAtTail(&ends);
    b.joinAtHead(&ends);
    check(ends.head() == &b && ends.tail() == &a, "Collection ends");
    check(b.after(&ends) == &a && a.before(&ends) == &b, "Collectable links");
    check(a.key() == "a" && a.deletable() == 1 && a.dying() == 0, "Collectable accessors");
    a.leave(&ends);
    b.leave(&ends);
    // After both items leave, the end setters are called with the ends' own values; the check then
    // expects a null head and a count of 0.
    ends.head(ends.tail());
    ends.tail(ends.head());
    check(ends.head() == nullptr && ends.count() == 0, "Collectable removal");
    // addTail is the public path, which keeps the count; remove() takes the item out again, back
    // to 0.
    ends.addTail(&a);
    a.remove();
    check(ends.count() == 0, "Collectable::remove");

    Multi m("m");
    Zel::Collection first;
    Zel::Collection second;
    // As the only member of each collection, m has no neighbour in either, so next and previous
    // return null.
    m.joinAtTail(&first);
    m.joinAtHead(&second);
    check(m.after(&first) == nullptr && m.before(&second) == nullptr, "MultiCollectable links");
    check(m.deletable() == 0 && m.dying() == 0, "MultiCollectable accessors");
    m.leave(&first);
    m.leave(&second);
    first.addTail(&m);
    // Removing from allCollections must leave both counts at 0; second's count was never raised,
    // because joinAtHead leaves counts alone.
    m.remove(Zel::MultiCollectable::allCollections, 0);
    check(first.count() == 0 && second.count() == 0, "MultiCollectable removal");
}

// --- Dates and times -------------------------------------------------------

template <typename Base>
class Shown : public Base {
public:
    using Base::Base;
    // Base::dump must be qualified, because the base depends on the template parameter.
    std::string shown()
    {
        std::ostringstream out;
        Base::dump(out);
        return out.str();
    }
};

void callDates()
{
    // The leap day 2024-02-29 checks the accessors and the format's day and month fields.
    Shown<Zel::Date> date(2024, 2, 29);
    check(date.year() == 2024 && date.month() == 2 && date.day() == 29, "Date accessors");
    check(date.format("DD.MM.YYYY") == "29.02.2024", "Date::format");
    Shown<Zel::Time> time(13, 5, 7);
    check(time.hour() == 13 && time.minute() == 5 && time.second() == 7.0, "Time accessors");
    // Both second() setters, one taking an integer and one a double, are called only so that they
    // link; 3L selects the integer-seconds constructor.
    time.second(9);
    time.second(9.5);
    const Zel::Time fromInteger(1, 2, 3L);
    check(fromInteger.second() == 3.0, "Time with integer seconds");
    Shown<Zel::Timestamp> stamp(2024, 2, 29, 13, 5, 7);
    check(stamp.format("YYYY-MM-DD HH:NN:SS") == "2024-02-29 13:05:07", "Timestamp::format");
    check(!date.shown().empty() && !time.shown().empty() && !stamp.shown().empty(), "date dumps");
}

// --- Synchronisation -------------------------------------------------------

void callSync()
{
    Zel::Mutex mutex;
    mutex.lock();
    mutex.unlock();
    Zel::Waitable event;
    // wait(0) succeeds after signal; the following wait(1) fails, so the first successful wait
    // used up the signal.
    event.signal();
    check(event.wait(0), "Waitable");
    check(!event.wait(1) && Zel::Waitable::infinite == 0xFFFFFFFFu, "Waitable resets");
}

// --- Sockets ---------------------------------------------------------------

class ShownSocket : public Zel::Socket {
public:
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

void callSockets()
{
    ShownSocket shown;
    check(!shown.shown().empty(), "Socket::dump");
    shown.close();
    // The numeric socket error code must come back as its symbolic name, compared with strcmp.
    check(std::strcmp(Zel::Socket::resolveSocketError(10061), "ECONNREFUSED") == 0, "resolveSocketError");
}

// --- Database --------------------------------------------------------------

// A data source on the SQLite3 ODBC driver, in a temporary folder that
// ODBCINI points to.
class SqliteSource {
public:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; odbc.ini
    // defines the data source "consumer" on the SQLite3 driver, and ODBCINI is overwritten to
    // point to it before Database::open runs.
    SqliteSource()
    {
        char pattern[] = "/tmp/zel-consumer.XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        folder = pattern;
        std::ofstream(folder + "/odbc.ini") << "[consumer]\nDriver=SQLite3\nDatabase=" << folder << "/db.sqlite\n";
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    }
    // Removes the folder along with the database file; copying is deleted, so only one object ever
    // removes it.
    ~SqliteSource() { std::system(("rm -rf '" + folder + "'").c_str()); }
    SqliteSource(const SqliteSource&) = delete;
    SqliteSource& operator=(const SqliteSource&) = delete;

private:
    std::string folder;
};

// A ResultSet whose two columns are bound to member storage; the column names and the table name
// must match the table that callDatabase creates.
class Rows : public Zel::ResultSet {
public:
    explicit Rows(Zel::Database* database) : ResultSet(database) {}
    Zel::Long id = 0;
    char name[32] = {};
    // Clears name before each fetch, so the name checked after fetch was written by that fetch.
    void beforeFetch() override { name[0] = '\0'; }
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "name", name, typeChar, sizeof name);
    }
    Zel::String tableName() override { return "people"; }
    // Expose the protected sqlText, db and getCommunication members.
    const Zel::String& statement() const { return sqlText(); }
    Zel::Database* database() const { return db(); }
    Zel::Long communication() { return getCommunication(); }
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

template <typename Base>
class ShownManager : public Base {
public:
    std::string shown()
    {
        std::ostringstream out;
        Base::dump(out);
        return out.str();
    }
};

class ShownHandle : public Zel::DB {
public:
    explicit ShownHandle(Zel::DBAutoMgr* manager) : DB(manager) {}
    std::string shown()
    {
        std::ostringstream out;
        dump(out);
        return out.str();
    }
};

void callDatabase()
{
    SqliteSource source;
    Shown<Zel::Database> database;
    check(database.open("consumer", "", "") == 0, "Database::open");
    // The copy and the assigned Database are only built, to link the copy members; all later calls
    // use the original.
    Zel::Database copy(database);
    Zel::Database assigned;
    assigned = copy;
    check(database.execute("CREATE TABLE people (id INTEGER, name VARCHAR(30))") == 0, "execute");
    check(!database.shown().empty(), "Database::dump");

    Rows rows(&database);
    rows.id = 1;
    std::strcpy(rows.name, "Ada");
    // insertRow composes the INSERT from the current member values, so id 1 and 'Ada' appear as
    // literals in the text that sqlText returns.
    check(rows.insertRow() == 0, "insertRow");
    check(rows.statement() == "INSERT INTO people ( id, name ) VALUES ( 1, 'Ada' )", "sqlText");
    check(rows.database()->execute(rows.statement()) == 0, "running what insertRow composed");
    check(rows.database() == &database, "ResultSet::db");
    check(rows.open("") == 0, "open");
    // id is zeroed first, so fetch must write 1 back into it.
    rows.id = 0;
    check(rows.fetch() == 0 && rows.id == 1 && std::strcmp(rows.name, "Ada") == 0, "fetch");
    check(!rows.isNull(&rows.id) && !rows.isTruncated(rows.name), "NULL and truncation marks");
    // NULL and truncation marks are looked up by the address of the bound buffer.
    rows.setNull(rows.name);
    check(rows.isNull(rows.name), "setNull");
    rows.communication();
    check(!rows.shown().empty(), "ResultSet::dump");
    rows.close();
    database.close();

    ShownManager<Zel::DBAutoMgr> automatic;
    automatic.setup("consumer", "", "");
    Zel::DBAutoMgr automaticCopy(automatic);
    automaticCopy = automatic;
    // The handle takes a connection from the automatic manager that setup just configured; the
    // check needs it open.
    ShownHandle handle(&automatic);
    Zel::DB handleCopy(handle);
    handleCopy = handle;
    check(handle.db()->isOpen() == 1 && !handle.shown().empty() && !automatic.shown().empty(), "DBAutoMgr and DB");

    ShownManager<Zel::DBPoolMgr> pool;
    // A pool of one connection, so while `loan` holds it, any further loan must fail.
    check(pool.setResizeable("consumer", "", "", 1, 1) == 0, "setResizeable");
    {
        Zel::DB loan(&pool);
        check(loan.db()->isOpen() == 1, "pooled DB");
        // The second DB must throw; strncmp compares only the expected prefix, so more text may
        // follow it. The inner block ends `loan` before the pool is dumped.
        try {
            Zel::DB second(&pool);
            check(false, "an exhausted pool lends");
        } catch (const std::exception& e) {
            const char* expected = "DBPoolException (reason 1): No connection to lend: 1 of 1 connections lent";
            check(std::strncmp(e.what(), expected, std::strlen(expected)) == 0, "an exhausted pool throws and says why");
        }
    }
    check(!pool.shown().empty(), "DBPoolMgr::dump");
}

}  // namespace

// Declared outside the anonymous namespace, so the definition in its own file links to this call.
void callXmlAndProfiles();

// The families run in this order; an escaping exception skips the rest and returns 1, otherwise
// the exit status is 0 only when no check failed.
int main()
{
    try {
        callBase();
        callExceptions();
        callStrings();
        callCollections();
        callDates();
        callSync();
        callSockets();
        callDatabase();
        callXmlAndProfiles();
    } catch (const std::exception& e) {
        std::cerr << "unexpected exception: " << e.what() << '\n';
        return 1;
    }
    return consumer::failures() == 0 ? 0 : 1;
}
