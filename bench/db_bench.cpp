// SPDX-License-Identifier: Apache-2.0
// Database, ResultSet and Statement against hand-written ODBC, snprintf and
// POCO Data's ODBC connector (Debian's libpoco-dev), in one run, on an
// SQLite database file through the SQLite3 ODBC driver and, when
// scripts/bench.sh started one (ZEL_BENCH_POSTGRES names its state file), on
// a throw-away PostgreSQL server through its ODBC driver:
//
//   * fetching 1,000,000 rows (an integer, a 40-character text, a double)
//     with a ResultSet, with a Statement, and with a loop of SQLBindCol and
//     SQLFetch;
//   * composing one INSERT with insertRow, and with snprintf;
//   * inserting 100,000 rows inside one transaction, composed each way;
//   * the same insert on each server: composed text per row, one prepared
//     Statement bound per row, and all rows in one executeRows, beside POCO
//     Data with per-row `use` and with its bulk form.
#include <zel/database.h>

#include <Poco/Data/Bulk.h>
#include <Poco/Data/BulkBinding.h>
#include <Poco/Data/ODBC/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Times the library's database layer against hand-written ODBC, snprintf and POCO Data on one
// SQLite data source and, when a server runs, one PostgreSQL data source, both built by
// BenchDatabase. bench() builds that shared state lazily on first use, outside any timing loop,
// and keeps it until the program exits. BenchRow serves both sides: its bound members receive
// fetched columns, and setRow fills them before insertRow composes an INSERT. Each insert
// benchmark leaves bench_inserts empty after every iteration, so runs can follow one another in
// any order. Without a server, the PostgreSQL runs end with a skip message instead of results.
constexpr int fetchRowCount = 1000000;
constexpr int insertRowCount = 100000;
constexpr const char* selectRows = "SELECT id, name, value FROM bench_rows";

// The columns both fetch loops read, and the row both insert loops write.
class BenchRow : public Zel::ResultSet {
public:
    // The table name is kept as a pointer, not copied; every caller passes a string literal, which
    // lives for the whole program.
    BenchRow(Zel::Database* db, const char* table) : ResultSet(db), table(table) {}

    Zel::Long id = 0;
    // Forty characters plus the terminating NUL, sized for the forty-digit texts that setRow and
    // nameOf write.
    char name[41] = "";
    double value = 0;

    void beforeFetch() override {}
    // Binds each member to its column by name and by its own size; the bindType passed in lets the
    // same three bindings serve fetching and composing an insert.
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "name", name, typeChar, sizeof name);
        bindColumn(type, "value", &value, typeDouble, sizeof value);
    }
    // The ResultSet works on whichever table the constructor was given: bench_rows for fetching,
    // bench_inserts for inserting.
    Zel::String tableName() override { return table; }

    // Exposes the SQL text the ResultSet holds, so the insert benchmarks can execute the text that
    // insertRow composed.
    const Zel::String& statement() const { return sqlText(); }

private:
    const char* table;
};

void setRow(BenchRow& row, int i)
{
    row.id = i;
    // Zero-padded to forty digits, so i = 7 gives thirty-nine zeros followed by 7; this matches
    // the printf('%040d', i) used to fill bench_rows.
    std::snprintf(row.name, sizeof row.name, "%040d", i);
    // For example, i = 3 gives 0.75, and i = 100000 gives 25000.
    row.value = i * 0.25;
}

