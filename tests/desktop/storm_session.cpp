// The input storm's stage: child processes, Xvfb with openbox, and XTest input with EWMH window requests.
#include "storm_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

// Runs child processes by pid, brings up an X server with a window manager on it, and then drives
// windows there with synthetic input. A display is ready once Xvfb has reported its number and
// openbox has marked the root window; its name then goes to the input object. Window look-ups read
// properties that openbox maintains, and restore and close requests travel to it as messages on
// the root window. X errors from every input object land in one process-wide counter, so Sync has
// to come before TakeErrors for the count to cover the requests just made.
extern char** environ;

namespace storm {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool TChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
    const fs::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The extra entries go before the inherited ones, so a lookup that takes the first match, as
    // getenv does, finds the caller's DISPLAY and not the parent's.
    std::vector<std::string> envStrings = env;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    // Pointers are taken only once the string vectors are complete: growing a vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    for (auto& s : argStrings)
        args.push_back(s.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and leaves the pid unspecified on failure, so
    // it is reset for the other methods to see no child.
    if (rc != 0)
        FPid = -1;
    return FPid > 0;
}

bool TChild::Ended(int* status)
{
    if (FPid <= 0)
        return false;
    int s = 0;
    // With WNOHANG the result is 0 while the child runs and -1 on an error; both count as not
    // ended.
    if (waitpid(FPid, &s, WNOHANG) != FPid)
        return false;
    // The child is reaped here and its number may be reused, so it is forgotten at once; a later
    // Kill then signals nobody. A child that exits with 3 gives 3, one ended by SIGTERM (15) gives
    // 143.
    FPid = -1;
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return true;
}

// Polls Ended every 20 ms. Real statuses are never negative, so -1 stays free for a timeout, and
// also comes back at once when there is no child.
int TChild::Wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = -1;
    while (FPid > 0) {
        if (Ended(&status))
            return status;
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

void TChild::Kill()
{
    if (FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    if (Wait(5s) == -1 && FPid > 0) {
        kill(FPid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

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
    // A missing property also yields Success, with no items, so the item count is what tells that
    // the window manager has set it.
    const bool up
        = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data)
            == Success
        && n == 1;
    if (data)
        XFree(data);
    XCloseDisplay(d);
    return up;
}

} // namespace

TVirtualDisplay::~TVirtualDisplay()
{
    // The window manager goes first, while the display it is connected to still exists.
    FWindowManager.Kill();
    FXvfb.Kill();
}

std::string TVirtualDisplay::Start(const fs::path& dir, int width, int height)
{
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The pipe's write end is inherited across the spawn under the same number, which is why it
    // can be named on Xvfb's command line.
    const bool started = FXvfb.Start(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-dpi", "120", "-nolisten", "tcp"}, {},
        dir / "xvfb.out", dir / "xvfb.err");
    // With the parent's copy closed, the read below meets end of file if Xvfb dies early;
    // otherwise it would block forever.
    close(fds[1]);
    std::string number;
    char c;
    while (started && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return "Xvfb did not start (see " + (dir / "xvfb.err").string() + ")";
    FName = ":" + number;
    // Now and then openbox finds the display not yet open to it and gives up at once: start it again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!FWindowManager.Start({"openbox", "--sm-disable"}, {"DISPLAY=" + FName}, dir / "wm.out", dir / "wm.err"))
            return "openbox did not start";
        int status = 0;
        // About 10 s for each attempt (500 times 20 ms), cut short when openbox exits by itself;
        // Ended has then reaped it and the Kill below does nothing.
        for (int i = 0; i < 500 && !FWindowManager.Ended(&status); ++i) {
            if (WindowManagerUp(FName))
                return "";
            std::this_thread::sleep_for(20ms);
        }
        FWindowManager.Kill();
        std::this_thread::sleep_for(200ms);
    }
    return "the window manager did not come up";
}

namespace {

std::atomic<int> XErrors{0};

// Replaces Xlib's default handler, which would end the process when a window vanishes between
// look-up and request.
int CountError(Display*, XErrorEvent*)
{
    ++XErrors;
    return 0;
}

std::string WindowTitle(Display* d, Window w)
{
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so up to 1024 bytes of title are read. A window without a
    // UTF-8 _NET_WM_NAME gets an empty title.
    if (XGetWindowProperty(d, w, netName, 0, 256, False, utf8, &type, &format, &n, &after, &data) == Success && data)
        title.assign(reinterpret_cast<char*>(data), n);
    if (data)
        XFree(data);
    return title;
}

std::vector<Window> ClientList(Display* d)
{
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after, &data)
            == Success
        && data) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the data must
        // not be read as 32-bit integers.
        const auto* w = reinterpret_cast<const unsigned long*>(data);
        windows.assign(w, w + n);
    }
    if (data)
        XFree(data);
    return windows;
}

// The Xlib display behind an input object.
inline Display* D(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

TXInput::TXInput(const std::string& display)
{
    FDisplay = XOpenDisplay(display.c_str());
    if (!FDisplay)
        return;
    XSetErrorHandler(CountError);
    int event = 0, error = 0, major = 0, minor = 0;
    FXTest = XTestQueryExtension(D(FDisplay), &event, &error, &major, &minor);
}

TXInput::~TXInput()
{
    if (FDisplay)
        XCloseDisplay(D(FDisplay));
}

int TXInput::ScreenWidth() const
{
    return FDisplay ? DisplayWidth(D(FDisplay), DefaultScreen(D(FDisplay))) : 0;
}

int TXInput::ScreenHeight() const
{
    return FDisplay ? DisplayHeight(D(FDisplay), DefaultScreen(D(FDisplay))) : 0;
}

TWindow TXInput::FindMain(const std::string& title)
{
    for (Window w : ClientList(D(FDisplay))) {
        Window owner = 0;
        // A nonzero result means the window is transient for another, as dialogs are, even if its
        // title matches.
        if (XGetTransientForHint(D(FDisplay), w, &owner))
            continue;
        if (WindowTitle(D(FDisplay), w) == title)
            return w;
    }
    return 0;
}

TWindow TXInput::FindDialog(TWindow main)
{
    for (Window w : ClientList(D(FDisplay))) {
        Window owner = 0;
        if (w != main && XGetTransientForHint(D(FDisplay), w, &owner) && Viewable(w))
            return w;
    }
    return 0;
}

bool TXInput::Viewable(TWindow w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(D(FDisplay), w, &a) && a.map_state == IsViewable;
}

bool TXInput::ClientRect(TWindow w, TRect& r)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(D(FDisplay), w, &a) || a.map_state != IsViewable)
        return false;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame once a window
    // manager has reparented the window; translating the origin gives root coordinates.
    if (!XTranslateCoordinates(D(FDisplay), w, DefaultRootWindow(D(FDisplay)), 0, 0, &r.X, &r.Y, &child))
        return false;
    r.Width = a.width;
    r.Height = a.height;
    return true;
}

