// SPDX-License-Identifier: Apache-2.0
// ODBC data sources for the database tests.
//
// When a test program that includes this header starts, `sources()` writes
// an odbc.ini into a new temporary folder and points ODBCINI at it, so that
// no test reads or writes the machine's own data sources. It declares:
//
//   * "zeltest_sqlite": the SQLite3 driver on a database file in that
//     folder, with StepAPI=1 so that results are read row by row;
//   * "zeltest_postgres": the PostgreSQL Unicode driver on the throw-away
//     server that scripts/postgres.sh started;
//   * "zeltest_mariadb": the MariaDB Unicode driver on the throw-away server
//     that scripts/mariadb.sh started, with OPTIONS=2 (FOUND_ROWS), so that
//     an UPDATE counts the rows it matched, as on the other servers, not
//     only those whose values it changed.
//
// The environment variable ZEL_TEST_SERVERS names the folder that holds the
// servers' state folders, "postgres" and "mariadb", each with the
// server.env the script wrote; a server without one is not running.
//
// The installed PostgreSQL driver is registered with its communication log
// on, which writes a log file into /tmp for every connection; the folder
// also gets a copy of the system's driver list with that log off, and
// ODBCSYSINI points there. The folder is removed when the program ends.
#ifndef ZEL_TESTS_SUPPORT_ODBC_H
#define ZEL_TESTS_SUPPORT_ODBC_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace zeltest {

/// The settings of a throw-away server, if one runs.
struct Server {
    bool running = false;
    std::string port;
    std::string user;
    std::string password;
};

/// The state folder of the throw-away server `name` ("postgres" or
/// "mariadb"), in the folder ZEL_TEST_SERVERS names; empty without it.
inline std::string serverStateFolder(const std::string& name)
{
    const char* servers = std::getenv("ZEL_TEST_SERVERS");
    return servers != nullptr ? std::string(servers) + "/" + name : std::string();
}

class OdbcSources {
public:
    static constexpr const char* sqlite = "zeltest_sqlite";
    static constexpr const char* postgres = "zeltest_postgres";
    static constexpr const char* mariadb = "zeltest_mariadb";

    OdbcSources()
    {
        char pattern[] = "/tmp/zeltest-odbc.XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        postgresServer_ = readServerState("postgres");
        mariadbServer_ = readServerState("mariadb");
        writeDriverList();
        writeDataSources();
        setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
        keepDriverSetupLibraryLoaded();
    }
    ~OdbcSources()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    OdbcSources(const OdbcSources&) = delete;
    OdbcSources& operator=(const OdbcSources&) = delete;

    const Server& postgresServer() const { return postgresServer_; }
    const Server& mariadbServer() const { return mariadbServer_; }
    const std::filesystem::path& directory() const { return folder; }

private:
    // server.env holds name=value lines: port, user, password, folder.
    static Server readServerState(const std::string& name)
    {
        Server server;
        const std::string folder = serverStateFolder(name);
        if (folder.empty()) return server;
        std::ifstream in(folder + "/server.env");
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        server.running = !values["port"].empty();
        server.port = values["port"];
        server.user = values["user"];
        server.password = values["password"];
        return server;
    }

    // The SQLite3 driver loads the driver manager's setup library to read its
    // data source and unloads it at disconnect, orphaning the settings cache
    // that library keeps, which LeakSanitizer then reports on every
    // connection. Loading it once more, never to be unloaded, keeps that
    // cache reachable.
    static void keepDriverSetupLibraryLoaded() { dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE); }

    void writeDriverList()
    {
        std::ifstream system("/etc/odbcinst.ini");
        if (!system) return;
        std::ofstream out(folder / "odbcinst.ini");
        for (std::string line; std::getline(system, line);)
            out << (line.rfind("CommLog=", 0) == 0 ? "CommLog=0" : line) << '\n';
        setenv("ODBCSYSINI", folder.c_str(), 1);
    }

    void writeDataSources()
    {
        std::ofstream out(folder / "odbc.ini");
        out << "[" << sqlite << "]\n"
            << "Driver=SQLite3\n"
            << "Database=" << (folder / "test.db").string() << "\n"
            << "StepAPI=1\n"
            << "Timeout=10000\n";
        if (postgresServer_.running)
            out << "[" << postgres << "]\n"
                << "Driver=PostgreSQL Unicode\n"
                << "Servername=127.0.0.1\n"
                << "Port=" << postgresServer_.port << "\n"
                << "Database=postgres\n"
                << "CommLog=0\n"
                << "Debug=0\n";
        if (mariadbServer_.running)
            out << "[" << mariadb << "]\n"
                << "Driver=MariaDB Unicode\n"
                << "Server=127.0.0.1\n"
                << "Port=" << mariadbServer_.port << "\n"
                << "Database=zeltest\n"
                << "OPTIONS=2\n";
    }

    std::filesystem::path folder;
    Server postgresServer_;
    Server mariadbServer_;
};

