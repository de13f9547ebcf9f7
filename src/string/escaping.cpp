// SPDX-License-Identifier: Apache-2.0
// Rewriting the text for another notation: backslash escapes, percent
// escapes of URIs, and SQL literals.
#include <zel/string.h>

#include "string/sql_quote.h"
#include "string/storage.h"

#include <cstdlib>

namespace Zel {

namespace {

using detail::allocateStorage;

// The letter that follows the backslash for each character `escape` writes
// as a pair, or 0.
struct EscapeTable {
    char letter[256] = {};

    constexpr EscapeTable()
    {
        const char pairs[][2] = {{'\n', 'n'}, {'\t', 't'}, {'\v', 'v'}, {'\b', 'b'},  {'\r', 'r'},
                                 {'\f', 'f'}, {'\a', 'a'}, {'\\', '\\'}, {'\'', '\''}, {'"', '"'}};
        for (const auto& pair : pairs) letter[static_cast<unsigned char>(pair[0])] = pair[1];
    }
};

constexpr EscapeTable escapes;

// The character an escape letter stands for, or -1 for an unknown letter.
int unescaped(char letter)
{
    switch (letter) {
    case '"':
    case '\'':
    case '?':
    case '\\': return letter;
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return -1;
    }
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte that the (at most two) characters after a "%" stand for, read as
// strtol reads base 16: white space, then a sign, then hexadecimal digits
// up to the first other character; no digits give 0.
unsigned char percentByte(const char* digits, std::size_t available)
{
    std::size_t i = 0;
    if (i < available && isCSpace(digits[i])) ++i;
    bool negative = false;
    if (i < available && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    unsigned value = 0;
    for (; i < available && hexDigitValue(digits[i]) >= 0; ++i) value = value * 16 + unsigned(hexDigitValue(digits[i]));
    return static_cast<unsigned char>(negative ? 0u - value : value);
}

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

constexpr char upperHex[] = "0123456789ABCDEF";

}  // namespace

void String::escape()
{
    if (data_ == nullptr) return;
    syncLength();
    std::size_t pairs = 0;
    for (ULong i = 0; i < length_; ++i) pairs += escapes.letter[static_cast<unsigned char>(data_[i])] != 0;

    const std::size_t length = storableLength(std::size_t{length_} + pairs);
    char* storage = allocateStorage(length + 1);
    char* out = storage;
    for (ULong i = 0; i < length_; ++i) {
        const char letter = escapes.letter[static_cast<unsigned char>(data_[i])];
        if (letter != 0) {
            *out++ = '\\';
            *out++ = letter;
        } else {
            *out++ = data_[i];
        }
    }
    *out = '\0';
    replaceText(storage, length);
}

void String::unescape()
{
    if (data_ == nullptr) return;
    syncLength();
    setFlag(numericFlag, false);
    // Decode in place with a read and a write position; the text only
    // shrinks, in storage that keeps its size.
    pinStorageSize();
    const char* in = data_;
    const char* const end = data_ + length_;
    char* out = data_;
    while (in < end) {
        if (*in != '\\') {
            *out++ = *in++;
            continue;
        }
        const int decoded = in + 1 < end ? unescaped(in[1]) : -1;
        if (decoded < 0) {
            // Keep what was decoded, followed by the rest from the bad
            // backslash on.
            std::memmove(out, in, std::size_t(end - in) + 1);
            length_ = ULong(out - data_) + ULong(end - in);
            throw StringException(5);
        }
        *out++ = static_cast<char>(decoded);
        in += 2;
    }
    *out = '\0';
    length_ = ULong(out - data_);
}

void String::fromURI()
{
    if (data_ == nullptr) return;
    syncLength();
    char* storage = allocateStorage(std::size_t{length_} + 1);
    char* out = storage;
    const char* in = data_;
    const char* const end = data_ + length_;
    while (in < end) {
        if (*in != '%') {
            *out++ = *in++;
            continue;
        }
        ++in;
        const std::size_t available = std::min<std::size_t>(2, std::size_t(end - in));
        const unsigned char byte = percentByte(in, available);
        if (byte != 0) *out++ = static_cast<char>(byte);
        in += available;
    }
    *out = '\0';
    replaceText(storage, std::size_t(out - storage));
}

void String::toURI()
{
    if (data_ == nullptr) return;
    syncLength();
    std::size_t escaped = 0;
    for (ULong i = 0; i < length_; ++i) escaped += !isUnreserved(static_cast<unsigned char>(data_[i]));

    const std::size_t length = storableLength(std::size_t{length_} + 2 * escaped);
    char* storage = allocateStorage(length + 1);
    char* out = storage;
    for (ULong i = 0; i < length_; ++i) {
        const auto c = static_cast<unsigned char>(data_[i]);
        if (isUnreserved(c)) {
            *out++ = char(c);
        } else {
            *out++ = '%';
            *out++ = upperHex[c >> 4];
            *out++ = upperHex[c & 15];
        }
    }
    *out = '\0';
    replaceText(storage, length);
}

const char* String::sql()
{
    std::free(sqlText_);
    sqlText_ = nullptr;
    if (isNull()) {
        sqlText_ = allocateStorage(sizeof "NULL");
        std::memcpy(sqlText_, "NULL", sizeof "NULL");
        return sqlText_;
    }
    if (isNumeric()) return storedText();

    const char* text = storedText();
    char* literal = allocateStorage(2 * std::size_t{storedLength()} + 3);
    literal[0] = '\'';
    char* end = detail::doubleApostrophes(literal + 1, text);
    end[0] = '\'';
    end[1] = '\0';
    sqlText_ = literal;
    return sqlText_;
}

}  // namespace Zel
