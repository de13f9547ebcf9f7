// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "core/log.h"
#include "db/growth_refusal.h"
#include "db/managed_connection.h"
#include "db/pool_clock.h"
#include "db/pool_lock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Zel {

namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// "Src=... Uid=..." of a connection, for a message: a connection string
// with its passwords masked, never the password.
std::string describe(const String& source, const String& user, bool wholeString)
{
    const String shown = wholeString ? detail::maskPasswords(source) : source;
    return std::string("(Src=") + detail::textOrNull(shown) + " Uid=" + detail::textOrNull(user) + ")";
}

// A message of family "database", built only when someone listens, on one
// line: a driver's message may hold line ends.
template <typename Compose>
void reportIfListened(LogLevel level, Compose compose)
{
    if (!detail::logging()) return;
    try {
        std::string message = compose();
        std::replace_if(message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        detail::report(level, "database", message.c_str());
    } catch (...) {
        // Only building the message can fail; the pool goes on.
    }
}

}  // namespace

// --- PooledDB -----------------------------------------------------------------

PooledDB::PooledDB(const char* src, const char* usr, const char* pwd, bool wholeString, ULong loginTimeout)
    : source(src), user(usr), password(pwd), wholeString(wholeString)
{
    database.setLoginTimeout(loginTimeout);
    detail::openOrThrow(database, src, usr, pwd, wholeString);
    openedAt = detail::poolMilliseconds();
    lentAt = openedAt;
}

PooledDB::PooledDB(const PooledDB& other)
    : ZELBase(other),
      database(other.database),
      source(other.source),
      user(other.user),
      password(other.password),
      wholeString(other.wholeString)
{
}

PooledDB& PooledDB::operator=(const PooledDB& other)
{
    ZELBase::operator=(other);
    database = other.database;
    source = other.source;
    user = other.user;
    password = other.password;
    wholeString = other.wholeString;
    return *this;
}

