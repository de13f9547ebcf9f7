// SPDX-License-Identifier: Apache-2.0
// Reporting the library's own events to the application's log handler.
#ifndef ZEL_SRC_CORE_LOG_H
#define ZEL_SRC_CORE_LOG_H

#include <zel/base.h>

#include <atomic>

namespace Zel::detail {

extern std::atomic<bool> logHandlerSet;

/// True while the application listens: check it before building a message,
/// so that a program without a handler pays one load.
inline bool logging() { return logHandlerSet.load(std::memory_order_relaxed); }

/// Passes the event to the handler, if there is one. Never throws.
void report(LogLevel level, const char* family, const char* message) noexcept;

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_LOG_H
