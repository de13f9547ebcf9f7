// SPDX-License-Identifier: Apache-2.0
// The library's built-in constants: the default date, time and timestamp
// masks and the pivot year for two-digit years.
#ifndef ZEL_SRC_CORE_MOXCONFIG_H
#define ZEL_SRC_CORE_MOXCONFIG_H

#include <zel/string.h>

namespace Zel {

/// The table behind `GetMoxCLong` and `GetMoxCString`:
///
/// | index | number | text                  |
/// |-------|--------|-----------------------|
/// | 0     | 0      | "YYYY-MM-DD"          |
/// | 1     | 1      | "HH:NN:SS"            |
/// | 2     | 1940   | "YYYY-MM-DD HH:NN:SS" |
class MoxConfig {
public:
    /// The one table of the process; it never changes.
    static const MoxConfig& instance();

    virtual ~MoxConfig() = default;

    /// The number of row `index`; an index outside 0 to 2 throws the plain
    /// `Exception` "Index out of range", reason 0.
    Long number(Long index) const;
    /// The text of row `index`; the same check.
    const String& text(Long index) const;
};

}  // namespace Zel

#endif  // ZEL_SRC_CORE_MOXCONFIG_H
