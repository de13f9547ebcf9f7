// SPDX-License-Identifier: Apache-2.0
// libzel: stream sockets (TCP over IPv4 and IPv6, or local-domain socket
// files) with a buffered stream-style output, and TLS over the same socket.
//
// `Socket` wraps one stream socket of the platform: a server binds (to a
// port, to a port of one address, or, for a `local` socket, to a file),
// listens and accepts, a client connects, both receive what is pending with
// a time limit. Text and numbers written with `operator<<` collect in an
// output buffer and leave when `Socket::flush` is written; every class of
// the library writes its dump to a `Socket` this way. Binary protocols send
// and receive byte ranges, zero bytes included. The library adds no
// framing to the byte stream.
//
// Failures are thrown as a `SocketException` (<zel/base.h>) whose reason
// is the socket error code, in the Windows Sockets numbering so that codes
// agree on every platform (connection refused is 10061, an unknown host
// 11001; `resolveSocketError` names them), or one of the library's own:
//   -1  the socket is not open
//   -19 the operation needs an `internet` socket
//   -20 a time limit passed (connect, accept, send)
//   -21 TLS failed: `what()` holds the TLS library's reason ("certificate
//       verify failed: certificate has expired", ...)
// Calls interrupted by a signal go on; they never fail with EINTR.
//
// Time limits are counted in microseconds, as `recv` counts them;
// 0xFFFFFFFF means no limit.
#ifndef ZEL_SOCKET_H
#define ZEL_SOCKET_H

#include <zel/base.h>
#include <zel/string.h>

#include <cstdint>
#include <string>

namespace Zel {

namespace detail {
struct SocketState;
}

/// One stream socket and its output buffer.
///
/// Copies share the socket and its state (time limits, options, TLS):
/// closing any copy closes it for all of them, which then see a closed
/// socket (reason -1), never a descriptor number the system gave to
/// something else. Each copy has a buffer of its own. The destructor never
/// closes the socket; only `close()` does. One object must not be used from
/// two threads at once; copies used from two threads may receive in one and
/// send in the other (not over TLS), and a `close()` in one ends a wait in
/// the other, which then throws -1. The last copy to go frees the shared
/// state, not the platform socket.
class ZEL_API Socket : public ZELBase {
public:
    /// The kind of socket.
    enum Domain {
        internet = 0,  ///< TCP stream socket, IPv4 or IPv6 (made for IPv4; an IPv6 address remakes it)
        local = 1      ///< local-domain (AF_UNIX) stream socket
    };

    /// What writing an action to the socket does.
    enum Action {
        flush = 0  ///< send the buffer, then empty it
    };

    /// Creates a platform socket of `domain`. Throws "SocketException" with
    /// the socket error code when the platform refuses, and with 10047
    /// ("EAFNOSUPPORT") for a value that is neither `internet` nor `local`.
    explicit Socket(Domain domain = internet);
    /// Shares the socket of `other`; the buffer starts empty.
    Socket(const Socket& other);
    /// Shares the socket of `other` and copies its pending text. The socket
    /// this object shared before is not closed.
    const Socket& operator=(const Socket& other);
    /// Releases the buffer only: the platform socket stays open.
    ~Socket() override;

    /// Binds an `internet` socket to `port` on every local IPv4 address
    /// (0.0.0.0). Throws -19 for another domain, leaving the socket open;
    /// when the bind fails, closes the socket and throws its error code
    /// (10048 for a port that a live socket uses). The address may be
    /// reused: a server restarted while connections of its last run wait
    /// out TIME_WAIT binds again. A negative `short` stands for its 16-bit
    /// pattern (-15536 is port 50000). Returns true.
    bool bind(short port);
    /// The same with the port as a number from 0 to 65535.
    bool bind(std::uint16_t port);
    /// The same for an `int` from -32768 to 65535 (a negative number as
    /// for `bind(short)`); any other number throws 10022 ("EINVAL") and
    /// leaves the socket open.
    bool bind(int port);
    /// Binds an `internet` socket to `port` on `address`: an IPv4 or IPv6
    /// address ("127.0.0.1", "::1", an interface's address), "0.0.0.0" for
    /// every IPv4 address, "::", the empty text or a null String for every
    /// address, IPv6 and IPv4; a host name binds to its first address. The
    /// socket is remade for IPv6 when the address needs it. Throws -19 for
    /// another domain and, leaving the socket open, the lookup's code for a
    /// name that cannot be found (11001); when the bind fails, closes the
    /// socket and throws its error code (10049 for an address that is not
    /// this machine's). Returns true.
    bool bind(const String& address, std::uint16_t port);
    /// Binds a `local` socket to the socket file `name`, which the bind
    /// creates and which stays until it is removed (closing the socket does
    /// not remove it). When the bind fails, closes the socket and throws its
    /// error code: 10048 when `name` exists, 10022 for an empty or null
    /// name, 10063 for a name of 108 bytes or more. Returns true. On an
    /// `internet` socket, returns true and changes nothing.
    bool bind(const String& name);
    /// Listens with the platform's largest backlog. When that fails, closes
    /// the socket and throws the error code. Returns true.
    bool listen();
    /// Waits for a connection and returns a socket for it, of this socket's
    /// domain, with no time limits set. Throws the error code when accepting
    /// fails; this socket stays open.
    Socket accept();
    /// The same, waiting at most `timeout` microseconds (0xFFFFFFFF: no
    /// limit; 0: takes a connection that is already waiting). Throws -20
    /// when none came in time; this socket stays open.
    Socket accept(ULong timeout);

