// SPDX-License-Identifier: Apache-2.0
// The sleeping and waking of the collections' recursive lock: every futex
// call of the library is here.
#include "collection/lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Zel::detail {

namespace {

// The futex word is the int inside the atomic.
int* futexWord(std::atomic<int>& word)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "an atomic int is a plain int in memory");
    return reinterpret_cast<int*>(&word);
}

}  // namespace

// A wait interrupted by a signal, or one that finds the word changed,
// returns at once; the caller looks at the word again either way, so no
// result needs checking.
void waitOnWord(std::atomic<int>& word, int expected)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wakeOneOnWord(std::atomic<int>& word)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void lockContended(RecursiveLockWords& lock, int seen)
{
    if (seen != 2) seen = lock.state.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        waitOnWord(lock.state, 2);
        seen = lock.state.exchange(2, std::memory_order_acquire);
    }
}

}  // namespace Zel::detail
