// SPDX-License-Identifier: Apache-2.0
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
//   * a numeric mark, set when the value came from a number. Only numeric
//     assignment sets it and only copies (and moves) carry it; every other
//     operation that puts text into a String clears it, so that `sql()`
//     writes without quotes only text that a number wrote.
//
// Beside `String` stand `Variable` and `VariableList`, named values that
// `String::translateVars` substitutes for "$(" name ")" references.
//
// Text is single-byte: comparison is byte-wise and case folding touches the
// ASCII letters only.
#ifndef ZEL_STRING_H
#define ZEL_STRING_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace Zel {

class VariableList;

namespace detail {
class FieldTexts;
}

/// A byte string with a null state, an optional fixed length and a numeric
/// mark.
///
/// Errors are `StringException`s: reason 1 when a text does not fit the fixed
/// length, 2 when storage cannot be obtained, 3 when `at` reads outside the
/// text, 6 when a standard string to be copied holds a zero byte (see
/// `StringException` for the others). A failed operation leaves the previous text in place.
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
    /// A copy of the bytes of `text`, never null. A String holds no zero
    /// byte: a text with one throws `StringException` 6, so that nothing
    /// after it is lost unnoticed. `std::string` converts through this.
    explicit String(std::string_view text);

    /// An independent copy: text, null state, fixed length and numeric mark.
    String(const String& other);
    /// Takes the storage of `other`, which is left null without storage.
    String(String&& other) noexcept;
    ~String() override;

    /// Takes the text, null state, fixed length and numeric mark of
    /// `other`. A fixed-length String assigned from one that is not fixed
    /// loses its fixed length.
    String& operator=(const String& other);
    /// As the copy assignment; `other` is left null without storage.
    String& operator=(String&& other) noexcept;
    /// Makes the String a copy of `text`, not fixed, not numeric; a null
    /// pointer makes it null without storage.
    String& operator=(const char* text);

    ///@{
    /// Numeric assignment: the decimal text of the whole value, not fixed,
    /// not null, with the numeric mark set. Floating-point values are written
    /// with six decimals and no exponent ("%f"). The text is the C locale's
    /// whatever locale the process set: a full stop before the decimals, no
    /// grouping (12.5 gives "12.500000" also under a German locale).
    String& operator=(signed char value);
    String& operator=(unsigned char value);
    String& operator=(short value);
    String& operator=(unsigned short value);
    String& operator=(int value);
    String& operator=(unsigned value);
    String& operator=(long value);
    String& operator=(unsigned long value);
    String& operator=(long long value);
    String& operator=(unsigned long long value);
    String& operator=(float value);
    String& operator=(double value);
    ///@}

    /// The text, or a null pointer when the String is null or has no
    /// storage. Valid until the String next changes or dies.
    operator const char*() const { return isNull() ? nullptr : data_; }
    /// The text read as a decimal number the way strtol reads it, saturated
    /// to the 32-bit range; 0 for a String without text.
    operator Long() const;
    /// The text read as a decimal number the way a 32-bit strtoul reads it
    /// (a leading minus negates: "-1" gives 4294967295); 0 without text.
    operator ULong() const;
    /// The text read as strtod reads it in the C locale, whatever locale
    /// the process set: the decimal point is a full stop ("12.75" gives
    /// 12.75 also under a German locale, "12,75" gives 12); 0 without text.
    operator double() const;

    /// The number of bytes before the terminator; 0 when null or without
    /// storage.
    ULong length() const { return (isNull() || data_ == nullptr) ? 0 : storedLength(); }
    /// The null state.
    bool isNull() const { return hasFlag(nullFlag); }
    /// True when the current value came from a numeric assignment.
    bool isNumeric() const { return hasFlag(numericFlag); }

    /// The byte at `index` of the stored text, whatever the null state.
    /// Throws `StringException` 3 without storage or past the end.
    char at(ULong index) const;

    ///@{
    /// Compares with `other`: 0 when both are null, -1 when only this one
    /// is, 1 when only `other` is; otherwise negative, 0 or positive as
    /// strcmp, after folding ASCII letters to lower case with `ignoreCase`.
    /// A null pointer counts as a null String.
    int compare(const String& other, bool ignoreCase = false) const;
    int compare(const char* other, bool ignoreCase = false) const;
    ///@}
    ///@{
    /// As `compare`, on at most the first `count` bytes (as strncmp).
    int compareFor(const String& other, ULong count, bool ignoreCase = false) const;
    int compareFor(const char* other, ULong count, bool ignoreCase = false) const;
    ///@}

    /// True when both are null, or neither is and the texts are equal.
    bool operator==(const String& other) const;
    /// True when both are null (a null pointer), or neither is and the texts
    /// are equal.
    bool operator==(const char* text) const;
    ///@{
    /// The opposite of `==`.
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    ///@}
    ///@{
    /// Orders as `compare`: a null String first, then texts byte by byte, so
    /// that String is a key of `std::map` and sorts with the standard
    /// algorithms.
    bool operator<(const String& other) const { return compare(other) < 0; }
    bool operator<=(const String& other) const { return compare(other) <= 0; }
    bool operator>(const String& other) const { return compare(other) > 0; }
    bool operator>=(const String& other) const { return compare(other) >= 0; }
    bool operator<(const char* text) const { return compare(text) < 0; }
    bool operator<=(const char* text) const { return compare(text) <= 0; }
    bool operator>(const char* text) const { return compare(text) > 0; }
    bool operator>=(const char* text) const { return compare(text) >= 0; }
    ///@}

    /// The text as a standard string; a null String gives the empty one.
    explicit operator std::string() const { return std::string(view()); }
    /// A view of the text, valid until the String changes; a null String
    /// gives an empty view.
    explicit operator std::string_view() const { return view(); }
    /// The same view, without a cast.
    std::string_view view() const
    {
        return isNull() || data_ == nullptr ? std::string_view() : std::string_view(data_, storedLength());
    }

    /// Appends `other`. Always clears the numeric mark. A null `other`
    /// changes nothing else. A String that is not fixed becomes non-null; a
    /// fixed-length String keeps its null state and throws
    /// `StringException` 1, unchanged, when the result would be too long.
    const String& operator+=(const String& other);
    /// As appending `String(text)`; a null pointer only clears the mark.
    const String& operator+=(const char* text);
    /// Appends one character; NUL appends the empty text.
    const String& operator+=(char c);

    ///@{
    /// A new String that is not fixed and not numeric: this String's stored
    /// text (null without storage) with the argument appended as by `+=`.
    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String operator+(char c) const;
    ///@}

    ///@{
    /// Becomes the first `count` bytes of `source` (all of it when shorter
    /// or `count` is `npos`): never null (a null source gives the empty
    /// text), not fixed, not numeric.
    const String& copy(const String& source, ULong count);
    const String& copy(const char* source, ULong count);
    ///@}

    // --- Searching, slicing and fields -------------------------------------
    // These read the stored text whatever the null state; a String without
    // storage reads as the empty text unless a result is said to be null.

    /// Pointer to the first (with `last`, the last) `c` of the stored text,
    /// or a null pointer when there is none or no storage. Searching for NUL
    /// finds the terminator.
    const char* find(char c, bool last = false) const;
    /// Pointer to the first occurrence of `text` (the empty text matches at
    /// the start), or a null pointer; a null `text` matches nowhere.
    const char* find(const char* text) const;
    /// Position of `find(c, last)`, or `npos`.
    ULong findIndex(char c, bool last = false) const;
    /// Position of `find(text)`, or `npos`.
    ULong findIndex(const char* text) const;

    /// The `count` bytes from `start` (`npos`: to the end). The result is
    /// null when it would be empty or when the range runs past the end, so
    /// `mid(length())` is null.
    String mid(ULong start, ULong count = npos) const;

    /// Field number `index` (from 0) of the text split at `separator`.
    /// `quote` (NUL for none) protects separators: quote characters are
    /// dropped wherever they stand, and the quoting state carries over from
    /// the fields before. An empty field, and one past the last, is null; a
    /// NUL separator makes field 0 the whole text.
    String field(char separator, ULong index, char quote = '\0') const;

    /// The text without leading blanks and tabs; null without storage.
    String trimLeft() const;
    /// The text without trailing blanks and tabs, except that the first
    /// character always stays ("   " gives " "); null without storage.
    String trimRight() const;
    /// `trimLeft()`, then `trimRight()`: blanks only give the empty text.
    String trim() const;

    // --- Storage control ---------------------------------------------------

    /// Makes the String fixed-length `length`, or not fixed for 0. Throws
    /// `StringException` 1 when the current text is longer than `length`.
    /// The null state and the numeric mark stay.
    void fixLength(ULong length);
    /// The fixed length; 0 when the String is not fixed.
    ULong fixedLength() const { return fixedLen_; }

    /// Replaces the text with `fmt` formatted as printf does, cut to the
    /// fixed length; a String that is not fixed holds the whole text, in
    /// storage of at least 256 bytes. A String holds no NUL, so the text
    /// ends at the first NUL the format writes (a "%c" of 0). The String
    /// becomes non-null and not numeric, whatever the format writes; the
    /// fixed length stays. Numbers are written as printf writes them, in
    /// the process's locale. The arguments may point into this String's own
    /// text.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    /// Writable storage with room for `size` characters and a terminator,
    /// holding the current text; `size` 0 hands out the current storage as
    /// it is (a null pointer without storage). Room never shrinks below the
    /// current text or the fixed length. Throws `StringException` 1 when
    /// `size` exceeds the fixed length. Write a terminated text, then call
    /// `release()`. The String is no longer numeric, as the caller may write
    /// any text. The null state does not change: text written into a null
    /// String shows once an operation clears the null state.
    char* buffer(ULong size);
    /// Fits the storage of a String that is not fixed to its text.
    void release();

    // --- Masks -------------------------------------------------------------
    // A mask has the length of the text it describes: "#" marks a selected
    // position, a blank every other one.

    /// This text with each character that occurs in `characters` replaced
    /// by "#" and every other one by a blank; the null state and fixed
    /// length of this String, not numeric.
    String createMask(const String& characters) const;
    /// This text with a blank wherever `pattern` has one; the null state and
    /// fixed length of this String, not numeric. Throws `StringException` 4
    /// when the lengths differ.
    String mask(const String& pattern) const;
    /// This text with the run that `pattern` marks (from its first "#", as
    /// wide as `pattern.trim()`) replaced by `replacement`. A pattern
    /// without "#" marks nothing: the result is a copy of this String.
    String replaceMask(const String& pattern, const String& replacement) const;

    // --- Substitution, escaping and quoting --------------------------------

    /// Replaces each "$(" name ")" reference (a reference without ")" runs
    /// to the end of the text) by the value of the first variable of that
    /// name, then searches again from the start, so values may refer to
    /// other variables. A text without references is left as it is;
    /// otherwise the String ends not fixed and not numeric. Throws
    /// `StringException` 17 for a name not in the list, and 18 instead of
    /// making a substitution past `maximumSubstitutions`, or one that would
    /// bring the values put in past `maximumSubstitutedLength` bytes; only a
    /// value that refers to itself, directly or through others, reaches
    /// either limit in practice. The second keeps the text from growing
    /// without bound, and the work of reading names in proportion to the
    /// text. Either way the String keeps the substitutions made before.
    void translateVars(const VariableList& variables);
    /// The number of substitutions one `translateVars` call makes at most.
    static constexpr ULong maximumSubstitutions = 10000;
    /// The bytes of values one `translateVars` call puts in at most, in all
    /// its substitutions (16 MiB): the text ends at most that much longer
    /// than it began.
    static constexpr ULong maximumSubstitutedLength = 16 * 1024 * 1024;

    /// Writes newline, tab, vertical tab, backspace, carriage return, form
    /// feed and bell as a backslash and n, t, v, b, r, f, a, and backslash,
    /// apostrophe and double quote with a backslash before them. The String
    /// becomes non-null, not fixed, not numeric. Unchanged without storage.
    void escape();
    /// Decodes the pairs `escape` writes, and backslash question mark, in
    /// place; the String is no longer numeric. Throws `StringException` 5
    /// at a backslash followed by anything else or by the end of the text,
    /// leaving the pairs before it decoded. Unchanged without storage.
    void unescape();
    /// Decodes each "%" and the (at most two) characters after it, read as
    /// strtol reads base 16; a byte of 0 adds nothing. "+" stays "+". The
    /// String becomes non-null, not fixed, not numeric. Unchanged without
    /// storage.
    void fromURI();
    /// Writes every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two
    /// upper-case hexadecimal digits, so that `fromURI` gives the text back.
    /// The String becomes non-null, not fixed, not numeric. Unchanged
    /// without storage.
    void toURI();
    /// The value as an SQL literal: NULL for a null String, the bare text
    /// for a numeric one, otherwise the text in apostrophes with each inner
    /// apostrophe doubled. Valid until the next `sql()` call, a change of
    /// the String, or its end.
    ///
    /// A String cannot know the server its literal goes to: on a server
    /// that reads backslash as an escape inside literals (MariaDB and MySQL
    /// unless sql_mode has NO_BACKSLASH_ESCAPES, PostgreSQL with
    /// standard_conforming_strings off) a value ending in a backslash
    /// leaves the literal and the rest of it runs as SQL. Never use it for
    /// outside input: bind the value as a parameter, or quote it for the
    /// connection with `Database::DeQuote(out, in, &db)`.
    const char* sql();