    /// Connects to `port` of `host`: an IPv4 address in dotted form, an IPv6
    /// address, or a host name, whose every address (IPv6 and IPv4) is
    /// tried in turn until one answers, all within `connectTimeout()`. A
    /// numeric text is read strictly: shorthand such as "127.1" or
    /// "4294967295", and any text with something after the address, is no
    /// address and no host name and throws 11001. When the name cannot be
    /// looked up, throws the lookup's error code (11001 "HOST_NOT_FOUND",
    /// ...) and stays open; when no address answers, closes the socket and
    /// throws the error code of the last attempt, or -20 when the time
    /// limit passed. A negative `short` stands for its 16-bit pattern.
    /// Returns true.
    bool connect(const String& host, short port);
    /// The same with the port as a number from 0 to 65535.
    bool connect(const String& host, std::uint16_t port);
    /// The same for an `int` from -32768 to 65535; any other number throws
    /// 10022 and leaves the socket open.
    bool connect(const String& host, int port);
    /// Connects a `local` socket to the socket file `name` of a listening
    /// `local` socket. When the connection fails, closes the socket and
    /// throws the error code (10061 when nothing listens on the file, 2 when
    /// it does not exist, 10022 and 10063 as for `bind(const String&)`).
    /// Returns true. On an `internet` socket, returns true and changes
    /// nothing.
    bool connect(const String& name);

    ///@{
    /// The numeric address ("127.0.0.1", "::1") and the port of this end of
    /// the socket, or of the peer it is connected to. For a `local` socket,
    /// the address is the socket file's name (empty for an unnamed end) and
    /// the port 0. Throws -1 when the socket is not open, and the error code
    /// when the platform cannot tell (10057 "ENOTCONN" for the peer of a
    /// socket that is not connected).
    String localAddress() const;
    std::uint16_t localPort() const;
    String peerAddress() const;
    std::uint16_t peerPort() const;
    ///@}

    ///@{
    /// The time limit of `connect(host, port)`, over all the addresses it
    /// tries, in microseconds; 0xFFFFFFFF (the default) waits as long as the
    /// platform does.
    ULong connectTimeout() const;
    void connectTimeout(ULong microseconds);
    ///@}
    ///@{
    /// The time limit of each send and flush, in microseconds; 0xFFFFFFFF
    /// (the default) waits until every byte is out or the peer fails.
    ULong sendTimeout() const;
    void sendTimeout(ULong microseconds);
    ///@}
    ///@{
    /// Switches TCP keepalive probes (SO_KEEPALIVE) or TCP_NODELAY on or
    /// off, now and on any socket that `connect` or `bind` make in this
    /// one's place; both are off by default. Throws -1 when the socket is
    /// not open and the error code when the platform refuses (10042 on a
    /// `local` socket).
    void keepAlive(bool on);
    void noDelay(bool on);
    ///@}

    /// Waits up to `timeout` microseconds (0xFFFFFFFF: without limit; 0:
    /// just looks) for data, then reads everything pending into `data` as
    /// text, which ends at the first zero byte received. Returns the number
    /// of bytes read, or 0 when the time ran out (`data` and the socket
    /// unchanged). Throws -1 when the socket is not open; 10022 ("EINVAL"),
    /// leaving it open, on a listening socket; the error code when the wait
    /// fails or the socket reports an error (the socket stays open); and,
    /// closing the socket first, the error code when the pending bytes
    /// cannot be counted or the peer has closed the connection (0 for an
    /// orderly close). Urgent (out-of-band) data from the peer arrives in
    /// line, as ordinary bytes of the stream; a receive then stops at it,
    /// and the next one goes on.
    ULong recv(String& data, ULong timeout);
    /// The same, binary-safe: `data` receives every byte that was pending,
    /// zero bytes included (it is left unchanged when the time ran out).
    ULong recv(std::string& data, ULong timeout);
    /// Waits as `recv` does, then receives at most `size` bytes into
    /// `bytes`: returns how many arrived (never more than `size`), 0 when
    /// the time ran out or `size` is 0. Throws as `recv` does.
    ULong recv(char* bytes, ULong size, ULong timeout);
    /// Receives until `count` bytes are in `bytes` or `timeout`
    /// microseconds (for the whole call) have passed. Returns `count`, or
    /// fewer when the time ran out or the peer closed the connection after
    /// sending some (the next receive then throws). Throws as `recv` does
    /// when nothing arrived.
    ULong recvAll(char* bytes, ULong count, ULong timeout);
    /// Ends TLS (if any) with a closing notice, shuts the socket down in
    /// both directions and closes it, for every copy; does nothing on a
    /// socket that is not open.
    void close();

