// The desktop program: the main window RuziVeduz in a Qt window, run until the user closes it.
#include "vcl/qt/qt_backend.h"
#include "programrun.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

#include <exception>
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
    QtOwnHandler = qInstallMessageHandler(QuietQtMessages);
    QApplication qtApp(argc, argv);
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
