// SPDX-License-Identifier: Apache-2.0
// Waitable: an auto-reset event built from a mutex, a condition variable
// and a set flag, shared between copies.
#include <zel/sync.h>

#include <chrono>
#include <condition_variable>

namespace Zel {

// A signal that finds threads waiting hands a release to one of them
// instead of setting the flag, so two signals release two waiters even when
// the first one has not woken yet. A release is not addressed to a
// particular waiter: whichever waiter sees it first takes it.
class ZEL_HIDDEN Waitable::Event {
public:
    void signal()
    {
        std::lock_guard<std::mutex> holder(mutex);
        if (waiting > releases) {
            ++releases;
            wakeup.notify_one();
        } else {
            set = true;
        }
    }

    bool wait(ULong milliseconds)
    {
        std::unique_lock<std::mutex> holder(mutex);
        if (set) {
            set = false;
            return true;
        }
        ++waiting;
        const bool released = waitForRelease(holder, milliseconds);
        --waiting;
        if (released) --releases;
        return released;
    }

private:
    bool waitForRelease(std::unique_lock<std::mutex>& holder, ULong milliseconds)
    {
        const auto releaseOffered = [this] { return releases > 0; };
        if (milliseconds == infinite) {
            wakeup.wait(holder, releaseOffered);
            return true;
        }
        return wakeup.wait_for(holder, std::chrono::milliseconds(milliseconds), releaseOffered);
    }

    std::mutex mutex;
    std::condition_variable wakeup;
    bool set = false;
    // Threads inside `wait`, and releases handed to them not yet taken.
    ULong waiting = 0;
    ULong releases = 0;
};

Waitable::Waitable() : event(std::make_shared<Event>()) {}

Waitable::Waitable(const Waitable& other) = default;

Waitable& Waitable::operator=(const Waitable& other) = default;

Waitable::~Waitable() = default;

void Waitable::signal(bool) { event->signal(); }

bool Waitable::wait(ULong milliseconds) { return event->wait(milliseconds); }

}  // namespace Zel
