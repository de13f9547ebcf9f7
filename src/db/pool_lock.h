// The lock of a connection pool. It stands for the platform's critical
// section (a recursive mutex), behind a small class so that the pool code
// names neither the threading library nor its lock type.
#ifndef ZEL_SRC_DB_POOL_LOCK_H
#define ZEL_SRC_DB_POOL_LOCK_H

#include <mutex>

namespace Zel::detail {

/// Meets the standard's BasicLockable requirements, for std::lock_guard.
class PoolLock {
public:
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_POOL_LOCK_H
