// SPDX-License-Identifier: Apache-2.0
// The process-wide ODBC environment from which every connection is
// allocated. Internal: applications never see it.
#ifndef ZEL_SRC_DB_ODBCENVIRONMENT_H
#define ZEL_SRC_DB_ODBCENVIRONMENT_H

#include <zel/base.h>

#include <iosfwd>

namespace Zel {

/// One ODBC environment handle, declared for ODBC 3 behaviour.
///
/// The library builds exactly one, `instance()`, when it is loaded and
/// releases it when it is unloaded; it is read-only in between and may be
/// used from any thread.
class ODBCEnvironment : public ZELBase {
public:
    /// Allocates the environment; a failure only leaves it not valid.
    ODBCEnvironment();
    /// Frees the environment handle if it was allocated.
    ~ODBCEnvironment() override;
    ODBCEnvironment(const ODBCEnvironment&) = delete;
    ODBCEnvironment& operator=(const ODBCEnvironment&) = delete;

    /// The library's environment.
    static ODBCEnvironment& instance();

    /// The environment handle (an SQLHENV), or null when allocation failed.
    void* handle() const { return environmentHandle; }
    /// True when the environment handle was allocated.
    bool isValid() const { return valid; }

protected:
    /// The header line alone.
    void dump(Socket& out) override;
    void dump(std::ostream& out) override;

private:
    void* environmentHandle = nullptr;
    bool valid = false;
};

}  // namespace Zel

#endif  // ZEL_SRC_DB_ODBCENVIRONMENT_H
