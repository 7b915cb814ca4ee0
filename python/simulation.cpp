// One run of the program driven from Python through the script runner, with the locks and GIL hand-over around it.
#include "simulation.h"

#include "output/png_writer.h"
#include "veskSteer.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace py = pybind11;

namespace {

// The program's code reaches a run's state by process-wide names: one thread at a time in any run.
std::mutex RunsLock;

// How long a thread keeps the runs to itself in a long tick before other threads get a turn and
// signals are looked at (Ctrl-C answers within this).
constexpr std::chrono::milliseconds SliceLength{50};

using TClock = std::chrono::steady_clock;

// Ends a tick command from inside its loop once a signal handler has raised.
struct TInterrupted {};

// The command that a script line with these arguments reads as.
batch::TScriptCommand Command(batch::TCommandKind kind)
{
    batch::TScriptCommand command;
    command.Kind = kind;
    return command;
}

batch::TScriptCommand Command(batch::TCommandKind kind, std::int32_t number)
{
    batch::TScriptCommand command = Command(kind);
    command.Number = number;
    return command;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// For errors that have no call to be raised from, shown as the batch tool shows them.
void ShowOnStderr(const std::vector<std::string>& errors)
{
    std::string text;
    for (const std::string& e : errors)
        text += "error: " + e + "\n";
    if (!text.empty())
        py::module_::import("sys").attr("stderr").attr("write")(text);
}

// The end of a call that ran steps: an interrupt (KeyboardInterrupt, pending in Python) wins and
// the window's errors go to stderr; otherwise those errors are raised.
void RaiseAfterSteps(bool interrupted, const std::vector<std::string>& errors)
{
    if (interrupted) {
        py::error_already_set pending; // taken first: Python is called below
        ShowOnStderr(errors);
        throw pending;
    }
    if (!errors.empty())
        throw TWindowError(Joined(errors));
}

} // namespace

// The state in which a run is touched: the GIL let go, this simulation's lock and the runs' lock
// held, the run current.
class TSimulation::TAccess {
public:
    explicit TAccess(TSimulation& sim) : FSim(sim)
    {
        FThread = PyEval_SaveThread();
        FSim.FCallLock.lock();
        EnterRun();
        // Each call is a new act of the user, as each command of a script is: it ends the hold
        // that running out of memory puts on the ticks.
        if (FSim.FRun)
            vcl::Application.ResumeIdle();
    }
    ~TAccess()
    {
        RunsLock.unlock();
        FSim.FCallLock.unlock();
        PyEval_RestoreThread(FThread);
    }
    TAccess(const TAccess&) = delete;
    TAccess& operator=(const TAccess&) = delete;

    // Between two ticks. Once a slice is over, lets other threads have the runs and looks at
    // signals with the GIL. Returns false when a signal handler raised; the Python error is set.
    bool Pause()
    {
        if (TClock::now() < FSliceEnd)
            return true;
        RunsLock.unlock();
        PyEval_RestoreThread(FThread);
        const bool goOn = PyErr_CheckSignals() == 0;
        FThread = PyEval_SaveThread();
        EnterRun();
        return goOn;
    }

private:
    void EnterRun()
    {
        RunsLock.lock();
        if (FSim.FRun) // null only while the run is being made, which makes it current itself
            FSim.FRun->MakeCurrent();
        FSliceEnd = TClock::now() + SliceLength;
    }

    TSimulation& FSim;
    PyThreadState* FThread = nullptr;
    TClock::time_point FSliceEnd;
};

// How the call that is ticking pauses between steps. A signal handler run in a pause may call
// this simulation again: the innermost call pauses with its own hold on the locks.
struct TSimulation::TPauses {
    TPauses(TSimulation& sim, TAccess& access, std::optional<std::int64_t> steps)
        : Sim(sim), Access(access), StepsLeft(steps), Outer(std::exchange(sim.FPauses, this))
    {
    }
    ~TPauses() { Sim.FPauses = Outer; }
    TPauses(const TPauses&) = delete;
    TPauses& operator=(const TPauses&) = delete;

