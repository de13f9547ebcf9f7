// Why the pool could not lend: the driver's message of the connection that a
// pool tried to open to grow and that was refused. `getPooledDB` swallows the
// refusal and returns null; the `DB` handle that then throws
// DBPoolException(1) puts the message in it. The message is kept per thread:
// the DB that throws runs on the thread whose borrow was refused.
#ifndef ZEL_SRC_DB_GROWTH_REFUSAL_H
#define ZEL_SRC_DB_GROWTH_REFUSAL_H

#include <zel/string.h>

namespace Zel::detail {

/// Forgets the calling thread's last refusal.
void clearGrowthRefusal() noexcept;
/// Records `message` as the calling thread's last refusal.
void recordGrowthRefusal(const char* message) noexcept;
/// The calling thread's last refusal, or a null String; forgets it.
String takeGrowthRefusal() noexcept;

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_GROWTH_REFUSAL_H
