// SPDX-License-Identifier: Apache-2.0
// The library's own time limit on a statement, for drivers that keep none:
// a thread that waits for the limit and then cancels the statement.
#ifndef ZEL_SRC_DB_TIME_LIMIT_H
#define ZEL_SRC_DB_TIME_LIMIT_H

#include "db/connection.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Zel::detail {

/// While it lives, cancels the statement running on `connection` once
/// `seconds` have passed (as timed out). Its destructor ends the wait at
/// once and joins the thread, so the statement is never cancelled after
/// the owner went on.
class StatementTimeLimit {
public:
    StatementTimeLimit(Connection& connection, ULong seconds);
    StatementTimeLimit(const StatementTimeLimit&) = delete;
    StatementTimeLimit& operator=(const StatementTimeLimit&) = delete;
    ~StatementTimeLimit();

    /// The thread's work: waits for the limit or the destructor, whichever
    /// comes first, and cancels in the first case.
    void waitThenCancel(Connection& connection, ULong seconds);

private:

    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread waiter;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_TIME_LIMIT_H
