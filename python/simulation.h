// The C++ side of ruziveduz.Simulation: one run of the program driven through its controls, shared safely between
// Python threads.
#pragma once

#include "programrun.h"
#include "script/script_runner.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// An error the window would show in a message box (ruziveduz.Error).
class TWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The list error of a refused "Delete 100 Pts" (ruziveduz.ListError).
class TListError : public TWindowError {
public:
    using TWindowError::TWindowError;
};

struct TFrame {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb; // rows from the top, three bytes a pixel
};

struct TScriptOutcome {
    std::string Out; // what the batch tool prints on standard output
    std::string Errors; // its "error: MESSAGE" lines
    bool Stopped = false; // a line could not be carried out:
    std::int64_t StopLine = 0; // which one
    std::string StopMessage; // "<script>:LINE: what is wrong"
};

// Each control and reading goes through the script runner kept with the run: a call carries out
// the command that the script line of the same name would, or reads what that line would print.
//
// Every call is made from Python with the GIL held. The call lets the GIL go before it waits for
// any lock, takes this simulation's own lock (calls on one simulation follow one another) and
// then the lock that all runs of the process share, makes its run current, and takes the GIL
// back only after letting go of the runs' lock: no thread ever holds the GIL while waiting for a
// lock, or the runs' lock while waiting for the GIL. Errors the window would show are raised
// once the call is over, as TWindowError or TListError.
class TSimulation {
public:
    // The name a run_script text goes by in the reader's messages.
    static constexpr const char* ScriptName = "<script>";

    // seed: what the random numbers start from, 0 to 4294967295 (0: the program's own start).
    // threads 0 leaves the run's default: the processors this process may run on.
    explicit TSimulation(int ppi, std::int64_t seed = 0, std::int64_t threads = 0);
    ~TSimulation();
    TSimulation(const TSimulation&) = delete;
    TSimulation& operator=(const TSimulation&) = delete;

    int Ppi() const { return FPpi; }
    std::uint32_t Seed() const { return FSeed; }

    void Create();
    void Delete();
    void Mouse(std::int64_t x, std::int64_t y);
    void AttractRepel();
    // box: Swarming, Cells or Lines; bar: MouseRadius or InteraktRadius.
    bool Checked(batch::TCommandKind box);
    void SetChecked(batch::TCommandKind box, bool on);
    std::int32_t Position(batch::TCommandKind bar);
    void SetPosition(batch::TCommandKind bar, std::int64_t position);

    // n steps as "tick" runs them. Between ticks, every SliceLength or so, other threads get the
    // runs' lock and pending signals are looked at; a signal handler that raises (Ctrl-C) ends the
    // call there, with the run at a whole tick, as py::error_already_set.
    void Tick(std::int64_t n);

    // Threads a step may use (the run's fast-path setting); the results are the same whatever the number.
    int Threads();
    void SetThreads(int threads);

    batch::TLabels Labels();
    batch::TBatchStats Stats();
    // Runs ticks steps as Tick does, with the figures after each step whose tick count is a
    // multiple of every (what a "table FILE every N" line writes).
    std::vector<TSwarmStatistics> Collect(std::int64_t ticks, std::int64_t every);
    std::vector<batch::TAgentRecord> State();
    TFrame Frame();
    // The drawing area as PNG bytes, the pixels the png command writes.
    std::vector<unsigned char> FramePng();

    // A batch script run by the batch tool's own reader on this run; "tick" lines are
    // interruptible as Tick is.
    TScriptOutcome RunScript(const std::string& text);

private:
    class TAccess;
    struct TPauses;
    // Runs call on this run under both locks, then raises what the window showed meanwhile.
    template <class TError = TWindowError, class F>
    auto Locked(F&& call);
    std::vector<std::string> TakeErrors();
    // The runner's AfterTick: lets other threads and signals in between steps (see TPauses).
    void AfterStep();
    void RunLines(std::istream& in);

    std::uint32_t FSeed = 0;
    int FPpi;
    // What the script runner prints and its options; it lives as long as the run, so that the
    // counts of "stats" and of png frame names go on from one script to the next.
    std::ostringstream FScriptOut, FScriptErr;
    batch::TBatchOptions FOptions;
    bool FInScript = false; // window errors go to FScriptErr as the batch tool prints them
    // Held for a whole call, pauses between ticks included. Recursive: a Python signal handler
    // run during such a pause may call this simulation again on the same thread.
    std::recursive_mutex FCallLock;
    std::vector<std::string> FErrors; // shown by the window since the last call took them; under the runs' lock
    TPauses* FPauses = nullptr; // of the innermost call that ticks, if any
    std::unique_ptr<TProgramRun> FRun;
    std::unique_ptr<batch::TScriptRunner> FRunner;
};
