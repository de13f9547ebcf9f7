// SPDX-License-Identifier: Apache-2.0
#include <zel/string.h>

#include "core/dump.h"
#include "string/numbers.h"
#include "string/storage.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace Zel {

const String String::null;

namespace detail {

void* (*stringAllocate)(std::size_t size) = std::malloc;

char* allocateStorage(std::size_t size)
{
    void* block = stringAllocate(size);
    if (block == nullptr) throw StringException(2);
    return static_cast<char*>(block);
}

}  // namespace detail

namespace {

using detail::allocateStorage;

constexpr const char* dumpHeader = "@ class Zel::String *";
constexpr Long holdsZeroByte = 6;  // the StringException of a standard string with a zero byte

unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Compares two texts given with their null states, on at most `count` bytes.
int compareTexts(const char* left, bool leftNull, const char* right, bool rightNull, std::size_t count,
                 bool ignoreCase)
{
    if (leftNull && rightNull) return 0;
    if (leftNull) return -1;
    if (rightNull) return 1;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char a = static_cast<unsigned char>(left[i]);
        unsigned char b = static_cast<unsigned char>(right[i]);
        if (ignoreCase) {
            a = foldAscii(a);
            b = foldAscii(b);
        }
        if (a != b) return int(a) - int(b);
        if (a == '\0') break;
    }
    return 0;
}

}  // namespace

// --- Construction ----------------------------------------------------------

ULong String::storableLength(std::uintmax_t length)
{
    // The storage size, length plus terminator, must fit in 32 bits.
    if (length >= npos) throw StringException(2);
    return static_cast<ULong>(length);
}

String::String(const char* text, ULong fixedLength) : fixedLen_(fixedLength)
{
    if (fixedLength != 0) {
        const std::size_t size = std::size_t{storableLength(fixedLength)} + 1;
        char* storage = allocateStorage(size);
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
        if (length > fixedLength) {
            std::free(storage);
            throw StringException(1);
        }
        std::memcpy(storage, text != nullptr ? text : "", length + 1);
        adopt(storage, size, length);
        setFlag(nullFlag, text == nullptr);
    } else if (text != nullptr) {
        const std::size_t length = storableLength(std::strlen(text));
        char* storage = allocateStorage(length + 1);
        std::memcpy(storage, text, length + 1);
        adopt(storage, length + 1, length);
        setFlag(nullFlag, false);
    }
}

String::String(std::string_view text)
{
    // An empty view may have no bytes at all: its data pointer is not read.
    if (text.empty()) text = "";
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) throw StringException(holdsZeroByte);
    const std::size_t length = storableLength(text.size());
    char* storage = allocateStorage(length + 1);
    std::memcpy(storage, text.data(), length);
    storage[length] = '\0';
    adopt(storage, length + 1, length);
    setFlag(nullFlag, false);
}

String::String(const String& other)
    : ZELBase(other), flags_(other.flags_ & (nullFlag | numericFlag)), fixedLen_(other.fixedLen_)
{
    if (other.data_ != nullptr) {
        const ULong length = other.storedLength();
        const ULong size = other.storageSize();
        char* storage = allocateStorage(size);
        std::memcpy(storage, other.data_, std::size_t{length} + 1);
        adopt(storage, size, length);
    }
}

String::String(String&& other) noexcept
    : ZELBase(other),
      flags_(other.flags_),
      capacity_(other.capacity_),
      fixedLen_(other.fixedLen_),
      length_(other.length_),
      data_(other.data_),
      allocated_(other.allocated_)
{
    other.data_ = nullptr;
    other.clear();
}

String::~String()
{
    // Most Strings that die have no SQL text, and many no storage.
    if (data_ != nullptr) std::free(data_);
    if (sqlText_ != nullptr) std::free(sqlText_);
}

// --- Assignment ------------------------------------------------------------

