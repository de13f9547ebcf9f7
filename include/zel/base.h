// SPDX-License-Identifier: Apache-2.0
// libzel: object base, dump diagnostics and exceptions.
//
// This header holds what every other family of the library stands on:
//
//   * the integer aliases `Long`, `ULong` and the "not found / to the end"
//     value `npos`, which the whole interface uses for 32-bit numbers;
//   * `ZELBase`, the base of every stateful class, with its two diagnostic
//     dump operations, and `ZELDump`, a record that forwards a dump to one
//     object;
//   * `Exception` and the derived classes each family throws;
//   * the build identification `version()`, `product()` and `copyright()`,
//     and the version macros of <zel/version.h> with `semanticVersion()`;
//   * the log hook `setLogHandler`, through which the library reports what
//     it does on its own;
//   * the built-in constants `GetMoxCLong` and `GetMoxCString`: the default
//     date, time and timestamp masks and the pivot year for two-digit years.
#ifndef ZEL_BASE_H
#define ZEL_BASE_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>

#include <zel/version.h>

// Marks a class or function as part of the shared library's interface; all
// other symbols of the library stay hidden.
#define ZEL_API __attribute__((visibility("default")))
// Keeps a private member of an exported class out of the interface.
#define ZEL_HIDDEN __attribute__((visibility("hidden")))

namespace Zel {

/// A 32-bit signed number: reasons, status codes, date and time fields.
using Long = std::int32_t;
/// A 32-bit unsigned number: positions, lengths, counts and flags.
using ULong = std::uint32_t;
/// The all-ones `ULong`: "not found" for a search, "to the end" for a count.
constexpr ULong npos = 4294967295u;

class Socket;
class String;
class ZELDump;

/// Base of every stateful class of the library.
///
/// Each derived class writes a diagnostic dump of itself, either to a
/// standard output stream or into the output buffer of a `Socket`. A dump is
/// a header line "@ class Zel::<Name> *" naming the class whose override
/// runs, followed, for classes that show fields, by one line of fields. The
/// dump operations are protected: call them through a `ZELDump`.
///
/// Object tracking is not compiled in: no object is ever entered in the
/// registry `_dumpS`, and `dumpAll` writes a fixed notice saying so.
class ZEL_API ZELBase {
public:
    /// Copies the exclusion mark of `other`.
    ZELBase(const ZELBase& other) = default;
    /// Copies the exclusion mark of `other`.
    ZELBase& operator=(const ZELBase& other) = default;

    /// Marks this object to be left out of a library-wide dump. The mark
    /// cannot be cleared and passes to copies.
    void excludeFromDump() { excluded = true; }
    /// True once `excludeFromDump` was called on this object or its source.
    bool excludedFromDump() const { return excluded; }

    /// Sets `_bInitialised`; nothing else. The library never reads the flag.
    static void initialize();

    /// Writes the notice "Leak tracking disabled. Try Adding -DTRACK_LEAKS to
    /// the compiler command line\n" to `out`; does not flush the stream.
    static void dumpAll(std::ostream& out);
    /// Appends the same notice to the socket's output buffer and flushes it,
    /// so the notice leaves at once together with anything buffered before.
    static void dumpAll(Socket& out);

    /// True after the first call of `initialize()`.
    static bool _bInitialised;
    /// The dump registry. Built empty when the library loads; nothing in the
    /// library adds to it or reads it.
    static std::map<ZELBase*, ZELDump> _dumpS;

protected:
    constexpr ZELBase() noexcept = default;
    virtual ~ZELBase() = default;

    /// Appends this object's dump to the socket's output buffer, each line
    /// ending with "\n". Never sends: the caller writes `Socket::flush`.
    virtual void dump(Socket& out) = 0;
    /// Writes this object's dump to `out`.
    virtual void dump(std::ostream& out) = 0;

private:
    friend class ZELDump;

    bool excluded = false;
};

/// Refers to one object, without owning it, and forwards dumps to it.
///
/// The call is virtual, so the dump shows the most derived class of the
/// object. A default-constructed record refers to nothing and must not be
/// dumped.
class ZEL_API ZELDump {
public:
    ZELDump() = default;
    /// A record that refers to `target`, which must outlive its dumps.
    ZELDump(ZELBase* target) : object(target) {}
    /// The copy refers to the same object.
    ZELDump(const ZELDump& other) = default;
    /// Refers to the object `other` refers to.
    const ZELDump& operator=(const ZELDump& other)
    {
        object = other.object;
        return *this;
    }
    virtual ~ZELDump() = default;

