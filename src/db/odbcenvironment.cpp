// SPDX-License-Identifier: Apache-2.0
#include "db/odbcenvironment.h"

#include "core/dump.h"
#include "db/odbc_calls.h"

namespace Zel {

namespace {

// Built when the library loads, before any application code can open a
// connection; released when it unloads.
ODBCEnvironment theEnvironment;

constexpr const char* dumpHeader = "@ class Zel::ODBCEnvironment *";

}  // namespace

ODBCEnvironment::ODBCEnvironment()
    : environmentHandle(detail::odbc::allocateEnvironment()), valid(environmentHandle != nullptr)
{
}

ODBCEnvironment::~ODBCEnvironment()
{
    if (valid) detail::odbc::freeEnvironment(environmentHandle);
}

ODBCEnvironment& ODBCEnvironment::instance() { return theEnvironment; }

void ODBCEnvironment::dump(Socket& out) { detail::writeDumpHeader(out, dumpHeader); }

void ODBCEnvironment::dump(std::ostream& out) { detail::writeDumpHeader(out, dumpHeader); }

}  // namespace Zel
