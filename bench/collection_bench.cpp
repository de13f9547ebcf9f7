// SPDX-License-Identifier: Apache-2.0
// Collection against a std::list of pointers, in one run: adding and removing
// keyed records at the head and at the tail, and walking the members, for a
// million records and for a thousand; and records in two collections at
// once against two std::lists. Both sides hold the same records, made once
// up front in one array, so that their places in memory do not depend on
// what ran before; the collection links them through the links inside each
// record, the std::list allocates a node per element.
//
// A million records do not fit the caches. Linking and unlinking a record
// then costs a memory access to the record itself, which the std::list of
// pointers never makes (it touches only its own 32-byte nodes); with a
// thousand records both stay in the cache.
//
// Memory timings drift while the program runs on shared virtual machines;
// scripts/bench.sh interleaves the benchmarks and pairs their repetitions.
#include <zel/collection.h>

#include <benchmark/benchmark.h>

#include <list>
#include <vector>

namespace {

// Keyed records, as applications keep them.
Zel::String keyOf(int value)
{
    Zel::String key;
    key.format("record %d", value);
    return key;
}

class MultiMember : public Zel::MultiCollectable {
public:
    explicit MultiMember(int value) : Zel::MultiCollectable(keyOf(value)), value(value) {}

    int value;
};

class Member : public Zel::Collectable {
public:
    explicit Member(int value) : Zel::Collectable(keyOf(value)), value(value) {}

    int value;
};

template <typename Item>
std::vector<Item> makeRecords(const benchmark::State& state)
{
    std::vector<Item> records;
    records.reserve(std::size_t(state.range(0)));
    for (int i = 0; i < state.range(0); ++i) records.emplace_back(i);
    return records;
}

enum class End { head, tail };

// The two lists behind one interface.
class CollectionList {
public:
    using Item = Member;

    template <End end>
    void push(Item* item)
    {
        end == End::head ? list.addHead(item) : list.addTail(item);
    }
    template <End end>
    void pop()
    {
        list.remove(end == End::head ? list.next(nullptr) : list.previous(nullptr));
    }

    long sum()
    {
        long total = 0;
        for (Zel::Collectable* m = list.next(nullptr); m != nullptr; m = list.next(m))
            total += static_cast<Item*>(m)->value;
        return total;
    }

private:
    Zel::Collection list;
};

class StdList {
public:
    using Item = Member;

    template <End end>
    void push(Item* item)
    {
        end == End::head ? list.push_front(item) : list.push_back(item);
    }
    template <End end>
    void pop()
    {
        end == End::head ? list.pop_front() : list.pop_back();
    }

    long sum()
    {
        long total = 0;
        for (const Item* item : list) total += item->value;
        return total;
    }

private:
    std::list<Item*> list;
};

// Adds every record at one end, then removes them all from the same end.
template <typename List, End end>
void addRemove(benchmark::State& state)
{
    auto records = makeRecords<typename List::Item>(state);
    List list;
    for (auto _ : state) {
        for (auto& record : records) list.template push<end>(&record);
        for (std::size_t i = 0; i < records.size(); ++i) list.template pop<end>();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

template <typename List>
void traverse(benchmark::State& state)
{
    auto records = makeRecords<typename List::Item>(state);
    List list;
    for (auto& record : records) list.template push<End::tail>(&record);
    for (auto _ : state) benchmark::DoNotOptimize(list.sum());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (std::size_t i = 0; i < records.size(); ++i) list.template pop<End::tail>();
}

void recordCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000000)->Arg(1000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(addRemove, CollectionList, End::head)->Name("collection/add-remove-head/libzel")->Apply(recordCounts);
BENCHMARK_TEMPLATE(addRemove, StdList, End::head)->Name("collection/add-remove-head/std::list")->Apply(recordCounts);
BENCHMARK_TEMPLATE(addRemove, CollectionList, End::tail)->Name("collection/add-remove-tail/libzel")->Apply(recordCounts);
BENCHMARK_TEMPLATE(addRemove, StdList, End::tail)->Name("collection/add-remove-tail/std::list")->Apply(recordCounts);
BENCHMARK_TEMPLATE(traverse, CollectionList)->Name("collection/traverse/libzel")->Apply(recordCounts);
BENCHMARK_TEMPLATE(traverse, StdList)->Name("collection/traverse/std::list")->Apply(recordCounts);

// --- Items in two collections at once ------------------------------------------
// A multi-collection item keeps a position per membership; two std::lists
// allocate a node per element each.

void multiAddRemove(benchmark::State& state)
{
    auto records = makeRecords<MultiMember>(state);
    Zel::Collection first, second;
    for (auto _ : state) {
        for (auto& record : records) {
            first.addTail(&record);
            second.addHead(&record);
        }
        for (auto& record : records) record.remove(0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void twoStdListsAddRemove(benchmark::State& state)
{
    auto records = makeRecords<MultiMember>(state);
    std::list<MultiMember*> first, second;
    for (auto _ : state) {
        for (auto& record : records) {
            first.push_back(&record);
            second.push_front(&record);
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            first.pop_front();
            second.pop_back();
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(multiAddRemove)->Name("collection/multi-add-remove/libzel")->Apply(recordCounts);
BENCHMARK(twoStdListsAddRemove)->Name("collection/multi-add-remove/two-std::lists")->Apply(recordCounts);

}  // namespace

BENCHMARK_MAIN();
