// SPDX-License-Identifier: Apache-2.0
// TLS over a connected socket: every call into the TLS library (OpenSSL)
// sits behind this seam, and no type of it shows outside.
#ifndef ZEL_SRC_NET_TLS_H
#define ZEL_SRC_NET_TLS_H

#include <zel/base.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Zel::detail {

/// One TLS session over one socket handle. The socket stays blocking: the
/// session sends and receives without waiting and waits itself, so that
/// every call keeps its time limit.
class TlsSession;

/// Frees a session; the handle is not closed.
struct TlsSessionDeleter {
    void operator()(TlsSession* session) const;
};
using TlsSessionPtr = std::unique_ptr<TlsSession, TlsSessionDeleter>;

/// How a TLS call ended when it did not do its work: `error` is a socket
/// error code or one of the library's reasons (timeLimitPassed,
/// tlsFailed), and `message` the TLS library's reason for tlsFailed.
struct TlsFailure {
    Long error = 0;
    std::string message;
};

/// The client end of a session with the server on `handle`, checked
/// against `caFile` (or the system's store when it is null or empty) and
/// `hostName` (a name or an IP address), after a handshake of at most
/// `microseconds`. Null with `failure` set when that fails.
TlsSessionPtr startClientSession(int handle, const char* hostName, const char* caFile, std::uint64_t microseconds,
                                 TlsFailure& failure);

/// The server end of a session with the client on `handle`, with the chain
/// of `certificateFile` and the key of `keyFile`.
TlsSessionPtr startServerSession(int handle, const char* certificateFile, const char* keyFile,
                                 std::uint64_t microseconds, TlsFailure& failure);

/// Sends the `count` bytes at `bytes` within `microseconds`: the bytes
/// sent; fewer than `count` come with `failure`.
std::size_t sendOverTls(TlsSession& session, const char* bytes, std::size_t count, std::uint64_t microseconds,
                        TlsFailure& failure);

/// What a receive over TLS saw.
enum class TlsReceived { data, timedOut, ended, failed };

/// Receives at most `size` bytes within `microseconds` (0: what is there);
/// `data` comes with the count in `received`.
TlsReceived receiveOverTls(TlsSession& session, char* bytes, std::size_t size, std::uint64_t microseconds,
                           std::size_t& received, TlsFailure& failure);

/// True when bytes can be received at once: decrypted ones wait in the
/// session, or encrypted ones on the socket.
bool tlsBytesWaiting(TlsSession& session);

/// Sends the closing notice without waiting (what the peer does not take at
/// once is dropped); the session is then freed by its owner.
void endTls(TlsSession& session);


}  // namespace Zel::detail

#endif  // ZEL_SRC_NET_TLS_H
