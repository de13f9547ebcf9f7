#include <zel/socket.h>

#include "core/internal_exceptions.h"
#include "core/log.h"
#include "net/posix_socket.h"
#include "net/socket_errors.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ostream>
#include <sys/socket.h>

namespace Zel {

namespace {

constexpr Long addressFamilyNotSupported = 10047;
constexpr Long notOpen = -1;
constexpr Long needsInternet = -19;
constexpr ULong noTimeLimit = 0xFFFFFFFF;
constexpr const char* dumpHeader = "@ class Zel::Socket *\n";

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

void reportFailedFlush(ULong sent, ULong buffered, Long error)
{
    char message[160];
    if (sent == 0xFFFFFFFF)
        std::snprintf(message, sizeof message, "flush of %u buffered bytes failed: error %d (%s)", buffered, int(error),
                      detail::socketErrorName(static_cast<ULong>(error)));
    else
        std::snprintf(message, sizeof message, "flush sent %u of %u buffered bytes; the rest was dropped", sent,
                      buffered);
    detail::report(LogLevel::error, "socket", message);
}

}  // namespace

Socket::Socket(Domain domain) : handle(openPlatformSocket(domain)), domain(domain), buffer("")
{
    buffer.excludeFromDump();
}

Socket::Socket(int handle, Domain domain) : handle(handle), domain(domain), buffer("")
{
    buffer.excludeFromDump();
}

Socket::Socket(const Socket& other) : ZELBase(other), handle(other.handle), domain(other.domain), buffer("")
{
    buffer.excludeFromDump();
}

const Socket& Socket::operator=(const Socket& other)
{
    if (this == &other) return *this;
    buffer = other.buffer;
    ZELBase::operator=(other);
    handle = other.handle;
    domain = other.domain;
    return *this;
}

Socket::~Socket() = default;

void Socket::closeAndThrow(Long error)
{
    close();
    throw SocketException(error);
}

bool Socket::bind(short port)
{
    if (domain != internet) throw SocketException(needsInternet);
    Long error = 0;
    if (!detail::bindAny(handle, htons(static_cast<std::uint16_t>(port)), error)) closeAndThrow(error);
    return true;
}

bool Socket::bind(const String& name)
{
    if (domain != local) return true;
    Long error = 0;
    if (!detail::bindPath(handle, name, error)) closeAndThrow(error);
    return true;
}

bool Socket::listen()
{
    Long error = 0;
    if (!detail::listenAll(handle, error)) closeAndThrow(error);
    return true;
}

Socket Socket::accept()
{
    Long error = 0;
    const int accepted = detail::acceptNext(handle, error);
    if (accepted == -1) throw SocketException(error);
    return Socket(accepted, domain);
}

bool Socket::connect(const String& name)
{
    if (domain != local) return true;
    Long error = 0;
    if (!detail::connectToPath(handle, name, error)) closeAndThrow(error);
    return true;
}

ULong Socket::recv(String& data, ULong timeout)
{
    if (handle == -1) throw SocketException(notOpen);
    Long error = 0;
    switch (detail::waitReadable(handle, timeout == noTimeLimit ? detail::forever : timeout, error)) {
    case detail::Readiness::timedOut: return 0;
    case detail::Readiness::failed: throw SocketException(error);
    case detail::Readiness::readable: break;
    }
    std::size_t pending = 0;
    if (!detail::pendingBytes(handle, pending, error)) closeAndThrow(error);
    // Readable with nothing pending: the peer has closed the connection.
    if (pending == 0) closeAndThrow(detail::recordedError(handle));

    // Receive straight into the String's storage, sized to what is pending
    // (a count of the platform's int, so it always fits).
    data = "";
    char* area = data.buffer(ULong(pending));
    const long received = detail::receiveOnce(handle, area, pending, error);
    if (received < 0) closeAndThrow(error);
    area[received] = '\0';
    data.release();
    return ULong(received);
}

bool Socket::connect(const String& host, short port)
{
    const char* name = host;
    if (name == nullptr) name = "";
    Long error = 0;
    std::uint32_t address = 0;
    // A text that starts with a number other than 0 is a dotted address;
    // anything else is a host name.
    if (Long(host) != 0) {
        address = detail::dottedAddress(name);
    } else if (!detail::lookupAddress(name, address, error)) {
        throw SocketException(error);
    }
    if (!detail::connectTo(handle, address, htons(static_cast<std::uint16_t>(port)), error)) closeAndThrow(error);
    return true;
}

void Socket::close()
{
    if (handle == -1) return;
    detail::shutdownAndClose(handle);
    handle = -1;
}

ULong Socket::send(const String& data)
{
    Long error = 0;
    return sendReporting(data, error);
}

ULong Socket::sendReporting(const String& data, Long& error)
{
    const char* text = data;
    return static_cast<ULong>(detail::sendOnce(handle, text != nullptr ? text : "", data.length(), error));
}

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
        Long error = 0;
        const ULong sent = sendReporting(buffer, error);
        // Nobody receives the result of a flush: a send that failed or went
        // out in part reaches the application's log handler instead.
        if (sent != buffer.length() && detail::logging()) reportFailedFlush(sent, buffer.length(), error);
        buffer = "";
    }
    return *this;
}

const char* Socket::resolveSocketError(ULong code) { return detail::socketErrorName(code); }

void Socket::dump(Socket& out) { out << dumpHeader; }

void Socket::dump(std::ostream& out) { out << dumpHeader; }

}  // namespace Zel
