#include "core/internal_exceptions.h"

#include <cstring>

namespace Zel {

Exception::Exception(const char* name, Long reason) : nameText{}, reasonCode(0)
{
    if (name == nullptr) name = "";
    const std::size_t length = strnlen(name, nameSize);
    if (length >= nameSize) throwException("Exception Name Length Exceeded", 0);
    std::memcpy(nameText, name, length + 1);
    reasonCode = reason;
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
