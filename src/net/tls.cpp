// SPDX-License-Identifier: Apache-2.0
#include "net/tls.h"

#include "net/posix_socket.h"
#include "net/socket_errors.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace Zel::detail {

class TlsSession {
public:
    TlsSession(SSL_CTX* context, SSL* ssl, int handle) : context(context), ssl(ssl), handle(handle) {}
    ~TlsSession()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    SSL_CTX* context;
    SSL* ssl;
    int handle;
    // Whether the socket calls under the session may wait: only for a call
    // without a time limit, which then waits as a plain socket does.
    bool waits = false;
    // The error of the last socket call that failed (not for want of
    // bytes or room), as a socket error code.
    Long socketError = 0;
};

void TlsSessionDeleter::operator()(TlsSession* session) const { delete session; }

namespace {

// --- The socket under the session ------------------------------------------------
// The session reads and writes the socket through these calls, which never
// raise SIGPIPE and, unless the session's call has no time limit, never
// wait (the caller waits, keeping its limit).

TlsSession& sessionOf(BIO* bio) { return *static_cast<TlsSession*>(BIO_get_data(bio)); }

// Returns `result` of a socket call, noting why it failed.
int noted(BIO* bio, TlsSession& session, long result, Long error, bool writing)
{
    if (result == -1 && error == wouldBlock) {
        if (writing)
            BIO_set_retry_write(bio);
        else
            BIO_set_retry_read(bio);
    } else if (result == -1) {
        session.socketError = error;
    }
    return int(result);
}

int writeToSocket(BIO* bio, const char* bytes, int count)
{
    BIO_clear_retry_flags(bio);
    TlsSession& session = sessionOf(bio);
    Long error = 0;
    const long sent = sendOnce(session.handle, bytes, std::size_t(count), !session.waits, error);
    return noted(bio, session, sent, error, true);
}

int readFromSocket(BIO* bio, char* bytes, int size)
{
    BIO_clear_retry_flags(bio);
    TlsSession& session = sessionOf(bio);
    Long error = 0;
    const long received = receiveOnce(session.handle, bytes, std::size_t(size), !session.waits, error);
    return noted(bio, session, received, error, false);
}

long controlSocket(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* socketMethod()
{
    static const BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zel socket");
        BIO_meth_set_write(made, writeToSocket);
        BIO_meth_set_read(made, readFromSocket);
        BIO_meth_set_ctrl(made, controlSocket);
        return made;
    }();
    return method;
}

// --- Failures --------------------------------------------------------------------

// The TLS library's reason for the last failure, with the certificate
// check's own reason when the check failed ("certificate verify failed:
// certificate has expired"); the library's error queue is emptied.
std::string failureText(const SSL* ssl)
{
    std::string text;
    unsigned long code = 0;
    while (unsigned long next = ERR_get_error()) code = next;
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    text = reason != nullptr ? reason : "TLS failed";
    const long verified = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verified != X509_V_OK) {
        text += ": ";
        text += X509_verify_cert_error_string(verified);
    }
    return text;
}

void failWith(TlsFailure& failure, Long error, std::string message = std::string())
{
    failure.error = error;
    failure.message = std::move(message);
}

// Waits for what the session asked for after `result` of a call, within
// `deadline`: true to call again, false with `failure` set.
bool waitForSession(TlsSession& session, int result, const Deadline& deadline, TlsFailure& failure)
{
    const int reason = SSL_get_error(session.ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        Long error = 0;
        switch (waitReady(session.handle, reason == SSL_ERROR_WANT_WRITE, deadline.left(), error)) {
        case Readiness::ready: return true;
        case Readiness::timedOut: failWith(failure, timeLimitPassed); return false;
        case Readiness::failed: failWith(failure, error); return false;
        }
    }
    if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // The socket itself failed, or ended in the middle of a record.
        failWith(failure, session.socketError != 0 ? session.socketError : socketErrorCode(ECONNRESET));
        return false;
    }
    failWith(failure, tlsFailed, failureText(session.ssl));
    return false;
}

