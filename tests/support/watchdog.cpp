// SPDX-License-Identifier: Apache-2.0
// A watchdog for the test programs that run several threads: a test that is
// still running after a bound (ZEL_WATCHDOG_SECONDS, which the build sets
// below the runner's time limit, or ZEL_TEST_WATCHDOG_SECONDS) ends the
// program with a message that names the test and, for every thread, what it
// is blocked in and its stack, instead of the test runner's silent time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::chrono::seconds bound()
{
    const char* text = std::getenv("ZEL_TEST_WATCHDOG_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : ZEL_WATCHDOG_SECONDS);
}

// Writes the stack of the thread the signal interrupted.
void writeStack(int)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    char head[64];
    const int length = std::snprintf(head, sizeof head, "--- stack of thread %ld\n", long(syscall(SYS_gettid)));
    if (length > 0 && ::write(STDERR_FILENO, head, std::size_t(length)) < 0) return;
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Every thread of the process: its name, its state ("S (sleeping)") and the
// kernel function it waits in, then, one by one, its stack.
void reportThreads()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return;
    std::signal(SIGUSR2, writeStack);
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string state;
        std::ifstream status(folder + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("State:", 0) == 0) state = line.substr(7);
        std::fprintf(stderr, "thread %s (%s): %s, waiting in %s\n", task->d_name, firstLine(folder + "/comm").c_str(),
                     state.c_str(), firstLine(folder + "/wchan").c_str());
        std::fflush(stderr);
        syscall(SYS_tgkill, ::getpid(), std::atoi(task->d_name), SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its stack is written before the next
    }
    ::closedir(tasks);
}

// The test running and its deadline, watched by a thread of its own. Never
// destroyed: the watching thread outlives main, and the test runner deletes
// its listeners at exit.
class Watch {
public:
    Watch()
    {
        // The first backtrace loads the unwinder, which allocates: done here,
        // so that the signal handler later does not.
        void* frame = nullptr;
        backtrace(&frame, 1);
        std::thread([this] { run(); }).detach();
    }

    void start(const std::string& test)
    {
        std::lock_guard<std::mutex> guard(mutex);
        running = test;
        deadline = std::chrono::steady_clock::now() + bound();
        changed.notify_one();
    }
    void stop()
    {
        std::lock_guard<std::mutex> guard(mutex);
        running.clear();
        changed.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (running.empty()) {
                changed.wait(lock);
                continue;
            }
            const std::string test = running;
            if (changed.wait_until(lock, deadline, [&] { return running != test; })) continue;
            std::fprintf(stderr,
                         "\n[watchdog] %s has run for %lld s: a thread is waiting for something that never "
                         "comes. The threads:\n",
                         test.c_str(), static_cast<long long>(bound().count()));
            reportThreads();
            std::fprintf(stderr, "[watchdog] %s hangs\n", test.c_str());
            std::_Exit(1);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::string running;
    std::chrono::steady_clock::time_point deadline;
};

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        watch.start(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { watch.stop(); }

private:
    Watch& watch = *new Watch;
};

// Installed before main runs the tests.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

}  // namespace
