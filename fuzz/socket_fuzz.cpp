// Fuzz target for Socket::recv: a Socket connects to a plain peer on
// 127.0.0.1, and the input is a script of what the peer does (send any
// bytes, zero bytes included, in pieces; close its sending side; reset the
// connection) and of receives with and without time limits. Every receive
// must return the next bytes of what the peer sent, as text up to the first
// zero byte, or 0 with the String untouched when the time ran out; after the
// peer's orderly close, the receive that finds nothing left closes the
// socket and throws, and every later one throws -1.
#include <zel/socket.h>

#include "input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using zelfuzz::check;
using zelfuzz::Input;
using zelfuzz::untilNul;
using Zel::String;
using Zel::ULong;

constexpr ULong noTimeLimit = 0xFFFFFFFFu;

// One listening socket on 127.0.0.1 for the whole run.
class Listener {
public:
    Listener()
    {
        handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        check(handle != -1 && ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(handle, 16) == 0 && ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0);
        port = static_cast<short>(ntohs(address.sin_port));
    }

    int accept() const { return ::accept(handle, nullptr, nullptr); }

    int handle;
    short port;
};

// The peer's end of one connection, and what it has sent.
class Peer {
public:
    explicit Peer(int handle) : handle(handle) { check(handle != -1); }
    ~Peer() { reset(); }

    void send(const std::string& bytes)
    {
        if (handle == -1 || finished) return;
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t count = ::send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            check(count > 0);
            done += std::size_t(count);
        }
        sent += bytes;
    }

    // Closes the sending side: an orderly end of the stream.
    void finish()
    {
        if (handle != -1 && !finished) ::shutdown(handle, SHUT_WR);
        finished = true;
    }

    // Closes at once with a reset, which leaves no connection waiting out
    // its time on either side.
    void reset()
    {
        if (handle == -1) return;
        const linger abort{1, 0};
        ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(handle);
        handle = -1;
        wasReset = true;
    }

    int handle;
    std::string sent;
    bool finished = false;
    bool wasReset = false;
};

struct Receiver {
    Zel::Socket socket;
    std::size_t consumed = 0;  // bytes of the peer's stream received
    bool closed = false;       // a receive closed the socket
};

void receive(Input& in, Receiver& receiver, const Peer& peer)
{
    // Without a limit the receive waits until something arrives; it is used
    // only when something will.
    const bool comes = receiver.consumed < peer.sent.size() || peer.finished || peer.wasReset || receiver.closed;
    ULong timeout = 0;
    switch (in.choice(4)) {
    case 0: timeout = 0; break;
    case 1: timeout = in.byte(); break;
    case 2: timeout = comes ? 1500000 : 100; break;  // whole seconds and microseconds
    default: timeout = comes ? noTimeLimit : 0; break;
    }

    String data("untouched");
    ULong count = 0;
    try {
        count = receiver.socket.recv(data, timeout);
    } catch (const Zel::Exception& e) {
        check(std::strcmp(e.name(), "SocketException") == 0);
        check(data == "untouched");
        // After a reset the platform decides which failure comes first,
        // and whether it closes the socket.
        if (peer.wasReset && !receiver.closed) return;
        if (receiver.closed) {
            check(e.reason() == -1);
        } else {
            // Only the end of the stream closes it, once everything is read.
            check(peer.finished && receiver.consumed == peer.sent.size() && e.reason() == 0);
            receiver.closed = true;
        }
        return;
    }
    check(!receiver.closed);
    if (count == 0) {
        check(timeout != noTimeLimit && data == "untouched");
        return;
    }
    check(receiver.consumed + count <= peer.sent.size());
    const std::string piece = peer.sent.substr(receiver.consumed, count);
    check(std::string(static_cast<const char*>(data)) == untilNul(piece));
    check(data.length() == untilNul(piece).size());
    receiver.consumed += count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Listener listener;
    Input in(data, size);

    Receiver receiver;
    receiver.socket.connect("127.0.0.1", listener.port);
    Peer peer(listener.accept());
    while (!in.empty()) {
        switch (in.choice(8)) {
        case 0:
        case 1:
        case 2: peer.send(in.text()); break;
        case 3:
        case 4:
        case 5: receive(in, receiver, peer); break;
        case 6: peer.finish(); break;
        default:
            if (in.byte() % 4 == 0) peer.reset();
            break;
        }
    }
    // The peer resets before this side closes, so that no connection is
    // left waiting out its time.
    peer.reset();
    receiver.socket.close();
    return 0;
}
