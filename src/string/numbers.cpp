// SPDX-License-Identifier: Apache-2.0
#include "string/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strtod in the C locale, for the texts that std::from_chars does not read
// as strtod does: hexadecimal numbers, the words inf and nan (with a NaN's
// payload), and values out of range, for which from_chars gives no value.
double readInCLocale(const char* text)
{
    // newlocale gives the C locale without allocating; it cannot fail.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text, nullptr, cLocale);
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

double decimalToDouble(const char* text)
{
    // std::from_chars reads a plain decimal number as strtod does in the C
    // locale, about three times as fast; it takes no white space and no plus
    // sign, which are skipped here.
    const char* p = text;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const bool hexadecimal = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (!(isDigit(*p) || *p == '.') || hexadecimal) return readInCLocale(text);
    double value = 0;
    const std::errc error = std::from_chars(p, p + std::strlen(p), value).ec;
    if (error == std::errc::result_out_of_range) return readInCLocale(text);
    if (error != std::errc()) return 0.0;  // no digits: "." or ".e1"
    return negative ? -value : value;
}

std::size_t writeFixed(char* out, double value)
{
    // With a precision, to_chars rounds as printf does (exactly, ties to
    // even) and writes infinities and NaNs as "%f" writes them.
    char* end = std::to_chars(out, out + fixedDoubleRoom - 1, value, std::chars_format::fixed, 6).ptr;
    *end = '\0';
    return std::size_t(end - out);
}

}  // namespace Zel::detail
