// SPDX-License-Identifier: Apache-2.0
// The one rule for system calls that a signal may interrupt: call again.
#ifndef ZEL_SRC_CORE_RETRY_H
#define ZEL_SRC_CORE_RETRY_H

#include <cerrno>

namespace Zel::detail {

/// Repeats `call` while it fails with -1 and errno EINTR, that is, while a
/// signal interrupted it before it did anything. Never use it for close(),
/// which must not be repeated whatever it returns.
template <typename Call>
auto retryOnInterrupt(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_RETRY_H
