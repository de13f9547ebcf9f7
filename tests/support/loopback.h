// SPDX-License-Identifier: Apache-2.0
// A plain POSIX TCP listener on 127.0.0.1 for tests that need a real peer.
#ifndef ZEL_TESTS_SUPPORT_LOOPBACK_H
#define ZEL_TESTS_SUPPORT_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zeltest {

class LoopbackListener {
public:
    LoopbackListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener == -1 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        portNumber = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        closePeer();
        ::close(listener);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    /// The port, as the `short` that `Socket::connect` takes.
    short port() const { return static_cast<short>(portNumber); }

    /// Accepts the next connection as the peer.
    void accept()
    {
        closePeer();
        peer = ::accept(listener, nullptr, nullptr);
        if (peer == -1) throw std::runtime_error("accept failed");
    }

    /// Everything the peer receives until `milliseconds` pass without data.
    std::string receive(int milliseconds = 200)
    {
        std::string received;
        char chunk[4096];
        pollfd entry{peer, POLLIN, 0};
        while (::poll(&entry, 1, milliseconds) == 1) {
            const ssize_t count = ::recv(peer, chunk, sizeof chunk, 0);
            if (count <= 0) break;
            received.append(chunk, static_cast<std::size_t>(count));
        }
        return received;
    }

    /// True when the peer sees the connection closed by the other side.
    bool peerClosed(int milliseconds = 1000)
    {
        pollfd entry{peer, POLLIN, 0};
        char byte;
        return ::poll(&entry, 1, milliseconds) == 1 && ::recv(peer, &byte, 1, MSG_PEEK) == 0;
    }

    void closePeer()
    {
        if (peer != -1) ::close(peer);
        peer = -1;
    }

private:
    int listener = -1;
    int peer = -1;
    unsigned short portNumber = 0;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_LOOPBACK_H
