// The figures of a table row against one tick, at the crowd sizes a table is sampled from.
#include "programrun.h"
#include "scenes.h"
#include "statistics.h"
#include "veskSteer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// A swarming crowd made by clicking "Create Pts", every check box ticked, after a short warm-up on
// the fast paths with both threads: as a sampled run looks between two rows.
std::unique_ptr<TProgramRun> Crowd(int agents)
{
    auto run = std::make_unique<TProgramRun>(vcl::DesignPixelsPerInch, RuziVeduzLayout,
        [](const std::string& m) { std::fprintf(stderr, "error: %s\n", m.c_str()); });
    ClickCreate(run->Form(), agents);
    SetChecks(run->Form(), true, true, true);
    run->Settings().Enabled = true;
    run->Settings().Threads = 2;
    for (int t = 0; t < 30; ++t)
        run->Idle();
    return run;
}

void BM_Statistics(benchmark::State& state)
{
    const auto run = Crowd(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SwarmStatistics(run->Form(), 0));
    state.counters["agents"] = static_cast<double>(run->Form().Agents->Count());
    state.counters["groups"] = SwarmStatistics(run->Form(), 0).Groups;
}

void BM_Tick(benchmark::State& state)
{
    const auto run = Crowd(static_cast<int>(state.range(0)));
    for (auto _ : state)
        run->Idle();
    state.counters["agents"] = static_cast<double>(run->Form().Agents->Count());
}

} // namespace

BENCHMARK(BM_Statistics)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
