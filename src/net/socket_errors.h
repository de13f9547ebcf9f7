// SPDX-License-Identifier: Apache-2.0
// Socket error codes: the platform's errno and host-lookup failures carried
// as the Windows Sockets numbers that the interface documents, and the short
// names of those numbers.
#ifndef ZEL_SRC_NET_SOCKET_ERRORS_H
#define ZEL_SRC_NET_SOCKET_ERRORS_H

#include <zel/base.h>

namespace Zel::detail {

/// The library's own reasons.
constexpr Long notOpen = -1;
constexpr Long needsInternet = -19;
constexpr Long timeLimitPassed = -20;
constexpr Long tlsFailed = -21;

/// Platform codes the library itself checks for.
constexpr Long invalidArgument = 10022;
constexpr Long wouldBlock = 10035;
constexpr Long badHandle = 10009;

/// The code for `errnoValue`: its Windows Sockets number when the table has
/// one (ECONNREFUSED gives 10061), otherwise `errnoValue` unchanged.
Long socketErrorCode(int errnoValue);

/// The code for a failed getaddrinfo: 11001 no such host, 11002 try again,
/// 11003 a failure that will not go away, 11004 a host without an IPv4
/// address; a system error is translated as `socketErrorCode(errnoValue)`.
Long lookupErrorCode(int lookupError, int errnoValue);

/// The short name of `code`, or "Error not found".
const char* socketErrorName(ULong code);

/// A few words for `reason`: the short name of a socket error code, the
/// meaning of one of the library's own reasons, or null for a carried errno
/// that has no name.
const char* socketReasonText(Long reason);

}  // namespace Zel::detail

#endif  // ZEL_SRC_NET_SOCKET_ERRORS_H
