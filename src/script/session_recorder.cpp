// Writes a session as a script while it happens: the actions that reach the window's handlers, the ticks between.
#include "script/session_recorder.h"

#include "output/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#ifndef RUZIVEDUZ_VERSION
// Has to be a string literal, because Start joins it to the literals on either side of it.
#define RUZIVEDUZ_VERSION "unknown"
#endif

namespace batch {

namespace {

// UTC keeps the header independent of the time zone of the machine that records.
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

TScriptCommand Command(TCommandKind kind)
{
    TScriptCommand c;
    c.Kind = kind;
    return c;
}

TScriptCommand Switch(TCommandKind kind, const vcl::TCheckBox& box)
{
    TScriptCommand c = Command(kind);
    // The new state is recorded, not the fact of a click, so a replay sets the box to a known
    // value instead of flipping it.
    c.On = box.Checked();
    return c;
}

TScriptCommand Position(TCommandKind kind, const vcl::TScrollBar& bar)
{
    TScriptCommand c = Command(kind);
    c.Number = bar.Position();
    return c;
}

} // namespace

// Starts a new recording at path, or returns false with the reason in error. It only prepares the
// output: nothing is recorded until Start or Follow has hooked the form.
bool TSessionRecorder::Open(const std::string& path, std::string& error)
{
    // Ends any recording still running and gives the form its handlers back. FFd is -1 afterwards,
    // so the failing returns below leave the recorder closed.
    Close();
    struct stat st {};
    int fd = -1;
    bool canCut = false;
    // A duplicate is taken so that Close can close it without closing the stream for the rest of
    // the process. It stays uncuttable, because what the stream already holds is not the
    // recorder's to remove.
    if (const int own = OwnStreamDescriptor(path); own >= 0) {
        // The process's own stream, whatever it was opened on: the lines go after what it holds.
        fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
    } else if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = std::strerror(EISDIR);
            return false;
        }
        // A device or a pipe is written in place, never replaced. Not blocking on a pipe
        // nobody reads: the window would never open.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno == ENXIO ? "no process reads from it" : std::strerror(errno);
            return false;
        }
        // Blocking mode is put back after the open; otherwise a full pipe would make a write fail
        // and end the recording instead of waiting for the reader.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        // O_EXCL: whatever stands at the path, a file or a link (even one to nowhere), stays.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno == EEXIST ? "it already exists, and a recording never replaces a file" : std::strerror(errno);
            return false;
        }
        // Only a file created here can be cut back: all of its content comes from this recording,
        // so FWhole matches its length from the start.
        canCut = true;
    }
    FFd = fd;
    FCanCut = canCut;
    FWhole = 0;
    FActionsKept = FActionsPending = 0;
    if (canCut)
        FHeld.HoldRecording(fd, 0);
    FPath = path;
    FError.clear();
    return true;
}

void TSessionRecorder::OpenInMemory()
{
    Close();
    FInMemory = true;
    FMemory.clear();
    FPath = "(memory)";
    FError.clear();
}

// Gives the recording as it would read if it ended now, without emitting anything: the pending
// move and steps are formatted into the copy only. After Close an in-memory recording can still be
// read, as FMemory stays until the next OpenInMemory.
std::string TSessionRecorder::Text() const
{
    std::string text = FMemory + FBuffer;
    // A move and steps are never both pending, since Move emits the steps first and Tick emits the
    // move first. The order of these two parts therefore cannot change the script.
    if (FMovePending) {
        TScriptCommand move = Command(TCommandKind::Mouse);
        move.X = FMoveX;
        move.Y = FMoveY;
        text += FormatCommand(move) + '\n';
    }
    for (std::int64_t left = FTicks; left > 0;) {
        TScriptCommand tick = Command(TCommandKind::Tick);
        // A tick line holds at most INT32_MAX steps, so 3000000000 become a line of 2147483647 and
        // one of 852516353. EmitTicks splits in the same way, and the two must stay alike.
        tick.Number = static_cast<std::int32_t>(std::min<std::int64_t>(left, INT32_MAX));
        text += FormatCommand(tick) + '\n';
        left -= tick.Number;
    }
    return text;
}

