// SPDX-License-Identifier: Apache-2.0
// The locks of the collection family: the recursive lock that each
// collection holds around adding and removing, and the short lock around
// the positions of a multi-collection item.
#ifndef ZEL_SRC_COLLECTION_LOCK_H
#define ZEL_SRC_COLLECTION_LOCK_H

#include <zel/collection.h>

#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <thread>

namespace Zel::detail {

// How the words of a RecursiveLockWords work together:
//
//   * `state` is 0 when the lock is free, 1 when a thread holds it and none
//     waits, 2 when a thread holds it and others may be waiting. Taking the
//     lock is one compare-exchange from 0 to 1 (acquire); giving it back is
//     one exchange to 0 (release), followed by a wake-up when the old value
//     was 2. A thread that finds the lock held sets 2 and sleeps on the word
//     until it reads 0 in its own exchange (which leaves 2 behind, so that
//     its own release wakes any thread still asleep).
//   * `holder` names the holding thread, or 0. Only the holder writes it,
//     after taking `state` and before giving it back, so a thread that reads
//     its own name there holds the lock; any other value, however stale,
//     means it does not. Relaxed accesses suffice for that test.
//   * `depth` counts the holder's nested holds; only the holder touches it,
//     and the acquire and release on `state` order it between holders.
//
// Uncontended, a hold costs one atomic compare-exchange and one atomic
// exchange, with no call into the C library but pthread_self. While the
// process has a single thread (the C library's __libc_single_threaded,
// which turns false before a second thread starts), no other thread can
// look at the words, so plain relaxed loads and stores take and give back
// the lock: a second thread, once started, sees every word as its creator
// left it, and from then on the atomic read-modify-write operations above
// apply. A lock taken the plain way and given back after a thread started
// is given back with the exchange, so a thread that began to wait for it
// meanwhile is woken.

// Sleeps while `*word` still holds `expected`; may return early.
void waitOnWord(std::atomic<int>& word, int expected);
// Wakes one thread sleeping on `word`.
void wakeOneOnWord(std::atomic<int>& word);

// Takes the lock once it is free, after the fast attempt failed.
void lockContended(RecursiveLockWords& lock, int seen);

inline unsigned long currentThreadName() { return static_cast<unsigned long>(pthread_self()); }

inline bool processHasOneThread() { return __libc_single_threaded != 0; }

inline void lock(RecursiveLockWords& lock)
{
    const unsigned long self = currentThreadName();
    if (lock.holder.load(std::memory_order_relaxed) == self) {
        ++lock.depth;
        return;
    }
    int seen = 0;
    if (processHasOneThread() && lock.state.load(std::memory_order_relaxed) == 0)
        lock.state.store(1, std::memory_order_relaxed);
    else if (!lock.state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
        lockContended(lock, seen);
    lock.holder.store(self, std::memory_order_relaxed);
    lock.depth = 1;
}

inline void unlock(RecursiveLockWords& lock)
{
    if (--lock.depth != 0) return;
    lock.holder.store(0, std::memory_order_relaxed);
    if (processHasOneThread())
        lock.state.store(0, std::memory_order_relaxed);
    else if (lock.state.exchange(0, std::memory_order_release) == 2)
        wakeOneOnWord(lock.state);
}

/// Holds a lock from construction to destruction.
class LockHold {
public:
    explicit LockHold(RecursiveLockWords& words) : words(words) { lock(words); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
    ~LockHold() { unlock(words); }

private:
    RecursiveLockWords& words;
};

// The lock of a multi-collection item's positions, held only while a
// position is looked up, added or released: a few dozen instructions,
// never across a call that could take another lock. So a thread that finds
// it held spins, giving up its time slice between looks, and taking it is a
// single exchange (acquire) and giving it back a single store (release),
// or a plain store while the process has one thread.
class SpinHold {
public:
    explicit SpinHold(std::atomic<bool>& locked) : locked(locked)
    {
        // Alone in the process, nobody else can hold it (see above).
        if (processHasOneThread()) {
            locked.store(true, std::memory_order_relaxed);
            return;
        }
        while (locked.exchange(true, std::memory_order_acquire))
            while (locked.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    SpinHold(const SpinHold&) = delete;
    SpinHold& operator=(const SpinHold&) = delete;
    ~SpinHold() { locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool>& locked;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_COLLECTION_LOCK_H
