// Save and load of a component stream holding one collection, in both forms. The time per
// item should stay flat between 2,000 and 4,000 items.
#include "foundation/dpCollection.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tunelog;

class TBenchItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TBenchItem)
public:
    QString FCaption;
    QString FFileName;
    qint32 FNumber = 0;
    bool FVisible = false;
    double FPosition = 0;
};

class TBenchItems : public TmxJsCollection {
    TUNELOG_PERSISTENT(TBenchItems)
public:
    // The item class given here decides what Add() creates; the cast in fill() depends on it being
    // TBenchItem.
    TBenchItems() : TmxJsCollection(itemClass<TBenchItem>()) {}
};

const PersistentClass& TBenchItem::staticClass()
{
    // Built once, on the first call. Each stored name is tied to a member, and the parent class
    // comes from TCollectionItem.
    static const PersistentClass cls = ClassBuilder<TBenchItem>("TBenchItem", &TCollectionItem::staticClass())
                                           .property("Caption", &TBenchItem::FCaption)
                                           .property("FileName", &TBenchItem::FFileName)
                                           .property("Number", &TBenchItem::FNumber)
                                           .property("Visible", &TBenchItem::FVisible)
                                           .property("Position", &TBenchItem::FPosition)
                                           .build();
    return cls;
}

const PersistentClass& TBenchItems::staticClass()
{
    static const PersistentClass cls("TBenchItems", &TmxJsCollection::staticClass());
    return cls;
}

// Values depend only on the index, so every run and both forms store the same data. Item 3 gets
// Number 111, Visible false and Position 1.5.
void fill(TBenchItems& items, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* item = static_cast<TBenchItem*>(items.Add());
        item->FCaption = QStringLiteral("Gro\u00DFer Gott, wir loben dich %1").arg(i);
        item->FFileName = QStringLiteral("Songs/Lobpreis/Lied %1.sng").arg(i);
        item->FNumber = i * 37;
        item->FVisible = i % 2 == 0;
        item->FPosition = i * 0.5;
    }
}

void BM_Save(benchmark::State& state, bool binary)
{
    TBenchItems items;
    fill(items, int(state.range(0)));
    // Set once before the loop, so each iteration only saves the filled collection.
    items.SetBinary(binary);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = items.SaveToBytes();
        bytes += data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.SetBytesProcessed(bytes);
    // The rate counts the items of every iteration, and kInvert turns items per second into
    // seconds per item: 2,000 items in 1 ms give 5e-7, printed as 500n.
    state.counters["ns_per_item"] = benchmark::Counter(double(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Load(benchmark::State& state, bool binary)
{
    TBenchItems source;
    fill(source, int(state.range(0)));
    source.SetBinary(binary);
    const QByteArray data = source.SaveToBytes();
    for (auto _ : state) {
        // A new collection per iteration makes each load start empty; creating and freeing the
        // items is therefore part of the time. It is not told the form, as SetBinary is called on
        // source alone.
        TBenchItems items;
        items.LoadFromBytes(data);
        benchmark::DoNotOptimize(items.Count());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
    state.counters["ns_per_item"] = benchmark::Counter(double(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// The second argument names the case and the third becomes the binary parameter; Arg supplies the
// item count read through range(0).
BENCHMARK_CAPTURE(BM_Save, binary, true)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, text, false)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, binary, true)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, text, false)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
