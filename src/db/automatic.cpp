// SPDX-License-Identifier: Apache-2.0
#include <zel/database.h>

#include "core/dump.h"
#include "db/managed_connection.h"

#include <new>
#include <ostream>

namespace Zel {

// --- AutoDB -------------------------------------------------------------------

AutoDB::AutoDB(const char* src, const char* usr, const char* pwd, bool wholeString, ULong loginTimeout)
{
    // The timeout is set before the open, since it bounds that login.
    database.setLoginTimeout(loginTimeout);
    detail::openOrThrow(database, src, usr, pwd, wholeString);
}

// Closing here ties the connection's life to that of the AutoDB object.
AutoDB::~AutoDB() { database.close(); }

void AutoDB::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::AutoDB *"); }

void AutoDB::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::AutoDB *"); }

// --- DBAutoMgr ----------------------------------------------------------------

DBAutoMgr::DBAutoMgr() = default;

DBAutoMgr::~DBAutoMgr() = default;

void DBAutoMgr::setup(const String& src, const String& usr, const String& pwd)
{
    // Separate credentials: the manager remembers them as plain source, user and password.
    this->src = src;
    uid = usr;
    this->pwd = pwd;
    wholeString = false;
}

void DBAutoMgr::setup(const String& connectionString)
{
    // Connection-string mode: the whole text goes in src, and the user and password are emptied.
    src = connectionString;
    uid = "";
    pwd = "";
    wholeString = true;
}

AutoDB* DBAutoMgr::getAutoDB()
{
    // A refused open throws out of the constructor, and new frees the object.
    return new (std::nothrow) AutoDB(src, uid, pwd, wholeString, loginSeconds);
}

void DBAutoMgr::freeAutoDB(AutoDB* connection) { delete connection; }

void DBAutoMgr::setLoginTimeout(ULong seconds) { loginSeconds = seconds; }

ULong DBAutoMgr::loginTimeout() const { return loginSeconds; }

// The password is never passed to the dump.
void DBAutoMgr::dump(Socket& out) { detail::writeManagerDump(out, "@ class Zel::DBAutoMgr *", src, uid, wholeString); }

void DBAutoMgr::dump(std::ostream& out)
{
    detail::writeManagerDump(out, "@ class Zel::DBAutoMgr *", src, uid, wholeString);
}

}  // namespace Zel
