// The desktop program's --record and --play: a session written as a script, a script played in the window.
#pragma once

#include "programrun.h"
#include "script/script_player.h"
#include "script/script_reader.h"
#include "script/session_recorder.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QSocketNotifier;
class QWidget;

namespace desktop {

// Exit status when a script to play cannot be read or a recording cannot be made; the window
// does not open.
constexpr int ExitSessionError = 2;

struct TSessionOptions {
    std::optional<std::string> RecordPath; // --record FILE
    std::optional<std::string> PlayPath; // --play FILE, "-" for standard input
    std::uint32_t Seed = 0; // --seed N: the seed the session starts from
    int Fps = 0; // --fps N: of the played script's videos whose lines name none (0: the format's default)
    std::int32_t Every = 1; // --every N: likewise, a frame or row after each tick whose count is a multiple of N
};

// What --record and --play add to one run of the window, in the order the program needs it.
class TDesktopSession {
public:
    explicit TDesktopSession(TSessionOptions options);
    ~TDesktopSession();
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    // First of all, before a display is needed: the script to play is read whole and checked. A
    // line that cannot be read is reported as "SCRIPT:LINE: ..." on err and the result is
    // ExitSessionError; a cut-off last line is reported and left out. 0 to go on.
    int ReadScript(std::istream& in, std::ostream& err);
    int ReadScript(std::ostream& err); // from the --play path, or standard input for "-"

    // What the window is laid out at: the played script's ppi line, the batch tool's default for
    // a script without one, and the screen's otherwise.
    std::int32_t Ppi(std::int32_t screenPpi) const;

    // Before the window opens: the recording file is created. When it cannot be, one line on err
    // and ExitSessionError; 0 to go on.
    int OpenRecording(std::ostream& err);

    // Once the window and its widgets exist: the recorder and the player follow the form, and
    // while the script plays the user's input to the window's controls is ignored (the window
    // can still be moved, resized and closed). Ctrl+C, SIGTERM and SIGHUP, also while a message box
    // is open, close the recording on a whole line with the ticks after its last action, remove
    // the played script's outputs in progress and end the program by the signal.
    void Attach(TRuziVeduz& form, QWidget* window, std::ostream& out, std::ostream& err);

    // After the loop, before the window goes: the rest of the recording is written. 0, or 1 with
    // a line on err when some of the recording could not be written.
    int Finish(std::ostream& err);

    bool Playing() const { return FPlayer && FPlayer->Playing(); }

private:
    void PlayEnded();
    void EndOnStopSignals();
    void Stop(int signal);

    TSessionOptions FOptions;
    std::string FScriptName;
    std::optional<batch::TScript> FScript;
    batch::TSessionRecorder FRecorder;
    bool FRecording = false;
    std::unique_ptr<QObject> FInputGuard;
    std::unique_ptr<QSocketNotifier> FStopNotifier;
    std::unique_ptr<batch::TScriptPlayer> FPlayer; // after the recorder: it goes first
};

} // namespace desktop
