// SPDX-License-Identifier: Apache-2.0
// The reason of the exception a test action throws.
#ifndef ZEL_TESTS_SUPPORT_REASONS_H
#define ZEL_TESTS_SUPPORT_REASONS_H

#include <zel/base.h>

#include <exception>
#include <string>

namespace zeltest {

/// The reason of the `ExceptionType` that `action` throws, or 0 when it
/// throws nothing.
template <typename ExceptionType, typename Action>
Zel::Long reasonOf(Action action)
{
    try {
        action();
    } catch (const ExceptionType& e) {
        return e.reason();
    }
    return 0;
}

/// The reason of the DateTimeException that `action` throws, or 0.
template <typename Action>
Zel::Long dateTimeErrorOf(Action action)
{
    return reasonOf<Zel::DateTimeException>(action);
}

/// What a library exception looked like to a caller that caught it as
/// `std::exception`: its name, its reason and its `what()` line.
struct Failure {
    std::string name;
    Zel::Long reason = 0;
    std::string what;
    bool thrown = false;
};

/// The exception that `action` throws, caught as `std::exception`; a
/// standard exception that is not the library's gets the name "std".
template <typename Action>
Failure failureOf(Action action)
{
    try {
        action();
    } catch (const std::exception& e) {
        const auto* own = dynamic_cast<const Zel::Exception*>(&e);
        return {own != nullptr ? own->name() : "std", own != nullptr ? own->reason() : 0, e.what(), true};
    }
    return {};
}

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_REASONS_H
