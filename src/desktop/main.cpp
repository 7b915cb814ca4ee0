// The desktop program: the main window RuziVeduz in a Qt window, run until the user closes it.
#include "desktop/desktop_options.h"
#include "desktop/desktop_player_keys.h"
#include "desktop/desktop_session.h"
#include "desktop/statistics_window.h"
#include "programrun.h"
#include "vcl/qt/qt_backend.h"
#include "vcl/qt/qt_display.h"
#include "vcl/qt/qt_fonts.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QShortcut>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace {

QIcon ApplicationIcon()
{
    // The SVG needs Qt's SVG plugin, which many machines lack; the PNG renderings always work.
    QIcon icon;
    if (QImageReader::supportedImageFormats().contains("svg"))
        icon.addFile(QStringLiteral(":/icons/ruziveduz.svg"));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString png = QStringLiteral(":/icons/ruziveduz-%1.png").arg(size);
        if (QFile::exists(png))
            icon.addFile(png, QSize(size, size));
    }
    return icon;
}

// The command line, before anything of the run starts: help, version and usage errors need no
// display. Returns the exit status when the program is to end here.
std::optional<int> CheckCommandLine(int& argc, char** argv, desktop::TDesktopOptions& options)
{
    options = desktop::ParseDesktopOptions(argc, argv);
    switch (options.Action) {
    case desktop::TDesktopAction::Help:
        std::cout << desktop::DesktopUsage();
        return 0;
    case desktop::TDesktopAction::Version:
        std::cout << desktop::DesktopVersion();
        return 0;
    case desktop::TDesktopAction::UsageError:
        std::cerr << desktop::DesktopUsageError(options.Message);
        return desktop::ExitUsageError;
    case desktop::TDesktopAction::Run:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    desktop::TDesktopOptions options;
    if (const auto status = CheckCommandLine(argc, argv, options))
        return *status;
    // A script to play is read and checked before anything else: a bad line needs no display.
    desktop::TDesktopSession session({options.RecordPath, options.PlayPath, options.Seed, options.Fps, options.Every});
    if (const int status = session.ReadScript(std::cerr))
        return status;
    // A missing display is one line, not Qt's abort.
    if (const auto missing = vcl::qt::MissingDisplay("ruziveduz", argc, argv)) {
        std::cerr << *missing << "\n";
        return vcl::qt::ExitNoDisplay;
    }

    vcl::qt::TPlatformStart platformStart("ruziveduz", argc, argv);
    QApplication qtApp(argc, argv);
    platformStart.Started();
    // QApplication took the options it knows; anything left is not Qt's after all.
    if (argc > 1) {
        std::cerr << desktop::DesktopUsageError(std::string("unknown option '") + argv[1] + "'");
        return desktop::ExitUsageError;
    }
    vcl::qt::AddLayoutFonts();
    QApplication::setApplicationName(QStringLiteral("ruziveduz"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ruziveduz"));
    QApplication::setWindowIcon(ApplicationIcon());

    // The recording is created before the window opens.
    if (const int status = session.OpenRecording(std::cerr))
        return status;

    vcl::qt::TQtBackend backend;
    std::unique_ptr<TProgramRun> run;
    try {
        run = std::make_unique<TProgramRun>(session.Ppi(vcl::qt::ScreenPixelsPerInch()), RuziVeduzLayout, nullptr,
            &backend);
    } catch (const std::exception& e) {
        // The window cannot come up: say why, in the program's own message box.
        backend.ShowException("RuziVeduz", e.what());
        return 1;
    }
    run->Seed(options.Seed);
    if (options.Threads > 0)
        run->Settings().Threads = options.Threads;
    const vcl::qt::TFormPeer& window = vcl::qt::AttachPeers(run->Form());
    session.Attach(run->Form(), window.Widget(), std::cout, std::cerr);
    // The pace changes when the ticks run, never what they do: a recording holds the ticks that ran.
    vcl::TTickPace& pace = vcl::Application.Pace;
    pace.SetRate(options.TickRate);
    pace.SetPaused(options.Paused);
    const desktop::TPlayerKeys keys(window.Widget(), pace);
    // The statistics window follows the ticks from the start; --plot shows it beside the main
    // window (once the window manager has framed that), F2 in either window shows and hides it.
    auto statistics = std::make_unique<desktop::TStatisticsWindow>(run->Form(), window.Widget());
    // The shortcut belongs to the main window, which deletes it.
    auto* toggle = new QShortcut(QKeySequence(QString::fromLatin1(desktop::StatisticsWindowKey)), window.Widget());
    toggle->setContext(Qt::ApplicationShortcut);
    QObject::connect(toggle, &QShortcut::activated, statistics.get(), [&statistics] { statistics->Toggle(); });
    if (options.Plot) {
        statistics->StartCollecting();
        statistics->ShowBeside();
    }
    run->Run();
    // The main window closed: the statistics window goes with it, before the form it follows.
    statistics.reset();
    // The rest of the recording, then the window (FormDestroy), then the unit's tables.
    const int status = session.Finish(std::cerr);
    run.reset();
    return status;
}
