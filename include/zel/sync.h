// SPDX-License-Identifier: Apache-2.0
// libzel: synchronisation for applications.
//
//   * `Mutex`: a recursive lock. The thread that holds it may take it again
//     and then gives it up as many times. It meets the standard library's
//     BasicLockable requirements, so `std::lock_guard<Zel::Mutex>` works.
//   * `Waitable`: an auto-reset event. A signal wakes exactly one waiting
//     thread, or, when none waits, stays set until the next wait consumes
//     it. Copies share one event.
//
// Both may be used from any thread. The library itself does not use them.
#ifndef ZEL_SYNC_H
#define ZEL_SYNC_H

#include <zel/base.h>

#include <memory>
#include <mutex>

namespace Zel {

/// A recursive lock that one thread holds at a time.
class ZEL_API Mutex {
public:
    /// A new, unlocked lock.
    Mutex();
    /// A new, unlocked lock of its own: nothing is shared with `other`.
    Mutex(const Mutex& other);
    /// Leaves this lock as it is, held or not.
    Mutex& operator=(const Mutex& other);
    /// The lock must not be held by any thread.
    virtual ~Mutex();

    /// Blocks until the lock is free or already held by the calling thread,
    /// then takes it (once more).
    void lock();
    /// Gives up one hold. Only the holding thread may call it, once per
    /// `lock`.
    void unlock();

private:
    std::recursive_mutex section;
};

/// An auto-reset event, not signalled when created.
///
/// `signal` with threads waiting releases exactly one of them; with none
/// waiting it leaves the event set, so the next `wait` returns at once and
/// clears it. Several signals before a wait count as one. Copies refer to
/// the same event; it is closed when the last of them is destroyed. Do not
/// assign to a `Waitable` while another thread uses that same object.
class ZEL_API Waitable {
public:
    /// The `wait` limit that means no limit.
    static constexpr ULong infinite = 0xFFFFFFFFu;

    /// A new event of its own, not signalled.
    Waitable();
    /// Refers to the event of `other`: a signal through either wakes a
    /// waiter on either.
    Waitable(const Waitable& other);
    /// Gives up this object's event and refers to the event of `other`.
    Waitable& operator=(const Waitable& other);
    /// Gives up this object's reference to its event.
    virtual ~Waitable();

    /// Sets the event, releasing one waiting thread if there is one. The
    /// flag has no effect.
    void signal(bool flag = false);
    /// Waits until the event is signalled, consumes the signal and returns
    /// true. Gives up after `milliseconds` and returns false; `infinite`
    /// (the default) never gives up. With 0 it only takes a pending signal.
    bool wait(ULong milliseconds = infinite);

private:
    class ZEL_HIDDEN Event;

    std::shared_ptr<Event> event;
};

}  // namespace Zel

#endif  // ZEL_SYNC_H
