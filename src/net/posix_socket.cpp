#include "net/posix_socket.h"

#include "net/socket_errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zel::detail {

namespace {

// Repeats a call that was interrupted by a signal before it did anything.
template <typename Call>
auto retryOnInterrupt(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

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
    int status = 0;
    socklen_t size = sizeof status;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &status, &size) == -1) status = errno;
    if (status == 0) return true;
    error = socketErrorCode(status);
    return false;
}

}  // namespace

int openStreamSocket(int family, int protocol, Long& error)
{
    const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (handle == -1) error = lastError();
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
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
    if (errno == EINTR) return finishInterruptedConnect(handle, error);
    error = lastError();
    return false;
}

void shutdownAndClose(int handle)
{
    ::shutdown(handle, SHUT_WR);
    ::shutdown(handle, SHUT_RDWR);
    ::close(handle);  // not retried on EINTR: the descriptor is gone either way
}

}  // namespace Zel::detail