/// The data sources of this test program, written on first use.
inline const OdbcSources& sources()
{
    static const OdbcSources instance;
    return instance;
}

/// Writes them when the program starts, before any test connects.
inline const OdbcSources& sourcesAtStart = sources();

/// A table name of this test program's own, so that test programs running
/// side by side on one server never meet: `base` and the process id.
inline std::string tableName(const std::string& base) { return base + "_" + std::to_string(getpid()); }

/// The three databases the tests run on.
enum class Backend { sqlite, postgres, mariadb };

inline const char* backendName(Backend backend)
{
    switch (backend) {
    case Backend::sqlite: return "SQLite";
    case Backend::postgres: return "PostgreSQL";
    case Backend::mariadb: break;
    }
    return "MariaDB";
}

/// Data source, user and password of `backend`.
struct Login {
    std::string source;
    std::string user;
    std::string password;
};

inline Login loginFor(Backend backend)
{
    switch (backend) {
    case Backend::sqlite: return {OdbcSources::sqlite, "", ""};
    case Backend::postgres:
        return {OdbcSources::postgres, sources().postgresServer().user, sources().postgresServer().password};
    case Backend::mariadb: break;
    }
    return {OdbcSources::mariadb, sources().mariadbServer().user, sources().mariadbServer().password};
}

/// A connection string for `backend` that names no data source: the
/// driver and every setting of its data source above, with the login.
inline std::string connectionStringFor(Backend backend)
{
    switch (backend) {
    case Backend::sqlite:
        return "Driver=SQLite3;Database=" + (sources().directory() / "test.db").string() + ";StepAPI=1";
    case Backend::postgres: {
        const Server& server = sources().postgresServer();
        return "Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + server.port +
               ";Database=postgres;UID=" + server.user + ";PWD=" + server.password;
    }
    case Backend::mariadb: break;
    }
    const Server& server = sources().mariadbServer();
    return "Driver=MariaDB Unicode;Server=127.0.0.1;Port=" + server.port + ";Database=zeltest;OPTIONS=2;UID=" +
           server.user + ";PWD=" + server.password;
}

/// Empty when `backend` can be used; otherwise why not. Without a server
/// its tests skip, except when CI is set: there they fail.
inline std::string unavailableReason(Backend backend)
{
    switch (backend) {
    case Backend::sqlite: return {};
    case Backend::postgres:
        if (sources().postgresServer().running) return {};
        return "no PostgreSQL server: scripts/postgres.sh did not start one (see the postgres_start test)";
    case Backend::mariadb: break;
    }
    if (sources().mariadbServer().running) return {};
    return "no MariaDB server: scripts/mariadb.sh did not start one (see the mariadb_start test)";
}

}  // namespace zeltest

/// Ends the current test when `backend` cannot be used: a skip, or, when
/// the CI environment variable is set, a failure.
#define ZEL_REQUIRE_BACKEND(backend)                                     \
    do {                                                                 \
        const std::string reason = zeltest::unavailableReason(backend);  \
        if (!reason.empty()) {                                           \
            if (std::getenv("CI") != nullptr) FAIL() << reason;          \
            GTEST_SKIP() << reason;                                      \
        }                                                                \
    } while (false)

#endif  // ZEL_TESTS_SUPPORT_ODBC_H
