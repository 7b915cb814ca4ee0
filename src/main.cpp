// The desktop program: the main window RuziVeduz in a Qt window, run until the user closes it.
#include "desktop_session.h"
#include "programrun.h"
#include "vcl/qt/qt_backend.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

#include <exception>
#include <iostream>
#include <memory>

namespace {

QtMessageHandler QtOwnHandler = nullptr;

// Qt's note that XDG_RUNTIME_DIR is unset, usual on a virtual display or as root, is noise on
// the console of a program that keeps no files.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    QtOwnHandler(type, context, message);
}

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

} // namespace

int main(int argc, char** argv)
{
    // --record and --play: a script to play is read and checked before anything else.
    desktop::TSessionOptions sessionOptions;
    std::string sessionError;
    if (!desktop::TakeSessionOptions(argc, argv, sessionOptions, sessionError)) {
        std::cerr << "ruziveduz: " << sessionError << '\n';
        return desktop::ExitSessionError;
    }
    desktop::TDesktopSession session(sessionOptions);
    if (const int status = session.ReadScript(std::cerr))
        return status;

    QtOwnHandler = qInstallMessageHandler(QuietQtMessages);
    QApplication qtApp(argc, argv);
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
    const vcl::qt::TFormPeer& window = vcl::qt::AttachPeers(run->Form());
    session.Attach(run->Form(), window.Widget(), std::cout, std::cerr);
    run->Run();
    // The rest of the recording, then the window (FormDestroy), then the unit's tables.
    const int status = session.Finish(std::cerr);
    run.reset();
    return status;
}
