// Database and ResultSet against hand-written ODBC and snprintf, in one run,
// on an SQLite database file through the SQLite3 ODBC driver:
//
//   * fetching 1,000,000 rows (an integer, a 40-character text, a double)
//     with a ResultSet, and with a loop of SQLBindCol and SQLFetch;
//   * composing one INSERT with insertRow, and with snprintf;
//   * inserting 100,000 rows inside one transaction, composed each way.
#include <zel/database.h>

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int fetchRowCount = 1000000;
constexpr int insertRowCount = 100000;
constexpr const char* selectRows = "SELECT id, name, value FROM bench_rows";

// The columns both fetch loops read, and the row both insert loops write.
class BenchRow : public Zel::ResultSet {
public:
    BenchRow(Zel::Database* db, const char* table) : ResultSet(db), table(table) {}

    Zel::Long id = 0;
    char name[41] = "";
    double value = 0;

    void beforeFetch() override {}
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "name", name, typeChar, sizeof name);
        bindColumn(type, "value", &value, typeDouble, sizeof value);
    }
    Zel::String tableName() override { return table; }

    const Zel::String& statement() const { return sqlText(); }

private:
    const char* table;
};

void setRow(BenchRow& row, int i)
{
    row.id = i;
    std::snprintf(row.name, sizeof row.name, "%040d", i);
    row.value = i * 0.25;
}

// A data source on a database file in a temporary folder, with
// `fetchRowCount` rows in bench_rows and an empty bench_inserts. The folder
// goes when the program ends.
class BenchDatabase {
public:
    BenchDatabase()
    {
        char pattern[] = "/tmp/zelbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        std::ofstream(folder / "odbc.ini") << "[zelbench]\nDriver=SQLite3\nDatabase=" << (folder / "bench.db").string()
                                           << "\nStepAPI=1\n";
        setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
        if (db.open("zelbench", "", "") != 0) throw std::runtime_error(static_cast<const char*>(db.lastError()));
        execute("CREATE TABLE bench_rows (id INTEGER, name VARCHAR(40), value DOUBLE)");
        execute("CREATE TABLE bench_inserts (id INTEGER, name VARCHAR(40), value DOUBLE)");
        execute("INSERT INTO bench_rows WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(fetchRowCount) + ") SELECT i, printf('%040d', i), i * 0.25 FROM n");
    }
    ~BenchDatabase()
    {
        db.close();
        std::filesystem::remove_all(folder);
    }

    void execute(const std::string& sql)
    {
        if (db.execute(sql.c_str()) < 0) throw std::runtime_error(static_cast<const char*>(db.lastError()));
    }

    Zel::Database db;

private:
    std::filesystem::path folder;
};

BenchDatabase& bench()
{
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
        if (rows != fetchRowCount) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * fetchRowCount);
}

void FetchWithRawOdbc(benchmark::State& state)
{
    const SQLHDBC connection = bench().db.handle();
    SQLINTEGER id = 0;
    char name[41] = "";
    double value = 0;
    SQLLEN indicators[3] = {};
    for (auto _ : state) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(selectRows)), SQL_NTS);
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

BENCHMARK(FetchWithResultSet)->Name("db/fetch-1e6-rows/libzel")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FetchWithRawOdbc)->Name("db/fetch-1e6-rows/odbc")->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Composing one insert --------------------------------------------------------

// The statement insertRow composes, written by hand.
int composeWithSnprintf(char* out, std::size_t size, const BenchRow& row)
{
    return std::snprintf(out, size, "INSERT INTO bench_inserts ( id, name, value ) VALUES ( %d, '%s', %.17g )",
                         int(row.id), row.name, row.value);
}

void ComposeInsertWithInsertRow(benchmark::State& state)
{
    BenchRow row(&bench().db, "bench_inserts");
    setRow(row, 123456);
    for (auto _ : state) {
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
    db.enableAutoCommit(1);
    for (auto _ : state) {
        db.begin();
        for (int i = 1; i <= insertRowCount; ++i) {
            setRow(row, i);
            if (db.execute(compose(row)) != 0) state.SkipWithError("insert failed");
        }
        db.commit();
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
        return row.statement();
    });
}

void InsertRowsWithSnprintf(benchmark::State& state)
{
    char statement[256];
    insertRows(state, [&statement](BenchRow& row) -> const char* {
        composeWithSnprintf(statement, sizeof statement, row);
        return statement;
    });
}

BENCHMARK(InsertRowsWithInsertRow)->Name("db/insert-1e5-rows/libzel")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(InsertRowsWithSnprintf)->Name("db/insert-1e5-rows/snprintf")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
