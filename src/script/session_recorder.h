// The one writer of the script language: what reaches the window's handlers, and the ticks between, as a script.
#pragma once

#include "output/outputs_in_progress.h"
#include "script/script_reader.h"
#include "veskSteer.h"

#include <cstdint>
#include <string>

namespace batch {

// Follows a window through its controls and writes every action that reaches its handlers as a
// script that ruziveduz-batch and the playing window replay tick for tick: "create", "delete"
// (refused ones too), "mouse X Y", "attract-repel", "swarming|cells|lines on|off",
// "mouse-radius N", "interakt-radius N", each after a "tick N" line for the steps run since the
// line before. The file opens with comment lines saying what made it and a "ppi N" line, so it
// replays with no options.
//
// Written as it goes: each action goes out together with the tick line before it, so a crash or
// a kill loses no completed action, only the steps since the last one. Pointer moves between two
// steps collapse into the last of them (only that one reaches the simulation); it goes out with
// the next step or action. The steps after the last action are written at Close.
//
// The file holds whole lines only: a write that fails or is cut short (a full disk) is cut back to
// the last whole line, so the recording replays as the session up to there and never as some other
// command; the window says once that the recording stopped and how many actions it kept, and the
// session goes on unrecorded. A stop signal cuts it back the same way (outputs_in_progress.h).
class TSessionRecorder {
public:
    TSessionRecorder() = default;
    ~TSessionRecorder() { Close(); }
    TSessionRecorder(const TSessionRecorder&) = delete;
    TSessionRecorder& operator=(const TSessionRecorder&) = delete;

    // Opens path for a new recording. A recording never replaces a file: a path where a file (or
    // a link) already stands is refused. A device or a named pipe is written in place, and a
    // name of the process's own streams (/dev/stdout, /dev/fd/N) writes to that stream. False
    // with the reason in error, having created nothing.
    bool Open(const std::string& path, std::string& error);
    // A recording kept in memory rather than a file (the web page's): Text hands it out.
    void OpenInMemory();
    // The recording so far, the steps and the pointer move not yet written included, as Close
    // would leave it; only for a recording in memory.
    std::string Text() const;

    // Writes the opening lines (program, version and date in comments; the form's pixels per
    // inch; the session's seed unless it is 0) and from now on follows the form: its controls'
    // events and its idle event. Close before the form is destroyed.
    void Start(TRuziVeduz& form, const std::string& programName, std::uint32_t seed = 0);

    // The random numbers started afresh from seed (a played script's seed line): written after
    // the steps before it, so a replay draws the same numbers.
    void Seed(std::uint32_t seed);

    // While a script plays, every pointer move is kept so the recording repeats the script's
    // lines; a live session collapses them (the default).
    void SetCollapseMoves(bool collapse) { FCollapseMoves = collapse; }

    // Writes the steps since the last action and a comment saying that the played script ended
    // here and the session went on live.
    void MarkPlayEnd(const std::string& scriptName);

    // Writes what is pending (a pointer move, the steps since the last action), gives the form's
    // events back and closes the file. False when some of the recording could not be written.
    bool Close();

    // Why writing failed, or empty. The first failure is also shown in the window's message box,
    // and nothing more is written after it.
    const std::string& Error() const { return FError; }
    const std::string& Path() const { return FPath; }
    // The actions written whole so far.
    std::int64_t ActionsKept() const { return FActionsKept; }

private:
    void Follow(TRuziVeduz& form);
    void Unfollow();
    void Action(const TScriptCommand& command);
    void Move(std::int32_t x, std::int32_t y);
    void Tick();
    void EmitTicks();
    void EmitMove();
    void Emit(const TScriptCommand& command);
    // Writes the buffered lines; the first failure goes to the message box unless showFailure is false.
    void Flush(bool showFailure = true);

    int FFd = -1;
    bool FInMemory = false;
    std::string FMemory; // a recording in memory: the lines written
    bool FCanCut = false; // a file of our own making, which may be cut back to its whole lines
    off_t FWhole = 0; // its length in whole lines
    std::int64_t FActionsKept = 0, FActionsPending = 0;
    TOutputInProgress FHeld;
    std::string FPath;
    std::string FBuffer; // lines not yet written
    std::string FError;
    TRuziVeduz* FForm = nullptr;
    bool FCollapseMoves = true;
    std::int64_t FTicks = 0; // steps since the last line written
    bool FMovePending = false; // a pointer move not yet written; FTicks is 0 while one is
    std::int32_t FMoveX = 0, FMoveY = 0;

    // The form's own handlers, called after each event is recorded and given back at Close.
    struct TInnerHandlers {
        vcl::TNotifyEvent CreateClick, DeleteClick, ScrollBar1Change, ScrollBarInteraktChange;
        vcl::TNotifyEvent SwarmingClick, CellsClick, LinesClick;
        vcl::TMouseEvent Button2MouseUp;
        vcl::TMouseMoveEvent ImagePaintMouseMove;
        vcl::TIdleEvent Idle;
    } FInner;
};

} // namespace batch
