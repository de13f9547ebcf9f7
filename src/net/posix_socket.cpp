// SPDX-License-Identifier: Apache-2.0
#include "net/posix_socket.h"

#include "core/retry.h"
#include "net/socket_errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <algorithm>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace Zel::detail {

namespace {

using Clock = std::chrono::steady_clock;

Long lastError() { return socketErrorCode(errno); }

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
// to an automatically chosen abstract name, and a path as long as the
// address or longer would lose its terminator or be cut: both are refused.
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

bool bindAddress(int handle, const sockaddr* address, socklen_t size, Long& error)
{
    if (::bind(handle, address, size) == 0) return true;
    error = lastError();
    return false;
}

// The numeric IPv4 or IPv6 address `text`, read strictly (inet_pton).
bool numericAddress(const char* text, std::uint16_t port, Endpoint& endpoint)
{
    endpoint = Endpoint{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&endpoint.storage);
    if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        endpoint.size = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&endpoint.storage);
    if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        endpoint.size = sizeof *v6;
        return true;
    }
    return false;
}

// True for a text that the name lookup would read as a number although it
// is no strict address: the shorthand forms "127.1", "0x7f.1", "1".
bool looseNumber(const char* text)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &found) != 0) return false;
    ::freeaddrinfo(found);
    return true;
}

void setNonBlocking(int handle, int flags, bool on)
{
    ::fcntl(handle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// After a connect that did not finish at once (a signal interrupted it, or
// the socket does not wait): wait for it and read its outcome. It goes on
// in the background and must not be started again.
bool finishConnect(int handle, std::uint64_t microseconds, Long& error)
{
    switch (waitReady(handle, true, microseconds, error)) {
    case Readiness::timedOut: error = timeLimitPassed; return false;
    case Readiness::failed: return false;
    case Readiness::ready: break;
    }
    error = recordedError(handle);
    return error == 0;
}

}  // namespace

Deadline::Deadline(std::uint64_t microseconds)
    : limited(microseconds != forever),
      end(limited ? Clock::now() + std::chrono::microseconds(microseconds) : Clock::time_point{})
{
}

std::uint64_t Deadline::left() const
{
    if (!limited) return forever;
    const auto remaining = std::max(end - Clock::now(), Clock::duration::zero());
    return std::uint64_t(std::chrono::ceil<std::chrono::microseconds>(remaining).count());
}

int openStreamSocket(int family, int protocol, Long& error)
{
    const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (handle == -1)
        error = lastError();
    else
        receiveUrgentInline(handle);
    return handle;
}

bool resolveHost(const char* host, std::uint16_t port, bool passive, std::vector<Endpoint>& found, Long& error)
{
    found.clear();
    Endpoint numeric;
    if (numericAddress(host, port, numeric)) {
        found.push_back(numeric);
        return true;
    }
    if (looseNumber(host)) {
        error = lookupErrorCode(EAI_NONAME, 0);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Every address, also of a family this machine has only on loopback:
    // the connect tries each in turn.
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host, nullptr, &hints, &list);
    if (status != 0) {
        error = lookupErrorCode(status, errno);
        return false;
    }
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        Endpoint endpoint;
        std::memcpy(&endpoint.storage, entry->ai_addr, entry->ai_addrlen);
        endpoint.size = entry->ai_addrlen;
        // The port sits at the same place in both families' addresses.
        reinterpret_cast<sockaddr_in*>(&endpoint.storage)->sin_port = htons(port);
        found.push_back(endpoint);
    }
    ::freeaddrinfo(list);
    if (found.empty()) error = lookupErrorCode(EAI_NODATA, 0);
    return !found.empty();
}

bool isNumericAddress(const char* text)
{
    Endpoint ignored;
    return numericAddress(text, 0, ignored);
}

int familyOf(int handle)
{
    int family = -1;
    socklen_t size = sizeof family;
    if (::getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &family, &size) == -1) return -1;
    return family;
}

bool connectWithin(int handle, const Endpoint& peer, std::uint64_t microseconds, Long& error)
{
    // With a limit the connect must not wait by itself: the socket does not
    // wait for the one call, and waits again afterwards.
    const int flags = microseconds != forever ? ::fcntl(handle, F_GETFL) : -1;
    if (flags != -1) setNonBlocking(handle, flags, true);
    bool connected = ::connect(handle, peer.address(), peer.size) == 0;
    if (!connected) {
        if (errno == EINTR || errno == EINPROGRESS)
            connected = finishConnect(handle, microseconds, error);
        else
            error = lastError();
    }
    if (flags != -1) setNonBlocking(handle, flags, false);
    return connected;
}

bool connectToPath(int handle, const char* path, Long& error)
{
    sockaddr_un peer;
    if (!localAddress(path, peer, error)) return false;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
    if (errno == EINTR) return finishConnect(handle, forever, error);
    error = lastError();
    return false;
}

