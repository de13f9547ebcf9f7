#include "net/socket_errors.h"

#include "core/internal_exceptions.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace Zel::detail {

namespace {

// The named codes; `errnoValue` is 0 where this platform has no errno for
// the name, which then only serves `socketErrorName`.
struct NamedError {
    ULong code;
    int errnoValue;
    const char* name;
};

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
constexpr Long noData = 11004;
constexpr Long noBuffers = 10055;

}  // namespace

Long socketErrorCode(int errnoValue)
{
    if (errnoValue == EAGAIN) errnoValue = EWOULDBLOCK;
    for (const NamedError& error : namedErrors)
        if (error.errnoValue != 0 && error.errnoValue == errnoValue) return Long(error.code);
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
    default: return noRecovery;
    }
}

const char* socketErrorName(ULong code)
{
    for (const NamedError& error : namedErrors)
        if (error.code == code) return error.name;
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
    const char* name = socketErrorName(static_cast<ULong>(reason));
    return std::strcmp(name, "Error not found") != 0 ? name : nullptr;
}

}  // namespace Zel::detail

namespace Zel {

SocketException::SocketException(Long reason) : Exception("SocketException", reason, detail::socketReasonText(reason))
{
}

SocketException::SocketException(Long reason, const char* message) : Exception("SocketException", reason, message)
{
}

}  // namespace Zel
