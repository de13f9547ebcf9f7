// SPDX-License-Identifier: Apache-2.0
// Sets the TZ environment variable for the life of an object.
#ifndef ZEL_TESTS_SUPPORT_TIMEZONE_H
#define ZEL_TESTS_SUPPORT_TIMEZONE_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zeltest {

/// Zones given as POSIX TZ rules, so that no zone database is needed.
inline const char* const timeZones[] = {
    "UTC0",
    "EST5EDT,M3.2.0/2,M11.1.0/2",   // five hours behind, with daylight saving
    "NZST-12NZDT,M9.5.0,M4.1.0/3",  // twelve hours ahead, with daylight saving
};

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* current = std::getenv("TZ")) saved = current;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> saved;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_TIMEZONE_H
