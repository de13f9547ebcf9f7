// SPDX-License-Identifier: Apache-2.0
#include "db/time_limit.h"

#include <chrono>

namespace Zel::detail {

namespace {

// What the thread runs. A type of this file alone, so that the thread's
// machinery made for it stays out of the library's exported symbols.
struct Waiter {
    StatementTimeLimit* limit;
    Connection* connection;
    ULong seconds;
    void operator()() const { limit->waitThenCancel(*connection, seconds); }
};

}  // namespace

StatementTimeLimit::StatementTimeLimit(Connection& connection, ULong seconds)
    : waiter(Waiter{this, &connection, seconds})
{
}

StatementTimeLimit::~StatementTimeLimit()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    wake.notify_one();
    waiter.join();
}

void StatementTimeLimit::waitThenCancel(Connection& connection, ULong seconds)
{
    std::unique_lock<std::mutex> guard(lock);
    if (wake.wait_for(guard, std::chrono::seconds(seconds), [this] { return finished; })) return;
    guard.unlock();
    connection.cancel(Stop::timedOut);
}

}  // namespace Zel::detail