// Writes the head of the script and only then hooks the form, so no event can get in ahead of it.
// Open or OpenInMemory must have run before.
void TSessionRecorder::Start(TRuziVeduz& form, const std::string& programName, std::uint32_t seed)
{
    FBuffer += "# " + programName + " " RUZIVEDUZ_VERSION " session, recorded " + UtcNow() + "\n";
    FBuffer += "# replay: ruziveduz-batch FILE, or in the window: ruziveduz --play FILE\n";
    TScriptCommand ppi = Command(TCommandKind::Ppi);
    ppi.Number = form.PixelsPerInch;
    // These head lines go through Emit, not Action, so they are not counted among the actions
    // kept.
    Emit(ppi);
    // A seed of 0 writes no line.
    if (seed != 0) {
        TScriptCommand line = Command(TCommandKind::Seed);
        line.Seed = seed;
        Emit(line);
    }
    Flush();
    Follow(form);
}

// A seed set in the middle of a session is an action like the others: Action puts the steps before
// it ahead of it, so a replay changes the random numbers at the same step.
void TSessionRecorder::Seed(std::uint32_t seed)
{
    TScriptCommand line = Command(TCommandKind::Seed);
    line.Seed = seed;
    Action(line);
}

// Saves the form's handlers in FInner and puts recording ones in their place, which look up the
// saved ones when they run. Calling it again without Unfollow would save the recording handlers as
// the inner ones, and they would then call themselves without end. They hold this and pointers to
// controls, so the recorder must stay where it is until Unfollow.
void TSessionRecorder::Follow(TRuziVeduz& form)
{
    FForm = &form;
    FInner.CreateClick = form.Button_Create->OnClick;
    FInner.DeleteClick = form.Button_Delete->OnClick;
    FInner.Button2MouseUp = form.Button2->OnMouseUp;
    FInner.ImagePaintMouseMove = form.ImagePaint->OnMouseMove;
    FInner.ScrollBar1Change = form.ScrollBar1->OnChange;
    FInner.ScrollBarInteraktChange = form.ScrollBarInterakt->OnChange;
    FInner.SwarmingClick = form.CheckB_Verbind->OnClick;
    FInner.CellsClick = form.CheckB_Zellen->OnClick;
    FInner.LinesClick = form.CheckBox_Verbind->OnClick;
    FInner.Idle = form.ApplicationEvents1->OnIdle;

    // Each event is written before the handler runs: a handler that fails (a refused delete)
    // fails the same way when the recording is played.
    const auto notify = [this](TCommandKind kind, vcl::TNotifyEvent TInnerHandlers::*inner) {
        return [this, kind, inner](vcl::TObject* sender) {
            Action(Command(kind));
            if (FInner.*inner)
                (FInner.*inner)(sender);
        };
    };
    form.Button_Create->OnClick = notify(TCommandKind::Create, &TInnerHandlers::CreateClick);
    form.Button_Delete->OnClick = notify(TCommandKind::Delete, &TInnerHandlers::DeleteClick);
    form.Button2->OnMouseUp = [this](vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift,
                                  std::int32_t x, std::int32_t y) {
        Action(Command(TCommandKind::AttractRepel));
        if (FInner.Button2MouseUp)
            FInner.Button2MouseUp(sender, button, shift, x, y);
    };
    form.ImagePaint->OnMouseMove
        = [this](vcl::TObject* sender, vcl::TShiftState shift, std::int32_t x, std::int32_t y) {
              Move(x, y);
              if (FInner.ImagePaintMouseMove)
                  FInner.ImagePaintMouseMove(sender, shift, x, y);
          };
    // The position is read when the event arrives, not when the handler is made, so the line
    // carries the value the bar has just been given.
    const auto scroll = [this](TCommandKind kind, vcl::TScrollBar* bar, vcl::TNotifyEvent TInnerHandlers::*inner) {
        return [this, kind, bar, inner](vcl::TObject* sender) {
            Action(Position(kind, *bar));
            if (FInner.*inner)
                (FInner.*inner)(sender);
        };
    };
    form.ScrollBar1->OnChange = scroll(TCommandKind::MouseRadius, form.ScrollBar1, &TInnerHandlers::ScrollBar1Change);
    form.ScrollBarInterakt->OnChange
        = scroll(TCommandKind::InteraktRadius, form.ScrollBarInterakt, &TInnerHandlers::ScrollBarInteraktChange);
    const auto check = [this](TCommandKind kind, vcl::TCheckBox* box, vcl::TNotifyEvent TInnerHandlers::*inner) {
        return [this, kind, box, inner](vcl::TObject* sender) {
            Action(Switch(kind, *box));
            if (FInner.*inner)
                (FInner.*inner)(sender);
        };
    };
    form.CheckB_Verbind->OnClick = check(TCommandKind::Swarming, form.CheckB_Verbind, &TInnerHandlers::SwarmingClick);
    form.CheckB_Zellen->OnClick = check(TCommandKind::Cells, form.CheckB_Zellen, &TInnerHandlers::CellsClick);
    form.CheckBox_Verbind->OnClick = check(TCommandKind::Lines, form.CheckBox_Verbind, &TInnerHandlers::LinesClick);
    // Counted before the step runs: a step that fails fails again in the replay.
    form.ApplicationEvents1->OnIdle = [this](vcl::TObject* sender, bool& done) {
        Tick();
        if (FInner.Idle)
            FInner.Idle(sender, done);
    };
}