PooledDB::~PooledDB()
{
    database.close();
    PooledDB* rest = next;
    while (rest != nullptr) {
        PooledDB* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

Long PooledDB::refresh() const { return needsRefresh.load(std::memory_order_relaxed); }

void PooledDB::setRefresh() { needsRefresh.store(1, std::memory_order_relaxed); }

void PooledDB::refresh(const char* src, const char* usr, const char* pwd, bool wholeString)
{
    // Cleared first, so that a mark set while the connection reopens stays
    // for its next lending.
    needsRefresh.store(0, std::memory_order_relaxed);
    try {
        reopen(src, usr, pwd, wholeString);
    } catch (...) {
        setRefresh();
        throw;
    }
}

bool PooledDB::needsHealing()
{
    // The Database's own marks, read here so that a healthy loan makes no
    // call. Only a failed call can have shown the driver that its
    // connection died: after none, the driver is not asked.
    return database.connection == nullptr || database.connectionGone ||
           (database.callFailed && database.driverSaysDead());
}

void PooledDB::heal()
{
    // Copies: reopen replaces the texts they come from.
    const String src = source;
    const String usr = user;
    const String pwd = password;
    reopen(src, usr, pwd, wholeString);
}

void PooledDB::reopen(const char* src, const char* usr, const char* pwd, bool wholeString)
{
    if (database.isOpen()) database.close();
    source = src;
    user = usr;
    password = pwd;
    this->wholeString = wholeString;
    detail::openOrThrow(database, src, usr, pwd, wholeString);
    openedAt = detail::poolMilliseconds();
}

void PooledDB::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::PooledDB *"); }

void PooledDB::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::PooledDB *"); }

// --- DBPoolMgr ----------------------------------------------------------------

DBPoolMgr::DBPoolMgr() : lock(std::make_unique<detail::PoolLock>()), nextSweep(never) {}

// An empty pool that takes the settings: what assignment does to a pool
// without connections.
DBPoolMgr::DBPoolMgr(const DBPoolMgr& other) : DBPoolMgr() { *this = other; }

DBPoolMgr& DBPoolMgr::operator=(const DBPoolMgr& other)
{
    ZELBase::operator=(other);
    src = other.src;
    uid = other.uid;
    pwd = other.pwd;
    initialSize = other.initialSize;
    maxSize = other.maxSize;
    resizeable = other.resizeable;
    wholeString = other.wholeString;
    loginSeconds = other.loginSeconds;
    waitMilliseconds = other.waitMilliseconds;
    validationMilliseconds = other.validationMilliseconds;
    validationSQL = other.validationSQL;
    lifetimeMilliseconds = other.lifetimeMilliseconds;
    idleMilliseconds = other.idleMilliseconds;
    leakMilliseconds = other.leakMilliseconds;
    scheduleSweeps();
    return *this;
}

DBPoolMgr::~DBPoolMgr() { delete head; }

Long DBPoolMgr::addPooledDB(const char* src, const char* usr, const char* pwd)
{
    addPooledDB(new PooledDB(src, usr, pwd, false, loginSeconds));
    opened.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

Long DBPoolMgr::addPooledDB(const char* connectionString)
{
    addPooledDB(new PooledDB(connectionString, "", "", true, loginSeconds));
    opened.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

Long DBPoolMgr::addPooledDB(PooledDB* connection)
{
    if (connection == nullptr) return -1;
    std::lock_guard<std::mutex> links(lock->links);
    if (tail == nullptr)
        head = connection;
    else
        tail->next = connection;
    tail = connection;
    ++count;
    return 0;
}

Long DBPoolMgr::setResizeable(const String& src, const String& usr, const String& pwd, Long initial, Long maximum)
{
    this->src = src;
    uid = usr;
    this->pwd = pwd;
    wholeString = false;
    return growTo(initial, maximum);
}

Long DBPoolMgr::setResizeable(const String& connectionString, Long initial, Long maximum)
{
    src = connectionString;
    uid = "";
    pwd = "";
    wholeString = true;
    return growTo(initial, maximum);
}

Long DBPoolMgr::growTo(Long initial, Long maximum)
{
    initialSize = initial;
    maxSize = maximum;
    resizeable = true;
    for (Long made = 0; made < initialSize; ++made) {
        addPooledDB(new PooledDB(src, uid, pwd, wholeString, loginSeconds));
        opened.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

// Inline: the usual loan reads a few fields of the connection and calls
// nothing.
inline void DBPoolMgr::prepareLoan(PooledDB* connection, std::int64_t now, std::int64_t idle)
{
    const Database& database = connection->database;
    const bool dead = database.connection == nullptr || database.connectionGone || database.callFailed;
    const bool old = lifetimeMilliseconds != 0 && now - connection->openedAt >= std::int64_t(lifetimeMilliseconds);
    if (connection->needsRefresh.load(std::memory_order_relaxed) != 0 || dead || old ||
        idle >= std::int64_t(validationMilliseconds))
        prepareLoanSlowly(connection, now, idle);
}

PooledDB* DBPoolMgr::getPooledDB()
{
    // One clock read serves the sweep, the loan's stamp and the idle check.
    const std::int64_t now = detail::poolMilliseconds();
    if (now >= nextSweep.load(std::memory_order_relaxed)) sweep(now);
    PooledDB* taken = nullptr;
    std::int64_t idle = 0;
    bool mayGrow = false;
    {
        std::lock_guard<detail::PoolLock> guard(*lock);
        taken = lendOldestFree(now, idle);
        if (taken == nullptr) {
            detail::clearGrowthRefusal();
            mayGrow = reserveGrowth();
            if (!mayGrow && waitMilliseconds > 0)
                taken = waitForConnection(mayGrow, idle);
            else if (!mayGrow)
                refuse(-1);
        }
    }
    if (mayGrow) return lendNewConnection();
    // A healthy connection lent moments ago, the usual case, costs a few
    // comparisons here.
    if (taken != nullptr) prepareLoan(taken, now, idle);
    return taken;
}

[[gnu::noinline]] void DBPoolMgr::prepareLoanSlowly(PooledDB* connection, std::int64_t now, std::int64_t idle)
{
    if (connection->refresh() != 0)
        reopen(connection, Reopening::refresh);
    else if (connection->needsHealing())
        reopen(connection, Reopening::healing);
    else if (lifetimeMilliseconds != 0 && now - connection->openedAt >= std::int64_t(lifetimeMilliseconds))
        reopen(connection, Reopening::lifetime);
    else if (idle >= std::int64_t(validationMilliseconds))
        validate(connection, idle);
}

void DBPoolMgr::validate(PooledDB* connection, std::int64_t idle)
{
    if (validationSQL.length() == 0 || connection->database.answers(validationSQL)) return;
    validationsFailed.fetch_add(1, std::memory_order_relaxed);
    reportIfListened(LogLevel::warning, [&] {
        return "a pooled connection idle for up to " + std::to_string(idle) +
               " ms failed its check (" + std::string(validationSQL) +
               ") and is reopened: " + std::string(connection->database.lastError()) + " " +
               describe(connection->source, connection->user, connection->wholeString);
    });
    reopen(connection, Reopening::healing);
}

PooledDB* DBPoolMgr::lendOldestFree(std::int64_t now, std::int64_t& idle)
{
    for (PooledDB* connection = head; connection != nullptr; connection = connection->next) {
        // Only a holder of the lock sets the mark, so a free connection seen
        // here cannot be taken by anyone else meanwhile. Acquire pairs with
        // the release in freePooledDB: whatever the last holder did to the
        // connection is seen by the next one.
        if (connection->inUse.load(std::memory_order_acquire) == 0) {
            connection->inUse.store(1, std::memory_order_relaxed);
            idle = now - connection->lentAt;
            noteLoan(connection, now);
            return connection;
        }
    }
    return nullptr;
}

void DBPoolMgr::noteLoan(PooledDB* connection, std::int64_t now)
{
    connection->lentAt = now;
    ++connection->loans;
}

bool DBPoolMgr::reserveGrowth()
{
    // Connections being opened count, so the pool never passes its maximum.
    if (!resizeable || count + opening.load(std::memory_order_relaxed) >= maxSize) return false;
    opening.store(opening.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

PooledDB* DBPoolMgr::waitForConnection(bool& mayGrow, std::int64_t& idle)
{
    const auto start = detail::PoolLock::Clock::now();
    const auto deadline = start + std::chrono::milliseconds(waitMilliseconds);
    waiters.fetch_add(1, std::memory_order_relaxed);
    PooledDB* taken = nullptr;
    for (bool inTime = true;;) {
        taken = lendOldestFree(detail::poolMilliseconds(), idle);
        if (taken != nullptr) break;
        mayGrow = reserveGrowth();
        if (mayGrow) break;
        if (!inTime) {
            timedOut.fetch_add(1, std::memory_order_relaxed);
            refuse(std::chrono::duration_cast<std::chrono::milliseconds>(detail::PoolLock::Clock::now() - start)
                       .count());
            break;
        }
        inTime = lock->waitUntil(deadline);
    }
    waiters.fetch_sub(1, std::memory_order_relaxed);
    return taken;
}

void DBPoolMgr::refuse(std::int64_t waited)
{
    refused.fetch_add(1, std::memory_order_relaxed);
    Long lentNow = 0;
    for (const PooledDB* connection = head; connection != nullptr; connection = connection->next)
        lentNow += connection->inUse.load(std::memory_order_relaxed);
    try {
        std::string text = "No connection to lend";
        if (waited >= 0) text += " after waiting " + std::to_string(waited) + " ms";
        text += ": " + std::to_string(lentNow) + " of " + std::to_string(count) + " connections lent, " +
                std::to_string(opening.load(std::memory_order_relaxed)) + " being opened, ";
        text += resizeable ? "the pool at its maximum of " + std::to_string(maxSize) : "the pool not resizeable";
        if (waited < 0) text += ", and no wait limit set";
        detail::recordPoolRefusal(text.c_str());
    } catch (...) {
        // No memory for the message: the DB throws without it.
    }
}

PooledDB* DBPoolMgr::lendNewConnection()
{
    PooledDB* connection = nullptr;
    try {
        connection = new PooledDB(src, uid, pwd, wholeString, loginSeconds);
        connection->inUse.store(1, std::memory_order_relaxed);
    } catch (const DatabaseException& refused) {
        // A refused open makes the pool look exhausted; the DB that then
        // throws carries the driver's message.
        detail::recordGrowthRefusal(refused);
    } catch (...) {
        // So does no memory.
    }
    std::lock_guard<detail::PoolLock> guard(*lock);
    opening.store(opening.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (connection != nullptr) {
        addPooledDB(connection);
        noteLoan(connection, connection->openedAt);
        opened.fetch_add(1, std::memory_order_relaxed);
    } else {
        refused.fetch_add(1, std::memory_order_relaxed);
        lock->wakeOne();  // a waiter may now grow the pool
    }
    return connection;
}

void DBPoolMgr::reopen(PooledDB* connection, Reopening why)
{
    try {
        connection->database.setLoginTimeout(loginSeconds);
        if (why == Reopening::refresh)
            connection->refresh(src, uid, pwd, wholeString);
        else
            connection->heal();
    } catch (const DatabaseException& failure) {
        reportIfListened(LogLevel::error, [&] {
            const char* message = failure.message();
            return "could not reopen a pooled connection: " + std::string(message != nullptr ? message : "") + " " +
                   describe(connection->source, connection->user, connection->wholeString);
        });
        // Still marked, or still closed: the next borrower tries again.
        // Lent for ever, it would shrink the pool for good.
        freePooledDB(connection);
        throw;
    } catch (...) {
        freePooledDB(connection);
        throw;
    }
    opened.fetch_add(1, std::memory_order_relaxed);
    if (why != Reopening::healing) return;
    healed.fetch_add(1, std::memory_order_relaxed);
    reportIfListened(LogLevel::info, [&] {
        return "reopened a pooled connection that was found dead or closed " +
               describe(connection->source, connection->user, connection->wholeString);
    });
}

void DBPoolMgr::freePooledDB(PooledDB* connection)
{
    if (connection == nullptr) return;
    if (connection->database.sessionChanged) resetOnReturn(connection);
    // Without a wait limit nobody waits, and a return of a connection on
    // which nothing changed is the one store.
    if (waitMilliseconds == 0)
        connection->inUse.store(0, std::memory_order_release);
    else
        freeAndWakeOne(connection);
}

// Out of line, as the other rare steps of a return, so that the usual
// return in freePooledDB saves no register.
[[gnu::noinline]] void DBPoolMgr::resetOnReturn(PooledDB* connection)
{
    Database& database = connection->database;
    if (database.resetSession()) return;
    reportIfListened(LogLevel::warning, [&] {
        return "a pooled connection could not be reset on its return and is closed: " +
               std::string(database.lastError()) + " " +
               describe(connection->source, connection->user, connection->wholeString);
    });
    // Closed, it is reopened with its credentials at its next lending.
    database.close();
}

[[gnu::noinline]] void DBPoolMgr::freeAndWakeOne(PooledDB* connection)
{
    // Under the lock, so that a borrower cannot miss the return between its
    // last look and its wait.
    std::lock_guard<detail::PoolLock> guard(*lock);
    connection->inUse.store(0, std::memory_order_release);
    if (waiters.load(std::memory_order_relaxed) > 0) lock->wakeOne();
}

[[gnu::noinline]] void DBPoolMgr::sweep(std::int64_t now)
{
    PooledDB* closing = nullptr;  // unlinked under the lock, closed after it
    std::vector<std::string> leaks;
    {
        std::lock_guard<detail::PoolLock> guard(*lock);
        if (now < nextSweep.load(std::memory_order_relaxed)) return;  // another thread just did
        PooledDB* previous = nullptr;
        for (PooledDB* connection = head; connection != nullptr;) {
            PooledDB* const following = connection->next;
            if (idleTooLong(connection, now)) {
                unlink(connection, previous);
                connection->next = closing;
                closing = connection;
            } else {
                if (heldTooLong(connection, now))
                    leaks.push_back("a pooled connection has been lent for " +
                                    std::to_string(now - connection->lentAt) + " ms, past the leak limit of " +
                                    std::to_string(leakMilliseconds) + " ms: is a DB never destroyed? " +
                                    describe(connection->source, connection->user, connection->wholeString));
                previous = connection;
            }
            connection = following;
        }
        const ULong shorter = std::min(idleMilliseconds - 1, leakMilliseconds - 1) + 1;  // 0 counts as unset
        nextSweep.store(now + std::clamp<std::int64_t>(shorter / 2, 1, 1000), std::memory_order_relaxed);
    }
    delete closing;  // the whole unlinked chain; each closes its connection
    for (const std::string& leak : leaks) detail::report(LogLevel::warning, "database", leak.c_str());
}

void DBPoolMgr::noteSweep(PooledDB* connection)
{
    if (connection->sweptLoan == connection->loans) return;
    connection->sweptLoan = connection->loans;
    connection->freeSince = 0;
    connection->leakReported = false;
}

bool DBPoolMgr::idleTooLong(PooledDB* connection, std::int64_t now)
{
    if (!resizeable || idleMilliseconds == 0 || count <= initialSize ||
        connection->inUse.load(std::memory_order_acquire) != 0)
        return false;
    // Idle since the first sweep that saw it free: a return stamps nothing.
    noteSweep(connection);
    if (connection->freeSince == 0) connection->freeSince = now;
    return now - connection->freeSince >= std::int64_t(idleMilliseconds);
}

bool DBPoolMgr::heldTooLong(PooledDB* connection, std::int64_t now)
{
    if (leakMilliseconds == 0 || connection->inUse.load(std::memory_order_relaxed) == 0 ||
        now - connection->lentAt < std::int64_t(leakMilliseconds))
        return false;
    noteSweep(connection);
    if (connection->leakReported) return false;
    connection->leakReported = true;
    return detail::logging();
}

void DBPoolMgr::unlink(PooledDB* connection, PooledDB* previous)
{
    std::lock_guard<std::mutex> links(lock->links);
    (previous == nullptr ? head : previous->next) = connection->next;
    if (tail == connection) tail = previous;
    --count;
}

void DBPoolMgr::scheduleSweeps()
{
    nextSweep.store(idleMilliseconds != 0 || leakMilliseconds != 0 ? 0 : never, std::memory_order_relaxed);
}

void DBPoolMgr::refresh()
{
    if (!resizeable) return;
    // Under the lock: borrowers walk the chain and grow it meanwhile.
    std::lock_guard<detail::PoolLock> guard(*lock);
    for (PooledDB* connection = head; connection != nullptr; connection = connection->next) connection->setRefresh();
}

void DBPoolMgr::setLoginTimeout(ULong seconds) { loginSeconds = seconds; }

ULong DBPoolMgr::loginTimeout() const { return loginSeconds; }

void DBPoolMgr::setWaitTimeout(ULong milliseconds) { waitMilliseconds = milliseconds; }

ULong DBPoolMgr::waitTimeout() const { return waitMilliseconds; }

void DBPoolMgr::setValidationInterval(ULong milliseconds) { validationMilliseconds = milliseconds; }

ULong DBPoolMgr::validationInterval() const { return validationMilliseconds; }

void DBPoolMgr::setValidationStatement(const String& sql) { validationSQL = sql.isNull() ? String("") : sql; }

String DBPoolMgr::validationStatement() const { return validationSQL; }

void DBPoolMgr::setMaxLifetime(ULong milliseconds) { lifetimeMilliseconds = milliseconds; }

ULong DBPoolMgr::maxLifetime() const { return lifetimeMilliseconds; }

void DBPoolMgr::setIdleTimeout(ULong milliseconds)
{
    idleMilliseconds = milliseconds;
    scheduleSweeps();
}

ULong DBPoolMgr::idleTimeout() const { return idleMilliseconds; }

void DBPoolMgr::setLeakLimit(ULong milliseconds)
{
    leakMilliseconds = milliseconds;
    scheduleSweeps();
}

ULong DBPoolMgr::leakLimit() const { return leakMilliseconds; }

DBPoolMgr::Statistics DBPoolMgr::statistics() const
{
    Statistics now;
    {
        // The links alone: loans and returns never take them.
        std::lock_guard<std::mutex> links(lock->links);
        for (const PooledDB* connection = head; connection != nullptr; connection = connection->next) {
            ++now.total;
            now.lent += connection->inUse.load(std::memory_order_relaxed);
        }
    }
    now.free = now.total - now.lent;
    now.opening = opening.load(std::memory_order_relaxed);
    now.waiting = waiters.load(std::memory_order_relaxed);
    now.opened = opened.load(std::memory_order_relaxed);
    now.healed = healed.load(std::memory_order_relaxed);
    now.validationsFailed = validationsFailed.load(std::memory_order_relaxed);
    now.loansRefused = refused.load(std::memory_order_relaxed);
    now.waitsTimedOut = timedOut.load(std::memory_order_relaxed);
    return now;
}

namespace {

template <typename Sink>
void writeStatistics(Sink& out, const DBPoolMgr::Statistics& now)
{
    out << "Total=" << now.total << " Lent=" << now.lent << " Free=" << now.free << " Opening=" << now.opening
        << " Waiting=" << now.waiting << " Opened=" << now.opened << " Healed=" << now.healed
        << " ValidationsFailed=" << now.validationsFailed << " Refused=" << now.loansRefused
        << " WaitsTimedOut=" << now.waitsTimedOut;
    detail::endDumpLine(out);
}

}  // namespace

void DBPoolMgr::dump(Socket& out)
{
    detail::writeManagerDump(out, "@ class Zel::DBPoolMgr *", src, uid, wholeString);
    writeStatistics(out, statistics());
}

void DBPoolMgr::dump(std::ostream& out)
{
    detail::writeManagerDump(out, "@ class Zel::DBPoolMgr *", src, uid, wholeString);
    writeStatistics(out, statistics());
}

}  // namespace Zel
