// Exceptions that stay inside the library: callers catch them as
// `Zel::Exception&` and tell them apart by `name()`.
#ifndef ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H
#define ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H

#include <zel/base.h>
#include <zel/string.h>

namespace Zel {

/// Throws a plain `Exception` with `name` and `reason`.
[[noreturn]] void throwException(const char* name, Long reason);

/// Thrown by `Socket`: the socket error code, or one of the library's own
/// reasons (-1 the socket is not open, -19 the operation needs an
/// `internet` socket, -20 a time limit passed, -21 TLS failed). `what()`
/// names the error ("ECONNREFUSED"), or holds the message given. Built in
/// the network family, which knows the names.
class SocketException : public Exception {
public:
    explicit SocketException(Long reason);
    SocketException(Long reason, const char* message);
};

}  // namespace Zel

#endif  // ZEL_SRC_CORE_INTERNAL_EXCEPTIONS_H
