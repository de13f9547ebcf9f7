// Every call into the platform's sockets layer. Each function reports a
// failure as a socket error code (see socket_errors.h), never through errno.
#ifndef ZEL_SRC_NET_POSIX_SOCKET_H
#define ZEL_SRC_NET_POSIX_SOCKET_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>

namespace Zel::detail {

/// An open stream socket of `family` (AF_INET or AF_UNIX) that receives
/// urgent data in line, or -1 with `error` set.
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

/// Connects a local-domain `handle` to the socket file `path`. An empty or
/// null path fails with EINVAL's code, one too long for the address with
/// ENAMETOOLONG's.
bool connectToPath(int handle, const char* path, Long& error);

/// Binds `handle` to `port` (network byte order) on 0.0.0.0, allowing the
/// address to be reused (SO_REUSEADDR).
bool bindAny(int handle, std::uint16_t port, Long& error);

/// Binds a local-domain `handle` to the new socket file `path` (a file that
/// exists fails with EADDRINUSE's code); `path` as for `connectToPath`.
bool bindPath(int handle, const char* path, Long& error);

/// Listens with the largest backlog.
bool listenAll(int handle, Long& error);

/// The handle of the next connection (receiving urgent data in line), or -1
/// with `error` set.
int acceptNext(int handle, Long& error);

/// What a wait on one socket saw.
enum class Readiness { timedOut, readable, failed };

/// Waits up to `microseconds` (`forever` for no limit) until `handle` is
/// readable or reports an error; a signal does not end the wait early.
/// `failed` comes with `error`: the wait's own failure, or the error the
/// socket reports.
constexpr std::uint64_t forever = ~std::uint64_t{0};
Readiness waitReadable(int handle, std::uint64_t microseconds, Long& error);

/// How many bytes can be read at once.
bool pendingBytes(int handle, std::size_t& count, Long& error);

/// One receive into `bytes`: the byte count read, or -1 with `error`.
long receiveOnce(int handle, char* bytes, std::size_t count, Long& error);

/// The error the socket has recorded (0 for none), as a socket error code.
Long recordedError(int handle);

/// Shuts down sending, then both directions, then closes; results ignored.
void shutdownAndClose(int handle);

}  // namespace Zel::detail

#endif  // ZEL_SRC_NET_POSIX_SOCKET_H