bool bindTo(int handle, const Endpoint& local, Long& error)
{
    // A server restarted while connections of its last run wait in
    // TIME_WAIT may bind again; a port that a live socket listens on stays
    // refused. The answers are not examined: the bind then decides.
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (local.family() == AF_INET6) {
        const int off = 0;
        ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return bindAddress(handle, local.address(), local.size, error);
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

bool endpointOf(int handle, bool peer, Endpoint& found, Long& error)
{
    found = Endpoint{};
    found.size = sizeof found.storage;
    sockaddr* address = reinterpret_cast<sockaddr*>(&found.storage);
    if ((peer ? ::getpeername(handle, address, &found.size) : ::getsockname(handle, address, &found.size)) == 0)
        return true;
    error = lastError();
    return false;
}

void describe(const Endpoint& endpoint, char* text, std::size_t size, std::uint16_t& port)
{
    text[0] = '\0';
    port = 0;
    switch (endpoint.family()) {
    case AF_INET: {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&endpoint.storage);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, socklen_t(size));
        port = ntohs(v4->sin_port);
        break;
    }
    case AF_INET6: {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&endpoint.storage);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, socklen_t(size));
        port = ntohs(v6->sin6_port);
        break;
    }
    case AF_UNIX: {
        // An unnamed end has no path; a named one holds it with its terminator.
        const auto* path = reinterpret_cast<const sockaddr_un*>(&endpoint.storage);
        const std::size_t offset = offsetof(sockaddr_un, sun_path);
        const std::size_t length = endpoint.size > offset ? strnlen(path->sun_path, endpoint.size - offset) : 0;
        const std::size_t kept = std::min(length, size - 1);
        std::memcpy(text, path->sun_path, kept);
        text[kept] = '\0';
        break;
    }
    default: break;
    }
}

bool setFlag(int handle, int level, int name, bool on, Long& error)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(handle, level, name, &value, sizeof value) == 0) return true;
    error = lastError();
    return false;
}

Readiness waitReady(int handle, bool writable, std::uint64_t microseconds, Long& error)
{
    const Deadline deadline(microseconds);
    // Urgent data comes in line (see receiveUrgentInline), so POLLPRI is
    // not asked for: it would report the urgent mark until it is read.
    pollfd entry{handle, short(writable ? POLLOUT : POLLIN), 0};
    for (;;) {
        // A signal ends the wait early: go on waiting for the time that is left.
        const std::uint64_t left = deadline.left();
        const timespec limit{time_t(left / 1000000), long(left % 1000000) * 1000};
        const int ready = ::ppoll(&entry, 1, left == forever ? nullptr : &limit, nullptr);
        if (ready == 0) return Readiness::timedOut;
        if (ready > 0) break;
        if (errno != EINTR) {
            error = lastError();
            return Readiness::failed;
        }
    }
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
        error = (entry.revents & POLLNVAL) != 0 ? socketErrorCode(EBADF) : recordedError(handle);
        if (error != 0) return Readiness::failed;
    }
    return Readiness::ready;
}

std::size_t sendAll(int handle, const char* bytes, std::size_t count, std::uint64_t microseconds, Long& error)
{
    // With a limit each send takes only what fits at once, and the wait for
    // room keeps the time; without one the socket waits by itself.
    const Deadline deadline(microseconds);
    const int flags = MSG_NOSIGNAL | (microseconds != forever ? MSG_DONTWAIT : 0);
    std::size_t sent = 0;
    do {
        const ssize_t taken = ::send(handle, bytes + sent, count - sent, flags);
        if (taken >= 0) {
            sent += std::size_t(taken);
            continue;
        }
        if (errno == EINTR) continue;  // interrupted before it took anything: again
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = lastError();
            break;
        }
        const Readiness room = waitReady(handle, true, deadline.left(), error);
        if (room == Readiness::timedOut) error = timeLimitPassed;
        if (room != Readiness::ready) break;
    } while (sent < count);
    return sent;
}

long sendOnce(int handle, const char* bytes, std::size_t count, bool now, Long& error)
{
    const int flags = MSG_NOSIGNAL | (now ? MSG_DONTWAIT : 0);
    const long sent = retryOnInterrupt([&] { return ::send(handle, bytes, count, flags); });
    if (sent == -1) error = lastError();
    return sent;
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

long receiveOnce(int handle, char* bytes, std::size_t count, bool now, Long& error)
{
    const int flags = now ? MSG_DONTWAIT : 0;
    const long received = retryOnInterrupt([&] { return ::recv(handle, bytes, count, flags); });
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

void shutDown(int handle)
{
    ::shutdown(handle, SHUT_WR);
    ::shutdown(handle, SHUT_RDWR);
}

void closeHandle(int handle)
{
    ::close(handle);  // not retried on EINTR: the descriptor is gone either way
}

void shutdownAndClose(int handle)
{
    shutDown(handle);
    closeHandle(handle);
}

}  // namespace Zel::detail
