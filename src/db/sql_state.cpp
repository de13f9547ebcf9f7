// SPDX-License-Identifier: Apache-2.0
#include "db/sql_state.h"

#include <cstring>

namespace Zel::detail {

namespace {

constexpr char uniqueViolation[] = "23505";

// MariaDB's codes of a duplicate key: ER_DUP_ENTRY, ER_DUP_UNIQUE and
// ER_DUP_ENTRY_WITH_KEY_NAME.
bool isMariaDBDuplicate(Long native) { return native == 1062 || native == 1169 || native == 1586; }

// SQLite's result code of a failed constraint, SQLITE_CONSTRAINT.
constexpr Long sqliteConstraint = 19;

// MariaDB's code of a command its prepared-statement protocol does not
// take, ER_UNSUPPORTED_PS.
constexpr Long mariadbUnsupportedByPreparedProtocol = 1295;

bool saysNotUnique(const char* message)
{
    return std::strstr(message, "UNIQUE constraint failed") != nullptr ||
           std::strstr(message, "is not unique") != nullptr;
}

void setState(char (&state)[6], const char* value) { std::memcpy(state, value, sizeof state); }

}  // namespace

void harmonizeState(ServerKind server, Long native, const char* message, char (&state)[6])
{
    if (server == ServerKind::mariadb && isMariaDBDuplicate(native)) setState(state, uniqueViolation);
    if (server == ServerKind::sqlite && native == sqliteConstraint)
        setState(state, saysNotUnique(message) ? uniqueViolation : "23000");
}

bool saysTimedOut(const char* state, Long native)
{
    return std::strcmp(state, "HYT00") == 0 || std::strcmp(state, "HYT01") == 0 || std::strcmp(state, "57014") == 0 ||
           std::strcmp(state, "70100") == 0 || native == 1969;
}

bool saysConnectionGone(const char* state)
{
    return std::strncmp(state, "08", 2) == 0 || std::strcmp(state, "57P01") == 0 ||
           std::strcmp(state, "57P02") == 0 || std::strcmp(state, "57P03") == 0;
}

bool refusesParameterArrays(ServerKind server, Long native)
{
    return server == ServerKind::mariadb && native == mariadbUnsupportedByPreparedProtocol;
}

}  // namespace Zel::detail
