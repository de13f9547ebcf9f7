// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>

#include "core/internal_exceptions.h"
#include "core/log.h"
#include "net/posix_socket.h"
#include "net/socket_errors.h"
#include "net/tls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <cstdio>
#include <ostream>

namespace Zel {

namespace detail {

// What every copy of a Socket shares. The handle is atomic so that a
// close() through one copy is seen by a copy waiting in another thread;
// the count of copies is atomic since copies live in several threads. The
// rest belongs to whoever uses the socket, one thread at a time.
//
// A close() while an operation of another copy runs (see InUse) shuts the
// socket down, which ends that operation's wait, and leaves the number in
// `closing`: the last operation to finish closes it. So no operation ever
// holds a number that the system has given to something else.
struct SocketState {
    SocketState(int handle, Socket::Domain domain) : handle(handle), domain(domain) {}

    std::atomic<int> references{1};
    std::atomic<int> handle;
    std::atomic<int> inUse{0};
    std::atomic<int> closing{-1};
    const Socket::Domain domain;
    std::atomic<bool> listening{false};
    ULong connectLimit = 0xFFFFFFFF;
    ULong sendLimit = 0xFFFFFFFF;
    std::atomic<Long> lastSendError{0};
    bool keepAlive = false;
    bool noDelay = false;
    TlsSessionPtr tls;
};

}  // namespace detail

namespace {

using detail::SocketState;

constexpr Long addressFamilyNotSupported = 10047;
constexpr ULong noTimeLimit = 0xFFFFFFFF;
constexpr ULong keptBufferSize = 256 * 1024;
constexpr const char* dumpHeader = "@ class Zel::Socket *\n";

std::uint64_t limitOf(ULong microseconds) { return microseconds == noTimeLimit ? detail::forever : microseconds; }

int openPlatformSocket(Socket::Domain domain)
{
    Long error = 0;
    int handle = -1;
    switch (domain) {
    case Socket::internet: handle = detail::openStreamSocket(AF_INET, IPPROTO_TCP, error); break;
    case Socket::local: handle = detail::openStreamSocket(AF_UNIX, 0, error); break;
    default: throw SocketException(addressFamilyNotSupported);
    }
    if (handle == -1) throw SocketException(error);
    return handle;
}

SocketState* share(SocketState* state)
{
    state->references.fetch_add(1, std::memory_order_relaxed);
    return state;
}

// The last copy frees the state; like every destructor of a Socket it
// leaves the platform socket open.
void release(SocketState* state)
{
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

// Closes the number that a close() left to the last operation, if any.
void closeLeftHandle(SocketState& state)
{
    const int handle = state.closing.exchange(-1);
    if (handle != -1) detail::closeHandle(handle);
}

// Marks one operation on the socket for its whole run (see SocketState).
class InUse {
public:
    explicit InUse(SocketState& state) : state(state) { state.inUse.fetch_add(1); }
    ~InUse()
    {
        if (state.inUse.fetch_sub(1) == 1) closeLeftHandle(state);
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    SocketState& state;
};

// The open handle, or a throw of reason -1.
int openHandle(const SocketState& state)
{
    const int handle = state.handle.load(std::memory_order_acquire);
    if (handle == -1) throw SocketException(detail::notOpen);
    return handle;
}

// After a wait: a close() through another copy, in another thread, ended
// it, and the number may already name something else: throws -1.
void checkStillOpen(const SocketState& state, int handle)
{
    if (state.handle.load(std::memory_order_acquire) != handle) throw SocketException(detail::notOpen);
}

// Sets the options asked for on a socket made in place of the first.
void applyOptions(const SocketState& state, int handle)
{
    Long ignored = 0;
    if (state.keepAlive) detail::setFlag(handle, SOL_SOCKET, SO_KEEPALIVE, true, ignored);
    if (state.noDelay) detail::setFlag(handle, IPPROTO_TCP, TCP_NODELAY, true, ignored);
}

// Puts `handle` in place of the socket's handle, which is closed.
void replaceHandle(SocketState& state, int handle)
{
    applyOptions(state, handle);
    const int previous = state.handle.exchange(handle, std::memory_order_acq_rel);
    if (previous != -1) detail::shutdownAndClose(previous);
}

std::uint16_t checkedPort(int port)
{
    if (port < -32768 || port > 65535) throw SocketException(detail::invalidArgument);
    return static_cast<std::uint16_t>(port);
}

// The numeric address and port of one end of `state`'s socket.
String endpointText(SocketState& state, bool peer, std::uint16_t& port)
{
    const InUse use(state);
    detail::Endpoint endpoint;
    Long error = 0;
    if (!detail::endpointOf(openHandle(state), peer, endpoint, error)) throw SocketException(error);
    char text[128];
    detail::describe(endpoint, text, sizeof text, port);
    return text;
}

void reportFailedFlush(ULong sent, ULong buffered, Long error)
{
    char message[200];
    const char* reason = detail::socketReasonText(error);
    if (reason == nullptr) reason = "Error not found";
    if (sent == 0xFFFFFFFF)
        std::snprintf(message, sizeof message, "flush of %u buffered bytes failed: error %d (%s)", buffered, int(error),
                      reason);
    else
        std::snprintf(message, sizeof message,
                      "flush sent %u of %u buffered bytes; the rest was dropped: error %d (%s)", sent, buffered,
                      int(error), reason);
    detail::report(LogLevel::error, "socket", message);
}

}  // namespace

Socket::Socket(Domain domain) : state(new SocketState(openPlatformSocket(domain), domain)), buffer("")
{
    buffer.excludeFromDump();
}

Socket::Socket(int handle, Domain domain) : state(new SocketState(handle, domain)), buffer("")
{
    buffer.excludeFromDump();
}

Socket::Socket(const Socket& other) : ZELBase(other), state(share(other.state)), buffer("")
{
    buffer.excludeFromDump();
}

const Socket& Socket::operator=(const Socket& other)
{
    if (this == &other) return *this;
    buffer = other.buffer;
    ZELBase::operator=(other);
    SocketState* previous = state;
    state = share(other.state);
    release(previous);
    return *this;
}

Socket::~Socket() { release(state); }

void Socket::closeAndThrow(Long error, const char* message)
{
    close();
    if (message != nullptr) throw SocketException(error, message);
    throw SocketException(error);
}

namespace {

// The TLS library's reason, for a TLS failure; none for the others.
const char* tlsMessage(const detail::TlsFailure& failure)
{
    return failure.error == detail::tlsFailed ? failure.message.c_str() : nullptr;
}

// The exception for a TLS call that failed.
SocketException tlsException(const detail::TlsFailure& failure)
{
    const char* message = tlsMessage(failure);
    return message != nullptr ? SocketException(failure.error, message) : SocketException(failure.error);
}

}  // namespace

bool Socket::bind(short port) { return bind(static_cast<std::uint16_t>(port)); }

bool Socket::bind(std::uint16_t port) { return bind(String("0.0.0.0"), port); }

bool Socket::bind(int port)
{
    if (state->domain != internet) throw SocketException(detail::needsInternet);
    return bind(checkedPort(port));
}

bool Socket::bind(const String& address, std::uint16_t port)
{
    const InUse use(*state);
    if (state->domain != internet) throw SocketException(detail::needsInternet);
    // Every address: the IPv6 wildcard, which takes IPv4 connections too.
    const char* text = address.length() != 0 ? static_cast<const char*>(address) : "::";
    std::vector<detail::Endpoint> found;
    Long error = 0;
    if (!detail::resolveHost(text, port, true, found, error)) throw SocketException(error);
    const detail::Endpoint& local = found.front();
    int handle = state->handle.load();
    if (handle != -1 && detail::familyOf(handle) != local.family()) {
        handle = detail::openStreamSocket(local.family(), IPPROTO_TCP, error);
        if (handle == -1) closeAndThrow(error);
        replaceHandle(*state, handle);
    }
    if (!detail::bindTo(handle, local, error)) closeAndThrow(error);
    return true;
}

bool Socket::bind(const String& name)
{
    const InUse use(*state);
    if (state->domain != local) return true;
    Long error = 0;
    if (!detail::bindPath(state->handle.load(), name, error)) closeAndThrow(error);
    return true;
}

bool Socket::listen()
{
    const InUse use(*state);
    Long error = 0;
    if (!detail::listenAll(state->handle.load(), error)) closeAndThrow(error);
    state->listening = true;
    return true;
}

Socket Socket::accept() { return accept(noTimeLimit); }

Socket Socket::accept(ULong timeout)
{
    const InUse use(*state);
    const int handle = state->handle.load();
    Long error = 0;
    if (timeout != noTimeLimit) {
        const detail::Readiness readiness = detail::waitReady(handle, false, limitOf(timeout), error);
        checkStillOpen(*state, handle);
        switch (readiness) {
        case detail::Readiness::timedOut: throw SocketException(detail::timeLimitPassed);
        case detail::Readiness::failed: throw SocketException(error);
        case detail::Readiness::ready: break;
        }
    }
    const int accepted = detail::acceptNext(handle, error);
    if (accepted == -1) {
        checkStillOpen(*state, handle);
        throw SocketException(error);
    }
    return Socket(accepted, state->domain);
}

bool Socket::connect(const String& host, short port) { return connect(host, static_cast<std::uint16_t>(port)); }

bool Socket::connect(const String& host, int port) { return connect(host, checkedPort(port)); }

bool Socket::connect(const String& host, std::uint16_t port)
{
    const InUse use(*state);
    const char* name = host;
    std::vector<detail::Endpoint> peers;
    Long error = 0;
    if (!detail::resolveHost(name != nullptr ? name : "", port, false, peers, error)) throw SocketException(error);

    // The first address of the socket's own family is tried on the socket
    // itself (which may have been bound); every other attempt gets a socket
    // of its own, which takes the first one's place once it is connected.
    const detail::Deadline deadline(limitOf(state->connectLimit));
    const int original = state->handle.load();
    if (original == -1) throw SocketException(detail::badHandle);
    const int family = detail::familyOf(original);
    bool originalTried = false;
    for (const detail::Endpoint& peer : peers) {
        const bool fresh = state->domain == internet && (originalTried || peer.family() != family);
        const int trying = fresh ? detail::openStreamSocket(peer.family(), IPPROTO_TCP, error) : original;
        if (trying == -1) continue;
        if (fresh) applyOptions(*state, trying);
        originalTried = originalTried || !fresh;
        if (detail::connectWithin(trying, peer, deadline.left(), error)) {
            if (fresh) replaceHandle(*state, trying);
            return true;
        }
        if (fresh) detail::shutdownAndClose(trying);
        if (error == detail::timeLimitPassed || deadline.passed()) {
            error = detail::timeLimitPassed;
            break;
        }
    }
    closeAndThrow(error);
}

bool Socket::connect(const String& name)
{
    const InUse use(*state);
    if (state->domain != local) return true;
    Long error = 0;
    if (!detail::connectToPath(state->handle.load(), name, error)) closeAndThrow(error);
    return true;
}

String Socket::localAddress() const
{
    std::uint16_t port = 0;
    return endpointText(*state, false, port);
}

std::uint16_t Socket::localPort() const
{
    std::uint16_t port = 0;
    endpointText(*state, false, port);
    return port;
}

String Socket::peerAddress() const
{
    std::uint16_t port = 0;
    return endpointText(*state, true, port);
}

std::uint16_t Socket::peerPort() const
{
    std::uint16_t port = 0;
    endpointText(*state, true, port);
    return port;
}

ULong Socket::connectTimeout() const { return state->connectLimit; }

void Socket::connectTimeout(ULong microseconds) { state->connectLimit = microseconds; }

ULong Socket::sendTimeout() const { return state->sendLimit; }

void Socket::sendTimeout(ULong microseconds) { state->sendLimit = microseconds; }

void Socket::keepAlive(bool on)
{
    const InUse use(*state);
    Long error = 0;
    if (!detail::setFlag(openHandle(*state), SOL_SOCKET, SO_KEEPALIVE, on, error)) throw SocketException(error);
    state->keepAlive = on;
}

void Socket::noDelay(bool on)
{
    const InUse use(*state);
    Long error = 0;
    if (!detail::setFlag(openHandle(*state), IPPROTO_TCP, TCP_NODELAY, on, error)) throw SocketException(error);
    state->noDelay = on;
}

std::size_t Socket::waitForData(ULong timeout)
{
    const int handle = openHandle(*state);
    if (state->listening) throw SocketException(detail::invalidArgument);
    // The wait comes first: asking for the count before it costs one more
    // call whenever the receive has to wait, which is the common case.
    std::size_t pending = 0;
    Long error = 0;
    const detail::Readiness readiness = detail::waitReady(handle, false, limitOf(timeout), error);
    checkStillOpen(*state, handle);
    switch (readiness) {
    case detail::Readiness::timedOut: return 0;
    case detail::Readiness::failed: throw SocketException(error);
    case detail::Readiness::ready: break;
    }
    if (!detail::pendingBytes(handle, pending, error)) closeAndThrow(error);
    // Readable with nothing pending: the peer has closed the connection.
    if (pending == 0) closeAndThrow(detail::recordedError(handle));
    return pending;
}

ULong Socket::receiveOverTls(std::string& data, ULong timeout)
{
    // Records arrive whole or not at all: take one after the wait, then
    // whatever else can be had at once, up to a bound.
    constexpr std::size_t bound = 1024 * 1024;
    char chunk[16 * 1024];
    long received = receiveInto(chunk, sizeof chunk, limitOf(timeout));
    if (received == 0) return 0;
    if (received < 0) closeAndThrow(detail::recordedError(state->handle.load()));
    data.assign(chunk, std::size_t(received));
    while (data.size() < bound && detail::tlsBytesWaiting(*state->tls)) {
        received = receiveInto(chunk, sizeof chunk, 0);
        if (received <= 0) break;  // the end waits for the next receive
        data.append(chunk, std::size_t(received));
    }
    return ULong(data.size());
}

ULong Socket::recv(String& data, ULong timeout)
{
    const InUse use(*state);
    if (state->tls) {
        std::string bytes;
        const ULong received = receiveOverTls(bytes, timeout);
        if (received != 0) data = bytes.c_str();
        return received;
    }
    const std::size_t pending = waitForData(timeout);
    if (pending == 0) return 0;
    // Receive straight into the String's storage, sized to what is pending
    // (a count of the platform's int, so it always fits).
    data = "";
    char* area = data.buffer(ULong(pending));
    Long error = 0;
    const long received = detail::receiveOnce(state->handle.load(), area, pending, false, error);
    if (received < 0) closeAndThrow(error);
    area[received] = '\0';
    data.release();
    return ULong(received);
}

ULong Socket::recv(std::string& data, ULong timeout)
{
    const InUse use(*state);
    if (state->tls) {
        std::string bytes;
        const ULong received = receiveOverTls(bytes, timeout);
        if (received != 0) data.swap(bytes);
        return received;
    }
    const std::size_t pending = waitForData(timeout);
    if (pending == 0) return 0;
    data.resize(pending);
    Long error = 0;
    const long received = detail::receiveOnce(state->handle.load(), data.data(), pending, false, error);
    if (received < 0) closeAndThrow(error);
    data.resize(std::size_t(received));
    return ULong(received);
}

long Socket::receiveInto(char* bytes, std::size_t size, std::uint64_t microseconds)
{
    const int handle = openHandle(*state);
    if (state->listening) throw SocketException(detail::invalidArgument);
    if (size == 0) return 0;
    if (state->tls) {
        std::size_t received = 0;
        detail::TlsFailure failure;
        switch (detail::receiveOverTls(*state->tls, bytes, size, microseconds, received, failure)) {
        case detail::TlsReceived::data: return long(received);
        case detail::TlsReceived::timedOut: return 0;
        case detail::TlsReceived::ended: return -1;
        case detail::TlsReceived::failed: throw tlsException(failure);
        }
    }
    // Without a limit the receive itself waits; with one, take what is
    // there at once and wait only when nothing is.
    Long error = 0;
    long received = detail::receiveOnce(handle, bytes, size, microseconds != detail::forever, error);
    if (received < 0 && error == detail::wouldBlock) {
        const detail::Readiness readiness = detail::waitReady(handle, false, microseconds, error);
        checkStillOpen(*state, handle);
        switch (readiness) {
        case detail::Readiness::timedOut: return 0;
        case detail::Readiness::failed: throw SocketException(error);
        case detail::Readiness::ready: break;
        }
        received = detail::receiveOnce(handle, bytes, size, true, error);
    }
    checkStillOpen(*state, handle);
    if (received < 0) throw SocketException(error);
    return received == 0 ? -1 : received;
}

ULong Socket::recv(char* bytes, ULong size, ULong timeout)
{
    const InUse use(*state);
    const long received = receiveInto(bytes, size, limitOf(timeout));
    if (received < 0) closeAndThrow(detail::recordedError(state->handle.load()));
    return ULong(received);
}

ULong Socket::recvAll(char* bytes, ULong count, ULong timeout)
{
    const InUse use(*state);
    const detail::Deadline deadline(limitOf(timeout));
    ULong got = 0;
    while (got < count) {
        const long received = receiveInto(bytes + got, count - got, deadline.left());
        if (received < 0) {
            // The end of the stream: what came before it is returned first.
            if (got != 0) break;
            closeAndThrow(detail::recordedError(state->handle.load()));
        }
        if (received == 0) break;  // the time ran out
        got += ULong(received);
    }
    return got;
}

void Socket::close()
{
    const int handle = state->handle.exchange(-1, std::memory_order_acq_rel);
    if (handle == -1) return;
    state->listening = false;
    if (state->tls) {
        detail::endTls(*state->tls);
        state->tls.reset();
    }
    detail::shutDown(handle);
    state->closing.store(handle);
    if (state->inUse.load() == 0) closeLeftHandle(*state);
}

ULong Socket::sendBytes(const char* bytes, std::size_t count)
{
    const InUse use(*state);
    Long error = 0;
    std::size_t sent = 0;
    if (state->tls) {
        detail::TlsFailure failure;
        sent = detail::sendOverTls(*state->tls, bytes, count, limitOf(state->sendLimit), failure);
        error = failure.error;
    } else {
        sent = detail::sendAll(state->handle.load(), bytes != nullptr ? bytes : "", count, limitOf(state->sendLimit),
                               error);
    }
    state->lastSendError = error;
    return error != 0 && sent == 0 ? 0xFFFFFFFF : ULong(sent);
}

ULong Socket::send(const String& data) { return sendBytes(data, data.length()); }

ULong Socket::send(const char* bytes, ULong count) { return sendBytes(bytes, count); }

Long Socket::lastSendError() const { return state->lastSendError; }

void Socket::startTlsClient(const String& hostName, const String& caFile, ULong timeout)
{
    const InUse use(*state);
    const int handle = openHandle(*state);
    if (state->domain != internet) throw SocketException(detail::needsInternet);
    detail::TlsFailure failure;
    state->tls = detail::startClientSession(handle, hostName, caFile, limitOf(timeout), failure);
    if (!state->tls) closeAndThrow(failure.error, tlsMessage(failure));
}

void Socket::startTlsServer(const String& certificateFile, const String& keyFile, ULong timeout)
{
    const InUse use(*state);
    const int handle = openHandle(*state);
    if (state->domain != internet) throw SocketException(detail::needsInternet);
    detail::TlsFailure failure;
    state->tls = detail::startServerSession(handle, certificateFile, keyFile, limitOf(timeout), failure);
    if (!state->tls) closeAndThrow(failure.error, tlsMessage(failure));
}

bool Socket::secure() const { return state->tls != nullptr; }

Socket& Socket::operator<<(const char* text)
{
    buffer += text;
    return *this;
}

Socket& Socket::operator<<(const String& text)
{
    buffer += text;
    return *this;
}

template <typename Number>
Socket& Socket::appendNumber(const char* format, Number value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    buffer += text;
    return *this;
}

Socket& Socket::operator<<(short value) { return appendNumber("%i", int{value}); }
Socket& Socket::operator<<(unsigned short value) { return appendNumber("%u", unsigned{value}); }
Socket& Socket::operator<<(int value) { return appendNumber("%i", value); }
Socket& Socket::operator<<(unsigned value) { return appendNumber("%u", value); }
Socket& Socket::operator<<(long value) { return appendNumber("%li", value); }
Socket& Socket::operator<<(unsigned long value) { return appendNumber("%lu", value); }
Socket& Socket::operator<<(long long value) { return appendNumber("%lli", value); }
Socket& Socket::operator<<(unsigned long long value) { return appendNumber("%llu", value); }

Socket& Socket::operator<<(Action action)
{
    if (action == flush) {
        const ULong sent = sendBytes(buffer, buffer.length());
        // Nobody receives the result of a flush: a send that failed or went
        // out in part reaches the application's log handler instead.
        const Long error = state->lastSendError;
        if (error != 0 && detail::logging()) reportFailedFlush(sent, buffer.length(), error);
        emptyBuffer();
    }
    return *this;
}

void Socket::emptyBuffer()
{
    // A buffer of the usual size keeps its storage for the next text, which
    // then needs no allocation; a large one gives it back.
    if (buffer.length() > keptBufferSize) {
        buffer = "";
        return;
    }
    char* storage = buffer.buffer(0);
    if (storage != nullptr) storage[0] = '\0';
}

const char* Socket::resolveSocketError(ULong code) { return detail::socketErrorName(code); }

void Socket::dump(Socket& out) { out << dumpHeader; }

void Socket::dump(std::ostream& out) { out << dumpHeader; }

}  // namespace Zel