    /// Writes the object's dump to `out`.
    void dump(std::ostream& out) const { object->dump(out); }
    /// Appends the object's dump to the output buffer of `out`.
    void dump(Socket& out) const { object->dump(out); }

private:
    ZELBase* object = nullptr;
};

/// Base of every exception the library throws: a class name of at most 63
/// characters and a numeric reason. Thrown by value, caught by reference,
/// either as `Zel::Exception` or as `std::exception`.
///
/// `what()` gives one line: the name, the reason and what it means: the
/// message where there is one, for example "DatabaseException (reason -1):
/// <the driver's text>" or "SocketException (reason 10061): ECONNREFUSED
/// (Connection refused)", otherwise a short phrase for each reason of the
/// library's own classes, "XMLException (reason 207): an attribute value
/// without its closing quote".
/// Copies share that line and never throw.
///
/// Giving the constructor a name of 64 or more characters throws a plain
/// `Exception` named "Exception Name Length Exceeded" with reason 0 instead.
class ZEL_API Exception : public std::exception {
public:
    /// The copy shares the name, the reason and the `what()` line.
    Exception(const Exception& other) noexcept = default;
    /// Takes the name, the reason and the `what()` line of `other`.
    Exception& operator=(const Exception& other) noexcept = default;
    ~Exception() override = default;

    /// The class name; lives as long as this object.
    const char* name() const noexcept { return nameText; }
    /// The reason code; each throwing family lists its own.
    Long reason() const noexcept { return reasonCode; }
    /// "<name> (reason <reason>)", followed by ": <message>" when there is a
    /// message, or else ": <phrase>" when the reason is one of the library's
    /// own. Lives as long as this object or a copy of it. Should there be no
    /// memory for the line, it is the name alone.
    const char* what() const noexcept override;

protected:
    /// Stores `name` (a null pointer counts as the empty name) and `reason`.
    Exception(const char* name, Long reason);
    /// The same, with a message for `what()`; a null `message` is none.
    Exception(const char* name, Long reason, const char* message);

    /// The message given at construction, or a null pointer when there was
    /// none. Lives as long as this object or a copy of it.
    const char* message() const noexcept;

private:
    static constexpr unsigned nameSize = 64;

    char nameText[nameSize];
    Long reasonCode;
    // The what() line, shared between copies; the message, if any, is its
    // tail from messageStart on (0: no message).
    std::shared_ptr<const char[]> line;
    std::size_t messageStart = 0;
};

/// Thrown by `String` and the functions built on it. Reasons: 1 the text
/// does not fit a fixed length; 2 storage could not be obtained; 3 a
/// position outside the text (or a String without storage) was read; 4 a
/// mask of another length; 5 an unknown backslash escape; 6 a standard
/// string with a zero byte, which a String cannot hold; 17 a variable
/// name not in the list; 18 too many substitutions (a variable that refers
/// to itself).
class ZEL_API StringException : public Exception {
public:
    /// An exception with `reason`, one of those above.
    explicit StringException(Long reason) : Exception("StringException", reason) {}
};

/// Thrown by the collection classes.
class ZEL_API CollectionException : public Exception {
public:
    /// An exception with `reason`: 1 the item is already a member, 3 the
    /// item is not a member of the collection named.
    explicit CollectionException(Long reason) : Exception("CollectionException", reason) {}
};

/// Thrown by `Date`, `Time` and `Timestamp`.
class ZEL_API DateTimeException : public Exception {
public:
    /// An exception with `reason`; datetime.h lists them.
    explicit DateTimeException(Long reason) : Exception("DateTimeException", reason) {}
};

/// Thrown by the XML classes.
class ZEL_API XMLException : public Exception {
public:
    /// An exception with `reason`; xml.h lists them.
    explicit XMLException(Long reason) : Exception("XMLException", reason) {}
};

/// Thrown by the database classes. Carries the driver's message (also in
/// `what()`), the five-character SQL state of the failure and the driver's
/// native error code, so that a caller can tell failures apart without
/// reading the message: retry a serialization failure (40001) or a deadlock
/// (40P01 on PostgreSQL, 40001 on MariaDB), report a unique violation
/// (23505, on every server), and so on. Reasons:
///   -1 the driver (or the library, for a closed connection) refused;
///   -6 a statement ran past its time limit (SQL state HYT00);
///   -7 a statement was cancelled (SQL state HY008).
class ZEL_API DatabaseException : public Exception {
public:
    /// Reason -1 with `message` (a null `message` is none), no SQL state
    /// and native code 0.
    explicit DatabaseException(const char* message);
    /// `reason` and `message` with the SQL state `sqlState` (its first five
    /// characters; a null pointer is none) and the native code `nativeCode`.
    DatabaseException(Long reason, const char* message, const char* sqlState, Long nativeCode);