protected:
    /// Header, then the stored text, or "(null)" without storage.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // The date and time writer fills in a copy of its mask.
    friend class detail::FieldTexts;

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

    // The numeric assignment of an integer or a double.
    template <typename Number>
    String& assignNumber(Number value);
    const String& append(const char* text, std::size_t count);
    // `append` where the text does not fit in place, or the String is fixed
    // or its length must be read again.
    const String& appendSlowly(const char* text, std::size_t count);
    // The slow path of `+= c`.
    const String& appendCharacter(char c);
    // Replaces the text by `count` bytes of `text`: not null, not fixed,
    // not numeric. `text` may point into this String.
    void assignText(const char* text, std::size_t count);
    // Takes `storage`, holding a text of `length` bytes in `length` + 1
    // bytes, as the new text: not null, not fixed, not numeric.
    void replaceText(char* storage, std::size_t length);
    // Takes `storage` (`size` bytes holding a text of `length` bytes) as the
    // String's storage, `size` being the storage size the interface speaks
    // of; the caller has freed the old one and set `fixedLen_`.
    void adopt(char* storage, std::size_t size, std::size_t length);
    // A new String holding `count` bytes of `text`: not null, not fixed.
    static String piece(const char* text, std::size_t count);
    // Null, without storage, not fixed, not numeric; `data_` is already gone.
    void clear();
    const char* storedText() const { return data_ != nullptr ? data_ : ""; }
    // The length of the stored text, also after a caller wrote into the
    // storage that `buffer` handed out.
    ULong storedLength() const { return hasFlag(staleFlag) ? ULong(std::strlen(data_)) : length_; }
    // Re-reads the length of the stored text after `buffer` handed it out.
    void syncLength();
    // The storage size the interface speaks of: 0 without storage.
    ULong storageSize() const;
    // Keeps the current storage size when the length changes next.
    void pinStorageSize();

    // Bits of `flags_`. `sizedFlag` is set whenever the String is fixed or
    // `staleFlag` is; `capacity_` counts only while it is set, and otherwise
    // the storage size is `length_` + 1 (0 without storage). So a String
    // with no bit set is not null, not numeric, not fixed, its `length_` is
    // current and appending keeps its storage size right: the inline
    // one-byte append tests this one byte and stores nothing but the byte,
    // the terminator and the length.
    static constexpr std::uint8_t nullFlag = 1;     // the null state
    static constexpr std::uint8_t numericFlag = 2;  // value came from a number
    static constexpr std::uint8_t staleFlag = 4;    // storage handed out by `buffer`: re-read length_
    static constexpr std::uint8_t sizedFlag = 8;    // the storage size is `capacity_`
    bool hasFlag(std::uint8_t flag) const { return (flags_ & flag) != 0; }
    void setFlag(std::uint8_t flag, bool on) { flags_ = std::uint8_t(on ? flags_ | flag : flags_ & ~flag); }

    // Ordered by size, so that a String takes 48 bytes.
    std::uint8_t flags_ = nullFlag;  // the bits above
    ULong capacity_ = 0;             // the storage size while `sizedFlag` is set
    ULong fixedLen_ = 0;             // 0: not fixed
    ULong length_ = 0;               // bytes before the terminator
    char* data_ = nullptr;           // owned: text and terminator, or none
    std::size_t allocated_ = 0;      // bytes really allocated, >= the storage size
    char* sqlText_ = nullptr;        // owned: the text of the last `sql()`, or none
};

