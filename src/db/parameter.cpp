// SPDX-License-Identifier: Apache-2.0
#include "db/parameter.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Zel {

namespace detail {

using odbc::ValueKind;

// The three variable kinds (text, bytes, time) fall to the default and give 0. setFixed copies
// exactly this many bytes into the union, so no other member's bytes are touched.
std::size_t fixedSize(ValueKind kind)
{
    switch (kind) {
    case ValueKind::integer: return sizeof(Long);
    case ValueKind::bigInteger: return sizeof(std::int64_t);
    case ValueKind::floating: return sizeof(double);
    case ValueKind::date: return sizeof(ResultSet::DateStruct);
    case ValueKind::timestamp: return sizeof(ResultSet::TimestampStruct);
    default: return 0;
    }
}

namespace {

void setFixed(ParameterValue& p, ValueKind kind, const void* value)
{
    p.kind = kind;
    std::memcpy(&p.fixed, value, fixedSize(kind));
    // Indicator 0 replaces any earlier nullIndicator, so a parameter once set to NULL carries a
    // value again.
    p.indicator = 0;
    p.hasValue = true;
}

void setVariable(ParameterValue& p, ValueKind kind, const void* data, std::size_t size)
{
    // The length has to fit the long indicator cell; longer input throws before the parameter
    // changes.
    if (size > std::size_t(LONG_MAX)) throw DatabaseException("The value is too long");
    p.kind = kind;
    // A terminator after the bytes, so that even an empty value has a
    // buffer: drivers take a null buffer for NULL.
    p.variable.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    p.variable.push_back('\0');
    // The indicator counts the bytes without the terminator: "abc" leaves four bytes in `variable`
    // and an indicator of 3.
    p.indicator = long(size);
    p.hasValue = true;
}

void setNullOfKind(ParameterValue& p, ValueKind kind)
{
    p.kind = kind;
    setNull(p);
}


// "HH:MM:SS" with ".ffffff" when the time has a fraction of a microsecond
// or more.
std::size_t writeTime(char* out, std::size_t room, const Time& t)
{
    // For 12:05:07.25, splitSeconds gives whole 7 and micro 250000, so the text is
    // "12:05:07.250000". The returned length comes from snprintf and leaves out the terminator.
    unsigned whole = 0;
    std::uint32_t micro = 0;
    splitSeconds(t.second(), 6, whole, micro);
    int n = std::snprintf(out, room, "%02d:%02d:%02u", int(t.hour()), int(t.minute()), whole);
    if (micro != 0) n += std::snprintf(out + n, room - std::size_t(n), ".%06" PRIu32, micro);
    return std::size_t(n);
}

}  // namespace

// Whole seconds and a fraction in units of 10^-digits, rounded, never
// reaching 60 seconds.
void splitSeconds(double seconds, int digits, unsigned& whole, std::uint32_t& fraction)
{
    // Clamping keeps rounding from carrying into a minute. With 59.9999996 and six digits, llround
    // gives 60000000, which is cut to the limit 59999999: whole 59, fraction 999999. Negative
    // input becomes 0.
    const double scale = std::pow(10.0, digits);
    long long units = std::llround(seconds * scale);
    const long long limit = static_cast<long long>(60 * scale) - 1;
    units = std::min(std::max(units, 0LL), limit);
    whole = unsigned(units / static_cast<long long>(scale));
    fraction = std::uint32_t(units % static_cast<long long>(scale));
}

void setValue(ParameterValue& p, Long value) { setFixed(p, ValueKind::integer, &value); }

void setValue(ParameterValue& p, std::int64_t value) { setFixed(p, ValueKind::bigInteger, &value); }

void setValue(ParameterValue& p, double value) { setFixed(p, ValueKind::floating, &value); }

void setValue(ParameterValue& p, const char* value)
{
    // A parameter that already held a value keeps its kind, so the NULL is declared with the same
    // SQL type as before; a fresh one becomes NULL text.
    if (value == nullptr)
        setNullOfKind(p, p.hasValue ? p.kind : ValueKind::text);
    else
        setVariable(p, ValueKind::text, value, std::strlen(value));
}

void setValue(ParameterValue& p, const Date& value)
{
    // A year of 0 is bound as a NULL date rather than converted.
    if (value.year() == 0) {
        setNullOfKind(p, ValueKind::date);
        return;
    }
    const ResultSet::DateStruct date = ResultSet::DateStruct::from(value);
    setFixed(p, ValueKind::date, &date);
}

void setValue(ParameterValue& p, const Time& value)
{
    // A Time is never NULL here; 32 bytes hold the longest text writeTime makes.
    char text[32];
    setVariable(p, ValueKind::time, text, writeTime(text, sizeof text, value));
}

void setValue(ParameterValue& p, const Timestamp& value)
{
    if (value.year() == 0) {
        setNullOfKind(p, ValueKind::timestamp);
        return;
    }
    const ResultSet::TimestampStruct timestamp = ResultSet::TimestampStruct::from(value);
    setFixed(p, ValueKind::timestamp, &timestamp);
}

void setBytes(ParameterValue& p, const void* data, std::size_t size)
{
    // Null data, whatever the size, becomes an empty byte string, not NULL.
    static const char nothing = 0;
    setVariable(p, ValueKind::bytes, data != nullptr ? data : &nothing, data != nullptr ? size : 0);
}

void setNull(ParameterValue& p)
{
    // Kind and bytes stay as they were; hasValue marks the parameter as set, so a later null text
    // keeps this kind.
    p.indicator = odbc::nullIndicator;
    p.hasValue = true;
}

bool bindMarker(odbc::Handle statement, std::uint16_t position, ServerKind server, ValueKind kind, void* data,
                std::int64_t size, long* indicator)
{
    // Only the declared kind changes; the buffer already holds the "HH:MM:SS" text from writeTime,
    // so the driver reads it as text unchanged.
    if (kind == ValueKind::time && server == ServerKind::mariadb) kind = ValueKind::text;
    return odbc::bindParameter(statement, position, kind, data, size, indicator);
}

bool bindMarker(odbc::Handle statement, std::uint16_t position, ServerKind server, ParameterValue& value)
{
    // The driver gets pointers into `value` itself, both its data and its indicator cell.
    return bindMarker(statement, position, server, value.kind, value.data(), value.size(), &value.indicator);
}

}  // namespace detail

}  // namespace Zel

