// libzel: stream sockets (TCP, or local-domain socket files) with a
// buffered stream-style output.
//
// `Socket` wraps one stream socket of the platform: a server binds (to a
// port, or, for a `local` socket, to a file), listens and accepts, a client
// connects, both receive what is pending with a time limit. Text and numbers
// written with `operator<<` collect in an output buffer and leave in one
// send when `Socket::flush` is written; every class of the library writes
// its dump to a `Socket` this way. The library adds no
// framing to the byte stream.
//
// Failures are thrown as a `SocketException` (<zel/base.h>) whose reason
// is the socket error code, in the Windows Sockets numbering so that codes
// agree on every platform (connection refused is 10061, an unknown host
// 11001; `resolveSocketError` names them), or -1 when the socket is not open
// and -19 when the operation needs an `internet` socket. Calls interrupted by
// a signal go on; they never fail with EINTR.
#ifndef ZEL_SOCKET_H
#define ZEL_SOCKET_H

#include <zel/base.h>
#include <zel/string.h>

namespace Zel {

/// One stream socket and its output buffer.
///
/// Copies share the platform socket but not the buffer. The destructor never
/// closes the socket; only `close()` does, and only for the object it is
/// called on (other copies keep the old handle). One object must not be used
/// from two threads at once.
class ZEL_API Socket : public ZELBase {
public:
    /// The address family of the socket.
    enum Domain {
        internet = 0,  ///< IPv4 stream socket over TCP
        local = 1      ///< local-domain (AF_UNIX) stream socket
    };

    /// What writing an action to the socket does.
    enum Action {
        flush = 0  ///< send the buffer in one send, then empty it
    };

    /// Creates a platform socket of `domain`. Throws "SocketException" with
    /// the socket error code when the platform refuses, and with 10047
    /// ("EAFNOSUPPORT") for a value that is neither `internet` nor `local`.
    explicit Socket(Domain domain = internet);
    /// Shares the handle and domain of `other`; the buffer starts empty.
    Socket(const Socket& other);
    /// Shares the handle and domain of `other` and copies its pending text.
    /// The handle this object held before is not closed.
    const Socket& operator=(const Socket& other);
    /// Releases the buffer only: the platform socket stays open.
    ~Socket() override;

    /// Binds an `internet` socket to `port` on every local address (0.0.0.0).
    /// Throws -19 for another domain, leaving the socket open; when the bind
    /// fails, closes the socket and throws its error code (10048 for a port
    /// that a live socket uses). The address may be reused: a server
    /// restarted while connections of its last run wait out TIME_WAIT
    /// binds again. Ports above 32767 are passed as negative numbers.
    /// Returns true.
    bool bind(short port);
    /// Binds a `local` socket to the socket file `name`, which the bind
    /// creates and which stays until it is removed (closing the socket does
    /// not remove it). When the bind fails, closes the socket and throws its
    /// error code: 10048 when `name` exists, 10022 for an empty or null
    /// name, 10063 for a name longer than 107 bytes. Returns true. On an
    /// `internet` socket, returns true and changes nothing.
    bool bind(const String& name);
    /// Listens with the platform's largest backlog. When that fails, closes
    /// the socket and throws the error code. Returns true.
    bool listen();
    /// Waits for a connection and returns a socket for it, of this socket's
    /// domain. Throws the error code when accepting fails; this socket stays
    /// open.
    Socket accept();

    /// Connects to `port` of `host`, a dotted IPv4 address or a host name.
    /// When the name cannot be looked up, throws "SocketException" with the
    /// lookup's error code (11001 "HOST_NOT_FOUND", ...) and stays open; when
    /// the connection fails, closes the socket and throws with the error code
    /// of the failed connect. Ports above 32767 are passed as negative
    /// numbers (the 16-bit pattern counts). A host text that starts with a
    /// number other than 0 is taken as a dotted address unchecked; any other
    /// text is looked up as a name. Returns true.
    bool connect(const String& host, short port);
    /// Connects a `local` socket to the socket file `name` of a listening
    /// `local` socket. When the connection fails, closes the socket and
    /// throws the error code (10061 when nothing listens on the file, 2 when
    /// it does not exist, 10022 and 10063 as for `bind(const String&)`).
    /// Returns true. On an `internet` socket, returns true and changes
    /// nothing.
    bool connect(const String& name);

    /// Waits up to `timeout` microseconds (0xFFFFFFFF: without limit; 0:
    /// just looks) for data, then reads everything pending into `data` as
    /// text, which ends at the first zero byte received. Returns the number
    /// of bytes read, or 0 when the time ran out (`data` and the socket
    /// unchanged). Throws -1 when the socket is not open; the error code
    /// when the wait fails or the socket reports an error (the socket stays
    /// open); and, closing the socket first, the error code when the pending
    /// bytes cannot be counted or the peer has closed the connection (0 for
    /// an orderly close). Urgent (out-of-band) data from the peer arrives in
    /// line, as ordinary bytes of the stream; a receive then stops at it, and
    /// the next one goes on.
    ULong recv(String& data, ULong timeout);
    /// Shuts the socket down in both directions and closes it; does nothing
    /// on a socket that is not open.
    void close();

    /// Sends the text of `data` in one platform send, without its
    /// terminator. Returns the number of bytes the platform took, or
    /// 0xFFFFFFFF on failure (a closed socket, a peer that has gone). Never
    /// throws, never repeats a partial send, never raises SIGPIPE.
    ULong send(const String& data);

    /// Appends `text` to the buffer; a null pointer appends nothing.
    Socket& operator<<(const char* text);
    /// Appends the text of `text`; a null String appends nothing.
    Socket& operator<<(const String& text);
    /// Append the decimal text of a number.
    Socket& operator<<(short value);
    Socket& operator<<(unsigned short value);
    Socket& operator<<(int value);
    Socket& operator<<(unsigned value);
    Socket& operator<<(long value);
    Socket& operator<<(unsigned long value);
    Socket& operator<<(long long value);
    Socket& operator<<(unsigned long long value);
    /// `flush` sends the buffer and then empties it, even when the send
    /// failed or went out only in part; a send that did reaches the log
    /// handler (see `setLogHandler`) as an error of family "socket". Any
    /// other value does nothing.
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

    // send(), with the platform's error code of a failure in `error`.
    ZEL_HIDDEN ULong sendReporting(const String& data, Long& error);
    template <typename Number>
    Socket& appendNumber(const char* format, Number value);
    // Closes the socket, then throws `error`.
    [[noreturn]] ZEL_HIDDEN void closeAndThrow(Long error);

    int handle;
    Domain domain;
    String buffer;
};

}  // namespace Zel

#endif  // ZEL_SOCKET_H
