// SPDX-License-Identifier: Apache-2.0
// The library's internal exceptions and error codes: what their what() says,
// and how socket errors are numbered and named.
#include <zel/socket.h>

#include "core/internal_exceptions.h"
#include "net/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <typeinfo>
#include <iterator>
#include <string>

namespace {

using Zel::Long;
using Zel::Socket;

// Known socket codes are expected to show their symbol and text, 0 and negative reasons the
// library's own wording, errno values their symbol, and unknown codes only the number.
TEST(SocketException, NamesTheSocketError)
{
    const struct {
        Long reason;
        const char* what;
    } cases[] = {
        {10061, "SocketException (reason 10061): ECONNREFUSED (Connection refused)"},
        {11001, "SocketException (reason 11001): HOST_NOT_FOUND (the host name is not known)"},
        {11004, "SocketException (reason 11004): the host name has no address"},
        {0, "SocketException (reason 0): the peer closed the connection (the end of the stream)"},
        {-1, "SocketException (reason -1): the socket is not open"},
        {-19, "SocketException (reason -19): the operation needs an internet socket"},
        {EPERM, "SocketException (reason 1): EPERM (Operation not permitted)"},
        {ENOENT, "SocketException (reason 2): ENOENT (No such file or directory)"},
        {9999, "SocketException (reason 9999)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(Zel::SocketException(c.reason).what(), c.what);
}

TEST(Exception, ThrowExceptionThrowsThePlainClass)
{
    try {
        // throwException is expected to throw a plain Zel::Exception whose what() shows the
        // message followed by the reason.
        Zel::throwException("Index out of range", 0);
    } catch (const Zel::Exception& e) {
        // typeid of a reference gives the dynamic type, so a class derived from Exception would
        // fail this check.
        EXPECT_EQ(typeid(e), typeid(Zel::Exception));
        EXPECT_STREQ(e.what(), "Index out of range (reason 0)");
    }
}

TEST(SocketErrorNames, TheWholeTable)
{
    struct Entry {
        Zel::ULong code;
        const char* name;
        int errnoValue;  // 0: no errno stands for it here
    };
    const Entry table[] = {
        {10004, "EINTR", EINTR}, {10009, "EBADF", EBADF}, {10013, "EACCES", EACCES}, {10014, "EFAULT", EFAULT},
        {10022, "EINVAL", EINVAL}, {10024, "EMFILE", EMFILE}, {10035, "EWOULDBLOCK", EWOULDBLOCK},
        {10036, "EINPROGRESS", EINPROGRESS}, {10037, "EALREADY", EALREADY}, {10038, "ENOTSOCK", ENOTSOCK},
        {10039, "EDESTADDRREQ", EDESTADDRREQ}, {10040, "EMSGSIZE", EMSGSIZE}, {10041, "EPROTOTYPE", EPROTOTYPE},
        {10042, "ENOPROTOOPT", ENOPROTOOPT}, {10043, "EPROTONOSUPPORT", EPROTONOSUPPORT},
        {10044, "ESOCKTNOSUPPORT", ESOCKTNOSUPPORT}, {10045, "EOPNOTSUPP", EOPNOTSUPP},
        {10046, "EPFNOSUPPORT", EPFNOSUPPORT}, {10047, "EAFNOSUPPORT", EAFNOSUPPORT},
        {10048, "EADDRINUSE", EADDRINUSE}, {10049, "EADDRNOTAVAIL", EADDRNOTAVAIL}, {10050, "ENETDOWN", ENETDOWN},
        {10051, "ENETUNREACH", ENETUNREACH}, {10052, "ENETRESET", ENETRESET},
        {10053, "ECONNABORTED", ECONNABORTED}, {10054, "ECONNRESET", ECONNRESET}, {10055, "ENOBUFS", ENOBUFS},
        {10056, "EISCONN", EISCONN}, {10057, "ENOTCONN", ENOTCONN}, {10058, "ESHUTDOWN", ESHUTDOWN},
        {10059, "ETOOMANYREFS", ETOOMANYREFS}, {10060, "ETIMEDOUT", ETIMEDOUT},
        {10061, "ECONNREFUSED", ECONNREFUSED}, {10062, "ELOOP", ELOOP}, {10063, "ENAMETOOLONG", ENAMETOOLONG},
        {10064, "EHOSTDOWN", EHOSTDOWN}, {10065, "EHOSTUNREACH", EHOSTUNREACH}, {10066, "ENOTEMPTY", ENOTEMPTY},
        {10067, "EPROCLIM", 0}, {10068, "EUSERS", EUSERS}, {10069, "EDQUOT", EDQUOT}, {10070, "ESTALE", ESTALE},
        {10071, "EREMOTE", EREMOTE}, {10091, "WSASYSNOTREADY", 0}, {10092, "WSAVERNOTSUPPORTED", 0},
        {10093, "WSANOTINITIALISED", 0}, {10101, "WSAEDISCON", 0}, {11001, "HOST_NOT_FOUND", 0},
        {11002, "TRY_AGAIN", 0}, {11003, "NO_RECOVERY", 0},
    };
    // Counts the codes in range that the table names; matching std::size(table) at the end means
    // every entry fell below 12000 and no code appeared twice.
    std::size_t named = 0;
    for (Zel::ULong code = 0; code < 12000; ++code) {
        const Entry* entry = nullptr;
        // A linear search over the table in which the last match wins.
        for (const Entry& e : table)
            if (e.code == code) entry = &e;
        SCOPED_TRACE(code);
        if (entry == nullptr) {
            // ASSERT stops the test at the first unnamed code that resolves to a name, instead of
            // reporting thousands of failures.
            ASSERT_STREQ(Socket::resolveSocketError(code), "Error not found");
            continue;
        }
        ++named;
        EXPECT_STREQ(Socket::resolveSocketError(code), entry->name);
        // The errno mapping is checked only for entries that have an errno counterpart.
        if (entry->errnoValue != 0) {
            EXPECT_EQ(Zel::detail::socketErrorCode(entry->errnoValue), Long(code));
        }
    }
    EXPECT_EQ(named, std::size(table));
    // EAGAIN is expected to share 10035 with EWOULDBLOCK.
    EXPECT_EQ(Zel::detail::socketErrorCode(EAGAIN), 10035);
    EXPECT_EQ(Zel::detail::socketErrorCode(EPERM), EPERM) << "no counterpart: carried unchanged";
}

}  // namespace
