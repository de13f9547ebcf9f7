// SPDX-License-Identifier: Apache-2.0
#include <zel/base.h>
#include <zel/socket.h>

#include <ostream>

namespace Zel {

bool ZELBase::_bInitialised = false;
std::map<ZELBase*, ZELDump> ZELBase::_dumpS;

namespace {

constexpr const char* trackingNotice =
    "Leak tracking disabled. Try Adding -DTRACK_LEAKS to the compiler command line\n";

}  // namespace

void ZELBase::initialize() { _bInitialised = true; }

void ZELBase::dumpAll(std::ostream& out) { out << trackingNotice; }

// A socket dump line is only buffered, so Socket::flush follows the notice here.
void ZELBase::dumpAll(Socket& out) { out << trackingNotice << Socket::flush; }

// Stringizes its argument exactly as written.
#define ZEL_TEXT(number) #number
// The extra level makes the argument's macro expand before it is stringized, so if
// ZEL_VERSION_MAJOR were 2 this would give "2", not "ZEL_VERSION_MAJOR".
#define ZEL_NUMBER_TEXT(number) ZEL_TEXT(number)

// Both texts come from the project's version, through <zel/version.h>.
const char* version()
{
    // Adjacent literals join at compile time: major, minor and patch 2, 1 and 3 would give "2, 1,
    // 3, 0", with a fixed fourth field of 0.
    return ZEL_NUMBER_TEXT(ZEL_VERSION_MAJOR) ", " ZEL_NUMBER_TEXT(ZEL_VERSION_MINOR) ", " ZEL_NUMBER_TEXT(
        ZEL_VERSION_PATCH) ", 0";
}

const char* semanticVersion() { return ZEL_VERSION_STRING; }

const char* product() { return "libzel class library"; }

const char* copyright()
{
    return "Copyright (C) 2026 the libzel developers.\n"
           "Licensed under the Apache License, Version 2.0.\n";
}

}  // namespace Zel
