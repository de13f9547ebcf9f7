// SPDX-License-Identifier: Apache-2.0
// Mutex: the application's recursive lock, over the standard recursive mutex.
#include <zel/sync.h>

namespace Zel {

Mutex::Mutex() = default;

Mutex::Mutex(const Mutex&) {}

Mutex& Mutex::operator=(const Mutex&) { return *this; }

Mutex::~Mutex() = default;

void Mutex::lock() { section.lock(); }

void Mutex::unlock() { section.unlock(); }

}  // namespace Zel
