// libzel: the byte string.
//
// `String` is the library's one text type; every other family takes and
// returns it. It is a NUL-terminated byte string with value semantics (copies
// never share storage) and three properties beyond its text:
//
//   * a null state, distinct from the empty text: a String that never got a
//     value, or got a null pointer, is null. It converts to a null
//     `const char*`, has length 0 and equals only another null String;
//   * an optional fixed length: the String keeps room for exactly that many
//     characters and refuses longer text instead of growing;
//   * a numeric mark, set when the value came from a number.
//
// Text is single-byte: comparison is byte-wise and case folding touches the
// ASCII letters only.
#ifndef ZEL_STRING_H
#define ZEL_STRING_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <type_traits>

namespace Zel {

/// A byte string with a null state, an optional fixed length and a numeric
/// mark.
///
/// Errors are `StringException`s: reason 1 when a text does not fit the fixed
/// length, 2 when storage cannot be obtained, 3 when `at` reads outside the
/// text. A failed operation leaves the previous text in place.
///
/// Storage is sized to the text: the storage size that `format` and `buffer`
/// go by is exactly the text length plus one after every change that builds
/// new text. Appending reserves room underneath, so a loop of appends runs
/// in amortised constant time per append.
class ZEL_API String : public ZELBase {
public:
    /// The shared null String.
    static const String null;

    /// A null String without storage.
    constexpr String() noexcept {}

    /// A null String with a fixed length: storage for `fixedLength`
    /// characters holding the empty text. `String(0)` is null, not fixed,
    /// with storage for the empty text. Any integer type is accepted (a
    /// negative number asks for an impossible length: `StringException` 2).
    template <typename Integer,
              typename = std::enable_if_t<std::is_integral_v<Integer> &&
                                          !std::is_same_v<Integer, bool> &&
                                          !std::is_same_v<Integer, char>>>
    explicit String(Integer fixedLength) : String(nullptr, storableLength(requestedLength(fixedLength)))
    {
    }

    /// A copy of `text`; a null pointer gives a null String. With a fixed
    /// length, storage for `fixedLength` characters is set up first and a
    /// longer text throws `StringException` 1.
    String(const char* text, ULong fixedLength = 0);

    /// An independent copy: text, null state, fixed length and numeric mark.
    String(const String& other);
    /// Takes the storage of `other`, which is left null without storage.
    String(String&& other) noexcept;
    ~String() override;

    /// Takes the text, null state, fixed length and numeric mark of
    /// `other`. A fixed-length String assigned from one that is not fixed
    /// loses its fixed length.
    const String& operator=(const String& other);
    /// As the copy assignment; `other` is left null without storage.
    const String& operator=(String&& other) noexcept;
    /// Makes the String a copy of `text`, not fixed, not numeric; a null
    /// pointer makes it null without storage.
    const String& operator=(const char* text);

    /// Numeric assignment: the decimal text of the whole value, not fixed,
    /// not null, with the numeric mark set. Floating-point values are written
    /// with six decimals and no exponent ("%f").
    const String& operator=(signed char value);
    const String& operator=(unsigned char value);
    const String& operator=(short value);
    const String& operator=(unsigned short value);
    const String& operator=(int value);
    const String& operator=(unsigned value);
    const String& operator=(long value);
    const String& operator=(unsigned long value);
    const String& operator=(long long value);
    const String& operator=(unsigned long long value);
    const String& operator=(float value);
    const String& operator=(double value);

    /// The text, or a null pointer when the String is null or has no
    /// storage. Valid until the String next changes or dies.
    operator const char*() const { return null_ ? nullptr : data_; }
    /// The text read as a decimal number the way strtol reads it, saturated
    /// to the 32-bit range; 0 for a String without text.
    operator Long() const;
    /// The text read as a decimal number the way a 32-bit strtoul reads it
    /// (a leading minus negates: "-1" gives 4294967295); 0 without text.
    operator ULong() const;
    /// The text read with strtod; 0 without text.
    operator double() const;

    /// The number of bytes before the terminator; 0 when null or without
    /// storage.
    ULong length() const { return (null_ || data_ == nullptr) ? 0 : length_; }
    /// The null state.
    bool isNull() const { return null_; }
    /// The fixed length; 0 when the String is not fixed.
    ULong fixedLength() const { return fixedLen_; }
    /// True when the current value came from a numeric assignment.
    bool isNumeric() const { return numeric_; }

