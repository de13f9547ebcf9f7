// Helpers shared by the String tests.
#ifndef ZEL_TESTS_SUPPORT_STRINGS_H
#define ZEL_TESTS_SUPPORT_STRINGS_H

#include <zel/string.h>

#include "string/storage.h"

#include <cstdlib>
#include <string>

namespace zeltest {

/// The text of `s`, or "<null>" for a null String.
inline std::string textOf(const Zel::String& s)
{
    const char* text = s;
    return text != nullptr ? text : "<null>";
}

/// The reason of the StringException that `action` throws, or -1 when it
/// throws nothing.
template <typename Action>
Zel::Long stringErrorOf(Action action)
{
    try {
        action();
    } catch (const Zel::StringException& e) {
        return e.reason();
    }
    return -1;
}

/// Makes every String allocation after the first `allowed` fail while it
/// lives.
class FailingAllocation {
public:
    explicit FailingAllocation(int allowed = 0) : saved(Zel::detail::stringAllocate)
    {
        remaining = allowed;
        Zel::detail::stringAllocate = [](std::size_t size) { return remaining-- > 0 ? std::malloc(size) : nullptr; };
    }
    ~FailingAllocation() { Zel::detail::stringAllocate = saved; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

private:
    static inline int remaining = 0;
    void* (*saved)(std::size_t);
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_STRINGS_H
