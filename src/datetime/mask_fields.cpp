// SPDX-License-Identifier: Apache-2.0
#include "datetime/mask_fields.h"

#include "core/words.h"
#include "string/numbers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Zel::detail {

namespace {

// Copies the few characters of a field or of the text between two fields,
// too short to be worth a call of memcpy.
char* copyShort(const char* from, std::size_t count, char* to)
{
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    return to + count;
}

// "00" to "99", each number's two digits.
struct DigitPairs {
    char text[200] = {};

    constexpr DigitPairs()
    {
        for (int n = 0; n < 100; ++n) {
            text[2 * n] = char('0' + n / 10);
            text[2 * n + 1] = char('0' + n % 10);
        }
    }
};

constexpr DigitPairs digitPairs;

// Writes `value` in decimal, zero-padded to `width`, into `out` (room for
// 32 characters); returns the length written.
__attribute__((noinline)) std::size_t writeNumber(char* out, Long value, int width)
{
    char* const start = out;
    std::uint32_t magnitude = value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
    int digits = 1;
    for (std::uint32_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
    if (value < 0) *out++ = '-';
    for (int pad = width - digits - int(value < 0); pad > 0; --pad) *out++ = '0';
    char* const end = out + digits;
    for (char* p = end; p != out; magnitude /= 10) *--p = char('0' + magnitude % 10);
    return std::size_t(end - start);
}

}  // namespace

void Span::include(std::size_t position)
{
    if (!present()) first = std::uint32_t(position);
    last = std::uint32_t(position);
}

Span Span::join(Span a, Span b)
{
    if (!a.present()) return b;
    if (!b.present()) return a;
    return Span{std::min(a.first, b.first), std::max(a.last, b.last)};
}

bool isDateSeparator(char c) { return c == ' ' || c == '-' || c == '/' || c == '\\' || c == '.'; }

void MaskLetters::scan(const char* mask, std::size_t length)
{
    *this = MaskLetters();
    this->length = length;
    std::size_t counts[slots] = {};
    for (std::size_t i = 0; i < length; ++i) {
        const char c = mask[i];
        const int slot = slotOf(c);
        if (slot >= 0) {
            spans[slot].include(i);
            ++counts[slot];
        }
        if (isDateSeparator(c) || c == ':') {
            std::uint16_t* list = c == ':' ? colons : separators;
            std::size_t& count = c == ':' ? colonCount : separatorCount;
            if (count == listedSeparators || i > UINT16_MAX) listed = false;
            else list[count++] = std::uint16_t(i);
        }
    }
    const int second = slotOf('S');
    const int fullStop = slotOf('.');
    spans[secondsSlot] = Span::join(spans[second], spans[fullStop]);
    counts[secondsSlot] = counts[second] + counts[fullStop];
    for (std::size_t slot = 0; slot < slots; ++slot) whole[slot] = counts[slot] == spans[slot].width();
    dateDigits = !spans[slotOf('W')].present() && digitsOnly("YMD");
    timestampDigits = !spans[fullStop].present() && digitsOnly("YMDHNS");
}

bool MaskLetters::digitsOnly(const char* letters) const
{
    for (const char* letter = letters; *letter != '\0'; ++letter) {
        const Span span = spans[slotOf(*letter)];
        if (!span.present()) continue;
        if (span.width() != 2 && !(*letter == 'Y' && span.width() == 4)) return false;
        for (const char* before = letters; before != letter; ++before) {
            const Span other = spans[slotOf(*before)];
            if (other.present() && span.first <= other.last && other.first <= span.last) return false;
        }
    }
    return true;
}

// --- The table of shared masks ----------------------------------------------
//
// Invariants:
// - Each slot of `sharedTable` holds null or a pointer to a Mask with
//   `shared_` set, published complete by a compare-exchange (release) and
//   read with acquire; a slot, once set, never changes, and a published Mask
//   is never changed or freed.
// - A mask is added at the first empty slot of its probe sequence, and
//   slots are never emptied, so a search that meets an empty slot can stop.
// - Two slots never hold masks of the same text: a thread that finds its
//   empty slot taken compares the newcomer with its own text before it
//   probes further, so the first to publish wins and the other drops its
//   copy.
// - At most `Mask::sharedMasks` masks are added (a few more when threads
//   race past the count together), in twice as many slots, so a probe meets
//   an empty slot soon.

namespace {

constexpr std::size_t sharedSlots = 2 * Mask::sharedMasks;
static_assert((sharedSlots & (sharedSlots - 1)) == 0, "the probe wraps with a bit mask");

std::atomic<const Mask*> sharedTable[sharedSlots];
std::atomic<std::size_t> sharedCount{0};

std::uint64_t rotateLeft(std::uint64_t word, int bits) { return word << bits | word >> (64 - bits); }

// A hash of a mask's text. Every use of a mask waits for it before the
// table's slot can be read, so it takes one multiplication: the first and
// the last eight characters (four, or three single ones, for a shorter
// text) and the length, with the words between folded into the first by
// rotation. Equal hashes are only a hint: the texts are compared.
std::uint64_t hashOf(const char* text, std::size_t length)
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (length >= 8) {
        first = loadWord<std::uint64_t>(text);
        for (std::size_t i = 8; i + 8 < length; i += 8)
            first = rotateLeft(first, 23) ^ loadWord<std::uint64_t>(text + i);
        last = loadWord<std::uint64_t>(text + length - 8);
    } else if (length >= 4) {
        first = loadWord<std::uint32_t>(text);
        last = loadWord<std::uint32_t>(text + length - 4);
    } else if (length > 0) {
        first = std::uint8_t(text[0]) | std::uint8_t(text[length / 2]) << 8 | std::uint8_t(text[length - 1]) << 16;
    }
    const std::uint64_t hash = (first ^ rotateLeft(last, 29) ^ length) * 0x9E3779B97F4A7C15u;
    return hash ^ (hash >> 31);
}

// The first slot to probe: the high bits of the hash, which depend on all
// of the text.
std::size_t firstSlot(std::uint64_t hash) { return std::size_t(hash >> 40) & (sharedSlots - 1); }

}  // namespace

