// SPDX-License-Identifier: Apache-2.0
#include <zel/sync.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Zel::Mutex;
using Zel::Waitable;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls `condition` until it holds or `limit` passes; true when it held.
template <typename Condition>
bool becomesTrue(Condition condition, milliseconds limit = milliseconds(10000))
{
    // The condition is checked before the clock, so one that already holds returns true even with
    // a zero limit, and one more check follows each 1 ms sleep until the deadline fixed at entry
    // has passed.
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// A thread that takes `mutex` once, notes that it did, and gives it up.
class Contender {
public:
    // The thread starts in the member initializer and writes `acquired`, which is declared before
    // `thread` and so is initialized before the lambda can run.
    explicit Contender(Mutex& mutex)
        : thread([this, &mutex] {
              std::lock_guard<Mutex> holder(mutex);
              acquired = true;
          })
    {
    }
    // Joining blocks until the thread has taken and released the mutex, so every test must unlock
    // a mutex it holds before a Contender on it leaves scope, or the test hangs here.
    ~Contender() { thread.join(); }

    std::atomic<bool> acquired{false};

private:
    std::thread thread;
};

TEST(Mutex, HeldUntilUnlockedAsOftenAsLocked)
{
    Mutex mutex;
    // The test expects nested locks to be counted: after two locks and one unlock, this thread
    // still holds the mutex.
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    Contender contender(mutex);
    // 50 ms gives the contender time to get in if it wrongly could; passing shows only that it did
    // not get in within that time.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(contender.acquired) << "taken by another thread while still held once";
    mutex.unlock();
    // Once the last hold is released, the contender is expected to get in within becomesTrue's
    // default 10 s.
    EXPECT_TRUE(becomesTrue([&] { return contender.acquired.load(); }));
}

TEST(Mutex, SerialisesThreads)
{
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<Mutex> outer(mutex);
                // Each thread takes the same mutex twice, so this also checks that a holder can
                // relock without deadlock; the plain `long` counter is guarded only by the mutex,
                // and 4 threads of 10000 increments reach 40000 only if none is lost.
                std::lock_guard<Mutex> inner(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Mutex, CopyIsALockOfItsOwn)
{
    Mutex original;
    // The original is held when it is copied and assigned; contenders on the copy and on the
    // assigned mutex are expected to get in while it is still held, so neither carries over the
    // hold.
    original.lock();
    Mutex copy(original);
    Mutex assigned;
    assigned = original;
    {
        Contender onCopy(copy);
        Contender onAssigned(assigned);
        EXPECT_TRUE(becomesTrue([&] { return onCopy.acquired && onAssigned.acquired; }))
            << "the copy waited for the original's holder";
        // Released by the thread that locked it, before the original goes out of scope; the
        // contenders' joins wait only on the copies.
        original.unlock();
    }
}

TEST(Waitable, SignalBeforeWaitIsKeptForOneWait)
{
    Waitable event;
    // Two signals before any wait are expected to collapse into one: the first wait returns true
    // at once, and the next waits, for 0 and 30 ms, time out with false.
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait());
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(30));
}

TEST(Waitable, TimedWaitGivesUpAfterTheLimit)
{
    Waitable event;
    const auto start = Clock::now();
    // With nobody to signal, the wait is expected to return false no earlier than 100 ms after
    // `start`, measured on the steady clock.
    EXPECT_FALSE(event.wait(100));
    EXPECT_GE(Clock::now() - start, milliseconds(100));
}

TEST(Waitable, BlockedWaitReturnsOnTheNextSignal)
{
    Waitable event;
    std::atomic<bool> woken{false};
    // The waiter blocks in a wait without a limit; 30 ms later it is expected to be still blocked.
    std::thread waiter([&] { woken = event.wait(); });
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(woken);
    // The test expects this signal to wake the blocked waiter and to leave nothing pending for the
    // later zero-length wait.
    event.signal(true);
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(event.wait(0)) << "the signal was not consumed by the waiter";
}

TEST(Waitable, EachSignalReleasesExactlyOneWaiter)
{
    constexpr int waiterCount = 4;
    Waitable event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < waiterCount; ++i)
        waiters.emplace_back([&] {
            if (event.wait()) ++woken;
        });
    // Signals go out one at a time: after each, the count must reach `released` and, 20 ms later,
    // still be exactly `released`, so a signal that wakes two waiters is caught.
    for (int released = 1; released <= waiterCount; ++released) {
        event.signal();
        EXPECT_TRUE(becomesTrue([&] { return woken >= released; }))
            << "signal " << released << " woke nobody";
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(woken.load(), released) << "signal " << released << " woke more than one waiter";
    }
    // Frees any waiter a faulty event left behind, so that the test ends.
    while (!becomesTrue([&] { return woken == waiterCount; }, milliseconds(10))) event.signal();
    for (std::thread& waiter : waiters) waiter.join();
}

TEST(Waitable, CopiesShareOneEvent)
{
    Waitable source;
    // The copy is expected to share the source's event, so a signal through `copy` wakes the wait
    // on `source`.
    Waitable copy(source);
    std::thread waiter([&] { EXPECT_TRUE(source.wait()); });
    copy.signal();
    waiter.join();

    Waitable assigned;
    assigned.signal();
    // `assigned` holds a pending signal of its own; after assignment it is expected to share
    // `source`'s event and to have dropped that signal.
    assigned = source;
    EXPECT_FALSE(assigned.wait(0)) << "kept its own event's signal";
    assigned.signal();
    // The signal made through `assigned` is seen on `source` and consumed by this wait, so `copy`,
    // on the same event, finds nothing pending.
    EXPECT_TRUE(source.wait(0));
    EXPECT_FALSE(copy.wait(0));
}

TEST(Waitable, EventOutlivesTheObjectThatCreatedIt)
{
    // The original is destroyed at the end of the lambda, after its signal; the returned copy must
    // still hold the event and its pending signal.
    auto copy = [] {
        Waitable original;
        original.signal();
        return Waitable(original);
    }();
    EXPECT_TRUE(copy.wait(0));
}

// Waits on an event nobody signals, from a second thread: run only by the
// next test, under a watchdog of one second.
TEST(Watchdog, DISABLED_AHangingTest)
{
    // Nothing signals `never`, so the join does not return; only the watchdog ends the process.
    Waitable never;
    std::thread waiter([&] { never.wait(); });
    waiter.join();
}

// A test that hangs ends the program with a message naming the test and the
// state and stack of every thread, instead of waiting for the runner's
// time limit in silence.
TEST(Watchdog, AHangingTestEndsWithItsThreadsState)
{
    // Reruns this same test binary through /proc/<pid>/exe with a one-second watchdog and only the
    // hanging test; `2>&1` joins stderr to stdout so the pipe captures the watchdog's report.
    const std::string command = "ZEL_TEST_WATCHDOG_SECONDS=1 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=Watchdog.DISABLED_AHangingTest 2>&1";
    FILE* program = ::popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char chunk[4096];
    // Reads until end of file, which comes when the child exits; the loop condition assigns `got`
    // and stops at a zero-length read.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, program)) > 0;) output.append(chunk, got);
    const int status = ::pclose(program);
    // pclose gives the child's wait status: the watchdog is expected to end the program with exit
    // code 1 rather than by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(output.find("[watchdog] Watchdog.DISABLED_AHangingTest has run for 1 s"), std::string::npos) << output;
    EXPECT_NE(output.find("waiting in futex"), std::string::npos) << output;
    EXPECT_NE(output.find("--- stack of thread"), std::string::npos) << output;
}

}  // namespace
