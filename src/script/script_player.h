// Plays a script in a window that runs its own loop: each command carried out through the controls when its tick comes.
#pragma once

#include "script/script_reader.h"
#include "script/script_runner.h"
#include "veskSteer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace batch {

// Follows the form's idle event: at each idle call it carries out the commands due before the
// next step (actions through the controls, so the window shows them; output to out), then lets
// the step run. The steps are the window's own, one per idle call, as fast as it always runs
// them; what the batch tool does with "tick N" in one go takes N idle calls here. When the
// script has been carried out, OnEnd runs once and the window goes on live.
//
// A file that cannot be written (png, video) is not a stop here: its error goes to the window's
// message box, with its place in the script, and the play goes on. A video still open when the
// script ends is finished then; one still open when the window closes before is dropped, as a
// run of the batch tool that stops leaves none.
class TScriptPlayer {
public:
    // Attach after any recorder of the same form, so that the recorder sees a step's actions
    // before the step itself.
    // options gives the frame rate and spacing of the videos whose lines name none (Fps, Every).
    TScriptPlayer(TRuziVeduz& form, TScript script, std::string scriptName, std::ostream& out, std::ostream& err,
        std::function<void()> onEnd = nullptr, TBatchOptions options = {});
    // Gives the idle event back. Destroy before any recorder attached before it.
    ~TScriptPlayer();
    TScriptPlayer(const TScriptPlayer&) = delete;
    TScriptPlayer& operator=(const TScriptPlayer&) = delete;

    bool Playing() const { return FPlaying; }

    // Called after the script's seed lines are carried out (a recording repeats them).
    std::function<void(std::uint32_t seed)> OnSeed;

    // False: the idle call in which the script ends runs no step of the window's own, so the
    // window stays on the script's last picture (the web page's link that ends paused). Attach
    // no recorder to a player that ends so: it would count a step that did not run.
    bool StepAtEnd = true;

private:
    // Carries out the commands due before the next step; true when this idle call runs one of
    // the script's steps.
    bool BeforeStep();
    void AfterStep();
    void ShowError(const TScriptError& e, std::int64_t line);

    TRuziVeduz& FForm;
    TScript FScript;
    std::string FScriptName;
    std::ostream& FOut;
    TBatchOptions FOptions;
    TScriptRunner FRunner;
    std::function<void()> FOnEnd;
    vcl::TIdleEvent FInnerIdle;
    std::size_t FNext = 0; // the next command to carry out
    std::int64_t FStepsLeft = 0; // of the tick command being played
    std::int64_t FTickLine = 0; // where that command stands
    bool FPlaying = true;
};

} // namespace batch