// The settings of the PostgreSQL server scripts/bench.sh started, from the
// name=value lines of the state file that ZEL_BENCH_POSTGRES names; empty
// without one.
std::map<std::string, std::string> postgresServer()
{
    std::map<std::string, std::string> values;
    const char* stateFile = std::getenv("ZEL_BENCH_POSTGRES");
    if (stateFile == nullptr) return values;
    std::ifstream in(stateFile);
    // Lines without '=' are skipped; a value is everything after the first '=', and a key that
    // appears again overwrites the earlier value. For example, "port=5433" stores "5433" under
    // "port".
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Data sources in a temporary folder: "zelbench" on a database file, with
// `fetchRowCount` rows in bench_rows and an empty bench_inserts, and, when
// a server runs, "zelbench_pg" with an empty bench_inserts. The folder goes
// when the program ends. The PostgreSQL driver's communication log is
// switched off in a copy of the system's driver list, as in the tests.
class BenchDatabase {
public:
    BenchDatabase()
    {
        char pattern[] = "/tmp/zelbench.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it
        // created.
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        // The driver list and ODBCINI must be in place before the first open, because the ODBC
        // driver manager reads them from the environment.
        writeDriverList();
        const auto server = postgresServer();
        std::ofstream sources(folder / "odbc.ini");
        sources << "[zelbench]\nDriver=SQLite3\nDatabase=" << (folder / "bench.db").string() << "\nStepAPI=1\n";
        // Throws std::out_of_range if the state file has no port line, and the same holds for user
        // and password below.
        if (!server.empty())
            sources << "[zelbench_pg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << server.at("port")
                    << "\nDatabase=postgres\nCommLog=0\nDebug=0\n";
        sources.close();
        setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
        if (db.open("zelbench", "", "") != 0) throw std::runtime_error(static_cast<const char*>(db.lastError()));
        execute(db, "CREATE TABLE bench_rows (id INTEGER, name VARCHAR(40), value DOUBLE)");
        execute(db, "CREATE TABLE bench_inserts (id INTEGER, name VARCHAR(40), value DOUBLE)");
        // Generates the numbers 1 to fetchRowCount with a recursive query, writing each row's name
        // and value exactly as setRow would.
        execute(db, "INSERT INTO bench_rows WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(fetchRowCount) + ") SELECT i, printf('%040d', i), i * 0.25 FROM n");
        // Set before the early return, so the SQLite connection string exists even when no server
        // runs.
        pocoSqlite = "DSN=zelbench";
        if (server.empty()) return;
        if (pg.open("zelbench_pg", server.at("user").c_str(), server.at("password").c_str()) != 0)
            throw std::runtime_error(static_cast<const char*>(pg.lastError()));
        execute(pg, "DROP TABLE IF EXISTS bench_inserts");
        execute(pg, "CREATE TABLE bench_inserts (id INTEGER, name VARCHAR(40), value DOUBLE PRECISION)");
        // The user name and password come from the server's state file, just as they do for
        // pg.open above.
        pocoPostgres = "DSN=zelbench_pg;UID=" + server.at("user") + ";PWD=" + server.at("password");
    }
    ~BenchDatabase()
    {
        db.close();
        pg.close();
        // Removing the folder also deletes odbc.ini, the copied odbcinst.ini and bench.db.
        std::filesystem::remove_all(folder);
    }

    static void execute(Zel::Database& on, const std::string& sql)
    {
        // Only a negative result counts as a failure here; the exception carries the database's
        // last error text.
        if (on.execute(sql.c_str()) < 0) throw std::runtime_error(static_cast<const char*>(on.lastError()));
    }
    void execute(const std::string& sql) { execute(db, sql); }

    Zel::Database db;      // SQLite
    Zel::Database pg;      // PostgreSQL; closed without a server
    std::string pocoSqlite;    // POCO's connection strings
    std::string pocoPostgres;  // empty without a server

private:
    void writeDriverList()
    {
        std::ifstream system("/etc/odbcinst.ini");
        // Without a system list, ODBCSYSINI is left unchanged and the driver manager uses its own
        // default.
        if (!system) return;
        std::ofstream out(folder / "odbcinst.ini");
        for (std::string line; std::getline(system, line);)
            out << (line.rfind("CommLog=", 0) == 0 ? "CommLog=0" : line) << '\n';
        setenv("ODBCSYSINI", folder.c_str(), 1);
    }

    std::filesystem::path folder;
};

BenchDatabase& bench()
{
    // A function-local static: it is built on the first call, which every benchmark makes before
    // its timing loop, and destroyed at exit, when the folder is removed.
    static BenchDatabase instance;
    return instance;
}

// --- Fetching -----------------------------------------------------------------

void FetchWithResultSet(benchmark::State& state)
{
    BenchRow row(&bench().db, "bench_rows");
    for (auto _ : state) {
        row.open("");
        int rows = 0;
        while (row.fetch() == 0) ++rows;
        row.close();
        // SkipWithError marks the run as failed, so a short read shows up as an error rather than
        // a fast time.
        if (rows != fetchRowCount) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * fetchRowCount);
}

void FetchWithRawOdbc(benchmark::State& state)
{
    // Borrows the Database's own connection, so both fetch loops read over the same connection and
    // driver.
    const SQLHDBC connection = bench().db.handle();
    SQLINTEGER id = 0;
    char name[41] = "";
    double value = 0;
    SQLLEN indicators[3] = {};
    // A fresh statement handle for each iteration, freed at the end, as the ResultSet's open and
    // close pair do.
    for (auto _ : state) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(selectRows)), SQL_NTS);
        // SQL_C_SLONG writes a 32-bit integer, matching SQLINTEGER; the indicators receive each
        // column's length or NULL marker.
        SQLBindCol(statement, 1, SQL_C_SLONG, &id, sizeof id, &indicators[0]);
        SQLBindCol(statement, 2, SQL_C_CHAR, name, sizeof name, &indicators[1]);
        SQLBindCol(statement, 3, SQL_C_DOUBLE, &value, sizeof value, &indicators[2]);
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(statement))) ++rows;
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (rows != fetchRowCount) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * fetchRowCount);
}

