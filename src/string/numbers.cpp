#include "string/numbers.h"

#include <algorithm>
#include <cstdint>

namespace Zel::detail {

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The sign and magnitude of a decimal number. The magnitude saturates just
// above the 32-bit range, which is all the conversions need to know.
struct DecimalText {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Reading stops at the first byte that cannot continue the number, so a NUL
// ends it whatever `size` says.
DecimalText readDecimal(const char* text, std::size_t size)
{
    constexpr std::uint64_t ceiling = std::uint64_t{1} << 33;
    DecimalText number;
    std::size_t i = 0;
    while (i < size && isCSpace(text[i])) ++i;
    if (i < size && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        number.magnitude = std::min(number.magnitude * 10 + unsigned(text[i] - '0'), ceiling);
    return number;
}

}  // namespace

Long generalDecimalToLong(const char* text, std::size_t size)
{
    const DecimalText number = readDecimal(text, size);
    constexpr std::uint64_t largest = 2147483647;
    if (number.negative) return number.magnitude > largest + 1 ? -2147483647 - 1 : Long(-std::int64_t(number.magnitude));
    return number.magnitude > largest ? Long(largest) : Long(number.magnitude);
}

ULong decimalToULong(const char* text)
{
    const DecimalText number = readDecimal(text, npos);
    if (number.magnitude > npos) return npos;
    const auto magnitude = ULong(number.magnitude);
    return number.negative ? ULong(0u - magnitude) : magnitude;
}

}  // namespace Zel::detail
