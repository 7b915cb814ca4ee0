// Opening the display: one clear line and exit status 1 when there is none, instead of Qt's abort.
#include "vcl/qt/qt_display.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vcl::qt {

namespace {

std::string Describe(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return std::string(variable) + " is not set";
    return std::string(variable) + "=" + value;
}

// What Qt would start: the -platform option, else QT_QPA_PLATFORM, else its default.
std::string RequestedPlatform(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    const char* env = std::getenv("QT_QPA_PLATFORM");
    return env ? env : "";
}

// The value of a -display option, or nullptr.
const char* DisplayOption(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return argv[i + 1];
    return nullptr;
}

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// The platform state of the one TPlatformStart; Qt's message handler is a plain function.
struct TStartState {
    std::string Program;
    std::string Message; // NoDisplayMessage for this command line
    bool Starting = false;
    bool DisplayUnreachable = false;
    std::vector<std::pair<QtMsgType, std::string>> Held;
    QtMessageHandler QtOwn = nullptr;
};
TStartState* State = nullptr;

bool IsPlatformMessage(const QMessageLogContext& context)
{
    return context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0;
}

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (State && State->Starting) {
        if (type == QtFatalMsg) {
            // The platform could not start; Qt would abort() next. Say what is wrong and leave.
            std::string text;
            if (State->DisplayUnreachable) {
                text = State->Message + "\n";
            } else {
                // Something else (a platform plugin missing or broken): Qt's own words.
                for (const auto& held : State->Held)
                    text += State->Program + ": " + held.second + "\n";
                text += State->Program + ": " + message.simplified().toStdString() + "\n";
            }
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(ExitNoDisplay);
        }
        if (IsPlatformMessage(context)) {
            if (message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive)
                || message.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive))
                State->DisplayUnreachable = true;
            State->Held.emplace_back(type, message.toStdString());
            return;
        }
    }
    if (State && State->QtOwn)
        State->QtOwn(type, context, message);
}

} // namespace

std::string NoDisplayMessage(const std::string& program, int argc, char** argv)
{
    const char* option = DisplayOption(argc, argv);
    const std::string named = option ? std::string("-display ") + option + ", " : std::string();
    return program + ": no display could be opened (" + named + Describe("DISPLAY") + ", " + Describe("WAYLAND_DISPLAY")
        + "); ruziveduz-batch runs the simulation without one";
}

std::optional<std::string> MissingDisplay(const std::string& program, int argc, char** argv)
{
    const std::string platform = RequestedPlatform(argc, argv);
    const bool needsDisplay = platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (!needsDisplay || DisplayOption(argc, argv) || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return std::nullopt;
    return NoDisplayMessage(program, argc, argv);
}

TPlatformStart::TPlatformStart(std::string program, int argc, char** argv)
{
    static TStartState state;
    state.Message = NoDisplayMessage(program, argc, argv);
    state.Program = std::move(program);
    state.Starting = true;
    State = &state;
    state.QtOwn = qInstallMessageHandler(HandleMessage);
}

TPlatformStart::~TPlatformStart()
{
    // The quiet handler stays for the rest of the run; only the holding back ends.
    Started();
}

void TPlatformStart::Started()
{
    if (!State || !State->Starting)
        return;
    State->Starting = false;
    const QMessageLogContext context;
    for (const auto& [type, text] : State->Held)
        if (State->QtOwn)
            State->QtOwn(type, context, QString::fromStdString(text));
    State->Held.clear();
}

} // namespace vcl::qt
