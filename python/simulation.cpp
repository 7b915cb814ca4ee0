// Locks, the GIL's hand-over and the window's errors around one run of the program driven from Python.
#include "simulation.h"

#include "veskSteer.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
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

// Ends a script from inside its tick loop once a signal handler has raised.
struct TInterrupted {};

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

TSimulation::TSimulation(int ppi) : FPpi(ppi)
{
    if (ppi < batch::MinPpi || ppi > batch::MaxPpi)
        throw py::value_error("ppi must be a whole number from " + std::to_string(batch::MinPpi) + " to "
            + std::to_string(batch::MaxPpi) + ", not " + std::to_string(ppi));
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
    Locked([&] { FRun->Form().Button_Create->Click(); });
}

void TSimulation::Delete()
{
    // The only error of "Delete 100 Pts" is the list's, when fewer than a hundred agents are left.
    Locked<TListError>([&] { FRun->Form().Button_Delete->Click(); });
}

void TSimulation::Mouse(std::int64_t x, std::int64_t y)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    for (const std::int64_t v : {x, y})
        if (v < lo || v > hi)
            throw py::value_error("mouse: " + std::to_string(v) + " is outside the 32-bit integer range");
    Locked([&] { FRun->Form().ImagePaint->MouseMove(0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)); });
}

void TSimulation::AttractRepel()
{
    Locked([&] {
        vcl::TButton& b = *FRun->Form().Button2;
        b.MouseUp(vcl::TMouseButton::mbLeft, 0, b.Width / 2, b.Height / 2);
    });
}

namespace {

vcl::TCheckBox& Box(TRuziVeduz& form, TCheck box)
{
    switch (box) {
    case TCheck::Swarming:
        return *form.CheckB_Verbind;
    case TCheck::Cells:
        return *form.CheckB_Zellen;
    case TCheck::Lines:
        break;
    }
    return *form.CheckBox_Verbind;
}

vcl::TScrollBar& Bar(TRuziVeduz& form, TBar bar)
{
    return bar == TBar::MouseRadius ? *form.ScrollBar1 : *form.ScrollBarInterakt;
}

} // namespace

bool TSimulation::Checked(TCheck box)
{
    return Locked([&] { return Box(FRun->Form(), box).Checked(); });
}

void TSimulation::SetChecked(TCheck box, bool on)
{
    Locked([&] { Box(FRun->Form(), box).SetChecked(on); });
}

std::int32_t TSimulation::Position(TBar bar)
{
    return Locked([&] { return Bar(FRun->Form(), bar).Position(); });
}

void TSimulation::SetPosition(TBar bar, std::int64_t position)
{
    // The scroll bar clamps any position to its range, as a dragged thumb is clamped.
    Locked([&] { Bar(FRun->Form(), bar).SetPosition(position); });
}

void TSimulation::Tick(std::int64_t n)
{
    if (n < 0)
        throw py::value_error("tick: " + std::to_string(n) + " is a negative number of steps");
    std::vector<std::string> errors;
    bool interrupted = false;
    {
        TAccess access(*this);
        for (std::int64_t k = 0; k < n; ++k) {
            vcl::Application.Idle();
            FRunner->StepRan(); // counted for stats; a video begun by run_script takes the frame
            if (k + 1 < n && !access.Pause()) {
                interrupted = true;
                break;
            }
        }
        errors = TakeErrors();
    }
    if (interrupted) {
        py::error_already_set pending; // taken first: Python is called below
        ShowOnStderr(errors);
        throw pending;
    }
    if (!errors.empty())
        throw TWindowError(Joined(errors));
}

std::vector<std::string> TSimulation::Labels()
{
    return Locked([&] {
        const TRuziVeduz& f = FRun->Form();
        return std::vector<std::string>{f.Label2->Caption(), f.Label_Radius->Caption(), f.LabelInterakt->Caption()};
    });
}

batch::TBatchStats TSimulation::Stats()
{
    return Locked([&] { return FRunner->Stats(); });
}

std::vector<TAgentRecord> TSimulation::State()
{
    return Locked([&] {
        const vcl::TObjectList<TAgent>& agents = *FRun->Form().Agents;
        std::vector<TAgentRecord> records(static_cast<std::size_t>(agents.Count()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TAgent& a = *agents[static_cast<std::int32_t>(i)];
            records[i] = {a.X, a.Y, a.VX, a.VY, a.MinDist};
        }
        return records;
    });
}

TFrame TSimulation::Frame()
{
    return Locked([&] {
        // The drawing area's own bitmap, as the batch tool's png command writes it.
        const vcl::TBitmap& bitmap = FRun->Form().ImagePaint->Canvas().Bitmap();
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
        // For this script only: window errors into its err, its ticks interruptible.
        struct TScriptScope {
            TSimulation& Sim;
            TScriptScope(TSimulation& sim, TAccess& access) : Sim(sim)
            {
                Sim.FScriptOut.str("");
                Sim.FScriptErr.str("");
                Sim.FInScript = true;
                Sim.FOptions.AfterTick = [&access] {
                    if (!access.Pause())
                        throw TInterrupted{};
                };
            }
            ~TScriptScope()
            {
                Sim.FOptions.AfterTick = nullptr;
                Sim.FInScript = false;
            }
            TScriptScope(const TScriptScope&) = delete;
            TScriptScope& operator=(const TScriptScope&) = delete;
        } scope(*this, access);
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