    /// The byte at `index` of the stored text, whatever the null state.
    /// Throws `StringException` 3 without storage or past the end.
    char at(ULong index) const;

    /// Compares with `other`: 0 when both are null, -1 when only this one
    /// is, 1 when only `other` is; otherwise negative, 0 or positive as
    /// strcmp, after folding ASCII letters to lower case with `ignoreCase`.
    /// A null pointer counts as a null String.
    int compare(const String& other, bool ignoreCase = false) const;
    int compare(const char* other, bool ignoreCase = false) const;
    /// As `compare`, on at most the first `count` bytes (as strncmp).
    int compareFor(const String& other, ULong count, bool ignoreCase = false) const;
    int compareFor(const char* other, ULong count, bool ignoreCase = false) const;

    /// True when both are null, or neither is and the texts are equal.
    bool operator==(const String& other) const;
    /// True when both are null (a null pointer), or neither is and the texts
    /// are equal.
    bool operator==(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

    /// Appends `other`. Always clears the numeric mark. A null `other`
    /// changes nothing else. A String that is not fixed becomes non-null; a
    /// fixed-length String keeps its null state and throws
    /// `StringException` 1, unchanged, when the result would be too long.
    const String& operator+=(const String& other);
    /// As appending `String(text)`; a null pointer only clears the mark.
    const String& operator+=(const char* text);
    /// Appends one character; NUL appends the empty text.
    const String& operator+=(char c);

    /// A new String that is not fixed and not numeric: this String's stored
    /// text (null without storage) with the argument appended as by `+=`.
    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String operator+(char c) const;

    /// Becomes the first `count` bytes of `source` (all of it when shorter
    /// or `count` is `npos`): never null (a null source gives the empty
    /// text), not fixed, not numeric.
    const String& copy(const String& source, ULong count);
    const String& copy(const char* source, ULong count);

protected:
    /// Header, then the stored text, or "(null)" without storage.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    template <typename Integer>
    static std::uintmax_t requestedLength(Integer n)
    {
        if constexpr (std::is_signed_v<Integer>) {
            if (n < 0) return UINTMAX_MAX;
        }
        return static_cast<std::uintmax_t>(n);
    }
    // `length` if a text of that length fits the 32-bit storage size, else
    // throws StringException 2.
    static ULong storableLength(std::uintmax_t length);

    template <typename Number>
    const String& assignNumber(const char* format, Number value);
    const String& append(const char* text, std::size_t count);
    // Replaces the text by `count` bytes of `text`: not null, not fixed,
    // not numeric. `text` may point into this String.
    void assignText(const char* text, std::size_t count);
    // Takes `storage` (`size` bytes holding a text of `length` bytes) as the
    // String's storage; the caller has freed the old one.
    void adopt(char* storage, std::size_t size, std::size_t length);
    // Null, without storage, not fixed, not numeric; `data_` is already gone.
    void clear();
    const char* storedText() const { return data_ != nullptr ? data_ : ""; }

    char* data_ = nullptr;        // owned: text and terminator, or none
    bool null_ = true;            // the null state
    ULong capacity_ = 0;          // storage size the interface speaks of
    ULong fixedLen_ = 0;          // 0: not fixed
    bool numeric_ = false;        // value came from a number
    ULong length_ = 0;            // bytes before the terminator
    std::size_t allocated_ = 0;   // bytes really allocated, >= capacity_
};

/// The text, or nothing for a null String.
ZEL_API std::ostream& operator<<(std::ostream& out, const String& text);
/// `text == s`, with the rules of `String::operator==(const char*)`.
inline bool operator==(const char* text, const String& s) { return s == text; }
inline bool operator!=(const char* text, const String& s) { return s != text; }

// ---------------------------------------------------------------------------
// Inline bodies

inline const String& String::operator+=(char c)
{
    // Fast path of the common case: a non-null, non-numeric String that is
    // not fixed receives one byte into room already reserved.
    const ULong length = length_;
    if (c != '\0' && !null_ && !numeric_ && fixedLen_ == 0 && length + std::size_t{2} <= allocated_) {
        char* storage = data_;
        length_ = length + 1;
        capacity_ = length + 2;
        storage[length] = c;
        storage[length + 1] = '\0';
        return *this;
    }
    return append(&c, c == '\0' ? 0 : 1);
}

}  // namespace Zel

#endif  // ZEL_STRING_H
