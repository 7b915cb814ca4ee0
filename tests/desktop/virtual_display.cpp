// Xvfb on a display number of its choosing, then openbox, waited for until it manages the screen.
#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <fstream>
#include <thread>

namespace xvfb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The window manager is up once it has set the screen's EWMH check window.
bool WindowManagerUp(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool up
        = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data)
            == Success
        && n == 1;
    if (data)
        XFree(data);
    XCloseDisplay(d);
    return up;
}

// openbox as the tests want it: the usual frame (focus and raise on a click, move by the title
// bar, resize by the edges, the title bar's buttons, Alt+F4 to close) and nothing else. No menus:
// a right click or a wheel turn that lands on the desktop (a window shrunk to a few pixels leaves
// the pointer there) must not open the root menu, whose keys would start programs or end the
// window manager itself.
const char* const WindowManagerConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Top Bottom Left Right TLCorner TRCorner BLCorner BRCorner">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
    <context name="Iconify">
      <mousebind button="Left" action="Click"><action name="Iconify"/></mousebind>
    </context>
    <context name="Maximize">
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
  </mouse>
  <menu><file>@MENU@</file></menu>
</openbox_config>
)";

const char* const WindowManagerMenu = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu"></openbox_menu>
)";

bool WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

} // namespace

std::string TVirtualDisplay::Start(const fs::path& dir, int width, int height, int ppi)
{
    FDir = dir;
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const bool started = FXvfb.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-dpi",
                                         std::to_string(ppi), "-nolisten", "tcp", "-fbdir", dir.string()},
        {}, dir / "xvfb.out", dir / "xvfb.err");
    close(fds[1]);
    std::string number;
    char c;
    while (started && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return "Xvfb did not start: " + ReadFile(dir / "xvfb.err");
    FName = ":" + number;
    const fs::path config = dir / "openbox";
    std::error_code ec;
    fs::create_directories(config, ec);
    std::string rc = WindowManagerConfig;
    rc.replace(rc.find("@MENU@"), 6, (config / "menu.xml").string());
    if (!WriteFile(config / "rc.xml", rc) || !WriteFile(config / "menu.xml", WindowManagerMenu))
        return "cannot write the window manager's configuration in " + config.string();
    // Now and then openbox finds the display not yet open to it and gives up at once: start it again,
    // a little later each time (a loaded machine may take seconds to let it in).
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!FWindowManager.Start({"openbox", "--sm-disable", "--config-file", (config / "rc.xml").string()},
                {"DISPLAY=" + FName}, dir / "wm.out", dir / "wm.err"))
            return "openbox did not start";
        int status = 0;
        for (int i = 0; i < 500 && !FWindowManager.Ended(&status); ++i) {
            if (WindowManagerUp(FName))
                return "";
            std::this_thread::sleep_for(20ms);
        }
        FWindowManager.Kill();
        std::this_thread::sleep_for(200ms * (attempt + 1));
    }
    return "the window manager did not come up: " + ReadFile(dir / "wm.err");
}

void TVirtualDisplay::Stop()
{
    FWindowManager.Kill();
    FXvfb.Kill();
}

} // namespace xvfb
