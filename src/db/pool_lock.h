// SPDX-License-Identifier: Apache-2.0
// The lock of a connection pool. It stands for the platform's critical
// section (a recursive mutex), behind a small class so that the pool code
// names neither the threading library nor its lock type; with it, the
// signal on which borrowers wait for a connection to come back, and the
// lock of the chain's links, which lets the statistics walk the chain
// without the pool's lock.
#ifndef ZEL_SRC_DB_POOL_LOCK_H
#define ZEL_SRC_DB_POOL_LOCK_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zel::detail {

/// Meets the standard's BasicLockable requirements, for std::lock_guard.
class PoolLock {
public:
    using Clock = std::chrono::steady_clock;

    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

    /// Held once by the caller: lets go of the lock until `wakeOne` is
    /// called (or a spurious wake-up) or `deadline` passes, then takes it
    /// again. False when the deadline passed.
    bool waitUntil(Clock::time_point deadline)
    {
        return woken.wait_until(*this, deadline) == std::cv_status::no_timeout;
    }
    /// Wakes one waiter, if there is one; called with the lock held.
    void wakeOne() { woken.notify_one(); }

    /// Taken, inside the pool's lock, by whatever links or unlinks a
    /// connection, and alone by the statistics while they walk the chain:
    /// loans and returns, which only read the links under the pool's lock,
    /// never wait for it.
    std::mutex links;

private:
    std::recursive_mutex mutex;
    std::condition_variable_any woken;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_POOL_LOCK_H
