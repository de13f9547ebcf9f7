// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the String tests.
#ifndef ZEL_TESTS_SUPPORT_STRINGS_H
#define ZEL_TESTS_SUPPORT_STRINGS_H

#include <zel/string.h>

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

/// The values of every variable named `name`, in list order, joined by ",".
inline std::string valuesNamed(const Zel::VariableList& list, const char* name)
{
    std::string values;
    for (const Zel::Variable* v = list.find(name); v != nullptr; v = list.find(name, v))
        values += (values.empty() ? "" : ",") + textOf(v->value());
    return values;
}

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_STRINGS_H
