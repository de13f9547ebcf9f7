// SPDX-License-Identifier: Apache-2.0
// Masks: texts of "#" and blanks that select positions of another text of
// the same length. The date and time formats find their letter runs this way.
#include <zel/string.h>

#include <algorithm>
#include <cstdint>

namespace Zel {

String String::createMask(const String& characters) const
{
    bool selected[256] = {};  // a null `characters` selects nothing
    if (!characters.isNull())
        for (const char* c = characters.storedText(); *c != '\0'; ++c) selected[static_cast<unsigned char>(*c)] = true;

    // A copy for its null state, fixed length and storage; the marks are
    // text, not the number this String may hold.
    String result(*this);
    result.setFlag(numericFlag, false);
    const ULong length = this->length();
    for (ULong i = 0; i < length; ++i)
        result.data_[i] = selected[static_cast<unsigned char>(data_[i])] ? '#' : ' ';
    return result;
}

String String::mask(const String& pattern) const
{
    const ULong length = this->length();
    if (pattern.length() != length) throw StringException(4);
    String result(*this);
    result.setFlag(numericFlag, false);
    for (ULong i = 0; i < length; ++i)
        if (pattern.data_[i] == ' ') result.data_[i] = ' ';
    return result;
}

String String::replaceMask(const String& pattern, const String& replacement) const
{
    const ULong start = pattern.findIndex('#');
    if (start == npos) return *this;  // nothing marked: nothing to replace
    const std::uint64_t width = pattern.trim().length();
    String result = mid(0, start);
    result += replacement;
    result += mid(ULong(std::min<std::uint64_t>(start + width, npos - 1)));
    return result;
}

}  // namespace Zel
