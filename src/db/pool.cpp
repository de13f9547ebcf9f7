#include <zel/database.h>

#include "core/dump.h"
#include "db/growth_refusal.h"
#include "db/managed_connection.h"
#include "db/pool_lock.h"

#include <chrono>
#include <mutex>
#include <ostream>

namespace Zel {

// --- PooledDB -----------------------------------------------------------------

PooledDB::PooledDB(const char* src, const char* usr, const char* pwd, bool wholeString, ULong loginTimeout)
    : source(src), user(usr), password(pwd), wholeString(wholeString)
{
    database.setLoginTimeout(loginTimeout);
    detail::openOrThrow(database, src, usr, pwd, wholeString);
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
}

void PooledDB::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::PooledDB *"); }

void PooledDB::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::PooledDB *"); }

// --- DBPoolMgr ----------------------------------------------------------------

DBPoolMgr::DBPoolMgr() : lock(std::make_unique<detail::PoolLock>()) {}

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
    return *this;
}

DBPoolMgr::~DBPoolMgr() { delete head; }

Long DBPoolMgr::addPooledDB(const char* src, const char* usr, const char* pwd)
{
    return addPooledDB(new PooledDB(src, usr, pwd, false, loginSeconds));
}

Long DBPoolMgr::addPooledDB(const char* connectionString)
{
    return addPooledDB(new PooledDB(connectionString, "", "", true, loginSeconds));
}

Long DBPoolMgr::addPooledDB(PooledDB* connection)
{
    if (connection == nullptr) return -1;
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
    for (Long opened = 0; opened < initialSize; ++opened)
        addPooledDB(new PooledDB(src, uid, pwd, wholeString, loginSeconds));
    return 0;
}

PooledDB* DBPoolMgr::getPooledDB()
{
    PooledDB* taken = nullptr;
    bool mayGrow = false;
    {
        std::lock_guard<detail::PoolLock> guard(*lock);
        taken = lendOldestFree();
        if (taken == nullptr) {
            detail::clearGrowthRefusal();
            mayGrow = reserveGrowth();
        }
        if (taken == nullptr && !mayGrow && waitMilliseconds > 0) taken = waitForConnection(mayGrow);
    }
    if (mayGrow) taken = lendNewConnection();
    // A healthy connection, the usual case, costs two flag tests here.
    if (taken != nullptr && (taken->refresh() != 0 || taken->needsHealing())) reopen(taken);
    return taken;
}

PooledDB* DBPoolMgr::lendOldestFree()
{
    for (PooledDB* connection = head; connection != nullptr; connection = connection->next) {
        // Only a holder of the lock sets the mark, so a free connection seen
        // here cannot be taken by anyone else meanwhile. Acquire pairs with
        // the release in freePooledDB: whatever the last holder did to the
        // connection is seen by the next one.
        if (connection->inUse.load(std::memory_order_acquire) == 0) {
            connection->inUse.store(1, std::memory_order_relaxed);
            return connection;
        }
    }
    return nullptr;
}

bool DBPoolMgr::reserveGrowth()
{
    // Connections being opened count, so the pool never passes its maximum.
    if (!resizeable || count + opening >= maxSize) return false;
    ++opening;
    return true;
}

PooledDB* DBPoolMgr::waitForConnection(bool& mayGrow)
{
    const auto deadline = detail::PoolLock::Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    ++waiters;
    PooledDB* taken = nullptr;
    for (bool inTime = true;;) {
        taken = lendOldestFree();
        if (taken != nullptr) break;
        mayGrow = reserveGrowth();
        if (mayGrow || !inTime) break;
        inTime = lock->waitUntil(deadline);
    }
    --waiters;
    return taken;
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
    --opening;
    if (connection != nullptr)
        addPooledDB(connection);
    else
        lock->wakeOne();  // a waiter may now grow the pool
    return connection;
}

void DBPoolMgr::reopen(PooledDB* connection)
{
    try {
        connection->database.setLoginTimeout(loginSeconds);
        if (connection->refresh() != 0)
            connection->refresh(src, uid, pwd, wholeString);
        else
            connection->heal();
    } catch (...) {
        // Still marked, or still closed: the next borrower tries again.
        // Lent for ever, it would shrink the pool for good.
        freePooledDB(connection);
        throw;
    }
}

void DBPoolMgr::freePooledDB(PooledDB* connection)
{
    if (connection == nullptr) return;
    // Without a wait limit nobody waits, and a return is the one store.
    if (waitMilliseconds == 0)
        connection->inUse.store(0, std::memory_order_release);
    else
        freeAndWakeOne(connection);
}

// Out of line, so that the usual return in freePooledDB saves no register.
[[gnu::noinline]] void DBPoolMgr::freeAndWakeOne(PooledDB* connection)
{
    // Under the lock, so that a borrower cannot miss the return between its
    // last look and its wait.
    std::lock_guard<detail::PoolLock> guard(*lock);
    connection->inUse.store(0, std::memory_order_release);
    if (waiters > 0) lock->wakeOne();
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

void DBPoolMgr::dump(Socket& out) { detail::writeManagerDump(out, "@ class Zel::DBPoolMgr *", src, uid, wholeString); }

void DBPoolMgr::dump(std::ostream& out)
{
    detail::writeManagerDump(out, "@ class Zel::DBPoolMgr *", src, uid, wholeString);
}

}  // namespace Zel
