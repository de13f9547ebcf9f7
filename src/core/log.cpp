// SPDX-License-Identifier: Apache-2.0
#include "core/log.h"

#include <mutex>

namespace Zel {

namespace detail {

std::atomic<bool> logHandlerSet{false};

namespace {

// The handler is shared, so that a report under way keeps the one it
// started with while another thread replaces it.
struct HandlerSlot {
    std::mutex mutex;
    std::shared_ptr<const LogHandler> handler;
};

HandlerSlot& slot()
{
    static HandlerSlot* const instance = new HandlerSlot;  // never destroyed: reports may come from static destructors
    return *instance;
}

std::shared_ptr<const LogHandler> currentHandler()
{
    HandlerSlot& current = slot();
    std::lock_guard<std::mutex> guard(current.mutex);
    return current.handler;
}

}  // namespace

void report(LogLevel level, const char* family, const char* message) noexcept
{
    if (!logging()) return;
    try {
        const std::shared_ptr<const LogHandler> handler = currentHandler();
        if (handler) (*handler)(level, family, message != nullptr ? message : "");
    } catch (...) {
        // A handler that throws must not take down a destructor or a pool.
    }
}

}  // namespace detail

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    }
    return "unknown";
}

LogHandler setLogHandler(LogHandler handler)
{
    auto replacement = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
    detail::HandlerSlot& current = detail::slot();
    std::shared_ptr<const LogHandler> previous;
    {
        std::lock_guard<std::mutex> guard(current.mutex);
        previous = std::move(current.handler);
        current.handler = std::move(replacement);
        detail::logHandlerSet.store(current.handler != nullptr, std::memory_order_relaxed);
    }
    return previous ? *previous : LogHandler();
}

}  // namespace Zel
