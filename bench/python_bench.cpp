// The Python module's cost per tick against the batch tool's, at 1,000 agents: the same ticks through each front door.
#include "batch/script.h"
#include "programrun.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <sstream>
#include <string>

namespace py = pybind11;

namespace {

constexpr int Agents = 1000;
constexpr int WarmUpTicks = 100;
constexpr int TimedTicks = 1000;

// Every benchmark starts a fresh run, clicks "Create Pts" to 1,000 agents, ticks "Swarming" and
// warms up; then times the same 1,000 ticks of the same deterministic run. Only the way the ticks
// are asked for differs.
const std::string SetUpScript = [] {
    std::string s;
    for (int i = 0; i < Agents / 100; ++i)
        s += "create\n";
    return s + "swarming on\ntick " + std::to_string(WarmUpTicks) + "\n";
}();

void RunScript(batch::TBatchSession& session, const std::string& text)
{
    std::istringstream in(text);
    std::ostringstream out, err;
    if (batch::RunBatchScript(session, in, "bench", out, err) != 0 || !err.str().empty())
        throw std::runtime_error("script failed: " + err.str());
}

// ruziveduz-batch with "tick 1000": its reader and runner, in this process.
void BM_BatchTool(benchmark::State& state)
{
    TProgramRun run(batch::DefaultPpi, RuziVeduzLayout, [](const std::string&) {});
    batch::TBatchSession session{run.Form()};
    RunScript(session, SetUpScript);
    const std::string ticks = "tick " + std::to_string(TimedTicks) + "\n";
    while (state.KeepRunningBatch(TimedTicks))
        RunScript(session, ticks);
}

py::object SetUpSimulation()
{
    py::object sim = py::module_::import("ruziveduz").attr("Simulation")();
    sim.attr("run_script")(SetUpScript);
    return sim;
}

// sim.tick(1000): one call, the GIL let go once, signals looked at every few dozen milliseconds.
void BM_ModuleTickN(benchmark::State& state)
{
    const py::object tick = SetUpSimulation().attr("tick");
    while (state.KeepRunningBatch(TimedTicks))
        tick(TimedTicks);
}

// for _ in range(1000): sim.tick() - a Python loop, a call and the locks per tick.
void BM_ModuleTickEach(benchmark::State& state)
{
    const py::object sim = SetUpSimulation();
    py::dict scope;
    py::exec("def loop(sim, n):\n    for _ in range(n):\n        sim.tick()\n", scope);
    const py::object loop = scope["loop"];
    while (state.KeepRunningBatch(TimedTicks))
        loop(sim, TimedTicks);
}

// sim.run_script("tick 1000"): the batch tool's runner inside the module, with its pauses.
void BM_ModuleRunScript(benchmark::State& state)
{
    const py::object runScript = SetUpSimulation().attr("run_script");
    const std::string ticks = "tick " + std::to_string(TimedTicks) + "\n";
    while (state.KeepRunningBatch(TimedTicks))
        runScript(ticks);
}

// One pass of 1,000 ticks per repetition, each from a fresh run, so every repetition of every
// benchmark times the very same ticks.
BENCHMARK(BM_BatchTool)->Iterations(TimedTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleTickN)->Iterations(TimedTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleTickEach)->Iterations(TimedTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleRunScript)->Iterations(TimedTicks)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const py::scoped_interpreter python;
    py::module_::import("sys").attr("path").attr("insert")(0, RUZIVEDUZ_PYTHON_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
