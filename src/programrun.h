// One whole run of the program, started and shut down in the program's own order; every front door uses it.
#pragma once

#include "vcl/application.h"
#include "veskSteer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Owns a run from start to end: the random seed set to 0, the unit initialised, the main window
// built from its stored layout (its creation handler runs), the error display chosen; at the end
// the window destroyed (FormDestroy) and then the unit finalised.
//
// Several runs may live in one process. Each keeps its own unit variables, random seed,
// application object (idle handlers, error display) and fast paths (their settings, caches and
// threads); the program's code sees the unit variables, seed and application of the current run.
// A run is current from its construction until another is made current. Making a run current
// swaps states and costs a few moves, never anything per tick. One thread at a time may use the
// runs of a process: whoever keeps several on several threads serialises them.
// The random generator's state that a seed starts it at. Seed 0 is the program's own start, state
// 0; any other seed is mixed (SplitMix64), so that seeds 1, 2, 3 start far apart rather than one
// draw apart on the same sequence.
std::uint32_t RandomStateOfSeed(std::uint32_t seed);

class TProgramRun {
public:
    using TErrorSink = std::function<void(const std::string& message)>;

    // Errors raised in handlers and ticks go to sink when given; otherwise to the backend's
    // message box, or to stderr when there is no backend either.
    explicit TProgramRun(std::int32_t ppi = vcl::DesignPixelsPerInch, const char* layout = RuziVeduzLayout,
        TErrorSink sink = nullptr, vcl::TApplicationBackend* backend = nullptr);
    ~TProgramRun();

    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    TRuziVeduz& Form() const { return *FForm; }

    // How this run's passes run: fast paths on or off, threads, thresholds. They change where and
    // when work is done, never a result; they may be changed between any two calls.
    TFastSettings& Settings() { return FFast.Settings; }
    const TFastSettings& Settings() const { return FFast.Settings; }
    // This run's fast paths with their caches, for tests and benchmarks that look at what they hold.
    TFastPaths& FastPaths() { return FFast; }
    const TFastPaths& FastPaths() const { return FFast; }

    // Starts the run's random numbers afresh from seed (this run made current first), as a
    // script's seed line does.
    void Seed(std::uint32_t seed);

    void MakeCurrent();
    bool IsCurrent() const;

    // One idle call as the message loop makes it (this run made current first). Returns Done.
    bool Idle();
    // The backend's message loop, until the window is closed.
    void Run();

private:
    struct TSwappedState;
    void SwapState();
    void Close() noexcept;

    TFastPaths FFast; // before the window, which it outlives
    std::unique_ptr<TSwappedState> FOther; // this run's state while it is not current, the previous state while it is
    std::unique_ptr<TRuziVeduz> FForm;
    bool FUnitInitialized = false;
};
