// SPDX-License-Identifier: Apache-2.0
// The words for each reason of the library's exceptions.
#ifndef ZEL_SRC_CORE_REASON_PHRASES_H
#define ZEL_SRC_CORE_REASON_PHRASES_H

#include <zel/base.h>

namespace Zel::detail {

/// A short English phrase for `reason` of the library's exception class
/// named `name` ("XMLException", 207: "attribute value without its closing
/// quote"), or a null pointer when there is none (another class, or a
/// reason the class does not list). Static text.
const char* reasonPhrase(const char* name, Long reason) noexcept;

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_REASON_PHRASES_H