String& String::operator=(const String& other)
{
    if (this == &other) return *this;
    if (other.data_ == nullptr) {
        std::free(data_);
        data_ = nullptr;
        clear();
    } else {
        const ULong length = other.storedLength();
        const ULong size = other.storageSize();
        char* storage = allocateStorage(size);
        std::memcpy(storage, other.data_, std::size_t{length} + 1);
        std::free(data_);
        fixedLen_ = other.fixedLen_;
        adopt(storage, size, length);
    }
    ZELBase::operator=(other);
    setFlag(nullFlag, other.isNull());
    setFlag(numericFlag, other.isNumeric());
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this == &other) return *this;
    std::free(data_);
    ZELBase::operator=(other);
    data_ = other.data_;
    flags_ = other.flags_;
    capacity_ = other.capacity_;
    fixedLen_ = other.fixedLen_;
    length_ = other.length_;
    allocated_ = other.allocated_;
    other.data_ = nullptr;
    other.clear();
    return *this;
}

String& String::operator=(const char* text)
{
    if (text == nullptr) {
        std::free(data_);
        data_ = nullptr;
        clear();
        return *this;
    }
    assignText(text, std::strlen(text));
    return *this;
}

template <typename Number>
String& String::assignNumber(Number value)
{
    // Written as in the C locale, whatever locale the process set, so that
    // the text reads back anywhere and stands in SQL as a number.
    char text[detail::fixedDoubleRoom];
    std::size_t length;
    if constexpr (std::is_floating_point_v<Number>)
        length = detail::writeFixed(text, value);
    else
        length = std::size_t(std::to_chars(text, text + sizeof text, value).ptr - text);
    assignText(text, length);
    setFlag(numericFlag, true);
    return *this;
}

String& String::operator=(signed char value) { return assignNumber(int{value}); }
String& String::operator=(unsigned char value) { return assignNumber(unsigned{value}); }
String& String::operator=(short value) { return assignNumber(int{value}); }
String& String::operator=(unsigned short value) { return assignNumber(unsigned{value}); }
String& String::operator=(int value) { return assignNumber(value); }
String& String::operator=(unsigned value) { return assignNumber(value); }
String& String::operator=(long value) { return assignNumber(value); }
String& String::operator=(unsigned long value) { return assignNumber(value); }
String& String::operator=(long long value) { return assignNumber(value); }
String& String::operator=(unsigned long long value) { return assignNumber(value); }
String& String::operator=(float value) { return assignNumber(double{value}); }
String& String::operator=(double value) { return assignNumber(value); }

// --- Conversions and queries -------------------------------------------------

String::operator Long() const
{
    const char* text = *this;
    return text == nullptr ? 0 : detail::decimalToLong(text);
}

String::operator ULong() const
{
    const char* text = *this;
    return text == nullptr ? 0 : detail::decimalToULong(text);
}

String::operator double() const
{
    const char* text = *this;
    return text == nullptr ? 0.0 : detail::decimalToDouble(text);
}

char String::at(ULong index) const
{
    if (data_ == nullptr || index >= storedLength()) throw StringException(3);
    return data_[index];
}

// --- Comparison --------------------------------------------------------------

int String::compare(const String& other, bool ignoreCase) const
{
    return compareFor(other, npos, ignoreCase);
}

int String::compare(const char* other, bool ignoreCase) const { return compareFor(other, npos, ignoreCase); }

int String::compareFor(const String& other, ULong count, bool ignoreCase) const
{
    return compareTexts(storedText(), isNull(), other.storedText(), other.isNull(), count, ignoreCase);
}

int String::compareFor(const char* other, ULong count, bool ignoreCase) const
{
    return compareTexts(storedText(), isNull(), other != nullptr ? other : "", other == nullptr, count, ignoreCase);
}

bool String::operator==(const String& other) const
{
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    return std::strcmp(storedText(), other.storedText()) == 0;
}

bool String::operator==(const char* text) const
{
    if (isNull() || text == nullptr) return isNull() && text == nullptr;
    return std::strcmp(storedText(), text) == 0;
}

// --- Concatenation -------------------------------------------------------------

const String& String::operator+=(const String& other)
{
    if (other.isNull()) {
        setFlag(numericFlag, false);
        return *this;
    }
    return append(other.storedText(), other.storedLength());
}

const String& String::operator+=(const char* text)
{
    if (text == nullptr) {
        setFlag(numericFlag, false);
        return *this;
    }
    return append(text, std::strlen(text));
}

const String& String::appendCharacter(char c) { return append(&c, c == '\0' ? 0 : 1); }

