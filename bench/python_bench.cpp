// The Python module's cost per tick against the batch tool's, at 1,000 agents: the same ticks through each front door.
#include "programrun.h"
#include "script/script_reader.h"
#include "script/script_runner.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

constexpr int Agents = 1000;
constexpr int WarmUpTicks = 100;
constexpr int Chunk = 50; // ticks asked for at once, alternately through each door
constexpr int Rounds = 20; // chunks per door in one repetition: 1,000 ticks each

// Both doors start a fresh run, click "Create Pts" to 1,000 agents, tick "Swarming" and warm up.
const std::string SetUpScript = [] {
    std::string s;
    for (int i = 0; i < Agents / 100; ++i)
        s += "create\n";
    return s + "swarming on\ntick " + std::to_string(WarmUpTicks) + "\n";
}();
const std::string ChunkScript = "tick " + std::to_string(Chunk) + "\n";

// The batch tool's reader and runner on a window already laid out, as ruziveduz-batch runs its lines.
void RunScript(batch::TScriptRunner& runner, const std::string& text)
{
    std::istringstream in(text);
    batch::TScriptReader reader(in, "bench");
    batch::TScriptCommand command;
    while (reader.Next(command))
        runner.Execute(command);
}

struct TTimes {
    double Cpu = 0, Wall = 0; // seconds
};

double Seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Timed(TTimes& into, const std::function<void()>& work)
{
    const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double wall = Seconds(CLOCK_MONOTONIC);
    work();
    into.Cpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
    into.Wall += Seconds(CLOCK_MONOTONIC) - wall;
}

// The batch tool's "tick 50" in this process and the module's way of asking for 50 ticks take
// turns on two runs that go through the very same ticks, so a change in the machine's load falls
// on both alike. Reported: each door's time per tick and the module's overhead over the tool.
void Compare(benchmark::State& state, const std::function<void(const py::object& sim)>& moduleChunk)
{
    TProgramRun run(batch::DefaultPpi, RuziVeduzLayout, [](const std::string&) {});
    std::ostringstream out, err;
    const batch::TBatchOptions options;
    batch::TScriptRunner runner(run.Form(), out, err, options);
    RunScript(runner, SetUpScript);
    const py::object sim = py::module_::import("ruziveduz").attr("Simulation")();
    sim.attr("run_script")(SetUpScript);

    TTimes tool, module;
    int round = 0;
    for (auto _ : state) {
        const auto toolChunk = [&] { Timed(tool, [&] { RunScript(runner, ChunkScript); }); };
        const auto ownChunk = [&] { Timed(module, [&] { moduleChunk(sim); }); };
        if (round++ % 2 == 0) {
            toolChunk();
            ownChunk();
        } else {
            ownChunk();
            toolChunk();
        }
    }
    if (py::int_(sim.attr("stats")()["tick"]).cast<long>() != WarmUpTicks + Chunk * round)
        throw std::runtime_error("the module did not run the ticks asked for");

    const double ticks = static_cast<double>(Chunk) * round;
    state.counters["tool CPU us/tick"] = tool.Cpu / ticks * 1e6;
    state.counters["module CPU us/tick"] = module.Cpu / ticks * 1e6;
    state.counters["overhead CPU %"] = (module.Cpu / tool.Cpu - 1) * 100;
    state.counters["overhead wall %"] = (module.Wall / tool.Wall - 1) * 100;
}

// sim.tick(50): one call, the GIL let go once, signals looked at every few dozen milliseconds.
void BM_ModuleTickN(benchmark::State& state)
{
    Compare(state, [](const py::object& sim) { sim.attr("tick")(Chunk); });
}

// for _ in range(50): sim.tick() - a Python loop with a call, the GIL and the locks per tick.
void BM_ModuleTickEach(benchmark::State& state)
{
    py::dict scope;
    py::exec("def loop(sim, n):\n    for _ in range(n):\n        sim.tick()\n", scope);
    const py::object loop = scope["loop"];
    Compare(state, [&loop](const py::object& sim) { loop(sim, Chunk); });
}

// sim.run_script("tick 50"): the batch tool's own runner inside the module, with its pauses.
void BM_ModuleRunScript(benchmark::State& state)
{
    Compare(state, [](const py::object& sim) { sim.attr("run_script")(ChunkScript); });
}

// What a call costs by itself: sim.tick(0) from a Python loop (the call, the GIL let go and taken
// back, both locks, no tick), per call.
void BM_ModuleCallOnly(benchmark::State& state)
{
    const py::object sim = py::module_::import("ruziveduz").attr("Simulation")();
    sim.attr("run_script")(SetUpScript);
    py::dict scope;
    py::exec("def loop(sim, n):\n    for _ in range(n):\n        sim.tick(0)\n", scope);
    const py::object loop = scope["loop"];
    constexpr int calls = 1000;
    while (state.KeepRunningBatch(calls))
        loop(sim, calls);
}

BENCHMARK(BM_ModuleTickN)->Iterations(Rounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleTickEach)->Iterations(Rounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleRunScript)->Iterations(Rounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleCallOnly)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    try {
        const py::scoped_interpreter python;
        py::module_::import("sys").attr("path").attr("insert")(0, RUZIVEDUZ_PYTHON_DIR);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& e) { // the module not built or not importable, a benchmark's Python error
        std::fprintf(stderr, "python_bench: %s\n", e.what());
        return 1;
    }
}
