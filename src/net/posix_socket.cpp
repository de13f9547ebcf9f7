#include "net/posix_socket.h"

#include "core/retry.h"
#include "net/socket_errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace Zel::detail {

namespace {

Long lastError() { return socketErrorCode(errno); }

// A connect interrupted by a signal goes on in the background and must not
// be started again: wait for it to finish and read its outcome.
bool finishInterruptedConnect(int handle, Long& error)
{
    pollfd entry{handle, POLLOUT, 0};
    if (retryOnInterrupt([&] { return ::poll(&entry, 1, -1); }) == -1) {
        error = lastError();
        return false;
    }
    error = recordedError(handle);
    return error == 0;
}

// Urgent data (TCP's out-of-band byte) arrives in line, as an ordinary
// byte of the stream: otherwise one urgent byte from the peer leaves the
// socket in an exceptional condition that receiving never clears. The
// answer is not examined: a socket that refuses it has no urgent data.
void receiveUrgentInline(int handle)
{
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

// Fills `address` with the local-domain `path`. An empty path would bind
// to an automatically chosen abstract name, and a path longer than the
// address holds would be cut: both are refused.
bool localAddress(const char* path, sockaddr_un& address, Long& error)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length == 0 || length >= sizeof address.sun_path) {
        error = socketErrorCode(length == 0 ? EINVAL : ENAMETOOLONG);
        return false;
    }
    std::memcpy(address.sun_path, path, length + 1);
    return true;
}

bool connectAddress(int handle, const sockaddr* address, socklen_t size, Long& error)
{
    if (::connect(handle, address, size) == 0) return true;
    if (errno == EINTR) return finishInterruptedConnect(handle, error);
    error = lastError();
    return false;
}

bool bindAddress(int handle, const sockaddr* address, socklen_t size, Long& error)
{
    if (::bind(handle, address, size) == 0) return true;
    error = lastError();
    return false;
}

}  // namespace

int openStreamSocket(int family, int protocol, Long& error)
{
    const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (handle == -1)
        error = lastError();
    else
        receiveUrgentInline(handle);
    return handle;
}

long sendOnce(int handle, const char* bytes, std::size_t count, Long& error)
{
    const long sent = retryOnInterrupt([&] { return ::send(handle, bytes, count, MSG_NOSIGNAL); });
    if (sent == -1) error = lastError();
    return sent;
}

std::uint32_t dottedAddress(const char* text) { return ::inet_addr(text); }

bool lookupAddress(const char* host, std::uint32_t& address, Long& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host, nullptr, &hints, &found);
    if (status != 0) {
        error = lookupErrorCode(status, errno);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

bool connectTo(int handle, std::uint32_t address, std::uint16_t port, Long& error)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = port;
    return connectAddress(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer, error);
}

bool connectToPath(int handle, const char* path, Long& error)
{
    sockaddr_un peer;
    if (!localAddress(path, peer, error)) return false;
    return connectAddress(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer, error);
}

bool bindAny(int handle, std::uint16_t port, Long& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = port;
    // A server restarted while connections of its last run wait in
    // TIME_WAIT may bind again; a port that a live socket listens on stays
    // refused. The answer is not examined: the bind then decides.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return bindAddress(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local, error);
}

bool bindPath(int handle, const char* path, Long& error)
{
    sockaddr_un local;
    if (!localAddress(path, local, error)) return false;
    return bindAddress(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local, error);
}

bool listenAll(int handle, Long& error)
{
    if (::listen(handle, 0x7FFFFFFF) == 0) return true;
    error = lastError();
    return false;
}

int acceptNext(int handle, Long& error)
{
    const int accepted = retryOnInterrupt([&] { return ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC); });
    if (accepted == -1)
        error = lastError();
    else
        receiveUrgentInline(accepted);
    return accepted;
}

Readiness waitReadable(int handle, std::uint64_t microseconds, Long& error)
{
    using Clock = std::chrono::steady_clock;
    const bool limited = microseconds != forever;
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(limited ? microseconds : 0);
    // Urgent data comes in line (see receiveUrgentInline), so POLLPRI is
    // not asked for: it would report the urgent mark until it is read.
    pollfd entry{handle, POLLIN, 0};
    for (;;) {
        // A signal ends the wait early: go on waiting for the time that is left.
        timespec left{};
        if (limited) {
            const auto remaining = std::max(deadline - Clock::now(), Clock::duration::zero());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            left.tv_sec = time_t(nanoseconds / 1000000000);
            left.tv_nsec = long(nanoseconds % 1000000000);
        }
        const int ready = ::ppoll(&entry, 1, limited ? &left : nullptr, nullptr);
        if (ready == 0) return Readiness::timedOut;
        if (ready > 0) break;
        if (errno != EINTR) {
            error = lastError();
            return Readiness::failed;
        }
    }
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
        error = (entry.revents & POLLNVAL) != 0 ? socketErrorCode(EBADF) : recordedError(handle);
        return Readiness::failed;
    }
    return Readiness::readable;
}

bool pendingBytes(int handle, std::size_t& count, Long& error)
{
    int pending = 0;
    if (::ioctl(handle, FIONREAD, &pending) == -1) {
        error = lastError();
        return false;
    }
    count = std::size_t(pending);
    return true;
}

long receiveOnce(int handle, char* bytes, std::size_t count, Long& error)
{
    const long received = retryOnInterrupt([&] { return ::recv(handle, bytes, count, 0); });
    if (received == -1) error = lastError();
    return received;
}

Long recordedError(int handle)
{
    int status = 0;
    socklen_t size = sizeof status;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &status, &size) == -1) status = errno;
    return status == 0 ? 0 : socketErrorCode(status);
}

void shutdownAndClose(int handle)
{
    ::shutdown(handle, SHUT_WR);
    ::shutdown(handle, SHUT_RDWR);
    ::close(handle);  // not retried on EINTR: the descriptor is gone either way
}

}  // namespace Zel::detail