/// A named text value. A `Variable` in a `VariableList` owns the one that
/// follows it there.
class ZEL_API Variable : public ZELBase {
public:
    /// Copies both texts; the variable belongs to no list.
    Variable(const String& name, const String& value);
    /// Copies the name, value and dump mark of `other`; the copy belongs to
    /// no list.
    Variable(const Variable& other);
    /// Copies the name, value and dump mark of `other`; this variable keeps
    /// its place in its own list.
    Variable& operator=(const Variable& other);
    /// Destroys the variables that follow this one in its list.
    ~Variable() override;

    /// The name `VariableList::find` looks for.
    const String& name() const { return nameText; }
    /// The value; `value(text)` replaces it.
    const String& value() const { return valueText; }
    /// Replaces the value by a copy of `text`.
    void value(const String& text) { valueText = text; }

protected:
    /// Header, then "N=" name " V=" value ("(null)" for a null text).
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    friend class VariableList;

    Variable* next = nullptr;
    String nameText;
    String valueText;
};

/// An ordered list of variables, searched by name. Copies of a list hold
/// copies of its variables.
class ZEL_API VariableList : public ZELBase {
public:
    VariableList() = default;
    /// Holds copies of `other`'s variables, in their order.
    VariableList(const VariableList& other);
    /// Replaces this list's variables by copies of `other`'s.
    VariableList& operator=(const VariableList& other);
    ~VariableList() override;