// Puts the saved handlers back and must run while the form still exists. Handlers that were set on
// these events after Follow are lost. A null FForm means nothing is hooked, which lets Close call
// this at any time.
void TSessionRecorder::Unfollow()
{
    if (!FForm)
        return;
    FForm->Button_Create->OnClick = std::move(FInner.CreateClick);
    FForm->Button_Delete->OnClick = std::move(FInner.DeleteClick);
    FForm->Button2->OnMouseUp = std::move(FInner.Button2MouseUp);
    FForm->ImagePaint->OnMouseMove = std::move(FInner.ImagePaintMouseMove);
    FForm->ScrollBar1->OnChange = std::move(FInner.ScrollBar1Change);
    FForm->ScrollBarInterakt->OnChange = std::move(FInner.ScrollBarInteraktChange);
    FForm->CheckB_Verbind->OnClick = std::move(FInner.SwarmingClick);
    FForm->CheckB_Zellen->OnClick = std::move(FInner.CellsClick);
    FForm->CheckBox_Verbind->OnClick = std::move(FInner.LinesClick);
    FForm->ApplicationEvents1->OnIdle = std::move(FInner.Idle);
    FForm = nullptr;
}

// The pending steps and move happened before this command, so they go out first. After five steps
// and a create, the script reads tick 5, then create. Flushing at each action keeps the output up
// to date if the process ends early.
void TSessionRecorder::Action(const TScriptCommand& command)
{
    EmitTicks();
    EmitMove();
    Emit(command);
    ++FActionsPending;
    Flush();
}

// With FCollapseMoves on, a move only replaces the pending position: two moves with no step or
// action between them leave just the second. Otherwise each one is written at once.
void TSessionRecorder::Move(std::int32_t x, std::int32_t y)
{
    EmitTicks();
    FMoveX = x;
    FMoveY = y;
    FMovePending = true;
    if (!FCollapseMoves) {
        EmitMove();
        Flush();
    }
}

void TSessionRecorder::Tick()
{
    // The step about to run sees the last mouse position, so that position must stand before it in
    // the script.
    if (FMovePending) {
        EmitMove();
        Flush();
    }
    // Steps are only counted here and become a line at the next event or at Close, which keeps a
    // long run without input down to one line.
    ++FTicks;
}

