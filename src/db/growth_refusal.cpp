// SPDX-License-Identifier: Apache-2.0
#include "db/growth_refusal.h"

#include <optional>

namespace Zel::detail {

namespace {

thread_local std::optional<DatabaseException> lastRefusal;

}  // namespace

void clearGrowthRefusal() noexcept { lastRefusal.reset(); }

void recordGrowthRefusal(const DatabaseException& refused) noexcept { lastRefusal = refused; }

void recordPoolRefusal(const char* message)
{
    if (!lastRefusal) lastRefusal.emplace(-1, message, "", 0);
}

DBPoolException takeGrowthRefusal(Long reason) noexcept
{
    if (!lastRefusal) return DBPoolException(reason);
    // Copies of an exception share its text, so this costs no copy of it.
    const DatabaseException refused = *lastRefusal;
    lastRefusal.reset();
    return DBPoolException(reason, refused.message(), refused.sqlState(), refused.nativeCode());
}

}  // namespace Zel::detail