    TSimulation& Sim;
    TAccess& Access;
    std::optional<std::int64_t> StepsLeft; // a tick call's: it does not pause after its last step
    TPauses* Outer;
};

void TSimulation::AfterStep()
{
    if (!FPauses)
        return;
    std::optional<std::int64_t>& left = FPauses->StepsLeft;
    if (left && --*left == 0)
        return;
    if (!FPauses->Access.Pause())
        throw TInterrupted{};
}

template <class TError, class F>
auto TSimulation::Locked(F&& call)
{
    std::vector<std::string> errors;
    if constexpr (std::is_void_v<decltype(call())>) {
        {
            TAccess access(*this);
            call();
            errors = TakeErrors();
        }
        if (!errors.empty())
            throw TError(Joined(errors));
    } else {
        std::optional<decltype(call())> result;
        {
            TAccess access(*this);
            result.emplace(call());
            errors = TakeErrors();
        }
        if (!errors.empty())
            throw TError(Joined(errors));
        return std::move(*result);
    }
}

std::vector<std::string> TSimulation::TakeErrors()
{
    return std::exchange(FErrors, {});
}

TSimulation::TSimulation(int ppi, std::int64_t seed, std::int64_t threads) : FPpi(ppi)
{
    if (ppi < batch::MinPpi || ppi > batch::MaxPpi)
        throw py::value_error("ppi must be a whole number from " + std::to_string(batch::MinPpi) + " to "
            + std::to_string(batch::MaxPpi) + ", not " + std::to_string(ppi));
    if (seed < 0 || seed > UINT32_MAX)
        throw py::value_error("seed must be a whole number from 0 to 4294967295, not " + std::to_string(seed));
    FSeed = static_cast<std::uint32_t>(seed);
    if (threads < 0 || threads > MaxPassThreads)
        throw py::value_error("threads must be a whole number from 1 to " + std::to_string(MaxPassThreads) + ", not "
            + std::to_string(threads));
    FOptions.AfterTick = [this] { AfterStep(); };
    std::vector<std::string> errors;
    {
        TAccess access(*this);
        // Nothing may throw once the run exists: a constructor that throws gets no destructor,
        // and the run must be closed under the lock.
        auto run = std::make_unique<TProgramRun>(ppi, RuziVeduzLayout, [this](const std::string& message) {
            if (FInScript)
                FScriptErr << "error: " << message << '\n';
            else
                FErrors.push_back(message);
        });
        run->Seed(FSeed);
        if (threads > 0)
            run->Settings().Threads = static_cast<int>(threads);
        auto runner = std::make_unique<batch::TScriptRunner>(run->Form(), FScriptOut, FScriptErr, FOptions);
        FRun = std::move(run);
        FRunner = std::move(runner);
        errors = TakeErrors();
    }
    ShowOnStderr(errors);
}

TSimulation::~TSimulation()
{
    // Python collects the object with the GIL held. A thread in another run may need the GIL to
    // finish its turn, so waiting for the runs happens without it.
    std::unique_lock<std::mutex> lock(RunsLock, std::try_to_lock);
    PyThreadState* thread = nullptr;
    if (!lock.owns_lock()) {
        thread = PyEval_SaveThread();
        lock.lock();
    }
    FRunner.reset();
    FRun.reset(); // the window destroyed, then the unit finalised, as at program exit
    lock.unlock();
    if (thread)
        PyEval_RestoreThread(thread);
}

void TSimulation::Create()
{
    Locked([&] { FRunner->Execute(Command(batch::TCommandKind::Create)); });
}

void TSimulation::Delete()
{
    // The only error of "Delete 100 Pts" is the list's, when fewer than a hundred agents are left.
    Locked<TListError>([&] { FRunner->Execute(Command(batch::TCommandKind::Delete)); });
}

void TSimulation::Mouse(std::int64_t x, std::int64_t y)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    for (const std::int64_t v : {x, y})
        if (v < lo || v > hi)
            throw py::value_error("mouse: " + std::to_string(v) + " is outside the 32-bit integer range");
    batch::TScriptCommand command = Command(batch::TCommandKind::Mouse);
    command.X = static_cast<std::int32_t>(x);
    command.Y = static_cast<std::int32_t>(y);
    Locked([&] { FRunner->Execute(command); });
}

