// SPDX-License-Identifier: Apache-2.0
// Storage blocks of String, allocated through one replaceable function so
// that tests can prove how a failed allocation is reported.
#ifndef ZEL_SRC_STRING_STORAGE_H
#define ZEL_SRC_STRING_STORAGE_H

#include <cstddef>

namespace Zel::detail {

/// Allocates `size` bytes as malloc does, or returns a null pointer. Points
/// to `std::malloc` unless a test replaces it.
extern void* (*stringAllocate)(std::size_t size);

/// A block of `size` bytes from `stringAllocate`, released with std::free.
/// Throws StringException 2 when the block cannot be had.
char* allocateStorage(std::size_t size);

}  // namespace Zel::detail

#endif  // ZEL_SRC_STRING_STORAGE_H