const String& String::append(const char* text, std::size_t count)
{
    // Most appends go to a String without flags (see `flags_`) that has
    // room: move the bytes, with no registers to save for a call (the
    // growing path is a function of its own). Without storage `allocated_`
    // is 0 and the test fails. The length and terminator are written
    // first, so that nothing is read back after the copy; `text`, even
    // inside this String, ends before the new terminator.
    const std::size_t length = length_;
    if (flags_ == 0 && length + count < allocated_) {
        char* const storage = data_;
        length_ = ULong(length + count);
        storage[length + count] = '\0';
        std::memmove(storage + length, text, count);
        return *this;
    }
    return appendSlowly(text, count);
}

__attribute__((noinline)) const String& String::appendSlowly(const char* text, std::size_t count)
{
    syncLength();
    if (fixedLen_ != 0) {
        if (length_ + count > fixedLen_) throw StringException(1);
        std::memmove(data_ + length_, text, count);
    } else {
        const std::size_t newLength = storableLength(length_ + count);
        if (data_ == nullptr || newLength + 1 > allocated_) {
            // Room doubles, so a run of appends copies each byte a bounded
            // number of times. `text` may point into the old block, which
            // is freed only after both copies.
            const std::size_t size = std::min(std::max(newLength + 1, allocated_ * 2), std::size_t{npos});
            char* storage = allocateStorage(size);
            if (data_ != nullptr) std::memcpy(storage, data_, length_);
            std::memcpy(storage + length_, text, count);
            std::free(data_);
            data_ = storage;
            allocated_ = size;
        } else {
            std::memmove(data_ + length_, text, count);
        }
        // The storage size follows the length again, and the String is
        // not null: the fast paths take the next append.
        setFlag(sizedFlag, false);
        setFlag(nullFlag, false);
    }
    length_ += ULong(count);
    data_[length_] = '\0';
    setFlag(numericFlag, false);
    return *this;
}

String String::operator+(const String& other) const
{
    String result(data_);
    result += other;
    return result;
}

String String::operator+(const char* text) const
{
    String result(data_);
    result += text;
    return result;
}

String String::operator+(char c) const
{
    String result(data_);
    result += c;
    return result;
}

// --- Partial copy ----------------------------------------------------------------

const String& String::copy(const String& source, ULong count)
{
    const char* text = source;
    if (text == nullptr) text = "";
    assignText(text, std::min<std::size_t>(count, source.length()));
    return *this;
}

const String& String::copy(const char* source, ULong count)
{
    if (source == nullptr) source = "";
    assignText(source, strnlen(source, count));
    return *this;
}

// --- Storage control -------------------------------------------------------------

void String::fixLength(ULong length)
{
    syncLength();
    if (length != 0 && length < length_) throw StringException(1);
    const std::size_t size = std::size_t{length != 0 ? storableLength(length) : length_} + 1;
    char* storage = allocateStorage(size);
    std::memcpy(storage, storedText(), std::size_t{length_} + 1);
    std::free(data_);
    fixedLen_ = length;
    adopt(storage, size, length_);
}

void String::format(const char* fmt, ...)
{
    constexpr ULong smallestStorage = 256;

    // Format into a scratch area first: the arguments may point into this
    // String's own text, which must stay readable until formatting is over.
    char scratch[smallestStorage];
    std::va_list arguments;
    va_start(arguments, fmt);
    int written = std::vsnprintf(scratch, sizeof scratch, fmt, arguments);
    va_end(arguments);
    if (written < 0) {
        written = 0;  // an encoding error leaves the empty text
        scratch[0] = '\0';
    }
    // A fixed String cuts the text to its length; any other grows to hold
    // all of it, with room for at least 255 characters.
    const ULong currentSize = storageSize();
    const std::size_t wanted = fixedLen_ != 0 ? 0 : std::max<std::size_t>(smallestStorage, std::size_t(written) + 1);
    const bool grows = wanted > currentSize;
    const ULong size = grows ? storableLength(wanted - 1) + 1 : currentSize;
    const std::size_t limit = fixedLen_ != 0 ? fixedLen_ : size - 1;
    std::size_t length = std::min<std::size_t>(std::size_t(written), limit);

    char* storage = data_;
    if (grows) storage = allocateStorage(size);
    if (length < sizeof scratch) {
        std::memcpy(storage, scratch, length);
        storage[length] = '\0';
    } else {
        // Longer than the scratch area: format again straight into a new
        // block, the old one still holding the arguments' text.
        if (storage == data_) storage = allocateStorage(size);
        va_start(arguments, fmt);
        std::vsnprintf(storage, length + 1, fmt, arguments);
        va_end(arguments);
    }
    // A "%c" of 0 writes a NUL into the output; the text ends there.
    length = strnlen(storage, length);
    if (storage != data_) {
        std::free(data_);
        data_ = storage;
        allocated_ = size;
    }
    length_ = ULong(length);
    capacity_ = size;
    // Not null, not numeric (the format may write any text), its length
    // current, its storage size `size`.
    flags_ = sizedFlag;
}

