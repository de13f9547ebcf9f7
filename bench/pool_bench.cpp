// SPDX-License-Identifier: Apache-2.0
// Loans and returns per second through a DB handle over a pool, against the
// floor: the same loop over a bare free list guarded by a std::mutex. Both
// run in one program.
//
//   pool/loan: 1, 4 and 16 threads over 16 connections, so that no borrower
//   is ever refused and both sides pay only for their locking (with fewer
//   connections than threads, refusals depend on how the scheduler parks
//   holders, and the two sides would not be measured under the same load);
//   pool/loan+statement: as pool/loan, each loan running one statement, so
//   that the pool's return sees a connection that was used (and resets
//   what needs resetting; on SQLite nothing is sent);
//   pool/refusal: 1 and 16 threads over a source whose one connection is
//   held for the whole run, so that every loan is refused and both sides
//   throw, as DB does.
//
// The connections are SQLite through ODBC; apart from pool/loan+statement
// no statement runs, so only lending and returning is measured.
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

constexpr int poolSize = 16;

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

void ensureSource() { static BenchSource source; }

// A pool of `size` connections that never grows.
std::unique_ptr<Zel::DBPoolMgr> filledPool(int size)
{
    ensureSource();
    auto manager = std::make_unique<Zel::DBPoolMgr>();
    manager->setResizeable("zelpoolbench", "", "", size, size);
    return manager;
}

Zel::DBPoolMgr& pool()
{
    static const std::unique_ptr<Zel::DBPoolMgr> manager = filledPool(poolSize);
    return *manager;
}

// A pool of one connection, lent for the whole run.
Zel::DBPoolMgr& exhaustedPool()
{
    static const std::unique_ptr<Zel::DBPoolMgr> manager = filledPool(1);
    static Zel::DB holder(manager.get());
    return *manager;
}

// The floor: open connections on a free list under one mutex.
class FreeList {
public:
    explicit FreeList(int size) : connections(std::size_t(size))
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
    std::vector<Zel::Database> connections;
};

FreeList& freeList()
{
    ensureSource();
    static FreeList list(poolSize);
    return list;
}

FreeList& exhaustedFreeList()
{
    ensureSource();
    static FreeList list(1);
    static Zel::Database* held = list.take();
    (void)held;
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
void borrowAndReturn(benchmark::State& state, Source& source, const char* statement = nullptr)
{
    long refused = 0;
    for (auto _ : state) {
        try {
            Loan loan(&source);
            benchmark::DoNotOptimize(loan.db());
            if (statement != nullptr && loan.db()->execute(statement) != 0) state.SkipWithError("statement failed");
        } catch (const Zel::DBPoolException&) {
            ++refused;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["refused"] = benchmark::Counter(double(refused), benchmark::Counter::kAvgIterations);
}

void loanFromPool(benchmark::State& state) { borrowAndReturn<Zel::DB>(state, pool()); }
void loanFromFreeList(benchmark::State& state) { borrowAndReturn<FloorLoan>(state, freeList()); }
void loanWithStatementFromPool(benchmark::State& state) { borrowAndReturn<Zel::DB>(state, pool(), "SELECT 1"); }
void loanWithStatementFromFreeList(benchmark::State& state)
{
    borrowAndReturn<FloorLoan>(state, freeList(), "SELECT 1");
}
void refusalFromPool(benchmark::State& state) { borrowAndReturn<Zel::DB>(state, exhaustedPool()); }
void refusalFromFreeList(benchmark::State& state) { borrowAndReturn<FloorLoan>(state, exhaustedFreeList()); }

BENCHMARK(loanFromPool)->Name("pool/loan/libzel")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(loanFromFreeList)->Name("pool/loan/std::mutex")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(loanWithStatementFromPool)
    ->Name("pool/loan+statement/libzel")
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();
BENCHMARK(loanWithStatementFromFreeList)
    ->Name("pool/loan+statement/std::mutex")
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();
BENCHMARK(refusalFromPool)->Name("pool/refusal/libzel")->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(refusalFromFreeList)->Name("pool/refusal/std::mutex")->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
