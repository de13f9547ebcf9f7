// SPDX-License-Identifier: Apache-2.0
#include "string/sql_quote.h"

namespace Zel::detail {

char* doubleApostrophes(char* out, const char* in)
{
    for (; *in != '\0'; ++in) {
        // An apostrophe is written twice, so "it's" becomes "it''s".
        if (*in == '\'') *out++ = '\'';
        *out++ = *in;
    }
    *out = '\0';
    // Callers can keep writing from this terminator.
    return out;
}

char* doubleApostrophesAndBackslashes(char* out, const char* in)
{
    for (; *in != '\0'; ++in) {
        // Either character is written twice, so "a\'b" becomes "a\\''b".
        if (*in == '\'' || *in == '\\') *out++ = *in;
        *out++ = *in;
    }
    *out = '\0';
    return out;
}

}  // namespace Zel::detail
