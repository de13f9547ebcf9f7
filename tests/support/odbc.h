// ODBC data sources for the database tests.
//
// When a test program that includes this header starts, `sources()` writes
// an odbc.ini into a new temporary folder and points ODBCINI at it, so that
// no test reads or writes the machine's own data sources. It declares:
//
//   * "zeltest_sqlite": the SQLite3 driver on a database file in that
//     folder, with StepAPI=1 so that results are read row by row;
//   * "zeltest_postgres": the PostgreSQL Unicode driver on the throw-away
//     server that scripts/postgres.sh started, when the environment
//     variable ZEL_TEST_POSTGRES names its state file.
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

/// The settings of the throw-away PostgreSQL server, if one runs.
struct PostgresServer {
    bool running = false;
    std::string port;
    std::string user;
    std::string password;
};

class OdbcSources {
public:
    static constexpr const char* sqlite = "zeltest_sqlite";
    static constexpr const char* postgres = "zeltest_postgres";

    OdbcSources()
    {
        char pattern[] = "/tmp/zeltest-odbc.XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        readPostgresState();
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

    const PostgresServer& postgresServer() const { return server; }
    const std::filesystem::path& directory() const { return folder; }

private:
    // server.env holds name=value lines: port, user, password, folder.
    void readPostgresState()
    {
        const char* stateFile = std::getenv("ZEL_TEST_POSTGRES");
        if (stateFile == nullptr) return;
        std::ifstream in(stateFile);
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        server.running = !values["port"].empty();
        server.port = values["port"];
        server.user = values["user"];
        server.password = values["password"];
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
        if (!server.running) return;
        out << "[" << postgres << "]\n"
            << "Driver=PostgreSQL Unicode\n"
            << "Servername=127.0.0.1\n"
            << "Port=" << server.port << "\n"
            << "Database=postgres\n"
            << "CommLog=0\n"
            << "Debug=0\n";
    }

    std::filesystem::path folder;
    PostgresServer server;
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

/// The two databases the tests run on.
enum class Backend { sqlite, postgres };

inline const char* backendName(Backend backend) { return backend == Backend::sqlite ? "SQLite" : "PostgreSQL"; }

/// Data source, user and password of `backend`.
struct Login {
    std::string source;
    std::string user;
    std::string password;
};

inline Login loginFor(Backend backend)
{
    const PostgresServer& server = sources().postgresServer();
    if (backend == Backend::sqlite) return {OdbcSources::sqlite, "", ""};
    return {OdbcSources::postgres, server.user, server.password};
}

/// Empty when `backend` can be used; otherwise why not. Without a server
/// the PostgreSQL tests skip, except when CI is set: there they fail.
inline std::string unavailableReason(Backend backend)
{
    if (backend == Backend::sqlite || sources().postgresServer().running) return {};
    return "no PostgreSQL server: scripts/postgres.sh did not start one (see the postgres_start test)";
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
