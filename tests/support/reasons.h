// The reason of the exception a test action throws.
#ifndef ZEL_TESTS_SUPPORT_REASONS_H
#define ZEL_TESTS_SUPPORT_REASONS_H

#include <zel/base.h>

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

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_REASONS_H
