// SPDX-License-Identifier: Apache-2.0
// The clock of a connection pool: milliseconds of the system's coarse
// monotonic clock. Every loan and return reads it (to know how long a
// connection was idle or lent), so it must cost next to nothing: the coarse
// clock is read from memory the kernel keeps up to date, without a system
// call, and moves in steps of a few milliseconds, which is all the pool's
// limits need.
#ifndef ZEL_SRC_DB_POOL_CLOCK_H
#define ZEL_SRC_DB_POOL_CLOCK_H

#include <cstdint>
#include <time.h>

namespace Zel::detail {

/// Milliseconds since an arbitrary moment (the boot); never goes back.
inline std::int64_t poolMilliseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_POOL_CLOCK_H
