// Benchmark of what a session recorder costs the tick: the same scene with and without one attached.
#include "programrun.h"
#include "scenes.h"
#include "script/session_recorder.h"
#include "veskSteer.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int WarmUpTicks = 300;

// The measured idle calls of a run, with a recorder attached or not; when moving, the pointer goes
// round a small circle about (400, 300) before every call, so that every tick sees a new position.
// With a recorder, the file's bytes per call as a counter.
void MeasureIdleCalls(benchmark::State& state, TProgramRun& run, bool recorded, bool moving)
{
    TRuziVeduz& form = run.Form();
    const std::string path
        = (std::filesystem::temp_directory_path() / ("ruziveduz-recorder-bench-" + std::to_string(getpid()) + ".txt"))
              .string();
    batch::TSessionRecorder recorder;
    if (recorded) {
        std::string error;
        if (!recorder.Open(path, error)) {
            state.SkipWithError(("cannot record to " + path + ": " + error).c_str());
            return;
        }
        recorder.Start(form, "recorder_bench");
    }
    std::int32_t k = 0;
    for (auto _ : state) {
        if (moving) {
            ++k;
            form.ImagePaint->MouseMove({}, 400 + (k % 7) - 3, 300 + (k % 5) - 2);
        }
        run.Idle();
    }
    if (recorded) {
        recorder.Close();
        std::error_code ec;
        state.counters["file_bytes/tick"]
            = static_cast<double>(std::filesystem::file_size(path, ec)) / static_cast<double>(state.iterations());
        std::filesystem::remove(path, ec);
    }
}

// Args: agents; recorder attached (0 or 1); the pointer moves over the drawing area before every
// tick (0 or 1), the busiest a live session gets: one "mouse" line and one write per tick.
void BM_TickRecorded(benchmark::State& state)
{
    TProgramRun run(vcl::DesignPixelsPerInch, RuziVeduzLayout,
        [](const std::string& m) { std::fprintf(stderr, "error: %s\n", m.c_str()); });
    TRuziVeduz& form = run.Form();
    ClickCreate(form, state.range(0));
    form.ImagePaint->MouseMove({}, 400, 300);
    SetChecks(form, true, true, true);
    for (int t = 0; t < WarmUpTicks; ++t)
        run.Idle();
    MeasureIdleCalls(state, run, state.range(1) != 0, state.range(2) != 0);
}

// The recorder's own share, without the tick's noise: the same idle calls and pointer moves with
// the tick's handler replaced by one that does nothing. Args: recorder (0 or 1), moving (0 or 1).
void BM_RecorderAlone(benchmark::State& state)
{
    TProgramRun run(vcl::DesignPixelsPerInch, RuziVeduzLayout, nullptr);
    TRuziVeduz& form = run.Form();
    form.ApplicationEvents1->OnIdle = [](vcl::TObject*, bool& done) { done = false; };
    form.ImagePaint->OnMouseMove = [](vcl::TObject*, vcl::TShiftState, std::int32_t, std::int32_t) {};
    MeasureIdleCalls(state, run, state.range(0) != 0, state.range(1) != 0);
}

} // namespace

BENCHMARK(BM_RecorderAlone)
    ->ArgNames({"recorder", "moving"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(200000)
    ->Repetitions(5)
    ->Unit(benchmark::kNanosecond);

// Off and on side by side, repeated, so that the medians of one run compare.
BENCHMARK(BM_TickRecorded)
    ->ArgNames({"agents", "recorder", "moving"})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Iterations(2000)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