void TXInput::MoveTo(int x, int y)
{
    XTestFakeMotionEvent(D(FDisplay), -1, x, y, CurrentTime);
}

void TXInput::Button(int button, bool down)
{
    XTestFakeButtonEvent(D(FDisplay), static_cast<unsigned>(button), down ? True : False, CurrentTime);
}

void TXInput::Key(const char* keysymName, bool down)
{
    const KeySym sym = XStringToKeysym(keysymName);
    // A keycode names a physical key, so shift state is not implied: the caller presses Shift
    // itself. Unknown names and keysyms without a key end as 0 and send nothing.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(D(FDisplay), sym);
    if (code != 0)
        XTestFakeKeyEvent(D(FDisplay), code, down ? True : False, CurrentTime);
}

void TXInput::Resize(TWindow w, int width, int height)
{
    XResizeWindow(D(FDisplay), w, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void TXInput::Move(TWindow w, int x, int y)
{
    XMoveWindow(D(FDisplay), w, x, y);
}

void TXInput::Iconify(TWindow w)
{
    XIconifyWindow(D(FDisplay), w, DefaultScreen(D(FDisplay)));
}

void TXInput::Restore(TWindow w)
{
    // As a pager does: back to the first desktop, and the window manager maps, raises and focuses it.
    SendToRoot(DefaultRootWindow(D(FDisplay)), "_NET_CURRENT_DESKTOP", 0, CurrentTime, 0);
    // Source indication 2 marks the request as a pager's, that is, direct user action. Here it
    // comes before the timestamp, in _NET_CLOSE_WINDOW after it.
    SendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void TXInput::Close(TWindow w)
{
    SendToRoot(w, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

void TXInput::SendToRoot(TWindow w, const char* message, long a0, long a1, long a2)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(D(FDisplay), message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a0;
    e.xclient.data.l[1] = a1;
    e.xclient.data.l[2] = a2;
    // The event names the target window but is sent to the root with the substructure masks,
    // because that is where the window manager listens.
    XSendEvent(D(FDisplay), DefaultRootWindow(D(FDisplay)), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &e);
}

void TXInput::Sync()
{
    // False keeps received events queued. This waits for the X server only; the window manager may
    // still be acting on a resize or close.
    XSync(D(FDisplay), False);
}

int TXInput::TakeErrors()
{
    // Reading and clearing in one step loses no error counted in between.
    return XErrors.exchange(0);
}

} // namespace storm
