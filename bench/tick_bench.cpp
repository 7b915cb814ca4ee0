// Benchmarks of the tick: scenes made as a user makes them, the indexed and cached paths against the literal ones.
#include "fast/movepass.h"
#include "fast/neighborpass.h"
#include "pairwise_pass.h"
#include "programrun.h"
#include "scenes.h"
#include "veskSteer.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Every allocation of the program counted, and the bytes live on the heap tracked with their peak.
namespace {
std::atomic<std::uint64_t> AllocCount{0}, AllocBytes{0};
std::atomic<std::int64_t> LiveBytes{0}, PeakLiveBytes{0};

void* CountedAlloc(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    const std::size_t real = malloc_usable_size(p);
    AllocCount.fetch_add(1, std::memory_order_relaxed);
    AllocBytes.fetch_add(size, std::memory_order_relaxed);
    const std::int64_t live = LiveBytes.fetch_add(static_cast<std::int64_t>(real), std::memory_order_relaxed)
        + static_cast<std::int64_t>(real);
    std::int64_t peak = PeakLiveBytes.load(std::memory_order_relaxed);
    while (live > peak && !PeakLiveBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
    return p;
}

void CountedFree(void* p)
{
    if (!p)
        return;
    LiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    CountedFree(p);
}

namespace {

constexpr int WarmUpTicks = 300;

enum TMode { Literal = 0, Fast2 = 1, Fast1 = 2 };

void SetMode(TProgramRun& run, int mode)
{
    run.Settings().Enabled = mode != Literal;
    run.Settings().Threads = mode == Fast2 ? 2 : 1;
}

// A fresh program with its window, as the user opens it.
struct TScene {
    TProgramRun Run{vcl::DesignPixelsPerInch, RuziVeduzLayout,
        [](const std::string& m) { std::fprintf(stderr, "error: %s\n", m.c_str()); }};
    TRuziVeduz* Form = &Run.Form();

    // k clicks on "Create Pts", the mouse at (400, 300), every check box ticked, then the
    // warm-up ticks (run on the fast paths, which give the same scene).
    void MakeClicked(int agents)
    {
        ClickCreate(*Form, agents);
        Form->ImagePaint->MouseMove({}, 400, 300);
        SetChecks(*Form, true, true, true);
        SetMode(Run, Fast2);
        for (int t = 0; t < WarmUpTicks; ++t)
            Run.Idle();
    }

    // Agents placed evenly over the drawing area, then the same settings and warm-up.
    void MakeEven(int agents)
    {
        const int w = Form->ImagePaint->Width, h = Form->ImagePaint->Height;
        for (int i = 0; i < agents; ++i) {
            const std::int32_t x = vcl::RandomInt(w), y = vcl::RandomInt(h);
            const std::int32_t vx = vcl::RandomInt(3) - 1, vy = vcl::RandomInt(3) - 1;
            PlaceAgent(*Form, x, y, vx, vy);
        }
        Form->ImagePaint->MouseMove({}, 400, 300);
        Form->CheckB_Zellen->SetChecked(true);
        SetMode(Run, Fast2);
        for (int t = 0; t < 20; ++t)
            Run.Idle();
    }

    std::uint64_t Entries() const
    {
        std::uint64_t e = 0;
        for (std::int32_t i = 0; i < Form->Agents->Count(); ++i)
            e += (*Form->Agents)[i]->Neighbors.size();
        return e;
    }

    // Bytes held by the neighbour lists (their own storage and the pass's) against the bytes their
    // entries need.
    std::pair<std::uint64_t, std::uint64_t> ListBytes() const
    {
        std::uint64_t held = Run.FastPaths().Lists.Bytes(), raw = 0;
        for (std::int32_t i = 0; i < Form->Agents->Count(); ++i) {
            const auto& v = (*Form->Agents)[i]->Neighbors;
            held += v.capacity() * sizeof(std::int32_t);
            raw += v.size() * sizeof(std::int32_t);
        }
        return {held, raw};
    }
};

void RecordHeap(benchmark::State& state, const TScene& scene, std::uint64_t allocs0, std::uint64_t bytes0)
{
    const double ticks = static_cast<double>(state.iterations());
    state.counters["allocs/tick"] = static_cast<double>(AllocCount.load() - allocs0) / ticks;
    state.counters["bytes/tick"] = static_cast<double>(AllocBytes.load() - bytes0) / ticks;
    state.counters["peak_heap_MB"] = static_cast<double>(PeakLiveBytes.load()) / 1e6;
    const auto [held, raw] = scene.ListBytes();
    state.counters["lists_MB"] = static_cast<double>(held) / 1e6;
    state.counters["lists/raw"] = raw ? static_cast<double>(held) / static_cast<double>(raw) : 0.0;
    state.counters["pass_MB"] = static_cast<double>(NeighborPassWorkingBytes(scene.Run.FastPaths())) / 1e6;
}

// Ticks of a prepared scene in the mode of the benchmark's second argument, with the heap figures.
void MeasureTicks(benchmark::State& state, TScene& scene)
{
    SetMode(scene.Run, static_cast<int>(state.range(1)));
    scene.Run.Idle(); // lets the chosen paths settle their tables before counting
    PeakLiveBytes.store(LiveBytes.load());
    const std::uint64_t allocs0 = AllocCount.load(), bytes0 = AllocBytes.load();
    for (auto _ : state)
        scene.Run.Idle();
    RecordHeap(state, scene, allocs0, bytes0);
    state.counters["ticks/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["entries"] = static_cast<double>(scene.Entries());
}

// The whole tick: args agents, mode (0 literal, 1 fast on two threads, 2 fast on one).
void BM_Tick(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    MeasureTicks(state, scene);
}

// The neighbour pass alone, in time per Neighbors entry it produces.
void BM_NeighborPass(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    SetMode(scene.Run, static_cast<int>(state.range(1)));
    scene.Form->UpdateNeighbors();
    const std::uint64_t entries = scene.Entries();
    for (auto _ : state)
        scene.Form->UpdateNeighbors();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["s/entry"]
        = benchmark::Counter(static_cast<double>(entries) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The lists' floor: every list entry the pass writes, written and nothing else. The lists as the
// pass leaves them (a list of one entry lies in the list object, not in the storage), one after
// another into one storage as large as theirs, in list order, with the widest stores the processor
// has. Counting values so that the stores cannot be merged into a fill.
__attribute__((target_clones("avx512f", "avx2", "default"), optimize("O3"), noinline)) void WriteListsFloor(
    const std::int32_t* Sizes, std::size_t Lists, std::int32_t* Out)
{
    for (std::size_t l = 0; l < Lists; ++l) {
        const std::int32_t size = Sizes[l];
        const std::int32_t base = static_cast<std::int32_t>(l);
#pragma GCC ivdep
        for (std::int32_t q = 0; q < size; ++q)
            Out[q] = base + q;
        Out += size;
    }
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The floor against the neighbour pass on one thread, on the same scene (args agents, mode): each
// iteration writes the floor's lists, then runs the pass, so that the host's moods fall on both
// alike. The pass moves no agent: every pass
// writes the same lists. The benchmark's own time is the floor's (wall); the counters are medians over the
// iterations, wall and the thread's CPU time.
void BM_ListFloor(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    SetMode(scene.Run, static_cast<int>(state.range(1)));
    scene.Form->UpdateNeighbors();
    std::vector<std::int32_t> sizes;
    std::size_t entries = 0;
    for (std::int32_t i = 0; i < scene.Form->Agents->Count(); ++i) {
        const std::size_t size = (*scene.Form->Agents)[i]->Neighbors.size();
        if (size > 1) {
            sizes.push_back(static_cast<std::int32_t>(size));
            entries += size;
        }
    }
    std::vector<std::int32_t> storage(entries);
    WriteListsFloor(sizes.data(), sizes.size(), storage.data()); // its pages in place
    using TClock = std::chrono::steady_clock;
    std::vector<double> floorMs, floorCpu, passMs, passCpu;
    for (auto _ : state) {
        // Each timed after an untimed run of its own, as it would find the caches run after run.
        WriteListsFloor(sizes.data(), sizes.size(), storage.data());
        auto t0 = TClock::now();
        double c0 = ThreadCpuMs();
        WriteListsFloor(sizes.data(), sizes.size(), storage.data());
        benchmark::ClobberMemory();
        const auto t1 = TClock::now();
        const double c1 = ThreadCpuMs();
        const double floor = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(floor);
        floorMs.push_back(floor * 1e3);
        floorCpu.push_back(c1 - c0);
        scene.Form->UpdateNeighbors();
        t0 = TClock::now();
        c0 = ThreadCpuMs();
        scene.Form->UpdateNeighbors();
        passMs.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
        passCpu.push_back(ThreadCpuMs() - c0);
    }
    const double bytes = static_cast<double>(entries * sizeof(std::int32_t));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["floor_ms"] = Median(floorMs);
    state.counters["floor_cpu_ms"] = Median(floorCpu);
    state.counters["floor_GB/s"] = bytes / Median(floorMs) / 1e6;
    state.counters["pass_ms"] = Median(passMs);
    state.counters["pass_cpu_ms"] = Median(passCpu);
    state.counters["pass/floor"] = Median(passMs) / Median(floorMs);
    state.counters["pass/floor_cpu"] = Median(passCpu) / Median(floorCpu);
    // The quickest of each: on a busy host, the runs that no other process broke into.
    const double floorMin = *std::min_element(floorMs.begin(), floorMs.end());
    const double passMin = *std::min_element(passMs.begin(), passMs.end());
    state.counters["floor_min_ms"] = floorMin;
    state.counters["pass_min_ms"] = passMin;
    state.counters["pass/floor_min"] = passMin / floorMin;
}

// The careful pairwise pass on the agents of a clicked scene, as plain arrays, checked once
// against the indexed pass on the same agents.
void BM_PairwisePass(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    TPairwiseAgents agents;
    for (std::int32_t i = 0; i < scene.Form->Agents->Count(); ++i) {
        const TAgent& a = *(*scene.Form->Agents)[i];
        agents.X.push_back(a.X);
        agents.Y.push_back(a.Y);
        agents.VX.push_back(a.VX);
        agents.VY.push_back(a.VY);
    }
    TPairwiseResult result;
    for (std::int32_t i = 0; i < scene.Form->Agents->Count(); ++i) // the leftover entries the agents hold
        result.Neighbors.emplace_back((*scene.Form->Agents)[i]->Neighbors.begin(),
            (*scene.Form->Agents)[i]->Neighbors.end());
    SetMode(scene.Run, Fast1);
    scene.Form->UpdateNeighbors();
    std::uint64_t entries = 0;
    for (auto _ : state) {
        PairwisePass(agents, InteraktRadius, result);
        if (entries != 0)
            continue;
        for (std::int32_t i = 0; i < scene.Form->Agents->Count(); ++i) {
            const TAgent& a = *(*scene.Form->Agents)[i];
            const std::size_t k = static_cast<std::size_t>(i);
            if (a.Neighbors != result.Neighbors[k] || a.MinDist != result.MinDist[k]
                || SteerTargets[k] != result.Targets[k]) {
                state.SkipWithError("the pairwise pass differs from the indexed one");
                return;
            }
            entries += a.Neighbors.size();
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// Where the fast tick's wall time goes: the idle handler's steps one after another, in its order
// and with every check box ticked as the scene has them, each timed; counters in ms per tick.
void BM_TickStages(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    SetMode(scene.Run, static_cast<int>(state.range(1)));
    TRuziVeduz& f = *scene.Form;
    scene.Run.Idle();
    using TClock = std::chrono::steady_clock;
    constexpr const char* stages[] = {"neighbors_ms", "move_ms", "mark_ms", "frame_ms"};
    double totals[std::size(stages)] = {};
    for (auto _ : state) {
        const TFastPaths::TTick tick(scene.Run.FastPaths()); // as the window's tick: its lines read the pass's table
        auto t = TClock::now();
        const auto lap = [&](std::size_t stage) {
            const auto now = TClock::now();
            totals[stage] += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
        };
        f.UpdateNeighbors();
        lap(0);
        MoveAgentsFast(scene.Run.FastPaths(), FastAgentView(scene.Run.FastPaths(), *f.Agents),
            {MouseX, MouseY, MouseRadius, AttractSign, BoundLeft, BoundTop, BoundRight, BoundBottom,
                SteerTargets.data()},
            vcl::RandSeed);
        lap(1);
        f.MarkOccupiedCells();
        f.MarkSurroundings();
        lap(2);
        f.DrawFrame(); // the cells, the lines, the discs and the copy to the window
        lap(3);
    }
    for (std::size_t s = 0; s < std::size(stages); ++s)
        state.counters[stages[s]] = totals[s] / static_cast<double>(state.iterations());
}

// Ticks of a clicked scene on the fast paths with the given threads: args agents, threads.
void BM_TickThreads(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    scene.Run.Settings().Threads = static_cast<int>(state.range(1));
    scene.Run.Idle();
    for (auto _ : state)
        scene.Run.Idle();
    state.counters["ticks/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The times at which the tick's split stages begin and end on the calling thread.
class TStageMarks : public TStageClock {
public:
    using TClock = std::chrono::steady_clock;
    TStageMarks() { FMarks.reserve(256); }
    void StageBegins() override { FMarks.push_back(TClock::now()); }
    void StageEnds() override { FMarks.push_back(TClock::now()); }
    // The marks since the last call, begin and end of each stage in turn.
    std::vector<TClock::time_point> Take()
    {
        std::vector<TClock::time_point> marks(FMarks.begin(), FMarks.end());
        FMarks.clear();
        return marks;
    }

private:
    std::vector<TClock::time_point> FMarks;
};

// A step of the tick as BM_TickStages times it, with its split stages in the order it runs them,
// and the calling thread's work alone before each of them and after the last.
struct TStepStages {
    const char* Step;
    std::vector<const char*> Stages;
    std::vector<const char*> Alone; // one more than Stages
};

const TStepStages TickSteps[] = {
    {"neighbors", {"gather", "count", "sum_rows", "place_rows", "fill", "scan", "count_jitters", "jitters"},
        {"prepare", "cell_size", "counted", "start_rows", "placed", "lists_begin", "lists_end", "seed_split", "end"}},
    {"move", {"find_pushed", "move"}, {"prepare", "seed_split", "end"}},
    {"mark", {"note_cells", "mark_cells"}, {"prepare", "noted", "surroundings"}},
    // Split, the frame is drawn band by band; on one thread (or a small scene) the cells, lines and
    // discs are drawn one after another, each a stage of one part, and the copy is alone.
    {"frame", {"gather", "draw"}, {"prepare", "cell_marks", "end"}},
};

// The tick's serial share: each step of BM_TickStages split into the time its stages take, split
// over the threads (*_parts_ms), and the time the calling thread works alone between them
// (*_alone_ms), with every stage and gap named where the step ran its split stages (on one thread
// the grid marks, lines and discs take their own unsplit paths: the whole step counts as alone).
// Args agents, threads; counters in ms per tick, alone_share the calling thread's share of the tick.
void BM_TickSerial(benchmark::State& state)
{
    TScene scene;
    scene.MakeClicked(static_cast<int>(state.range(0)));
    scene.Run.Settings().Threads = static_cast<int>(state.range(1));
    TRuziVeduz& f = *scene.Form;
    scene.Run.Idle();
    TStageMarks marks;
    scene.Run.FastPaths().Pool.Clock = &marks;
    using TClock = std::chrono::steady_clock;
    const auto ms = [](TClock::time_point a, TClock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::map<std::string, double> totals;
    double tick = 0;
    for (auto _ : state) {
        const TFastPaths::TTick scope(scene.Run.FastPaths());
        std::size_t step = 0;
        auto t = TClock::now();
        const auto lap = [&] {
            const auto now = TClock::now();
            const std::vector<TClock::time_point> m = marks.Take();
            const TStepStages& s = TickSteps[step++];
            const std::string name = s.Step;
            tick += ms(t, now);
            double parts = 0;
            for (std::size_t k = 0; k + 1 < m.size(); k += 2)
                parts += ms(m[k], m[k + 1]);
            totals[name + "_parts_ms"] += parts;
            totals[name + "_alone_ms"] += ms(t, now) - parts;
            if (m.size() == 2 * s.Stages.size()) {
                for (std::size_t k = 0; k <= s.Stages.size(); ++k) {
                    const auto from = k == 0 ? t : m[2 * k - 1];
                    const auto to = k == s.Stages.size() ? now : m[2 * k];
                    totals[name + "." + s.Alone[k] + "_ms"] += ms(from, to);
                    if (k < s.Stages.size())
                        totals[name + "." + s.Stages[k] + "_ms"] += ms(m[2 * k], m[2 * k + 1]);
                }
            }
            t = TClock::now();
        };
        f.UpdateNeighbors();
        lap();
        MoveAgentsFast(scene.Run.FastPaths(), FastAgentView(scene.Run.FastPaths(), *f.Agents),
            {MouseX, MouseY, MouseRadius, AttractSign, BoundLeft, BoundTop, BoundRight, BoundBottom,
                SteerTargets.data()},
            vcl::RandSeed);
        lap();
        f.MarkOccupiedCells();
        f.MarkSurroundings();
        lap();
        f.DrawFrame();
        lap();
    }
    scene.Run.FastPaths().Pool.Clock = nullptr;
    const double ticks = static_cast<double>(state.iterations());
    double alone = 0;
    for (const auto& [name, total] : totals) {
        state.counters[name] = total / ticks;
        if (name.ends_with("_alone_ms"))
            alone += total;
    }
    state.counters["tick_ms"] = tick / ticks;
    state.counters["alone_ms"] = alone / ticks;
    state.counters["alone_share"] = alone / tick;
}

// 100,000 agents spread evenly over the area, placed directly; the fast tick only.
void BM_TickEven(benchmark::State& state)
{
    TScene scene;
    scene.MakeEven(static_cast<int>(state.range(0)));
    MeasureTicks(state, scene);
}

void TickArgs(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    b->ArgNames({"agents", "mode"});
}

// Wall time: the tick on any number of threads, which CPU time of the calling thread would not show.
void ThreadArgs(benchmark::internal::Benchmark* b)
{
    b->UseRealTime();
    b->Unit(benchmark::kMillisecond);
    b->ArgNames({"agents", "threads"});
}

} // namespace

// The fast paths only: beyond 20,000 agents the literal tick takes tens of seconds. Each run
// repeats the 300 warm-up ticks, so the iterations are fixed rather than estimated. Wall time: the
// fast pass uses a second thread, which CPU time of the calling thread would not show.
void FastTick(int agents, int fastTicks)
{
    benchmark::RegisterBenchmark("BM_Tick", BM_Tick)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({agents, Fast2})
        ->Args({agents, Fast1})
        ->Iterations(fastTicks);
}

// The literal tick grows with the square of the agents and gets few iterations.
void Tick(int agents, int literalTicks, int fastTicks)
{
    benchmark::RegisterBenchmark("BM_Tick", BM_Tick)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({agents, Literal})
        ->Iterations(literalTicks);
    FastTick(agents, fastTicks);
}

void Pairwise(int agents, int passes)
{
    benchmark::RegisterBenchmark("BM_PairwisePass", BM_PairwisePass)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({agents, Fast1})
        ->Iterations(passes);
}

void Pass(int agents, int passes)
{
    benchmark::RegisterBenchmark("BM_NeighborPass", BM_NeighborPass)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({agents, Fast2})
        ->Args({agents, Fast1})
        ->Iterations(passes);
}

// The floor beside the pass on one thread.
void Floor(int agents, int passes)
{
    benchmark::RegisterBenchmark("BM_ListFloor", BM_ListFloor)
        ->Apply(TickArgs)
        ->UseManualTime()
        ->Args({agents, Fast1})
        ->Iterations(passes);
}

int main(int argc, char** argv)
{
    Tick(0, 300, 300);
    Tick(100, 300, 300);
    Tick(1000, 30, 200);
    Tick(5000, 8, 100);
    Tick(10000, 4, 60);
    Tick(20000, 3, 40);
    FastTick(40000, 30);
    FastTick(50000, 30);
    FastTick(100000, 20);
    Pairwise(10000, 5);
    Pairwise(20000, 3);
    Pass(1000, 200);
    Pass(5000, 100);
    Pass(10000, 60);
    Pass(20000, 40);
    Pass(50000, 20);
    Floor(20000, 40);
    Floor(50000, 20);
    benchmark::RegisterBenchmark("BM_TickStages", BM_TickStages)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({20000, Fast2})
        ->Args({20000, Fast1})
        ->Args({40000, Fast2})
        ->Iterations(30);
    benchmark::RegisterBenchmark("BM_TickSerial", BM_TickSerial)
        ->Apply(ThreadArgs)
        ->Args({20000, 1})
        ->Args({20000, 2})
        ->Args({50000, 1})
        ->Args({50000, 2})
        ->Args({50000, 16})
        ->Args({50000, 64})
        ->Args({100000, 1})
        ->Args({100000, 2})
        ->Iterations(30);
    benchmark::RegisterBenchmark("BM_TickThreads", BM_TickThreads)
        ->Apply(ThreadArgs)
        ->Args({1000, 1})
        ->Args({1000, 2})
        ->Args({1000, 16})
        ->Iterations(2000);
    benchmark::RegisterBenchmark("BM_TickThreads", BM_TickThreads)
        ->Apply(ThreadArgs)
        ->Args({50000, 1})
        ->Args({50000, 2})
        ->Args({50000, 16})
        ->Iterations(200);
    benchmark::RegisterBenchmark("BM_TickEven", BM_TickEven)
        ->Apply(TickArgs)
        ->UseRealTime()
        ->Args({100000, Fast2})
        ->Args({100000, Fast1})
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