// A fixed count of five iterations, each reading all million rows.
BENCHMARK(FetchWithResultSet)->Name("db/fetch-1e6-rows/libzel")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FetchWithRawOdbc)->Name("db/fetch-1e6-rows/odbc")->Unit(benchmark::kMillisecond)->Iterations(5);

// The same rows read through a Statement, each column by position, beside
// the ResultSet above.
void FetchWithStatement(benchmark::State& state)
{
    Zel::Statement select(&bench().db, selectRows);
    for (auto _ : state) {
        select.execute();
        int rows = 0;
        // Columns are read by position starting at 1, as in ODBC; DoNotOptimize keeps each
        // conversion from being optimized away.
        while (select.fetch()) {
            benchmark::DoNotOptimize(select[1].toLong());
            benchmark::DoNotOptimize(select[2].toString());
            benchmark::DoNotOptimize(select[3].toDouble());
            ++rows;
        }
        if (rows != fetchRowCount) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * fetchRowCount);
}

BENCHMARK(FetchWithStatement)
    ->Name("db/fetch-1e6-rows-statement/libzel")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// The same function as db/fetch-1e6-rows/libzel, registered again under this name so it appears
// beside the Statement run.
BENCHMARK(FetchWithResultSet)
    ->Name("db/fetch-1e6-rows-statement/resultset")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// --- Composing one insert --------------------------------------------------------

// The statement insertRow composes, written by hand.
int composeWithSnprintf(char* out, std::size_t size, const BenchRow& row)
{
    // %.17g prints enough digits to read back the same double; row.id is narrowed to int to match
    // %d. For i = 100000 the text is 114 characters, well inside the 256-byte buffers used below.
    return std::snprintf(out, size, "INSERT INTO bench_inserts ( id, name, value ) VALUES ( %d, '%s', %.17g )",
                         int(row.id), row.name, row.value);
}

void ComposeInsertWithInsertRow(benchmark::State& state)
{
    BenchRow row(&bench().db, "bench_inserts");
    setRow(row, 123456);
    for (auto _ : state) {
        // Each iteration composes the same row again, so only the building of the text is timed.
        row.insertRow();
        benchmark::DoNotOptimize(row.statement());
    }
    state.SetItemsProcessed(state.iterations());
}

