// SPDX-License-Identifier: Apache-2.0
#include "net/socket_errors.h"

#include "core/internal_exceptions.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>

namespace Zel::detail {

namespace {

// The named codes; `errnoValue` is 0 where this platform has no errno for
// the name, which then only serves `socketErrorName`.
struct NamedError {
    ULong code;
    int errnoValue;
    const char* name;
};

// Each lookup scans this table from the top and takes the first matching row, so the order only
// matters if a code or errno appears twice; codes 11001 to 11003 have no errno and get their words
// from lookupPhrase.
constexpr NamedError namedErrors[] = {
    {10004, EINTR, "EINTR"},
    {10009, EBADF, "EBADF"},
    {10013, EACCES, "EACCES"},
    {10014, EFAULT, "EFAULT"},
    {10022, EINVAL, "EINVAL"},
    {10024, EMFILE, "EMFILE"},
    {10035, EWOULDBLOCK, "EWOULDBLOCK"},
    {10036, EINPROGRESS, "EINPROGRESS"},
    {10037, EALREADY, "EALREADY"},
    {10038, ENOTSOCK, "ENOTSOCK"},
    {10039, EDESTADDRREQ, "EDESTADDRREQ"},
    {10040, EMSGSIZE, "EMSGSIZE"},
    {10041, EPROTOTYPE, "EPROTOTYPE"},
    {10042, ENOPROTOOPT, "ENOPROTOOPT"},
    {10043, EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {10044, ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT"},
    {10045, EOPNOTSUPP, "EOPNOTSUPP"},
    {10046, EPFNOSUPPORT, "EPFNOSUPPORT"},
    {10047, EAFNOSUPPORT, "EAFNOSUPPORT"},
    {10048, EADDRINUSE, "EADDRINUSE"},
    {10049, EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {10050, ENETDOWN, "ENETDOWN"},
    {10051, ENETUNREACH, "ENETUNREACH"},
    {10052, ENETRESET, "ENETRESET"},
    {10053, ECONNABORTED, "ECONNABORTED"},
    {10054, ECONNRESET, "ECONNRESET"},
    {10055, ENOBUFS, "ENOBUFS"},
    {10056, EISCONN, "EISCONN"},
    {10057, ENOTCONN, "ENOTCONN"},
    {10058, ESHUTDOWN, "ESHUTDOWN"},
    {10059, ETOOMANYREFS, "ETOOMANYREFS"},
    {10060, ETIMEDOUT, "ETIMEDOUT"},
    {10061, ECONNREFUSED, "ECONNREFUSED"},
    {10062, ELOOP, "ELOOP"},
    {10063, ENAMETOOLONG, "ENAMETOOLONG"},
    {10064, EHOSTDOWN, "EHOSTDOWN"},
    {10065, EHOSTUNREACH, "EHOSTUNREACH"},
    {10066, ENOTEMPTY, "ENOTEMPTY"},
    {10067, 0, "EPROCLIM"},
    {10068, EUSERS, "EUSERS"},
    {10069, EDQUOT, "EDQUOT"},
    {10070, ESTALE, "ESTALE"},
    {10071, EREMOTE, "EREMOTE"},
    {10091, 0, "WSASYSNOTREADY"},
    {10092, 0, "WSAVERNOTSUPPORTED"},
    {10093, 0, "WSANOTINITIALISED"},
    {10101, 0, "WSAEDISCON"},
    {11001, 0, "HOST_NOT_FOUND"},
    {11002, 0, "TRY_AGAIN"},
    {11003, 0, "NO_RECOVERY"},
};

constexpr Long hostNotFound = 11001;
constexpr Long tryAgain = 11002;
constexpr Long noRecovery = 11003;
// No table row has 11004, so socketErrorName gives "Error not found" for it and its message is
// just the lookup phrase.
constexpr Long noData = 11004;
// This is the same number as the ENOBUFS row, so a lookup out of memory is named like a socket out
// of buffers.
constexpr Long noBuffers = 10055;

}  // namespace

Long socketErrorCode(int errnoValue)
{
    // Both EAGAIN and EWOULDBLOCK then become 10035 (wouldBlock), the code the TLS layer tests
    // for; where the platform gives them one value this changes nothing.
    if (errnoValue == EAGAIN) errnoValue = EWOULDBLOCK;
    // Skipping rows whose errno is 0 keeps an errno of 0 from matching a name-only row, so 0 comes
    // back as 0.
    for (const NamedError& error : namedErrors)
        if (error.errnoValue != 0 && error.errnoValue == errnoValue) return Long(error.code);
    // An errno outside the table, such as ENOENT, is returned as is; errnoOf later treats any
    // value from 1 to 9999 as such a carried errno.
    return errnoValue;
}

Long lookupErrorCode(int lookupError, int errnoValue)
{
    switch (lookupError) {
    case EAI_NONAME: return hostNotFound;
    case EAI_AGAIN: return tryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return noData;
    case EAI_MEMORY: return noBuffers;
    case EAI_SYSTEM: return socketErrorCode(errnoValue);
    // Any other getaddrinfo code, such as EAI_FAIL or EAI_SERVICE, falls here and becomes 11003.
    default: return noRecovery;
    }
}

const char* socketErrorName(ULong code)
{
    for (const NamedError& error : namedErrors)
        if (error.code == code) return error.name;
    // socketReasonText and socketExceptionMessage compare against this exact text, so changing it
    // means changing them too.
    return "Error not found";
}

const char* socketReasonText(Long reason)
{
    switch (reason) {
    case notOpen: return "the socket is not open";
    case needsInternet: return "the operation needs an internet socket";
    case timeLimitPassed: return "the time limit passed";
    case tlsFailed: return "TLS failed";
    default: break;
    }
    // A negative reason not handled above turns into a huge unsigned value that no row holds, so
    // it ends with nullptr.
    const char* name = socketErrorName(static_cast<ULong>(reason));
    return std::strcmp(name, "Error not found") != 0 ? name : nullptr;
}

}  // namespace Zel::detail

namespace Zel {

namespace {

// The platform's errno for a library code, or 0 when there is none: the
// errno itself for a code carried unchanged.
int errnoOf(Long reason)
{
    // Positive values below 10000 can only have come unchanged through socketErrorCode, so they
    // are already errnos.
    if (reason > 0 && reason < 10000) return reason;
    for (const detail::NamedError& error : detail::namedErrors)
        if (Long(error.code) == reason) return error.errnoValue;
    return 0;
}

// The words for a host-lookup failure, which has no errno.
const char* lookupPhrase(Long reason)
{
    switch (reason) {
    case detail::hostNotFound: return "the host name is not known";
    case detail::tryAgain: return "the name server did not answer; try again";
    case detail::noRecovery: return "the name server failed";
    case detail::noData: return "the host name has no address";
    default: return nullptr;
    }
}

// The message of a SocketException: a few words for the library's own
// (negative) reasons; otherwise the error's name and the system's
// description of it, "ECONNREFUSED (Connection refused)", also for an errno
// carried unchanged.
std::string socketExceptionMessage(Long reason)
{
    if (reason == 0) return "the peer closed the connection (the end of the stream)";
    if (reason < 0) {
        const char* own = detail::socketReasonText(reason);
        return own != nullptr ? own : "";
    }
    const int errnoValue = errnoOf(reason);
    const char* tableName = detail::socketErrorName(static_cast<ULong>(reason));
    const bool named = std::strcmp(tableName, "Error not found") != 0;
    // strerrorname_np and strerrordesc_np are glibc calls that return null for an errno they do
    // not know, which the null checks below handle.
    const char* errnoName = errnoValue != 0 ? strerrorname_np(errnoValue) : nullptr;
    const char* name = named ? tableName : errnoName;
    const char* description = errnoValue != 0 ? strerrordesc_np(errnoValue) : lookupPhrase(reason);
    // With neither a table name nor an errno name only the words remain: 11004 gives "the host
    // name has no address".
    if (name == nullptr) return description != nullptr ? description : std::string();
    // 10061 gives "ECONNREFUSED (Connection refused)", 11001 gives "HOST_NOT_FOUND (the host name
    // is not known)", and 10093, which has no errno and no phrase, gives just "WSANOTINITIALISED".
    return description != nullptr ? std::string(name) + " (" + description + ")" : std::string(name);
}

// An empty message, as for an unknown negative reason, is passed on as null rather than as "".
const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// The message is built from the reason alone, through socketExceptionMessage.
SocketException::SocketException(Long reason)
    : Exception("SocketException", reason, nullIfEmpty(socketExceptionMessage(reason)))
{
}

// The caller's message is used unchanged, with no lookup of the reason.
SocketException::SocketException(Long reason, const char* message) : Exception("SocketException", reason, message)
{
}

}  // namespace Zel
