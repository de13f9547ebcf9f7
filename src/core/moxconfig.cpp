// SPDX-License-Identifier: Apache-2.0
#include "core/moxconfig.h"

#include "core/internal_exceptions.h"

namespace Zel {

namespace {

// Row indexes run from 0 to rowCount - 1, and checkIndex keeps every lookup inside that range.
constexpr Long rowCount = 3;
constexpr Long numbers[rowCount] = {0, 1, 1940};

// Built when the library loads, before the table object below.
const String texts[rowCount] = {String("YYYY-MM-DD", 0), String("HH:NN:SS", 0), String("YYYY-MM-DD HH:NN:SS", 0)};
const MoxConfig table;

void checkIndex(Long index)
{
    // throwException never returns, so number() and text() index the arrays only with 0, 1 or 2.
    if (index < 0 || index >= rowCount) throwException("Index out of range", 0);
}

}  // namespace

const MoxConfig& MoxConfig::instance() { return table; }

Long MoxConfig::number(Long index) const
{
    checkIndex(index);
    return numbers[index];
}

const String& MoxConfig::text(Long index) const
{
    checkIndex(index);
    return texts[index];
}

Long GetMoxCLong(Long index) { return MoxConfig::instance().number(index); }

// The String is copied out of the static row here, while MoxConfig::text hands back a reference
// into it.
String GetMoxCString(Long index) { return MoxConfig::instance().text(index); }

}  // namespace Zel