void TSessionRecorder::MarkPlayEnd(const std::string& scriptName)
{
    // Steps and a move that belong to the played script are written first, so that the remark
    // divides the two parts at the right place.
    EmitTicks();
    EmitMove();
    FBuffer += "# the played script " + scriptName + " ended here; the session went on live\n";
    Flush();
}

// Returns false when anything failed since the recording was opened, not just the closing itself.
// Calling it again changes nothing and gives the same answer.
bool TSessionRecorder::Close()
{
    Unfollow();
    if (FInMemory) {
        EmitMove();
        EmitTicks();
        // No message box at the end: the return value carries the failure.
        Flush(false);
        FInMemory = false;
        return true;
    }
    if (FFd < 0)
        return FError.empty();
    EmitMove();
    EmitTicks();
    Flush(false);
    // Released while the descriptor is still open, because after close its number may be given to
    // another file.
    FHeld.Release();
    // close can report a write error that comes late. An earlier error is kept, as it is the one
    // that ended the recording.
    if (close(FFd) != 0 && FError.empty())
        FError = std::strerror(errno);
    FFd = -1;
    return FError.empty();
}

void TSessionRecorder::EmitTicks()
{
    if (FTicks == 0)
        return;
    // A run of steps longer than a tick line holds goes out as several lines.
    while (FTicks > 0) {
        TScriptCommand tick = Command(TCommandKind::Tick);
        tick.Number = static_cast<std::int32_t>(std::min<std::int64_t>(FTicks, INT32_MAX));
        Emit(tick);
        FTicks -= tick.Number;
    }
}

void TSessionRecorder::EmitMove()
{
    if (!FMovePending)
        return;
    TScriptCommand move = Command(TCommandKind::Mouse);
    move.X = FMoveX;
    move.Y = FMoveY;
    Emit(move);
    // Counted here because a move does not pass through Action, which counts the other actions.
    ++FActionsPending;
    FMovePending = false;
}

// Only adds to the buffer; nothing reaches the output before Flush, so lines that belong together
// go out in one go.
void TSessionRecorder::Emit(const TScriptCommand& command)
{
    FBuffer += FormatCommand(command);
    FBuffer += '\n';
}

void TSessionRecorder::Flush(bool showFailure)
{
    if (FInMemory) {
        FMemory += FBuffer;
        FBuffer.clear();
        return;
    }
    // After the first error later lines are dropped, so the recording never goes on with a gap in
    // it, and the message below appears only once.
    if (FFd < 0 || !FError.empty()) {
        FBuffer.clear();
        return;
    }
    const char* p = FBuffer.data();
    std::size_t left = FBuffer.size();
    // write may take only part of the buffer, on a pipe for example, so the rest is offered again.
    // A call broken off by a signal is simply repeated.
    while (left > 0) {
        const ssize_t n = write(FFd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FError = n < 0 ? std::strerror(errno) : "nothing was written";
            FBuffer.clear();
            // Actions of the failed buffer do not count as kept, so the number in the message
            // matches what remains in a file that was cut back.
            FActionsPending = 0;
            // A line cut short would replay as another command: the file ends at its last whole line.
            if (FCanCut && ftruncate(FFd, FWhole) != 0)
                FError += "; its last line could not be cut off: " + std::string(std::strerror(errno));
            if (showFailure)
                vcl::Application.ShowErrorMessage("The recording to '" + FPath + "' stopped: " + FError + ". It keeps "
                    + std::to_string(FActionsKept) + (FActionsKept == 1 ? " action" : " actions")
                    + "; the session goes on unrecorded.");
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Moves on only when the whole buffer is out, so it always stands at the end of a line. If 12
    // of 30 bytes get written after 120 whole ones, the file is cut back to 120.
    FWhole += static_cast<off_t>(FBuffer.size());
    FHeld.SetWholeLength(FWhole);
    // Only now are the actions of this buffer sure to be in the output.
    FActionsKept += FActionsPending;
    FActionsPending = 0;
    FBuffer.clear();
}

} // namespace batch
