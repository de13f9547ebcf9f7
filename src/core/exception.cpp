// SPDX-License-Identifier: Apache-2.0
#include "core/internal_exceptions.h"
#include "core/reason_phrases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zel {

namespace {

// Writes "<name> (reason <reason>)" and, after ": ", the message, or when
// there is none the reason's phrase, into a new block. `messageStart`
// receives where the message begins (0: no message). A null pointer when
// there is no memory: what() then falls back on the name.
std::shared_ptr<const char[]> composeLine(const char* name, Long reason, const char* message,
                                          std::size_t& messageStart) noexcept
{
    char head[128];
    const int headLength = std::snprintf(head, sizeof head, "%s (reason %ld)", *name != '\0' ? name : "Exception",
                                         static_cast<long>(reason));
    if (headLength < 0) return nullptr;
    const std::size_t length = static_cast<std::size_t>(headLength);
    const char* tail = message != nullptr ? message : detail::reasonPhrase(name, reason);
    const char* separator = tail != nullptr ? ": " : "";
    const std::size_t tailLength = tail != nullptr ? std::strlen(tail) : 0;
    try {
        std::shared_ptr<char[]> block(new char[length + std::strlen(separator) + tailLength + 1]);
        char* end = std::copy(head, head + length, block.get());
        end = std::copy(separator, separator + std::strlen(separator), end);
        messageStart = message != nullptr ? static_cast<std::size_t>(end - block.get()) : 0;
        if (tail != nullptr) end = std::copy(tail, tail + tailLength, end);
        *end = '\0';
        return block;
    } catch (const std::bad_alloc&) {
        messageStart = 0;
        return nullptr;
    }
}

}  // namespace

Exception::Exception(const char* name, Long reason) : Exception(name, reason, nullptr) {}

Exception::Exception(const char* name, Long reason, const char* message) : nameText{}, reasonCode(0)
{
    if (name == nullptr) name = "";
    const std::size_t length = strnlen(name, nameSize);
    if (length >= nameSize) throwException("Exception Name Length Exceeded", 0);
    std::memcpy(nameText, name, length + 1);
    reasonCode = reason;
    line = composeLine(nameText, reasonCode, message, messageStart);
}

const char* Exception::what() const noexcept { return line != nullptr ? line.get() : nameText; }

const char* Exception::message() const noexcept
{
    return line != nullptr && messageStart != 0 ? line.get() + messageStart : nullptr;
}

DatabaseException::DatabaseException(const char* message) : DatabaseException(-1, message, nullptr, 0) {}

DatabaseException::DatabaseException(Long reason, const char* message, const char* sqlState, Long nativeCode)
    : DatabaseException("DatabaseException", reason, message, sqlState, nativeCode)
{
}

DatabaseException::DatabaseException(const char* name, Long reason, const char* message, const char* sqlState,
                                     Long nativeCode)
    : Exception(name, reason, message), state{}, native(nativeCode)
{
    if (sqlState != nullptr) std::memcpy(state, sqlState, strnlen(sqlState, sizeof state - 1));
}

const char* DatabaseException::sqlState() const noexcept { return state; }

Long DatabaseException::nativeCode() const noexcept { return native; }

DBPoolException::DBPoolException(Long reason) : DBPoolException(reason, nullptr) {}

DBPoolException::DBPoolException(Long reason, const char* message, const char* sqlState, Long nativeCode)
    : DatabaseException("DBPoolException", reason, message, sqlState, nativeCode)
{
}

void throwException(const char* name, Long reason)
{
    // The constructor is protected: build through a local subclass and throw
    // the Exception part, so that the thrown type is Exception itself.
    struct Named : Exception {
        Named(const char* name, Long reason) : Exception(name, reason) {}
    };
    throw Exception(Named(name, reason));
}

}  // namespace Zel