char* String::buffer(ULong size)
{
    // The caller may write any text into the storage.
    setFlag(numericFlag, false);
    if (size == 0) {
        // The caller may write into the storage: its length is read again,
        // its size stays.
        if (data_ != nullptr) {
            pinStorageSize();
            setFlag(staleFlag, true);
        }
        return data_;
    }
    if (fixedLen_ != 0 && size > fixedLen_) throw StringException(1);
    syncLength();
    // The room never drops below the text or the fixed length.
    const std::size_t room = std::max({std::size_t{size}, std::size_t{length_}, std::size_t{fixedLen_}});
    const std::size_t bytes = std::size_t{storableLength(room)} + 1;
    char* storage = allocateStorage(bytes);
    std::memcpy(storage, storedText(), std::size_t{length_} + 1);
    std::free(data_);
    adopt(storage, bytes, length_);
    pinStorageSize();
    setFlag(staleFlag, true);
    return data_;
}

void String::release()
{
    if (fixedLen_ != 0 || data_ == nullptr) return;
    syncLength();
    if (allocated_ == std::size_t{length_} + 1) return;  // the storage fits the text already
    char* storage = allocateStorage(std::size_t{length_} + 1);
    std::memcpy(storage, data_, std::size_t{length_} + 1);
    std::free(data_);
    adopt(storage, std::size_t{length_} + 1, length_);
}

// --- Storage -----------------------------------------------------------------------

void String::assignText(const char* text, std::size_t count)
{
    const std::size_t length = storableLength(count);
    char* storage = allocateStorage(length + 1);
    std::memcpy(storage, text, length);
    storage[length] = '\0';
    replaceText(storage, length);
}

void String::replaceText(char* storage, std::size_t length)
{
    std::free(data_);
    fixedLen_ = 0;
    adopt(storage, length + 1, length);
    setFlag(nullFlag, false);
    setFlag(numericFlag, false);
}

void String::adopt(char* storage, std::size_t size, std::size_t length)
{
    data_ = storage;
    allocated_ = size;
    length_ = ULong(length);
    capacity_ = ULong(size);
    setFlag(staleFlag, false);
    setFlag(sizedFlag, fixedLen_ != 0 || size != length + 1);
}

void String::clear()
{
    flags_ = nullFlag;
    capacity_ = 0;
    fixedLen_ = 0;
    length_ = 0;
    allocated_ = 0;
}

void String::syncLength()
{
    if (!hasFlag(staleFlag)) return;
    length_ = ULong(std::strlen(data_));
    setFlag(staleFlag, false);
}

ULong String::storageSize() const
{
    if (hasFlag(sizedFlag)) return capacity_;
    return data_ != nullptr ? length_ + 1 : 0;
}

void String::pinStorageSize()
{
    capacity_ = storageSize();
    setFlag(sizedFlag, true);
}

// --- Dump ------------------------------------------------------------------------------

void String::dump(Socket& out) { detail::writeDump(out, dumpHeader, data_ != nullptr ? data_ : "(null)"); }

void String::dump(std::ostream& out) { detail::writeDump(out, dumpHeader, data_ != nullptr ? data_ : "(null)"); }

std::ostream& operator<<(std::ostream& out, const String& text)
{
    const char* t = text;
    if (t != nullptr) out << t;
    return out;
}

}  // namespace Zel