// A context for TLS 1.2 and later that reads a peer's end of the stream
// without a closing notice as the end, as a plain socket does.
SSL_CTX* newContext(const SSL_METHOD* method, TlsFailure& failure)
{
    SSL_CTX* context = SSL_CTX_new(method);
    if (context == nullptr) {
        failWith(failure, tlsFailed, failureText(nullptr));
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return context;
}

// The session of `context` over `handle`, after its handshake.
TlsSessionPtr handshake(SSL_CTX* context, int handle, bool client, const char* hostName,
                        std::uint64_t microseconds, TlsFailure& failure)
{
    SSL* ssl = SSL_new(context);
    TlsSessionPtr session(ssl != nullptr ? new TlsSession(context, ssl, handle) : nullptr);
    if (ssl == nullptr) {
        SSL_CTX_free(context);
        failWith(failure, tlsFailed, failureText(nullptr));
        return nullptr;
    }
    BIO* bio = BIO_new(socketMethod());
    BIO_set_data(bio, session.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);

    if (client) {
        // The server's certificate must name the host: an IP address, or a
        // name, which also goes to the server to choose its certificate.
        const bool numeric = isNumericAddress(hostName);
        X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (numeric ? X509_VERIFY_PARAM_set1_ip_asc(check, hostName) != 1
                    : SSL_set1_host(ssl, hostName) != 1 || SSL_set_tlsext_host_name(ssl, hostName) != 1) {
            failWith(failure, tlsFailed, failureText(ssl));
            return nullptr;
        }
    }
    const Deadline deadline(microseconds);
    session->waits = microseconds == forever;
    for (;;) {
        const int result = client ? SSL_connect(ssl) : SSL_accept(ssl);
        if (result == 1) return session;
        if (!waitForSession(*session, result, deadline, failure)) return nullptr;
    }
}

bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

TlsSessionPtr startClientSession(int handle, const char* hostName, const char* caFile, std::uint64_t microseconds,
                                 TlsFailure& failure)
{
    if (isEmpty(hostName)) {
        failWith(failure, tlsFailed, "no host name to check the certificate against");
        return nullptr;
    }
    SSL_CTX* context = newContext(TLS_client_method(), failure);
    if (context == nullptr) return nullptr;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int loaded = isEmpty(caFile) ? SSL_CTX_set_default_verify_paths(context)
                                       : SSL_CTX_load_verify_locations(context, caFile, nullptr);
    if (loaded != 1) {
        failWith(failure, tlsFailed, failureText(nullptr));
        SSL_CTX_free(context);
        return nullptr;
    }
    return handshake(context, handle, true, hostName, microseconds, failure);
}

TlsSessionPtr startServerSession(int handle, const char* certificateFile, const char* keyFile,
                                 std::uint64_t microseconds, TlsFailure& failure)
{
    SSL_CTX* context = newContext(TLS_server_method(), failure);
    if (context == nullptr) return nullptr;
    if (isEmpty(certificateFile) || isEmpty(keyFile) ||
        SSL_CTX_use_certificate_chain_file(context, certificateFile) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        failWith(failure, tlsFailed, failureText(nullptr));
        SSL_CTX_free(context);
        return nullptr;
    }
    return handshake(context, handle, false, nullptr, microseconds, failure);
}

std::size_t sendOverTls(TlsSession& session, const char* bytes, std::size_t count, std::uint64_t microseconds,
                        TlsFailure& failure)
{
    const Deadline deadline(microseconds);
    session.waits = microseconds == forever;
    std::size_t sent = 0;
    while (sent < count) {
        std::size_t written = 0;
        const int result = SSL_write_ex(session.ssl, bytes + sent, count - sent, &written);
        if (result == 1)
            sent += written;
        else if (!waitForSession(session, result, deadline, failure))
            break;
    }
    return sent;
}

TlsReceived receiveOverTls(TlsSession& session, char* bytes, std::size_t size, std::uint64_t microseconds,
                           std::size_t& received, TlsFailure& failure)
{
    const Deadline deadline(microseconds);
    session.waits = microseconds == forever;
    for (;;) {
        const int result = SSL_read_ex(session.ssl, bytes, size, &received);
        if (result == 1) return TlsReceived::data;
        if (SSL_get_error(session.ssl, result) == SSL_ERROR_ZERO_RETURN) return TlsReceived::ended;
        if (!waitForSession(session, result, deadline, failure))
            return failure.error == timeLimitPassed ? TlsReceived::timedOut : TlsReceived::failed;
    }
}

bool tlsBytesWaiting(TlsSession& session)
{
    std::size_t pending = 0;
    Long ignored = 0;
    return SSL_pending(session.ssl) > 0 ||
           (pendingBytes(session.handle, pending, ignored) && pending != 0);
}

void endTls(TlsSession& session)
{
    session.waits = false;
    SSL_shutdown(session.ssl);
    ERR_clear_error();
}

}  // namespace Zel::detail