void TSimulation::AttractRepel()
{
    Locked([&] { FRunner->Execute(Command(batch::TCommandKind::AttractRepel)); });
}

bool TSimulation::Checked(batch::TCommandKind box)
{
    return Locked([&] { return FRunner->Checked(box); });
}

void TSimulation::SetChecked(batch::TCommandKind box, bool on)
{
    batch::TScriptCommand command = Command(box);
    command.On = on;
    Locked([&] { FRunner->Execute(command); });
}

int TSimulation::Threads()
{
    return Locked([&] { return FRun->Settings().Threads; });
}

void TSimulation::SetThreads(int threads)
{
    Locked([&] { FRun->Settings().Threads = threads; });
}

std::int32_t TSimulation::Position(batch::TCommandKind bar)
{
    return Locked([&] { return FRunner->Position(bar); });
}

void TSimulation::SetPosition(batch::TCommandKind bar, std::int64_t position)
{
    // The scroll bar clamps any position to its range, as a dragged thumb is clamped: a position
    // beyond 32 bits ends at the same end of the range as the nearest 32-bit one.
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(position,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    Locked([&] { FRunner->Execute(Command(bar, clamped)); });
}

void TSimulation::Tick(std::int64_t n)
{
    if (n < 0)
        throw py::value_error("tick: " + std::to_string(n) + " is a negative number of steps");
    std::vector<std::string> errors;
    bool interrupted = false;
    {
        TAccess access(*this);
        TPauses pauses(*this, access, n);
        try {
            // "tick N" counts in 32 bits. Out of memory, the rest of the steps are left out, as in a script.
            while (*pauses.StepsLeft > 0 && !vcl::Application.IdleHeld()) {
                const auto chunk = static_cast<std::int32_t>(
                    std::min<std::int64_t>(*pauses.StepsLeft, std::numeric_limits<std::int32_t>::max()));
                FRunner->Execute(Command(batch::TCommandKind::Tick, chunk));
            }
        } catch (const TInterrupted&) {
            interrupted = true;
        }
        errors = TakeErrors();
    }
    RaiseAfterSteps(interrupted, errors);
}

std::vector<TSwarmStatistics> TSimulation::Collect(std::int64_t ticks, std::int64_t every)
{
    if (ticks < 0)
        throw py::value_error("collect: " + std::to_string(ticks) + " is a negative number of steps");
    if (every < 1)
        throw py::value_error("collect: every must be 1 or more, not " + std::to_string(every));
    std::vector<TSwarmStatistics> rows;
    std::vector<std::string> errors;
    bool interrupted = false;
    {
        TAccess access(*this);
        TPauses pauses(*this, access, ticks);
        try {
            // Steps in runs up to the next multiple of every; out of memory, the rest are left out.
            std::int64_t left = ticks;
            while (left > 0 && !vcl::Application.IdleHeld()) {
                const std::int64_t before = FRunner->Ticks();
                const std::int64_t due = every - before % every;
                const auto chunk = static_cast<std::int32_t>(
                    std::min({left, due, std::int64_t{std::numeric_limits<std::int32_t>::max()}}));
                FRunner->Execute(Command(batch::TCommandKind::Tick, chunk));
                const std::int64_t after = FRunner->Ticks();
                if (after == before)
                    break;
                left -= after - before;
                if (after % every == 0)
                    rows.push_back(FRunner->Stats());
            }
        } catch (const TInterrupted&) {
            interrupted = true;
        }
        errors = TakeErrors();
    }
    RaiseAfterSteps(interrupted, errors);
    return rows;
}

batch::TLabels TSimulation::Labels()
{
    return Locked([&] { return FRunner->Labels(); });
}

batch::TBatchStats TSimulation::Stats()
{
    return Locked([&] { return FRunner->Stats(); });
}

std::vector<batch::TAgentRecord> TSimulation::State()
{
    return Locked([&] { return FRunner->State(); });
}

TFrame TSimulation::Frame()
{
    return Locked([&] {
        const vcl::TBitmap& bitmap = FRunner->Frame();
        TFrame frame;
        frame.Width = bitmap.Width();
        frame.Height = bitmap.Height();
        frame.Rgb.resize(bitmap.PixelData().size() * 3);
        std::uint8_t* d = frame.Rgb.data();
        for (const vcl::TPixel p : bitmap.PixelData()) { // 0xffRRGGBB
            *d++ = static_cast<std::uint8_t>(p >> 16);
            *d++ = static_cast<std::uint8_t>(p >> 8);
            *d++ = static_cast<std::uint8_t>(p);
        }
        return frame;
    });
}

std::vector<unsigned char> TSimulation::FramePng()
{
    std::vector<unsigned char> png;
    std::string error;
    const bool encoded = Locked([&] { return batch::EncodePng(FRunner->Frame(), png, error); });
    if (!encoded)
        throw std::runtime_error("cannot encode the frame as PNG: " + error);
    return png;
}

// The batch tool's reader and runner on this run, as ruziveduz-batch carries out a script once its
// window is laid out. A line that cannot be carried out throws TScriptLineError.
void TSimulation::RunLines(std::istream& in)
{
    batch::TScriptReader reader(in, ScriptName, FPpi); // a ppi line must agree with this run's
    batch::TScriptCommand command;
    const auto videoError
        = [](const batch::TVideoError& e) { return batch::TScriptLineError(ScriptName, e.Line, e.what()); };
    while (reader.Next(command)) {
        if (command.Kind == batch::TCommandKind::Ppi)
            continue; // the window was laid out when the simulation started
        try {
            FRunner->Execute(command);
        } catch (const batch::TVideoError& e) {
            throw videoError(e);
        } catch (const batch::TScriptError& e) {
            throw batch::TScriptLineError(ScriptName, command.Line, e.what());
        }
    }
    try {
        FRunner->FinishVideos();
    } catch (const batch::TVideoError& e) {
        throw videoError(e);
    }
}

TScriptOutcome TSimulation::RunScript(const std::string& text)
{
    // A text handed over whole is never cut off, whether or not it ends with an end of line.
    std::istringstream in(text.empty() || text.back() == '\n' ? text : text + '\n');
    TScriptOutcome outcome;
    bool interrupted = false;
    {
        TAccess access(*this);
        // A signal handler that runs in a pause of a script may not start another script on this
        // run: it would take over the first one's output and its outputs in progress.
        if (FInScript)
            throw std::runtime_error("run_script: this simulation is running a script already");
        // For this script only: window errors into its err, its ticks interruptible.
        struct TScriptScope {
            TSimulation& Sim;
            explicit TScriptScope(TSimulation& sim) : Sim(sim)
            {
                Sim.FScriptOut.str("");
                Sim.FScriptErr.str("");
                Sim.FInScript = true;
            }
            ~TScriptScope() { Sim.FInScript = false; }
            TScriptScope(const TScriptScope&) = delete;
            TScriptScope& operator=(const TScriptScope&) = delete;
        } scope(*this);
        const TPauses pauses(*this, access, std::nullopt); // after every step of its tick lines
        try {
            RunLines(in);
        } catch (const TInterrupted&) {
            FRunner->AbandonVideos();
            interrupted = true;
        } catch (const batch::TScriptLineError& e) {
            FRunner->AbandonVideos();
            outcome.Stopped = true;
            outcome.StopLine = e.Line;
            outcome.StopMessage = e.what();
        }
        outcome.Out = FScriptOut.str();
        outcome.Errors = FScriptErr.str();
    }
    if (interrupted) {
        py::error_already_set pending;
        if (!outcome.Errors.empty())
            py::module_::import("sys").attr("stderr").attr("write")(outcome.Errors);
        throw pending;
    }
    return outcome;
}
