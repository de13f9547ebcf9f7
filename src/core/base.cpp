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

void ZELBase::dumpAll(Socket& out) { out << trackingNotice << Socket::flush; }

const char* version() { return "3, 0, 0, 0"; }

const char* product() { return "libzel class library"; }

const char* copyright()
{
    return "Copyright (C) 2026 the libzel developers.\n"
           "All rights reserved.\n";
}

}  // namespace Zel
