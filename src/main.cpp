// The desktop program: the main window RuziVeduz in a Qt window, run until the user closes it.
#include "vcl/qt/qt_backend.h"
#include "veskSteer.h"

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
    InitializeVeskSteer();

    QtOwnHandler = qInstallMessageHandler(QuietQtMessages);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ruziveduz"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ruziveduz"));
    QApplication::setWindowIcon(ApplicationIcon());

    vcl::qt::TQtBackend backend;
    vcl::Application.SetBackend(&backend);
    vcl::Application.Title = "RuziVeduz";

    std::unique_ptr<TRuziVeduz> form;
    try {
        form = std::make_unique<TRuziVeduz>(vcl::qt::ScreenPixelsPerInch());
    } catch (const std::exception& e) {
        // The window cannot come up: say why, in the program's own message box.
        vcl::Application.ShowErrorMessage(e.what());
        FinalizeVeskSteer();
        return 1;
    }
    vcl::Application.MainForm = form.get();
    vcl::qt::AttachPeers(*form);
    vcl::Application.Run();

    // The window goes first (FormDestroy), then the unit's tables.
    vcl::Application.MainForm = nullptr;
    form.reset();
    FinalizeVeskSteer();
    vcl::Application.SetBackend(nullptr);
    return 0;
}
