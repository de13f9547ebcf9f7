// Every call into the platform's sockets layer. Each function reports a
// failure as a socket error code (see socket_errors.h), never through errno.
#ifndef ZEL_SRC_NET_POSIX_SOCKET_H
#define ZEL_SRC_NET_POSIX_SOCKET_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>

namespace Zel::detail {

/// An open stream socket of `family` (AF_INET or AF_UNIX), or -1 with
/// `error` set.
int openStreamSocket(int family, int protocol, Long& error);

/// One send with MSG_NOSIGNAL: the byte count taken, or -1 with `error`.
long sendOnce(int handle, const char* bytes, std::size_t count, Long& error);

/// The IPv4 address of a dotted text in network byte order, unchecked: a
/// malformed text gives the all-ones address.
std::uint32_t dottedAddress(const char* text);

/// Looks up the first IPv4 address of `host` (network byte order).
bool lookupAddress(const char* host, std::uint32_t& address, Long& error);

/// Connects `handle` to `address`:`port` (both in network byte order).
bool connectTo(int handle, std::uint32_t address, std::uint16_t port, Long& error);

/// Shuts down sending, then both directions, then closes; results ignored.
void shutdownAndClose(int handle);

}  // namespace Zel::detail

#endif  // ZEL_SRC_NET_POSIX_SOCKET_H
