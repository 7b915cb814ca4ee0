// The desktop program: the main window RuziVeduz in a Qt window, run until the user closes it.
#include "desktop_options.h"
#include "programrun.h"
#include "vcl/qt/qt_backend.h"
#include "vcl/qt/qt_display.h"
#include "vcl/qt/qt_fonts.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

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

// The command line and the display, before anything of the run starts: help, version and
// usage errors need no display, and a missing display is one line, not Qt's abort. Returns
// the exit status when the program is to end here.
std::optional<int> CheckCommandLine(int& argc, char** argv)
{
    const desktop::TDesktopOptions options = desktop::ParseDesktopOptions(argc, argv);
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
    if (const auto missing = vcl::qt::MissingDisplay("ruziveduz", argc, argv)) {
        std::cerr << *missing << "\n";
        return vcl::qt::ExitNoDisplay;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = CheckCommandLine(argc, argv))
        return *status;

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

    vcl::qt::TQtBackend backend;
    std::unique_ptr<TProgramRun> run;
    try {
        run = std::make_unique<TProgramRun>(vcl::qt::ScreenPixelsPerInch(), RuziVeduzLayout, nullptr, &backend);
    } catch (const std::exception& e) {
        // The window cannot come up: say why, in the program's own message box.
        backend.ShowException("RuziVeduz", e.what());
        return 1;
    }
    vcl::qt::AttachPeers(run->Form());
    run->Run();
    // The window goes first (FormDestroy), then the unit's tables.
    run.reset();
    return 0;
}