void ComposeInsertWithSnprintf(benchmark::State& state)
{
    BenchRow row(&bench().db, "bench_inserts");
    setRow(row, 123456);
    char statement[256];
    for (auto _ : state) {
        composeWithSnprintf(statement, sizeof statement, row);
        benchmark::DoNotOptimize(statement);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ComposeInsertWithInsertRow)->Name("db/compose-insert/libzel");
BENCHMARK(ComposeInsertWithSnprintf)->Name("db/compose-insert/snprintf");

// --- Inserting 100,000 rows in one transaction -----------------------------------

template <typename Compose>
void insertRows(benchmark::State& state, Compose compose)
{
    Zel::Database& db = bench().db;
    BenchRow row(&db, "bench_inserts");
    // Each iteration then sets its own transaction bounds with begin and commit around all 100,000
    // rows.
    db.enableAutoCommit(1);
    for (auto _ : state) {
        db.begin();
        for (int i = 1; i <= insertRowCount; ++i) {
            setRow(row, i);
            // Any non-zero result marks the run as failed, but the loop goes on to the remaining
            // rows.
            if (db.execute(compose(row)) != 0) state.SkipWithError("insert failed");
        }
        db.commit();
        // Emptying the table is left out of the timing, so every iteration starts on an empty
        // bench_inserts.
        state.PauseTiming();
        bench().execute("DELETE FROM bench_inserts");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * insertRowCount);
}

void InsertRowsWithInsertRow(benchmark::State& state)
{
    insertRows(state, [](BenchRow& row) -> const char* {
        row.insertRow();
        // The returned pointer is only used until the next call to insertRow on the same row.
        return row.statement();
    });
}

void InsertRowsWithSnprintf(benchmark::State& state)
{
    char statement[256];
    // The buffer belongs to this function's frame, so the pointer the lambda returns stays valid
    // for the whole insertRows call.
    insertRows(state, [&statement](BenchRow& row) -> const char* {
        composeWithSnprintf(statement, sizeof statement, row);
        return statement;
    });
}

BENCHMARK(InsertRowsWithInsertRow)->Name("db/insert-1e5-rows/libzel")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(InsertRowsWithSnprintf)->Name("db/insert-1e5-rows/snprintf")->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Inserting 100,000 rows on each server, beside POCO Data ---------------------
// Each way inserts the rows of setRow inside one transaction; the table is
// emptied, untimed, after each iteration, and the count of rows checked.

enum class Server { sqlite, postgres };

constexpr const char* insertBound = "INSERT INTO bench_inserts (id, name, value) VALUES (?, ?, ?)";

Zel::Database& databaseOf(Server server) { return server == Server::sqlite ? bench().db : bench().pg; }

template <typename InsertAll>
void timeInserts(benchmark::State& state, Server server, InsertAll insertAll)
{
    Zel::Database& db = databaseOf(server);
    // Only pg can be closed here: without a server the constructor returns before opening it.
    if (!db.isOpen()) {
        state.SkipWithError("no PostgreSQL server: run through scripts/bench.sh");
        return;
    }
    for (auto _ : state) {
        insertAll(db);
        state.PauseTiming();
        // Counting and deleting run with timing paused; a missing row or an extra one marks the
        // run as failed.
        Zel::Statement count(&db, "SELECT COUNT(*) FROM bench_inserts");
        count.execute();
        if (!count.fetch() || count[1].toLong() != insertRowCount) state.SkipWithError("wrong row count");
        BenchDatabase::execute(db, "DELETE FROM bench_inserts");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * insertRowCount);
}

void nameOf(char (&name)[41], int i) { std::snprintf(name, sizeof name, "%040d", i); }

void InsertComposed(benchmark::State& state, Server server)
{
    // Each row's INSERT is composed as text and executed on its own, inside one transaction.
    timeInserts(state, server, [](Zel::Database& db) {
        BenchRow row(&db, "bench_inserts");
        db.enableAutoCommit(1);
        db.begin();
        for (int i = 1; i <= insertRowCount; ++i) {
            setRow(row, i);
            row.insertRow();
            db.execute(row.statement());
        }
        db.commit();
    });
}

void InsertBound(benchmark::State& state, Server server)
{
    timeInserts(state, server, [](Zel::Database& db) {
        Zel::Statement insert(&db, insertBound);
        char name[41];
        db.enableAutoCommit(1);
        db.begin();
        for (int i = 1; i <= insertRowCount; ++i) {
            nameOf(name, i);
            // The one prepared statement is bound again for each row; each bind returns the
            // statement, so the three binds and execute chain on one line.
            insert.bind(1, i).bind(2, name).bind(3, i * 0.25).execute();
        }
        db.commit();
    });
}

void InsertBulk(benchmark::State& state, Server server)
{
    timeInserts(state, server, [](Zel::Database& db) {
        Zel::Statement insert(&db, insertBound);
        char name[41];
        // All rows are collected with addRow before the transaction begins; this collecting is
        // still timed, since it runs inside insertAll.
        for (int i = 1; i <= insertRowCount; ++i) {
            nameOf(name, i);
            insert.bind(1, i).bind(2, name).bind(3, i * 0.25).addRow();
        }
        db.enableAutoCommit(1);
        db.begin();
        // Sends every collected row through one call inside the transaction.
        insert.executeRows();
        db.commit();
    });
}

// A POCO session on `connection`, in manual commit mode (POCO's begin
// refuses a session in auto-commit mode).
Poco::Data::Session openPocoSession(const std::string& connection)
{
    // A static initializer, so the ODBC connector is registered only once, on the first call.
    static const bool registered = (Poco::Data::ODBC::Connector::registerConnector(), true);
    (void)registered;
    Poco::Data::Session session("ODBC", connection);
    // Switched off before the session is returned, so begin can be called on it later.
    session.setFeature("autoCommit", false);
    return session;
}

// One POCO session per server, opened before the first timed insert.
Poco::Data::Session& pocoSession(Server server)
{
    // The SQLite session is opened on the first call, whichever server asks; the PostgreSQL one
    // only when it is first requested.
    static Poco::Data::Session sqlite = openPocoSession(bench().pocoSqlite);
    if (server == Server::sqlite) return sqlite;
    static Poco::Data::Session postgres = openPocoSession(bench().pocoPostgres);
    return postgres;
}

void InsertPocoUse(benchmark::State& state, Server server)
{
    // Without a server, timeInserts records the skip at once, and pocoSession is never asked for a
    // PostgreSQL session.
    if (!databaseOf(server).isOpen()) return timeInserts(state, server, [](Zel::Database&) {});
    Poco::Data::Session& session = pocoSession(server);
    timeInserts(state, server, [&session](Zel::Database&) {
        using Poco::Data::Keywords::use;
        int id = 0;
        std::string name;
        double value = 0;
        char text[41];
        Poco::Data::Statement insert(session);
        // use binds the variables by reference: updating id, name and value before each execute
        // sends the new row through the same prepared statement.
        insert << insertBound, use(id), use(name), use(value);
        session.begin();
        for (int i = 1; i <= insertRowCount; ++i) {
            id = i;
            nameOf(text, i);
            name = text;
            value = i * 0.25;
            insert.execute();
        }
        session.commit();
    });
}

void InsertPocoBulk(benchmark::State& state, Server server)
{
    if (!databaseOf(server).isOpen()) return timeInserts(state, server, [](Zel::Database&) {});
    Poco::Data::Session& session = pocoSession(server);
    timeInserts(state, server, [&session](Zel::Database&) {
        using Poco::Data::Keywords::bulk;
        using Poco::Data::Keywords::now;
        using Poco::Data::Keywords::use;
        // The columns are filled inside the timed lambda, just as InsertBulk's addRow loop is.
        std::vector<int> ids(insertRowCount);
        std::vector<std::string> names(insertRowCount);
        std::vector<double> values(insertRowCount);
        char text[41];
        for (int i = 1; i <= insertRowCount; ++i) {
            ids[i - 1] = i;
            nameOf(text, i);
            names[i - 1] = text;
            values[i - 1] = i * 0.25;
        }
        session.begin();
        // Binds the three whole vectors in bulk; now executes the statement at once, inserting all
        // 100,000 rows.
        session << insertBound, use(ids, bulk), use(names, bulk), use(values, bulk), now;
        session.commit();
    });
}

// Per server: bound per row beside composed per row and POCO's per-row use;
// all rows in one call beside POCO's bulk form.
#define ZEL_INSERT_BENCHMARKS(server)                                                                              \
    BENCHMARK_CAPTURE(InsertBound, server, Server::server)                                                         \
        ->Name("db/insert-1e5-bound-" #server "/libzel")                                                           \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1);                                                                                           \
    BENCHMARK_CAPTURE(InsertComposed, server, Server::server)                                                      \
        ->Name("db/insert-1e5-bound-" #server "/composed")                                                         \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1);                                                                                           \
    BENCHMARK_CAPTURE(InsertPocoUse, server, Server::server)                                                       \
        ->Name("db/insert-1e5-bound-" #server "/poco")                                                             \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1);                                                                                           \
    BENCHMARK_CAPTURE(InsertBulk, server, Server::server)                                                          \
        ->Name("db/insert-1e5-bulk-" #server "/libzel")                                                            \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1);                                                                                           \
    BENCHMARK_CAPTURE(InsertComposed, server, Server::server)                                                       \
        ->Name("db/insert-1e5-bulk-" #server "/composed")                                                          \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1);                                                                                           \
    BENCHMARK_CAPTURE(InsertPocoBulk, server, Server::server)                                                      \
        ->Name("db/insert-1e5-bulk-" #server "/poco")                                                              \
        ->Unit(benchmark::kMillisecond)                                                                            \
        ->Iterations(1)

// Each expansion registers six single-iteration runs for one server; the per-row composed insert
// runs twice, once beside the bound inserts and once beside the bulk ones.
ZEL_INSERT_BENCHMARKS(sqlite);
ZEL_INSERT_BENCHMARKS(postgres);

}  // namespace

// Defines main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
