#include "db/growth_refusal.h"

#include <new>

namespace Zel::detail {

namespace {

thread_local String lastRefusal;

}  // namespace

void clearGrowthRefusal() noexcept { lastRefusal = String(); }

void recordGrowthRefusal(const char* message) noexcept
{
    try {
        lastRefusal = message;
    } catch (const std::exception&) {
        // No memory for the text: the DBPoolException goes without it.
        clearGrowthRefusal();
    }
}

String takeGrowthRefusal() noexcept { return std::move(lastRefusal); }

}  // namespace Zel::detail
