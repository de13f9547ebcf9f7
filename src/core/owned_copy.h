// SPDX-License-Identifier: Apache-2.0
// Deep copies of objects held through a std::unique_ptr.
#ifndef ZEL_SRC_CORE_OWNED_COPY_H
#define ZEL_SRC_CORE_OWNED_COPY_H

#include <memory>

namespace Zel::detail {

/// A new copy of the object `owner` holds, or none when it holds none.
template <typename T>
std::unique_ptr<T> copyOfOwned(const std::unique_ptr<T>& owner)
{
    return owner != nullptr ? std::make_unique<T>(*owner) : nullptr;
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_OWNED_COPY_H
