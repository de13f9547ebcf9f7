// SPDX-License-Identifier: Apache-2.0
#include "db/connection_string.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace Zel::detail {

namespace {

// True when the key text [begin, end) is PWD or PASSWORD, blanks around it
// ignored.
bool isPasswordKey(const char* begin, const char* end)
{
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    const std::size_t length = std::size_t(end - begin);
    return (length == 3 && strncasecmp(begin, "PWD", 3) == 0) ||
           (length == 8 && strncasecmp(begin, "PASSWORD", 8) == 0);
}

// The end of the value that starts at `value`: its closing brace and what
// follows up to the next ';' for a braced value ("}}" stands for one brace
// inside it), else the next ';'.
const char* valueEnd(const char* value)
{
    const char* p = value;
    while (*p == ' ') ++p;
    if (*p == '{') {
        for (++p; *p != '\0'; ++p) {
            if (*p != '}') continue;
            if (p[1] != '}') break;
            ++p;
        }
    }
    while (*p != '\0' && *p != ';') ++p;
    return p;
}

}  // namespace

String maskPasswords(const char* connectionString)
{
    std::string shown;
    const char* p = connectionString;
    while (*p != '\0') {
        const char* equals = p;
        while (*equals != '\0' && *equals != '=' && *equals != ';') ++equals;
        if (*equals != '=') {  // no value: copy through the next ';'
            shown.append(p, *equals == ';' ? equals + 1 : equals);
            p = *equals == ';' ? equals + 1 : equals;
            continue;
        }
        const char* end = valueEnd(equals + 1);
        shown.append(p, equals + 1);
        if (isPasswordKey(p, equals))
            shown += "****";
        else
            shown.append(equals + 1, end);
        if (*end == ';') shown += ';';
        p = *end == ';' ? end + 1 : end;
    }
    return String(shown.c_str());
}

}  // namespace Zel::detail
