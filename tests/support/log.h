// SPDX-License-Identifier: Apache-2.0
// Listens to the library's log hook for the life of a test.
#ifndef ZEL_TESTS_SUPPORT_LOG_H
#define ZEL_TESTS_SUPPORT_LOG_H

#include <zel/base.h>

#include <mutex>
#include <string>
#include <vector>

namespace zeltest {

struct LogEvent {
    Zel::LogLevel level;
    std::string family;
    std::string message;
};

/// Installs a handler that keeps every event (from any thread); the
/// handler it replaced comes back at destruction.
class LogRecorder {
public:
    LogRecorder()
        : previous(Zel::setLogHandler([this](Zel::LogLevel level, const char* family, const char* message) {
              std::lock_guard<std::mutex> guard(mutex);
              kept.push_back({level, family, message});
          }))
    {
    }
    ~LogRecorder() { Zel::setLogHandler(previous); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<LogEvent> events() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return kept;
    }
    /// The events whose message holds `text`.
    std::vector<LogEvent> containing(const std::string& text) const
    {
        std::vector<LogEvent> found;
        for (const LogEvent& event : events())
            if (event.message.find(text) != std::string::npos) found.push_back(event);
        return found;
    }

private:
    mutable std::mutex mutex;
    std::vector<LogEvent> kept;
    Zel::LogHandler previous;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_LOG_H
