// SPDX-License-Identifier: Apache-2.0
// Why the pool could not lend: the failure of the connection that a pool
// tried to open to grow and that was refused, or the pool's own account of
// why nothing was free. `getPooledDB` keeps it and returns null; the `DB`
// handle that then throws DBPoolException(1) puts the message (and the
// driver's SQL state and native code) in it. The refusal is kept per
// thread: the DB that throws runs on the thread whose borrow was refused.
#ifndef ZEL_SRC_DB_GROWTH_REFUSAL_H
#define ZEL_SRC_DB_GROWTH_REFUSAL_H

#include <zel/base.h>

namespace Zel::detail {

/// Forgets the calling thread's last refusal.
void clearGrowthRefusal() noexcept;
/// Records `refused` as the calling thread's last refusal.
void recordGrowthRefusal(const DatabaseException& refused) noexcept;
/// Records the pool's own `message` as the calling thread's last refusal,
/// unless a growth refusal is recorded: the driver's message says more.
void recordPoolRefusal(const char* message);
/// A DBPoolException with `reason` and the calling thread's last refusal
/// (none when there is none); forgets the refusal.
DBPoolException takeGrowthRefusal(Long reason) noexcept;

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_GROWTH_REFUSAL_H
