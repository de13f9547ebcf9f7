// SPDX-License-Identifier: Apache-2.0
// Fuzz target for Socket's receives: a Socket connects to a plain peer on
// 127.0.0.1, and the input is a script of what the peer does (send any
// bytes, zero bytes included, in pieces; close its sending side; reset the
// connection) and of receives with and without time limits, into a String,
// a std::string, a byte range, or of an exact count. Every receive must
// return the next bytes of what the peer sent (into a String, as text up to
// the first zero byte; the binary forms, every byte), or 0 with the
// destination untouched when the time ran out; an exact count comes whole
// unless the time ran out or the stream ended. After the peer's orderly
// close, the receive that finds nothing left closes the socket and throws,
// and every later one throws -1.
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
    bool lost = false;         // a failure after a reset may have taken bytes
};

// One receive of the form `form` (0 String, 1 std::string, 2 byte range,
// 3 exact count) of at most `size` bytes: the bytes received, as the form
// gives them, and their count.
ULong receiveAs(unsigned form, Receiver& receiver, ULong size, ULong timeout, std::string& bytes)
{
    switch (form) {
    case 0: {
        String data("untouched");
        const ULong count = receiver.socket.recv(data, timeout);
        check(count != 0 || data == "untouched");
        bytes = count != 0 ? std::string(static_cast<const char*>(data), data.length()) : "untouched";
        return count;
    }
    case 1: {
        bytes = "untouched";
        const ULong count = receiver.socket.recv(bytes, timeout);
        check(count == bytes.size() || (count == 0 && bytes == "untouched"));
        return count;
    }
    default: {
        // A guard area after the range shows a write past its end.
        std::string area(size + 8, '\xAA');
        const ULong count = form == 2 ? receiver.socket.recv(area.data(), size, timeout)
                                      : receiver.socket.recvAll(area.data(), size, timeout);
        check(count <= size && area.compare(size, 8, std::string(8, '\xAA')) == 0);
        bytes = area.substr(0, count);
        return count;
    }
    }
}

void receive(Input& in, Receiver& receiver, const Peer& peer)
{
    const unsigned form = in.choice(4);
    const ULong size = 1 + in.byte() % 64;
    // Without a limit the receive waits until something arrives; it is used
    // only when something will (for an exact count, all of it or the end).
    const std::size_t waiting = peer.sent.size() - receiver.consumed;
    const bool comes = (form == 3 ? waiting >= size : waiting != 0) || peer.finished || peer.wasReset ||
                       receiver.closed;
    ULong timeout = 0;
    switch (in.choice(4)) {
    case 0: timeout = 0; break;
    case 1: timeout = in.byte(); break;
    case 2: timeout = comes ? 1500000 : 100; break;  // whole seconds and microseconds
    default: timeout = comes ? noTimeLimit : 0; break;
    }

    std::string bytes;
    ULong count = 0;
    try {
        count = receiveAs(form, receiver, size, timeout, bytes);
    } catch (const Zel::Exception& e) {
        check(std::strcmp(e.name(), "SocketException") == 0);
        // After a reset the platform decides which failure comes first,
        // and whether it closes the socket.
        // An exact count may have taken bytes before the failure.
        if (peer.wasReset && !receiver.closed) {
            receiver.lost = true;
            return;
        }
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
    if (receiver.lost) return;
    if (count == 0) {
        check(timeout != noTimeLimit);
        return;
    }
    check(receiver.consumed + count <= peer.sent.size());
    const std::string piece = peer.sent.substr(receiver.consumed, count);
    if (form == 0)
        check(bytes == untilNul(piece));
    else
        check(bytes == piece);
    // An exact count stops short only when the time ran out or the stream ended.
    if (form == 3 && count < size) check(timeout != noTimeLimit || peer.finished || peer.wasReset);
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