    /// The message given at construction; null when there was none.
    using Exception::message;
    /// The five-character SQL state ("23505", "08001", "HYT00", ...), or
    /// the empty text when the failure has none (the library's own refusals,
    /// a statement that matched no row). Lives as long as this object.
    const char* sqlState() const noexcept;
    /// The driver's native error code: the server's error number on
    /// MariaDB (1062 for a duplicate key), SQLite's result code, 1 for
    /// every server error on PostgreSQL; 0 when there is none.
    Long nativeCode() const noexcept;

protected:
    /// The same, under another class name.
    DatabaseException(const char* name, Long reason, const char* message, const char* sqlState, Long nativeCode);

private:
    char state[6];
    Long native;
};

/// Thrown by the connection pool when it cannot lend a connection. When the
/// pool tried to grow and the driver refused the new connection, the
/// driver's message, SQL state and native code are in the exception.
/// Caught also as a `DatabaseException`.
class ZEL_API DBPoolException : public DatabaseException {
public:
    /// `reason` without a message, SQL state or native code.
    explicit DBPoolException(Long reason);
    /// `reason` with the refused connection's message (a null `message` is
    /// none), SQL state (null: none) and native code.
    DBPoolException(Long reason, const char* message, const char* sqlState = nullptr, Long nativeCode = 0);
};

/// Thrown by `Socket`. The reason is the socket error code (10061 for a
/// refused connection: the numbers `Socket::resolveSocketError` names), an
/// errno of the platform that has no such code, carried unchanged (2, no
/// such file, for a missing local socket file), or one of the library's
/// own: 0 the peer closed the connection (the end of the stream, which
/// `Socket::recv` reports so), -1 the socket is not open, -19 the operation needs an internet
/// socket, -20 a time limit passed, -21 TLS failed (with the TLS library's
/// reason as the message). The message names the error and says what it
/// means: "ECONNREFUSED (Connection refused)", "ENOENT (No such file or
/// directory)".
class ZEL_API SocketException : public Exception {
public:
    /// `reason` with the message that belongs to it.
    explicit SocketException(Long reason);
    /// `reason` with `message` (a null `message` is none).
    SocketException(Long reason, const char* message);
    /// The error's name and meaning, as in `what()` after the reason.
    using Exception::message;
};

/// The library version, "3, 0, 0, 0". Static text: do not free.
ZEL_API const char* version();
/// The version of the library the program runs with, "major.minor.patch"
/// (for example "3.0.0"); the headers it was compiled with say
/// `ZEL_VERSION_STRING`. Static text.
ZEL_API const char* semanticVersion();
/// The product name, one line without a line end. Static text.
ZEL_API const char* product();
/// The copyright notice: two lines, each ending with "\n". Static text.
ZEL_API const char* copyright();

/// How much an event that the library reports on its own matters.
enum class LogLevel {
    /// Done on its own and worked: a dead pooled connection was reopened.
    info,
    /// Worth a look, nothing lost yet: a loan held for long.
    warning,
    /// Something the application asked for did not happen: a write-back or
    /// a send that failed where no caller could be told.
    error
};

/// "info", "warning" or "error". Static text.
ZEL_API const char* logLevelName(LogLevel level);

/// Receives one event: its level, the family that reports it ("database",
/// "profile", "socket"; static text) and a message of one line without a
/// line end, valid for the call only. Messages never hold a password.
using LogHandler = std::function<void(LogLevel level, const char* family, const char* message)>;

/// Sets the one process-wide handler of the library's own events and
/// returns the one it replaces; an empty handler, the default, hears
/// nothing and the library prints nothing. Events come from any thread,
/// also from several at once, and from destructors: the handler must be
/// safe to call so, and what it throws is dropped. It may call
/// `setLogHandler`; a replaced handler may still finish calls under way.
ZEL_API LogHandler setLogHandler(LogHandler handler);

/// The built-in number of row `index`: 0 and 1 for rows 0 and 1, and 1940,
/// the pivot year for two-digit years (below 40: 20yy, otherwise 19yy), for
/// row 2. Throws a plain `Exception` named "Index out of range" with reason 0
/// for an index outside 0 to 2.
ZEL_API Long GetMoxCLong(Long index);
/// A copy of the built-in text of row `index`: the default date mask
/// "YYYY-MM-DD", time mask "HH:NN:SS" and timestamp mask
/// "YYYY-MM-DD HH:NN:SS". The same index check. (Include <zel/string.h> to
/// use the result.)
ZEL_API String GetMoxCString(Long index);

}  // namespace Zel

#endif  // ZEL_BASE_H