Mask::Mask(const char* text, std::size_t length, std::uint64_t hash, bool shared)
    : hash_(hash), length_(length), shared_(shared), text_(new char[length + 1])
{
    if (length != 0) std::memcpy(text_.get(), text, length);
    text_[length] = '\0';
    letters_.scan(text_.get(), length);
}

bool Mask::holds(const char* text, std::size_t length, std::uint64_t hash) const
{
    return hash_ == hash && length_ == length && sameBytes(text_.get(), text, length);
}

const Mask* Mask::find(const char* text, std::size_t length)
{
    const std::uint64_t hash = hashOf(text, length);
    if (length <= longestSharedMask) {
        for (std::size_t probe = 0, slot = firstSlot(hash); probe < sharedSlots;
             ++probe, slot = (slot + 1) & (sharedSlots - 1)) {
            const Mask* held = sharedTable[slot].load(std::memory_order_acquire);
            if (held == nullptr) break;
            if (held->holds(text, length, hash)) return held;
        }
        if (const Mask* added = addShared(text, length, hash)) return added;
    }
    return new Mask(text, length, hash, false);
}

const Mask* Mask::addShared(const char* text, std::size_t length, std::uint64_t hash)
{
    if (sharedCount.load(std::memory_order_relaxed) >= sharedMasks) return nullptr;
    std::unique_ptr<Mask> added(new Mask(text, length, hash, true));
    // Another thread may have added the mask since the search: probe again
    // from the start, comparing with each mask met on the way.
    for (std::size_t probe = 0, slot = firstSlot(hash); probe < sharedSlots;
         ++probe, slot = (slot + 1) & (sharedSlots - 1)) {
        const Mask* held = sharedTable[slot].load(std::memory_order_acquire);
        if (held == nullptr) {
            if (sharedTable[slot].compare_exchange_strong(held, added.get(), std::memory_order_acq_rel,
                                                          std::memory_order_acquire)) {
                sharedCount.fetch_add(1, std::memory_order_relaxed);
                return added.release();
            }
            // Another thread filled the slot first: `held` is its mask.
        }
        if (held->holds(text, length, hash)) return held;
    }
    return nullptr;
}