    /// Sends the text of `data`, without its terminator, going on after
    /// interrupted and partial sends until every byte is out, the peer
    /// fails or `sendTimeout()` passes. Returns the number of bytes sent:
    /// `data.length()` when all went, fewer when the send failed part way,
    /// 0xFFFFFFFF when it failed before any byte went (a closed socket, a
    /// peer that has gone). `lastSendError()` tells why. Never throws,
    /// never raises SIGPIPE.
    ULong send(const String& data);
    /// The same for the `count` bytes at `bytes`, zero bytes included.
    ULong send(const char* bytes, ULong count);
    /// Why the last send or flush of this socket (any copy) stopped short:
    /// 0 when every byte went, -20 when the send time limit passed,
    /// otherwise the error code (10009 "EBADF" on a closed socket, 10054
    /// "ECONNRESET", 32 for a peer that has gone).
    Long lastSendError() const;

    /// Makes this connected `internet` socket the client end of a TLS
    /// session (TLS 1.2 or later) with the server and checks the server:
    /// its certificate chain must lead to a certificate of `caFile` (a PEM
    /// file), or of the system's store when `caFile` is null or empty, and
    /// must name `hostName` (a host name or an IP address). From then on
    /// every send, flush and receive goes through TLS, with the same time
    /// limits; the handshake waits at most `timeout` microseconds. Throws
    /// -1 when the socket is not open, -19 for a `local` socket, -20 when
    /// the time ran out, and -21 with the TLS library's reason when the
    /// session cannot be made or the server fails the check; the socket is
    /// closed after -20 and -21.
    void startTlsClient(const String& hostName, const String& caFile, ULong timeout);
    /// Makes this accepted socket the server end of a TLS session (TLS 1.2
    /// or later) with the certificate chain of `certificateFile` and the
    /// private key of `keyFile` (PEM files). Failures as for
    /// `startTlsClient`.
    void startTlsServer(const String& certificateFile, const String& keyFile, ULong timeout);
    /// True while the socket speaks TLS.
    bool secure() const;

    /// Appends `text` to the buffer; a null pointer appends nothing.
    Socket& operator<<(const char* text);
    /// Appends the text of `text`; a null String appends nothing.
    Socket& operator<<(const String& text);
    ///@{
    /// Appends the decimal text of `value`.
    Socket& operator<<(short value);
    Socket& operator<<(unsigned short value);
    Socket& operator<<(int value);
    Socket& operator<<(unsigned value);
    Socket& operator<<(long value);
    Socket& operator<<(unsigned long value);
    Socket& operator<<(long long value);
    Socket& operator<<(unsigned long long value);
    ///@}
    /// `flush` sends the buffer as `send` does and then empties it, even
    /// when the send failed or went out only in part; a send that did
    /// reaches the log handler (see `setLogHandler`) as an error of family
    /// "socket", and `lastSendError()` tells why. Any other value does
    /// nothing.
    Socket& operator<<(Action action);

    /// Returns the name of a socket error code ("ECONNREFUSED" for 10061), or
    /// "Error not found" for a code that has none. Static text.
    static const char* resolveSocketError(ULong code);

protected:
    /// The header line alone, ended with "\n" in both forms.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    // Wraps a handle that `accept` obtained.
    Socket(int handle, Domain domain);

    template <typename Number>
    Socket& appendNumber(const char* format, Number value);
    ZEL_HIDDEN ULong sendBytes(const char* bytes, std::size_t count);
    ZEL_HIDDEN void emptyBuffer();
    // Waits for data: the count pending, or 0 when the time ran out.
    ZEL_HIDDEN std::size_t waitForData(ULong timeout);
    // Waits for data and takes at most `size` bytes: the count, 0 when the
    // time ran out, -1 at the end of the stream (the socket still open).
    ZEL_HIDDEN long receiveInto(char* bytes, std::size_t size, std::uint64_t microseconds);
    // Over TLS: everything that can be received at once, after a wait of
    // at most `timeout`; 0 when the time ran out.
    ZEL_HIDDEN ULong receiveOverTls(std::string& data, ULong timeout);
    // Closes the socket, then throws `error`, with `message` if there is one.
    [[noreturn]] ZEL_HIDDEN void closeAndThrow(Long error, const char* message = nullptr);

    // Shared by every copy; holds the handle, the domain, the limits and
    // any TLS session. Same size as the handle and domain it replaced.
    detail::SocketState* state;
    String buffer;
};

}  // namespace Zel

#endif  // ZEL_SOCKET_H
