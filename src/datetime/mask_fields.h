// SPDX-License-Identifier: Apache-2.0
// The mask language shared by Date, Time and Timestamp: where the field
// letters of a mask lie, the field texts a reader takes from a text, and the
// placing of field texts when writing.
#ifndef ZEL_SRC_DATETIME_MASK_FIELDS_H
#define ZEL_SRC_DATETIME_MASK_FIELDS_H

#include <zel/string.h>

#include "string/numbers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Zel::detail {

/// The positions of a field in a mask: from its first to its last letter.
/// A mask is a String, so its positions fit in 32 bits; the span fits in
/// one 64-bit register and is copied with one load or store, never put
/// together from two stores and read back whole (a stall of a dozen cycles
/// per field written).
struct Span {
    static constexpr std::uint32_t none = ~std::uint32_t{0};

    std::uint32_t first = none;
    std::uint32_t last = 0;

    bool present() const { return first != none; }
    /// The width of the field: 0 when it does not occur.
    std::size_t width() const { return present() ? last - first + 1 : 0; }
    void include(std::size_t position);
    /// The smallest span holding both.
    static Span join(Span a, Span b);
};

/// What a mask holds: the spans of the field letters Y M D W H h N S P and
/// of the full stop, and the places of its separators.
class MaskLetters {
public:
    /// The slot of a field letter Y M D W H h N S P or the full stop, or -1
    /// for any other character.
    static constexpr int slotOf(char c)
    {
        switch (c) {
        case 'Y': return 0;
        case 'M': return 1;
        case 'D': return 2;
        case 'W': return 3;
        case 'H': return 4;
        case 'h': return 5;
        case 'N': return 6;
        case 'S': return 7;
        case 'P': return 8;
        case '.': return 9;
        default: return -1;
        }
    }
    /// The slot of the seconds field of a time: every S and every full stop.
    static constexpr int secondsSlot = 10;

    /// The span of `letter`, one of "YMDWHhNSP.".
    Span operator[](char letter) const { return spans[slotOf(letter)]; }
    /// The span of a slot.
    Span span(int slot) const { return spans[slot]; }
    /// True when every place of the slot's span holds its letters.
    bool unbroken(int slot) const { return whole[slot]; }
    /// True when a date writes only numbers of two or four digits through
    /// the mask, with no two fields' spans meeting: Y of width 2 or 4, M and
    /// D of width 2, no W. Such numbers always fill their spans exactly.
    bool dateOfDigits() const { return dateDigits; }
    /// The same for a timestamp: Y, M, D as for a date, H, N and S of width
    /// 2, and no full stop (which would join the seconds field).
    bool timestampOfDigits() const { return timestampDigits; }

    /// Throws DateTimeException 4 unless `text` has the length of `mask`,
    /// whose letters these are, and holds each separator of the mask at its
    /// place: space - / \ and full stop (unless `separators` is false), and
    /// with `colon` also the colon.
    void checkShape(const char* text, std::size_t textLength, const char* mask, bool separators, bool colon) const;

private:
    friend class Mask;

    MaskLetters() = default;
    void scan(const char* mask, std::size_t length);
    // True when the fields of `letters` that the mask holds have width 2,
    // or 4 for Y, and their spans do not meet.
    bool digitsOnly(const char* letters) const;

    static constexpr std::size_t slots = 11;
    static constexpr std::size_t listedSeparators = 16;

    Span spans[slots];
    bool whole[slots] = {};
    std::size_t length = 0;
    // The places of the separators, while there are few enough to list.
    std::uint16_t separators[listedSeparators] = {};
    std::uint16_t colons[listedSeparators] = {};
    std::size_t separatorCount = 0;
    std::size_t colonCount = 0;
    bool listed = true;
    bool dateDigits = false;
    bool timestampDigits = false;
};

/// A mask's text with its letters, scanned once per distinct text.
///
/// Programs use a few masks over and over. The first distinct masks a
/// process meets (up to `sharedMasks` of them, each of at most
/// `longestSharedMask` characters) go into one process-wide table and stay
/// there, unchanged, until the process ends: every thread finds them
/// without a lock, and a Date or Time that keeps its mask keeps a pointer
/// to the table's. Any other mask is scanned for each use and belongs to
/// whoever asked for it (`shared()` is false).
class Mask {
public:
    static constexpr std::size_t sharedMasks = 256;
    static constexpr std::size_t longestSharedMask = 256;

