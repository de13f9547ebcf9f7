// Loans and returns per second through a DB handle over a pool of 8
// connections, against the floor: the same loop over a bare free list
// guarded by a std::mutex. Both run in one program, with 1, 4 and 16
// threads; with 16 threads half of them find the pool empty, and both sides
// then throw, as DB does. The connections are SQLite through ODBC; no
// statement runs, so only lending and returning is measured.
#include <zel/database.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr int poolSize = 8;

// A data source on a database file in a temporary folder, removed at exit.
class BenchSource {
public:
    BenchSource()
    {
        char pattern[] = "/tmp/zelpoolbench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        std::ofstream(folder / "odbc.ini") << "[zelpoolbench]\nDriver=SQLite3\nDatabase="
                                           << (folder / "bench.db").string() << "\n";
        setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    }
    ~BenchSource() { std::filesystem::remove_all(folder); }
    BenchSource(const BenchSource&) = delete;
    BenchSource& operator=(const BenchSource&) = delete;

private:
    std::filesystem::path folder;
};

Zel::DBPoolMgr& pool()
{
    static BenchSource source;
    static Zel::DBPoolMgr manager;
    static const bool filled = manager.setResizeable("zelpoolbench", "", "", poolSize, poolSize) == 0;
    (void)filled;
    return manager;
}

// The floor: open connections on a free list under one mutex.
class FreeList {
public:
    FreeList()
    {
        for (auto& connection : connections) {
            if (connection.open("zelpoolbench", "", "") != 0) throw std::runtime_error("cannot open");
            free.push_back(&connection);
        }
    }
    Zel::Database* take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (free.empty()) return nullptr;
        Zel::Database* connection = free.back();
        free.pop_back();
        return connection;
    }
    void giveBack(Zel::Database* connection)
    {
        std::lock_guard<std::mutex> guard(mutex);
        free.push_back(connection);
    }

private:
    std::mutex mutex;
    std::vector<Zel::Database*> free;
    Zel::Database connections[poolSize];
};

FreeList& freeList()
{
    pool();  // the data source
    static FreeList list;
    return list;
}

// A loan from the free list that behaves as DB does: it throws when nothing
// is free and gives the connection back when it dies.
class FloorLoan {
public:
    explicit FloorLoan(FreeList* list) : list(*list), connection(list->take())
    {
        if (connection == nullptr) throw Zel::DBPoolException(1);
    }
    ~FloorLoan() { list.giveBack(connection); }
    FloorLoan(const FloorLoan&) = delete;
    FloorLoan& operator=(const FloorLoan&) = delete;
    Zel::Database* db() const { return connection; }

private:
    FreeList& list;
    Zel::Database* connection;
};

template <typename Loan, typename Source>
void borrowAndReturn(benchmark::State& state, Source& source)
{
    long refused = 0;
    for (auto _ : state) {
        try {
            Loan loan(&source);
            benchmark::DoNotOptimize(loan.db());
        } catch (const Zel::DBPoolException&) {
            ++refused;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["refused"] = benchmark::Counter(double(refused), benchmark::Counter::kAvgIterations);
}

void BM_DBOverPool(benchmark::State& state) { borrowAndReturn<Zel::DB>(state, pool()); }

void BM_MutexFreeList(benchmark::State& state) { borrowAndReturn<FloorLoan>(state, freeList()); }

BENCHMARK(BM_DBOverPool)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_MutexFreeList)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
