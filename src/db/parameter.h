// SPDX-License-Identifier: Apache-2.0
// The value bound to one `?` marker, as `Statement` and `ResultSet` hold it:
// the conversions of the library's value types into what the driver reads,
// written once, and the one call that binds a value to a marker.
#ifndef ZEL_SRC_DB_PARAMETER_H
#define ZEL_SRC_DB_PARAMETER_H

#include <zel/database.h>

#include "db/connection.h"
#include "db/odbc_calls.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zel::detail {

/// The value of a fixed-size kind, as the driver reads and writes it.
union FixedValue {
    Long integer;
    std::int64_t bigInteger;
    double floating;
    ResultSet::DateStruct date;
    ResultSet::TimestampStruct timestamp;
};

/// True for the kinds whose value has a length of its own.
inline bool isVariable(odbc::ValueKind kind)
{
    return kind == odbc::ValueKind::text || kind == odbc::ValueKind::bytes || kind == odbc::ValueKind::time;
}

/// The size of a value of a fixed-size kind; 0 for the variable ones.
std::size_t fixedSize(odbc::ValueKind kind);

/// `seconds` (0 <= seconds < 60) as whole seconds and a fraction in units of
/// 10^-`digits`, rounded, but never up to 60 seconds.
void splitSeconds(double seconds, int digits, unsigned& whole, std::uint32_t& fraction);

/// One value for a marker: its kind (also the type a NULL is given), NULL or
/// its length in `indicator`, and its bytes. The driver reads the value
/// where `data()` points and its length or NULL from `indicator`.
struct ParameterValue {
    bool hasValue = false;
    odbc::ValueKind kind = odbc::ValueKind::text;
    long indicator = odbc::nullIndicator;
    FixedValue fixed{};
    std::vector<char> variable;  // the bytes of a text, time or byte string, then a terminator

    void* data() { return isVariable(kind) ? static_cast<void*>(variable.data()) : &fixed; }
    /// The size the driver is told: the fixed size, or the room for the
    /// longest value this buffer has held.
    std::int64_t size() const
    {
        return isVariable(kind) ? std::int64_t(std::max<std::size_t>(variable.capacity(), 1)) : fixedSize(kind);
    }
};

// Each setter gives `p` a value as Statement::bind documents it for that
// type; they throw DatabaseException only for a value too long to bind.
void setValue(ParameterValue& p, Long value);
void setValue(ParameterValue& p, std::int64_t value);
void setValue(ParameterValue& p, double value);
/// A null `value` is NULL, of the kind the parameter had, or text.
void setValue(ParameterValue& p, const char* value);
void setValue(ParameterValue& p, const Date& value);
void setValue(ParameterValue& p, const Time& value);
void setValue(ParameterValue& p, const Timestamp& value);
void setBytes(ParameterValue& p, const void* data, std::size_t size);
/// NULL, keeping the kind.
void setNull(ParameterValue& p);

/// Binds marker `position` of `statement` as odbc::bindParameter does, for
/// `server`. MariaDB's driver refuses a time with a fraction of a second
/// declared as SQL TIME (ODBC's time literal has none) and sends any other
/// as text all the same: there a time is declared as text, which the server
/// converts to its column's precision as it converts every text.
bool bindMarker(odbc::Handle statement, std::uint16_t position, ServerKind server, odbc::ValueKind kind, void* data,
                std::int64_t size, long* indicator);
/// Binds `value` to marker `position` where it lies; the value must stay
/// where it is until the statement has run.
bool bindMarker(odbc::Handle statement, std::uint16_t position, ServerKind server, ParameterValue& value);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DB_PARAMETER_H