    /// The mask of the `length` characters of `text` (a null pointer when
    /// `length` is 0): the table's, or a new one the caller owns and gives
    /// to `drop`.
    static const Mask* find(const char* text, std::size_t length);
    /// A mask for a copy to keep: `mask` itself when it is null or shared,
    /// otherwise a new copy the caller owns.
    static const Mask* keep(const Mask* mask);
    /// Deletes `mask` unless it is null or shared.
    static void drop(const Mask* mask) noexcept
    {
        if (mask != nullptr && !mask->shared_) delete mask;
    }

    const MaskLetters& letters() const { return letters_; }
    /// The terminated text.
    const char* text() const { return text_.get(); }
    std::size_t length() const { return length_; }
    bool shared() const { return shared_; }

private:
    Mask(const char* text, std::size_t length, std::uint64_t hash, bool shared);
    // Adds a mask of `text` to the table, unless it is full; the table's
    // mask of `text`, or null.
    static const Mask* addShared(const char* text, std::size_t length, std::uint64_t hash);
    bool holds(const char* text, std::size_t length, std::uint64_t hash) const;

    MaskLetters letters_;
    std::uint64_t hash_;
    std::size_t length_;
    bool shared_;
    std::unique_ptr<char[]> text_;
};

/// The mask of one call: found by its text, or kept by a Date or Time.
/// Drops what `Mask::find` handed out unless `keep` takes it.
class MaskInUse {
public:
    /// The mask of `text`.
    explicit MaskInUse(const String& text) : mask(Mask::find(text, text.length())), owned(!mask->shared()) {}
    /// `kept` when it is not null, otherwise the mask of `otherwise`.
    MaskInUse(const Mask* kept, const String& otherwise)
        : mask(kept != nullptr ? kept : Mask::find(otherwise, otherwise.length())),
          owned(kept == nullptr && !mask->shared())
    {
    }
    ~MaskInUse()
    {
        if (owned) Mask::drop(mask);
    }
    MaskInUse(const MaskInUse&) = delete;
    MaskInUse& operator=(const MaskInUse&) = delete;

    const Mask& operator*() const { return *mask; }
    const Mask* operator->() const { return mask; }
    /// Hands the mask to the caller, who drops it in turn.
    const Mask* keep()
    {
        owned = false;
        return mask;
    }

private:
    const Mask* mask;
    bool owned;
};

/// A text being read through a mask: its shape checks and its field texts.
/// The mask's letters are found once, for every field read.
class MaskReader {
public:
    /// Refers to the text and the mask, which must outlive the reader.
    MaskReader(const String& text, const Mask& mask)
        : text(text), textLength(text.length()), mask(mask.text()), letters(mask.letters())
    {
    }

    /// Throws DateTimeException 4 unless the text has the mask's length and
    /// holds each separator of the mask at its place: space - / \ and full
    /// stop, and with `colon` also the colon.
    void checkShape(bool colon);

    /// The span of a field letter or the full stop in the mask.
    Span span(char letter) const { return letters[letter]; }