// --- SQLValue ------------------------------------------------------------------------

namespace Zel {

namespace {

// The setValue overload is chosen by the type of Value; each SQLValue gets its own freshly built
// ParameterValue.
template <typename Value>
std::shared_ptr<detail::ParameterValue> parameterOf(const Value& value)
{
    auto parameter = std::make_shared<detail::ParameterValue>();
    detail::setValue(*parameter, value);
    return parameter;
}

}  // namespace

// The default value is NULL of the default text kind.
SQLValue::SQLValue() : value(std::make_shared<detail::ParameterValue>()) { detail::setNull(*value); }

SQLValue::SQLValue(Long value) : value(parameterOf(value)) {}

SQLValue::SQLValue(std::int64_t value) : value(parameterOf(value)) {}

SQLValue::SQLValue(double value) : value(parameterOf(value)) {}

SQLValue::SQLValue(const String& value) : SQLValue(static_cast<const char*>(value)) {}

SQLValue::SQLValue(const char* value) : value(parameterOf(value)) {}

SQLValue::SQLValue(const Date& value) : value(parameterOf(value)) {}

SQLValue::SQLValue(const Time& value) : value(parameterOf(value)) {}

SQLValue::SQLValue(const Timestamp& value) : value(parameterOf(value)) {}

// An empty vector, whose data() may be null, gives an empty byte string.
SQLValue::SQLValue(const std::vector<std::uint8_t>& bytes) : value(std::make_shared<detail::ParameterValue>())
{
    detail::setBytes(*value, bytes.data(), bytes.size());
}

}  // namespace Zel
