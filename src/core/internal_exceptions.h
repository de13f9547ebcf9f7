// SPDX-License-Identifier: Apache-2.0
// The plain exceptions the library throws by name: callers catch them as
// `Zel::Exception&` and tell them apart by `name()`.
#ifndef ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H
#define ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H

#include <zel/base.h>
#include <zel/string.h>

namespace Zel {

/// Throws a plain `Exception` with `name` and `reason`.
[[noreturn]] void throwException(const char* name, Long reason);

}  // namespace Zel

#endif  // ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H