    /// The text of the field of `letter`, or the seconds field with
    /// `MaskLetters::secondsSlot`: the characters at the places of its span
    /// that hold its letters, blanks elsewhere, trimmed of blanks and tabs
    /// at both ends. Valid until the next call.
    std::string_view field(char letter) { return fieldAt(MaskLetters::slotOf(letter)); }
    std::string_view fieldAt(int slot)
    {
        const Span where = letters.span(slot);
        if (!where.present()) return std::string_view();
        // Usually the letters fill their span and the field is a piece of
        // the text itself; otherwise the places between them become blanks.
        if (!letters.unbroken(slot)) return trimmed(spacedField(slot, where));
        return trimmed(std::string_view(text + where.first, where.last - where.first + 1));
    }
    /// The field read as strtol reads a decimal number; 0 without digits.
    Long number(char letter)
    {
        const int slot = MaskLetters::slotOf(letter);
        const Span where = letters.span(slot);
        if (letters.unbroken(slot)) {
            // Two or four digits, as most fields are: nothing to trim.
            unsigned value = 0;
            if (where.width() == 2 && readDigits(text + where.first, value)) return Long(value);
            if (where.width() == 4 && readDigits(text + where.first, value) && readDigits(text + where.first + 2, value))
                return Long(value);
        }
        const std::string_view digits = fieldAt(slot);
        return decimalToLong(digits.data(), digits.size());
    }
    /// The seconds field (every S and full stop) read as strtod reads it in
    /// the C locale, whatever the process's locale.
    double seconds();

private:
    // The field's characters where the mask holds its letters, blanks
    // elsewhere, in `scratch`.
    __attribute__((noinline)) std::string_view spacedField(int slot, Span where);
    // `digits` read as strtod reads them in the C locale, on a terminated
    // copy.
    __attribute__((noinline)) static double decimalSeconds(std::string_view digits);
    // Appends the number of two digits at `pair` to `value`; false, with
    // `value` undefined, unless both are digits.
    static bool readDigits(const char* pair, unsigned& value)
    {
        const auto tens = unsigned(pair[0] - '0');
        const auto ones = unsigned(pair[1] - '0');
        value = value * 100 + tens * 10 + ones;
        return tens < 10 && ones < 10;
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static std::string_view trimmed(std::string_view field)
    {
        const char* begin = field.data();
        const char* end = begin + field.size();
        while (begin < end && isBlank(*begin)) ++begin;
        while (end > begin && isBlank(end[-1])) --end;
        return std::string_view(begin, std::size_t(end - begin));
    }

    const char* text;
    std::size_t textLength;
    const char* mask;
    const MaskLetters& letters;
    bool separatorsChecked = false;  // a date's reading checked all but the colons
    std::string scratch;
};

/// `seconds` (0 <= seconds < 60) cut, never rounded, to `decimals` places
/// (0 to 9), counted in units of the last place: 59.9996 to three places is
/// 59999, to none 59. Whole seconds (the fields S and SS) and ISO 8601 texts
/// are written cut. A value less than 10^-11 s below a place's boundary
/// counts as on it: 5.26, held as 5.2599999..., gives 526 to two places.
std::int64_t truncatedSeconds(double seconds, int decimals);
/// `seconds` (0 <= seconds < 60) rounded to `decimals` places as printf's
/// "%f" rounds them (5.26 to one place is 53), except that a value that
/// would round up to 60 seconds stays in its minute, at the largest value
/// the places can show (59.9996 to three places is 59999): so that what is
/// written is always a time the library reads back, in the minute, hour and
/// day of the value. Fractions of a second in masks are written so.
std::int64_t roundedSeconds(double seconds, int decimals);

/// A number written over its span; see `FieldTexts::digitsInto`.
struct DigitField {
    Span span;
    Long value;
};

/// The field texts of one mask being written, gathered before any is
/// placed.
class FieldTexts {
public:
    /// `mask` with each present span of `fields` overwritten by its value
    /// in two or four digits, as wide as the span. For a mask whose
    /// letters say `dateOfDigits` or `timestampOfDigits`, with values of
    /// 0 to 99 (0 to 9999 for a span of four): what adding the fields one
    /// by one and `placeInto` give.
    static String digitsInto(const Mask& mask, const DigitField* fields, std::size_t count);

    /// `value` in decimal, zero-padded to `width` as "%0*i" pads it.
    void addNumber(Span span, Long value, int width);
    /// `seconds` in two digits, a full stop and `width` - 3 decimals (`width`
    /// 4 to 8), rounded as `roundedSeconds` rounds them, whatever the
    /// locale.
    void addSeconds(Span span, double seconds, int width);
    /// A constant text, such as a month name, or the empty text.
    void addText(Span span, const char* text);

    /// `mask` with the span of each field replaced by its text and every
    /// other character copied, in order. A span that begins inside an
    /// earlier field's span is not written.
    String placeInto(const Mask& mask) const;

private:
    struct Field {
        Span span;
        const char* text;
        std::size_t length;
        char digits[32];
    };

    Field& next(Span span);
    // True when each field's text is as long as its span and no two spans
    // overlap.
    bool fillTheirSpans() const;
    // A copy of `mask` with each field written over its span, which
    // `fillTheirSpans` allows; a function of its own, so that the result
    // is built in place.
    String overwrittenMask(const char* mask, std::size_t length) const;

    static constexpr std::size_t maximumFields = 6;  // Y M D H N S of a timestamp
    Field fields[maximumFields];
    std::size_t count = 0;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_DATETIME_MASK_FIELDS_H