    /// Appends a copy of `variable`; names may repeat.
    void add(const Variable& variable);

    ///@{
    /// The first variable named `name` (exactly, case-sensitive) after
    /// `after`, or from the start when `after` is null; null when there is
    /// none. `after` must belong to this list.
    const Variable* find(const String& name, const Variable* after = nullptr) const;
    Variable* find(const String& name, const Variable* after = nullptr);
    ///@}

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    Variable* first = nullptr;
    Variable* last = nullptr;
};

/// The text, or nothing for a null String.
ZEL_API std::ostream& operator<<(std::ostream& out, const String& text);
/// `text == s`, with the rules of `String::operator==(const char*)`.
inline bool operator==(const char* text, const String& s) { return s == text; }
inline bool operator!=(const char* text, const String& s) { return s != text; }
inline bool operator<(const char* text, const String& s) { return s > text; }
inline bool operator<=(const char* text, const String& s) { return s >= text; }
inline bool operator>(const char* text, const String& s) { return s < text; }
inline bool operator>=(const char* text, const String& s) { return s <= text; }

// ---------------------------------------------------------------------------
// Inline bodies

inline const String& String::operator+=(char c)
{
    // Fast path of the common case: a String with no flag set (not null,
    // not numeric, not fixed, storage size following the length) receives
    // one byte into room already reserved; appending leaves it so. The
    // byte's store may alias any member, so each call loads them again:
    // the flags, the length, the room and the pointer.
    const ULong length = length_;
    if (flags_ == 0 && c != '\0' && length + std::size_t{2} <= allocated_) {
        char* storage = data_;
        length_ = length + 1;
        storage[length] = c;
        storage[length + 1] = '\0';
        return *this;
    }
    return appendCharacter(c);
}

}  // namespace Zel

/// Hashes the text, so that String is a key of `std::unordered_map`; equal
/// Strings hash alike, and a null String differs from the empty one.
template <>
struct std::hash<Zel::String> {
    /// The hash of the text as a `std::string_view`; 0 for a null String.
    std::size_t operator()(const Zel::String& text) const noexcept
    {
        return text.isNull() ? 0 : std::hash<std::string_view>()(text.view());
    }
};

#endif  // ZEL_STRING_H
