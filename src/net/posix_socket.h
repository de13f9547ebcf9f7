// SPDX-License-Identifier: Apache-2.0
// Every call into the platform's sockets layer. Each function reports a
// failure as a socket error code (see socket_errors.h), never through errno.
#ifndef ZEL_SRC_NET_POSIX_SOCKET_H
#define ZEL_SRC_NET_POSIX_SOCKET_H

#include <zel/base.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/socket.h>

namespace Zel::detail {

/// A wait's limit in microseconds; `forever` for none.
constexpr std::uint64_t forever = ~std::uint64_t{0};

/// The moment a limit of `microseconds` from now ends, and what is left of it.
class Deadline {
public:
    explicit Deadline(std::uint64_t microseconds);
    /// The microseconds left (0 once passed), or `forever` for no limit.
    std::uint64_t left() const;
    bool passed() const { return left() == 0; }

private:
    bool limited;
    std::chrono::steady_clock::time_point end;
};

/// One socket address of any family, as the platform takes it.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t size = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

/// An open stream socket of `family` (AF_INET, AF_INET6 or AF_UNIX) that
/// receives urgent data in line, or -1 with `error` set.
int openStreamSocket(int family, int protocol, Long& error);

/// The addresses to connect to (or, with `passive`, to bind to) for
/// `host`:`port`. A numeric IPv4 or IPv6 address is taken as it is; a
/// shorthand numeric form that the name lookup would also take ("127.1",
/// "4294967295") is refused with HOST_NOT_FOUND; anything else is looked up
/// as a name, IPv6 and IPv4.
bool resolveHost(const char* host, std::uint16_t port, bool passive, std::vector<Endpoint>& found, Long& error);

/// True for a numeric IPv4 or IPv6 address, read strictly.
bool isNumericAddress(const char* text);

/// The socket family of `handle` (AF_INET, AF_INET6, AF_UNIX), or -1.
int familyOf(int handle);

/// Connects `handle` to `peer`, waiting at most `microseconds` (the
/// time-limit reason when it passes). The socket stays blocking.
bool connectWithin(int handle, const Endpoint& peer, std::uint64_t microseconds, Long& error);

/// Connects a local-domain `handle` to the socket file `path`. An empty or
/// null path fails with EINVAL's code, one too long for the address with
/// ENAMETOOLONG's.
bool connectToPath(int handle, const char* path, Long& error);

/// Binds `handle` to `local`, allowing the address to be reused
/// (SO_REUSEADDR); an IPv6 wildcard takes IPv4 connections as well.
bool bindTo(int handle, const Endpoint& local, Long& error);

/// Binds a local-domain `handle` to the new socket file `path` (a file that
/// exists fails with EADDRINUSE's code); `path` as for `connectToPath`.
bool bindPath(int handle, const char* path, Long& error);

/// Listens with the largest backlog.
bool listenAll(int handle, Long& error);

/// The handle of the next connection (receiving urgent data in line), or -1
/// with `error` set.
int acceptNext(int handle, Long& error);

/// The address of this end (`peer` false) or of the other end of `handle`.
bool endpointOf(int handle, bool peer, Endpoint& found, Long& error);

/// The numeric text (or socket file name) and port of `endpoint`, the text
/// into `text` of `size` bytes.
void describe(const Endpoint& endpoint, char* text, std::size_t size, std::uint16_t& port);

/// Sets a yes/no option (SOL_SOCKET or IPPROTO_TCP level).
bool setFlag(int handle, int level, int name, bool on, Long& error);

/// What a wait on one socket saw.
enum class Readiness { timedOut, ready, failed };

/// Waits up to `microseconds` (`forever` for no limit) until `handle` is
/// readable (or, with `writable`, can take more bytes), or reports an
/// error; a signal does not end the wait early. `failed` comes with
/// `error`: the wait's own failure, or the error the socket reports.
Readiness waitReady(int handle, bool writable, std::uint64_t microseconds, Long& error);

/// Sends the `count` bytes at `bytes` with MSG_NOSIGNAL, going on after
/// interrupted and partial sends until every byte is out, the peer fails
/// or `microseconds` pass. Returns the bytes sent; fewer than `count` come
/// with `error` (the time-limit reason when the time passed). A `count` of
/// 0 makes one send of no bytes, which fails on a socket that is not open.
std::size_t sendAll(int handle, const char* bytes, std::size_t count, std::uint64_t microseconds, Long& error);

/// One send with MSG_NOSIGNAL, again when a signal interrupted it: the byte
/// count taken, or -1 with `error`. With `now`, takes only what fits at
/// once: no room fails with the EWOULDBLOCK code.
long sendOnce(int handle, const char* bytes, std::size_t count, bool now, Long& error);

/// How many bytes can be read at once.
bool pendingBytes(int handle, std::size_t& count, Long& error);

/// One receive into `bytes`: the byte count read, or -1 with `error`. With
/// `now`, takes only what is there: nothing there fails with the
/// EWOULDBLOCK code.
long receiveOnce(int handle, char* bytes, std::size_t count, bool now, Long& error);

/// The error the socket has recorded (0 for none), as a socket error code.
Long recordedError(int handle);

/// Shuts down sending, then both directions, which ends every wait on the
/// socket; results ignored.
void shutDown(int handle);

/// Closes the handle; the result is ignored.
void closeHandle(int handle);

/// Both of the above.
void shutdownAndClose(int handle);

}  // namespace Zel::detail

#endif  // ZEL_SRC_NET_POSIX_SOCKET_H
