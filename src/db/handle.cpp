// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "db/growth_refusal.h"

#include <ostream>

namespace Zel {

DB::DB(DBPoolMgr* manager) : poolMgr(manager)
{
    if (manager != nullptr) pooledDB = manager->getPooledDB();
    holdLoan();
}

DB::DB(DBAutoMgr* manager) : autoMgr(manager)
{
    if (manager != nullptr) autoDB = manager->getAutoDB();
    holdLoan();
}

DB::~DB() = default;

void DB::holdLoan()
{
    if (pooledDB != nullptr || autoDB != nullptr) {
        // Should the control block fail to allocate, the deleter still runs
        // and the connection goes back before bad_alloc leaves the
        // constructor.
        loan = std::shared_ptr<void>(nullptr, [pooled = pooledDB, pool = poolMgr, automatic = autoDB,
                                               autoManager = autoMgr](void*) {
            giveBack(pooled, pool, automatic, autoManager);
        });
        return;
    }
    if (poolMgr != nullptr) throw detail::takeGrowthRefusal(1);
    if (autoMgr != nullptr) throw DBPoolException(1, "No memory for a connection object");
    throw DBPoolException(1, "No connection manager given (a null pointer)");
}

void DB::giveBack(PooledDB* pooled, DBPoolMgr* pool, AutoDB* automatic, DBAutoMgr* autoManager) noexcept
{
    Database& database = pooled != nullptr ? pooled->database : automatic->database;
    try {
        if (database.inTransaction) database.rollback();
    } catch (...) {
        // Only recording the driver's message can fail; the transaction
        // has ended (or the connection is broken) and it goes back anyway.
    }
    if (pooled != nullptr)
        pool->freePooledDB(pooled);
    else
        autoManager->freeAutoDB(automatic);
}

Database* DB::db() const
{
    if (pooledDB != nullptr) return &pooledDB->database;
    if (autoDB != nullptr) return &autoDB->database;
    return nullptr;
}

void DB::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::DB *"); }

void DB::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::DB *"); }

}  // namespace Zel
