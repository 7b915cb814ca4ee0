// The desktop program's --record and --play: the script read first, the recording made, input held off in a play.
#include "desktop/desktop_session.h"

#include "output/outputs_in_progress.h"
#include "output/safe_output.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

namespace desktop {

namespace {

// Eats the user's input to one window's widgets: mouse, wheel, keyboard, touch, tablet, context
// menus. Moving, resizing and closing the window go through the window manager and stay; other
// windows (the message box) are left alone.
class TInputGuard : public QObject {
public:
    explicit TInputGuard(QWidget* window) : FWindow(window) { qApp->installEventFilter(this); }
    ~TInputGuard() override { qApp->removeEventFilter(this); }
    TInputGuard(const TInputGuard&) = delete;
    TInputGuard& operator=(const TInputGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!IsUserInput(event->type()) || !watched->isWidgetType())
            return false;
        return FWindow && static_cast<QWidget*>(watched)->window() == FWindow;
    }

private:
    static bool IsUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    QPointer<QWidget> FWindow;
};

// While an output waits for a pipe's reader, the window keeps answering: it repaints, the window
// manager's requests and the stop signals are served; the user's clicks wait for the output, so no
// handler runs in the middle of a command.
void AnswerWhileWaiting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

TDesktopSession::TDesktopSession(TSessionOptions options) : FOptions(std::move(options))
{
}

TDesktopSession::~TDesktopSession() = default;

int TDesktopSession::ReadScript(std::ostream& err)
{
    if (!FOptions.PlayPath)
        return 0;
    const std::string& path = *FOptions.PlayPath;
    if (path == "-") {
        FScriptName = "<stdin>";
        return ReadScript(std::cin, err);
    }
    FScriptName = path;
    // An ifstream opens a directory on Linux and fails only on the first read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        err << "ruziveduz: cannot open script '" << path << "': " << std::strerror(EISDIR) << '\n';
        return ExitSessionError;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        err << "ruziveduz: cannot open script '" << path << "': " << std::strerror(errno) << '\n';
        return ExitSessionError;
    }
    return ReadScript(file, err);
}

int TDesktopSession::ReadScript(std::istream& in, std::ostream& err)
{
    if (FScriptName.empty())
        FScriptName = FOptions.PlayPath.value_or("<stdin>");
    try {
        FScript = batch::ReadScript(in, FScriptName);
    } catch (const batch::TScriptLineError& e) {
        err << e.what() << '\n';
        return ExitSessionError;
    }
    if (FScript->CutOff) {
        const std::int64_t last = FScript->CutOff->Line - 1;
        err << FScript->CutOff->what() << "; playing up to line " << last << '\n';
    }
    return 0;
}

std::int32_t TDesktopSession::Ppi(std::int32_t screenPpi) const
{
    if (FScript)
        return FScript->Ppi.value_or(batch::DefaultPpi);
    return screenPpi;
}

int TDesktopSession::OpenRecording(std::ostream& err)
{
    if (!FOptions.RecordPath)
        return 0;
    std::string error;
    if (!FRecorder.Open(*FOptions.RecordPath, error)) {
        err << "ruziveduz: cannot record to '" << *FOptions.RecordPath << "': " << error << '\n';
        return ExitSessionError;
    }
    // A recording into a pipe whose reader has gone reports the error rather than ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    FRecording = true;
    return 0;
}

void TDesktopSession::Attach(TRuziVeduz& form, QWidget* window, std::ostream& out, std::ostream& err)
{
    if (FRecording) {
        FRecorder.Start(form, "ruziveduz", FOptions.Seed);
        // While a script plays, the recording repeats its lines one for one.
        FRecorder.SetCollapseMoves(!FScript);
    }
    EndOnStopSignals();
    batch::SetOutputWaitHook(AnswerWhileWaiting);
    if (FScript) {
        FInputGuard = std::make_unique<TInputGuard>(window);
        batch::TBatchOptions options;
        options.Fps = FOptions.Fps;
        options.Every = FOptions.Every;
        FPlayer = std::make_unique<batch::TScriptPlayer>(
            form, std::move(*FScript), FScriptName, out, err, [this] { PlayEnded(); }, std::move(options));
        if (FRecording)
            FPlayer->OnSeed = [this](std::uint32_t seed) { FRecorder.Seed(seed); };
        FScript.reset();
    }
}

void TDesktopSession::EndOnStopSignals()
{
    // The handler only writes the signal's number to a pipe; the window's loop (or a message box's)
    // reads it here.
    const int notice = batch::NoticeStopSignals();
    if (notice < 0)
        return; // the signals end the program from their handler, outputs removed
    FStopNotifier = std::make_unique<QSocketNotifier>(notice, QSocketNotifier::Read);
    QObject::connect(FStopNotifier.get(), &QSocketNotifier::activated, FStopNotifier.get(), [this, notice] {
        char signal = 0;
        if (read(notice, &signal, 1) != 1)
            return;
        Stop(static_cast<unsigned char>(signal));
    });
}

void TDesktopSession::Stop(int signal)
{
    // The recording gets its steps since the last action and ends on a whole line; a played
    // script's videos, tables and frames in progress are removed; the program ends by the signal.
    if (FRecording) {
        FRecording = false;
        FRecorder.Close();
    }
    batch::EndBySignal(signal);
}

void TDesktopSession::PlayEnded()
{
    // The window goes on live under the user's hand.
    FInputGuard.reset();
    if (FRecording) {
        FRecorder.MarkPlayEnd(FScriptName);
        FRecorder.SetCollapseMoves(true);
    }
}

int TDesktopSession::Finish(std::ostream& err)
{
    FPlayer.reset();
    FInputGuard.reset();
    batch::SetOutputWaitHook(nullptr);
    if (FStopNotifier) {
        // From here on the stop signals end the program at once; what is still open is removed.
        batch::EndOnStopSignals();
        FStopNotifier.reset();
    }
    if (!FRecording)
        return 0;
    FRecording = false;
    if (FRecorder.Close())
        return 0;
    err << "ruziveduz: the recording to '" << FRecorder.Path() << "' is incomplete: " << FRecorder.Error() << '\n';
    return 1;
}

} // namespace desktop
