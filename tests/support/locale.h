// SPDX-License-Identifier: Apache-2.0
// Sets the process's locale for the life of an object.
#ifndef ZEL_TESTS_SUPPORT_LOCALE_H
#define ZEL_TESTS_SUPPORT_LOCALE_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace zeltest {

/// A locale that writes a comma before the decimals and groups thousands
/// with full stops. The tests' CTest fixture german_locale makes it into
/// the build tree and points LOCPATH at it.
inline const char* const germanLocale = "de_DE.UTF-8";

class ScopedLocale {
public:
    /// Sets every category of the process's locale to `name`; `active()`
    /// says whether that worked.
    explicit ScopedLocale(const char* name) : saved(std::setlocale(LC_ALL, nullptr))
    {
        set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return set; }

private:
    std::string saved;
    bool set = false;
};

}  // namespace zeltest

/// Ends the current test when the locale of `scoped` could not be set: a
/// skip, or, when the CI environment variable is set, a failure.
#define ZEL_REQUIRE_LOCALE(scoped, name)                                                              \
    do {                                                                                              \
        if (!(scoped).active()) {                                                                     \
            const std::string reason = std::string("the locale ") + (name) +                          \
                                       " is not available (ctest's german_locale fixture makes it)"; \
            if (std::getenv("CI") != nullptr) FAIL() << reason;                                       \
            GTEST_SKIP() << reason;                                                                   \
        }                                                                                             \
    } while (false)

#endif  // ZEL_TESTS_SUPPORT_LOCALE_H