const Mask* Mask::keep(const Mask* mask)
{
    if (mask == nullptr || mask->shared_) return mask;
    return new Mask(mask->text(), mask->length_, mask->hash_, false);
}

void MaskLetters::checkShape(const char* text, std::size_t textLength, const char* mask, bool separators,
                             bool colon) const
{
    if (textLength != length) throw DateTimeException(4);
    if (!listed) {
        for (std::size_t i = 0; i < length; ++i) {
            const bool separator = (separators && isDateSeparator(mask[i])) || (colon && mask[i] == ':');
            if (separator && text[i] != mask[i]) throw DateTimeException(4);
        }
        return;
    }
    if (separators) {
        for (std::size_t s = 0; s < separatorCount; ++s)
            if (text[this->separators[s]] != mask[this->separators[s]]) throw DateTimeException(4);
    }
    if (!colon) return;
    for (std::size_t s = 0; s < colonCount; ++s)
        if (text[colons[s]] != ':') throw DateTimeException(4);
}

void MaskReader::checkShape(bool colon)
{
    letters.checkShape(text, textLength, mask, !separatorsChecked, colon);
    separatorsChecked = true;
}

std::string_view MaskReader::spacedField(int slot, Span where)
{
    scratch.assign(text + where.first, text + where.last + 1);
    for (std::size_t i = where.first; i <= where.last; ++i) {
        const int held = MaskLetters::slotOf(mask[i]);
        const bool belongs = held == slot || (slot == MaskLetters::secondsSlot && (mask[i] == 'S' || mask[i] == '.'));
        if (!belongs) scratch[i - where.first] = ' ';
    }
    return scratch;
}

double MaskReader::seconds()
{
    const std::string_view digits = fieldAt(MaskLetters::secondsSlot);
    // Up to nine plain digits read exactly as an integer; anything else goes
    // through the C-locale reading of strtod.
    if (digits.size() <= 9) {
        Long value = 0;
        std::size_t i = 0;
        for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
        if (i == digits.size()) return double(value);
    }
    return decimalSeconds(digits);
}

double MaskReader::decimalSeconds(std::string_view digits)
{
    const std::string terminated(digits);
    return decimalToDouble(terminated.c_str());
}

