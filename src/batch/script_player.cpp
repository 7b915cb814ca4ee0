// Plays a script in a live window, one step per idle call, each command at its tick.
#include "batch/script_player.h"

#include <ostream>
#include <utility>

namespace batch {

// Takes over the window's idle event so that script commands run just before a step, then passes
// the call on to the previous handler. BeforeStep carries out commands until a tick with steps
// comes up, and then counts one step per idle call. The idle call after the last step ends the
// playing and calls onEnd once.
TScriptPlayer::TScriptPlayer(TRuziVeduz& form, TScript script, std::string scriptName, std::ostream& out,
    std::ostream& err, std::function<void()> onEnd)
    : FForm(form), FScript(std::move(script)), FScriptName(std::move(scriptName)), FOut(out),
      FRunner(form, out, err, FOptions), FOnEnd(std::move(onEnd)), FInnerIdle(form.ApplicationEvents1->OnIdle)
{
    form.ApplicationEvents1->OnIdle = [this](vcl::TObject* sender, bool& done) {
        BeforeStep();
        if (FInnerIdle)
            FInnerIdle(sender, done);
    };
}

TScriptPlayer::~TScriptPlayer()
{
    // The installed handler captures this, so it must be replaced before the player is gone.
    FForm.ApplicationEvents1->OnIdle = std::move(FInnerIdle);
}

void TScriptPlayer::BeforeStep()
{
    if (!FPlaying)
        return;
    while (FStepsLeft == 0 && FNext < FScript.Commands.size()) {
        const TScriptCommand& command = FScript.Commands[FNext++];
        if (command.Kind == TCommandKind::Tick) {
            // "tick 0" leaves this at 0, so the loop goes straight on to the next command.
            FStepsLeft = command.Number;
            continue;
        }
        try {
            FRunner.Execute(command);
        } catch (const TScriptError& e) {
            vcl::Application.ShowErrorMessage(TScriptLineError(FScriptName, command.Line, e.what()).what());
        }
    }
    FOut.flush();
    if (FStepsLeft > 0) {
        --FStepsLeft;
        FRunner.CountTick();
        return;
    }
    FPlaying = false;
    if (FOnEnd)
        FOnEnd();
}

} // namespace batch
