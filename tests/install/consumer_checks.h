// SPDX-License-Identifier: Apache-2.0
// The consumer's one check: a failed call is reported and counted.
#ifndef ZEL_CONSUMER_CHECKS_H
#define ZEL_CONSUMER_CHECKS_H

#include <iostream>

namespace consumer {

inline int& failureCount()
{
    static int count = 0;
    return count;
}

inline void check(bool passed, const char* what)
{
    if (passed) return;
    std::cerr << "failed: " << what << '\n';
    ++failureCount();
}

inline int failures() { return failureCount(); }

}  // namespace consumer

#endif  // ZEL_CONSUMER_CHECKS_H