namespace {

constexpr std::int64_t decimalScales[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace

std::int64_t truncatedSeconds(double seconds, int decimals)
{
    const std::int64_t scale = decimalScales[decimals];
    const auto units = std::int64_t(std::floor((seconds + 1e-11) * double(scale)));
    return std::clamp<std::int64_t>(units, 0, 60 * scale - 1);
}

std::int64_t roundedSeconds(double seconds, int decimals)
{
    const std::int64_t scale = decimalScales[decimals];
    const auto units = std::int64_t(std::nearbyint(seconds * double(scale)));
    return std::clamp<std::int64_t>(units, 0, 60 * scale - 1);
}

FieldTexts::Field& FieldTexts::next(Span span)
{
    Field& field = fields[count++];
    field.span = span;
    return field;
}

void FieldTexts::addNumber(Span span, Long value, int width)
{
    Field& field = next(span);
    if (value >= 0 && value < 100 && width == 2) {
        // Most fields (MM, DD, HH, NN, SS, YY): the pair itself, not copied.
        field.text = digitPairs.text + 2 * value;
        field.length = 2;
        return;
    }
    field.text = field.digits;
    if (value >= 0 && value < 10000 && width <= 4) {
        // Every field of a date or time: four digits from two pairs, of
        // which the text shows the last ones, less the leading zeros that
        // the width does not ask for. No loop, so no branch that depends on
        // the number, and no registers to save: the general case is a
        // function of its own. The four digits are stored at once, so that
        // the copy into the result, which reads them whole, is forwarded
        // one store instead of waiting for two.
        const auto number = unsigned(value);
        std::uint16_t high;
        std::uint16_t low;
        std::memcpy(&high, digitPairs.text + 2 * (number / 100), 2);
        std::memcpy(&low, digitPairs.text + 2 * (number % 100), 2);
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first pair is the low half of the word");
        const std::uint32_t four = std::uint32_t(high) | std::uint32_t(low) << 16;
        std::memcpy(field.digits, &four, 4);
        const int digits = 1 + (number >= 10) + (number >= 100) + (number >= 1000);
        const int shown = std::max(digits, width);
        field.text = field.digits + (4 - shown);
        field.length = std::size_t(shown);
        return;
    }
    field.length = writeNumber(field.digits, value, width);
}

void FieldTexts::addSeconds(Span span, double seconds, int width)
{
    Field& field = next(span);
    const int decimals = width - 3;
    std::int64_t units = roundedSeconds(seconds, decimals);
    char* const out = field.digits;
    for (int place = width - 1; place > 2; --place, units /= 10) out[place] = char('0' + units % 10);
    out[2] = '.';
    std::memcpy(out, digitPairs.text + 2 * units, 2);
    field.text = out;
    field.length = std::size_t(width);
}

void FieldTexts::addText(Span span, const char* text)
{
    Field& field = next(span);
    field.text = text;
    field.length = std::strlen(text);
}

bool FieldTexts::fillTheirSpans() const
{
    for (std::size_t f = 0; f < count; ++f) {
        if (fields[f].length != fields[f].span.width()) return false;
        for (std::size_t g = 0; g < f; ++g)
            if (fields[f].span.first <= fields[g].span.last && fields[g].span.first <= fields[f].span.last)
                return false;
    }
    return true;
}

String FieldTexts::overwrittenMask(const char* mask, std::size_t length) const
{
    String result;
    result.assignText(mask, length);
    for (std::size_t f = 0; f < count; ++f) {
        char* const to = result.data_ + fields[f].span.first;
        // Fields of two and four digits are copied whole.
        switch (fields[f].length) {
        case 2: std::memcpy(to, fields[f].text, 2); break;
        case 4: std::memcpy(to, fields[f].text, 4); break;
        default: copyShort(fields[f].text, fields[f].length, to);
        }
    }
    return result;
}

String FieldTexts::digitsInto(const Mask& mask, const DigitField* fields, std::size_t count)
{
    String result;
    result.assignText(mask.text(), mask.length());
    for (std::size_t f = 0; f < count; ++f) {
        const Span span = fields[f].span;
        if (!span.present()) continue;
        char* const to = result.data_ + span.first;
        const auto value = unsigned(fields[f].value);
        if (span.width() == 2) {
            std::memcpy(to, digitPairs.text + 2 * value, 2);
        } else {
            std::memcpy(to, digitPairs.text + 2 * (value / 100), 2);
            std::memcpy(to + 2, digitPairs.text + 2 * (value % 100), 2);
        }
    }
    return result;
}

String FieldTexts::placeInto(const Mask& mask) const
{
    const char* maskChars = mask.text();
    const std::size_t length = mask.length();

    // Usually each field's text is as wide as its span (YYYY, MM, DD, HH,
    // NN, SS): then the result is a copy of the mask with each span
    // overwritten, in any order, in the result's own storage. Text put
    // together elsewhere would be read back right after its many small
    // stores, a load that waits until they are done.
    if (fillTheirSpans()) return overwrittenMask(maskChars, length);

    // The fields in mask order (an insertion sort: there are at most six).
    const Field* order[maximumFields];
    for (std::size_t f = 0; f < count; ++f) {
        std::size_t at = f;
        for (; at > 0 && order[at - 1]->span.first > fields[f].span.first; --at) order[at] = order[at - 1];
        order[at] = &fields[f];
    }

    std::size_t room = length;
    for (std::size_t f = 0; f < count; ++f) room += fields[f].length;

    // Most results fit on the stack; a long mask writes into the heap.
    char local[256];
    std::string large;
    char* out = local;
    if (room >= sizeof local) {
        large.resize(room);
        out = large.data();
    }
    char* end = out;
    std::size_t copied = 0;  // mask characters dealt with
    for (std::size_t f = 0; f < count; ++f) {
        const Field& field = *order[f];
        if (field.span.first < copied) continue;  // begins inside an earlier field
        end = copyShort(maskChars + copied, field.span.first - copied, end);
        end = copyShort(field.text, field.length, end);
        copied = field.span.last + 1;
    }
    end = copyShort(maskChars + copied, length - copied, end);
    return String::piece(out, std::size_t(end - out));
}

}  // namespace Zel::detail
