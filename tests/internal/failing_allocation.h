// SPDX-License-Identifier: Apache-2.0
// Fault injection for String storage: the internal allocation hook.
#ifndef ZEL_TESTS_INTERNAL_FAILING_ALLOCATION_H
#define ZEL_TESTS_INTERNAL_FAILING_ALLOCATION_H

#include <zel/string.h>

#include "string/storage.h"

#include <cstdlib>

namespace zeltest {

/// Makes every String allocation after the first `allowed` fail while it
/// lives.
class FailingAllocation {
public:
    explicit FailingAllocation(int allowed = 0) : saved(Zel::detail::stringAllocate)
    {
        remaining = allowed;
        Zel::detail::stringAllocate = [](std::size_t size) { return remaining-- > 0 ? std::malloc(size) : nullptr; };
    }
    ~FailingAllocation() { Zel::detail::stringAllocate = saved; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

private:
    static inline int remaining = 0;
    void* (*saved)(std::size_t);
};

}  // namespace zeltest

#endif  // ZEL_TESTS_INTERNAL_FAILING_ALLOCATION_H
