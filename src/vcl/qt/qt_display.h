// Opening the display: one clear line and exit status 1 when there is none, instead of Qt's abort.
#pragma once

#include <optional>
#include <string>

namespace vcl::qt {

constexpr int ExitNoDisplay = 1;

// The line for a user whose session has no display Qt could open: it names DISPLAY and
// WAYLAND_DISPLAY as they are (and the -display option, when given) and points to the batch tool.
std::string NoDisplayMessage(const std::string& program, int argc, char** argv);

// Before QApplication: when Qt would open a window system (X11 or Wayland, the default) and
// neither DISPLAY, WAYLAND_DISPLAY nor a -display option names one, NoDisplayMessage; nothing
// when Qt gets a display or a platform that needs none (-platform offscreen, QT_QPA_PLATFORM).
std::optional<std::string> MissingDisplay(const std::string& program, int argc, char** argv);

// Qt ends the process with abort() (and a core) when its platform plugin cannot start, e.g.
// when DISPLAY names a server that is not there. While a TPlatformStart lives, Qt's messages
// about starting the platform are held back; if the start fails, NoDisplayMessage goes to
// stderr (or, when the held messages tell of something other than an unreachable display,
// those and Qt's own) and the process exits with ExitNoDisplay. Once the start succeeded, the held
// messages are passed on. Other messages go to Qt's own handler, less the notes about
// XDG_RUNTIME_DIR, which a program that keeps no files has no use for.
class TPlatformStart {
public:
    // argc and argv as QApplication gets them.
    TPlatformStart(std::string program, int argc, char** argv);
    ~TPlatformStart();
    TPlatformStart(const TPlatformStart&) = delete;
    TPlatformStart& operator=(const TPlatformStart&) = delete;

    // QApplication is constructed: the platform is up.
    void Started();
};

} // namespace vcl::qt
