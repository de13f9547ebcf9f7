// SPDX-License-Identifier: Apache-2.0
// Decimal numbers read the way the C library's strtol, strtoul and strtod
// read them (the integers with 32-bit limits), and doubles written the way
// printf's "%f" writes them: always as in the C locale, whatever locale the
// process set. String's conversions and the date and time readers share
// them.
#ifndef ZEL_SRC_STRING_NUMBERS_H
#define ZEL_SRC_STRING_NUMBERS_H

#include <zel/base.h>

#include <cstddef>

namespace Zel::detail {

/// `text` read as strtol reads base 10 (leading white space, a sign, digits
/// up to the first other character; 0 without digits), saturated to the
/// 32-bit range. Reads at most `size` bytes and stops at a NUL.
inline Long decimalToLong(const char* text, std::size_t size = npos);

/// The general case of `decimalToLong`.
Long generalDecimalToLong(const char* text, std::size_t size);

/// `text` read as a 32-bit strtoul reads base 10: a leading minus negates in
/// unsigned arithmetic, a magnitude above 4294967295 gives 4294967295.
ULong decimalToULong(const char* text);

/// `text` read as strtod reads it in the C locale: leading white space, a
/// sign, then a decimal number with a full stop as its decimal point (or a
/// hexadecimal one, or inf, infinity, nan), up to the first other
/// character; 0 when nothing can be read, plus or minus HUGE_VAL out of
/// range.
double decimalToDouble(const char* text);

/// The room `writeFixed` needs: the sign, the 309 digits of the largest
/// double, the point, six decimals and the terminator.
constexpr std::size_t fixedDoubleRoom = 320;

/// Writes `value` into `out` (`fixedDoubleRoom` bytes) as printf's "%f"
/// writes it in the C locale, terminated: six decimals after a full stop,
/// no exponent, no grouping. Returns the length of the text.
std::size_t writeFixed(char* out, double value);

inline Long decimalToLong(const char* text, std::size_t size)
{
    // One to nine plain digits, as date and time fields mostly are, cannot
    // overflow.
    if (size > 0 && size <= 9) {
        Long value = 0;
        std::size_t i = 0;
        for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
        if (i == size) return value;
    }
    return generalDecimalToLong(text, size);
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_STRING_NUMBERS_H
