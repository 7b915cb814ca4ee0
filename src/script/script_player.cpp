// Plays a script in a live window, one step per idle call, each command at its tick.
#include "script/script_player.h"

#include <ostream>
#include <utility>

namespace batch {

TScriptPlayer::TScriptPlayer(TRuziVeduz& form, TScript script, std::string scriptName, std::ostream& out,
    std::ostream& err, std::function<void()> onEnd, TBatchOptions options)
    : FForm(form), FScript(std::move(script)), FScriptName(std::move(scriptName)), FOut(out),
      FOptions(std::move(options)), FRunner(form, out, err, FOptions), FOnEnd(std::move(onEnd)),
      FInnerIdle(form.ApplicationEvents1->OnIdle)
{
    form.ApplicationEvents1->OnIdle = [this](vcl::TObject* sender, bool& done) {
        const bool playing = FPlaying;
        const bool scripted = BeforeStep();
        if (playing && !FPlaying && !StepAtEnd)
            return;
        // A step that fails still counts, as in the batch tool: its error is shown and the
        // steps go on.
        try {
            if (FInnerIdle)
                FInnerIdle(sender, done);
        } catch (...) {
            if (scripted)
                AfterStep();
            throw;
        }
        if (scripted)
            AfterStep();
    };
}

TScriptPlayer::~TScriptPlayer()
{
    if (FPlaying)
        FRunner.AbandonVideos();
    FForm.ApplicationEvents1->OnIdle = std::move(FInnerIdle);
}

bool TScriptPlayer::BeforeStep()
{
    if (!FPlaying)
        return false;
    while (FStepsLeft == 0 && FNext < FScript.Commands.size()) {
        const TScriptCommand& command = FScript.Commands[FNext++];
        if (command.Kind == TCommandKind::Tick) {
            FStepsLeft = command.Number;
            FTickLine = command.Line;
            continue;
        }
        try {
            FRunner.Execute(command);
            if (command.Kind == TCommandKind::Seed && OnSeed)
                OnSeed(command.Seed);
        } catch (const TScriptError& e) {
            ShowError(e, command.Line);
        }
    }
    FOut.flush();
    if (FStepsLeft > 0) {
        --FStepsLeft;
        return true;
    }
    FPlaying = false;
    try {
        FRunner.FinishVideos();
    } catch (const TScriptError& e) {
        ShowError(e, 0);
    }
    if (FOnEnd)
        FOnEnd();
    return false;
}

void TScriptPlayer::AfterStep()
{
    try {
        FRunner.StepRan();
    } catch (const TScriptError& e) {
        // The video cannot go on; what it holds so far is dropped, as in the batch tool.
        FRunner.AbandonVideos();
        ShowError(e, FTickLine);
    }
}

void TScriptPlayer::ShowError(const TScriptError& e, std::int64_t line)
{
    const auto* video = dynamic_cast<const TVideoError*>(&e);
    if (video && video->Line > 0)
        line = video->Line;
    vcl::Application.ShowErrorMessage(
        line > 0 ? TScriptLineError(FScriptName, line, e.what()).what() : FScriptName + ": " + e.what());
}

} // namespace batch
