// Real X input through XTest, and window requests as a window manager's user makes them (EWMH).
#include "xtest_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstring>

namespace xvfb {

namespace {

// Turns calls on one TXInput into X requests: pointer, button and key events go through XTest,
// while activating and closing a window are client messages to the root window that the window
// manager acts on. Windows are looked up in the manager's own client list, so nothing is found
// until a manager publishes one. Xlib queues most requests, so a caller syncs before it trusts
// their effect or the error count. That count belongs to the process, shared by the objects here.
std::atomic<int> XErrors{0};

// Xlib's default handler ends the process on a protocol error; counting instead lets a test
// outlive a window that vanished. Xlib ignores the returned value.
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
    // The length 256 is in 32-bit units, so at most 1024 bytes of title are read. A window without
    // this property gives an empty title.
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
        // Xlib hands out format-32 items as longs, 8 bytes each on a 64-bit system, so reading
        // them as 32-bit integers would split every id in two.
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
    // On failure the object stays closed: the screen sizes answer 0, and the other requests need
    // Open() to be true first.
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
        // A transient hint marks a dialog, which may carry the same title as its main window, so
        // it is passed over before titles are compared.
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
    // The attributes give a position relative to the parent, which is the manager's frame once the
    // window is reparented. Translating the client's (0, 0) to the root gives screen coordinates:
    // a client at (1, 20) in a frame at (100, 50) yields (101, 70).
    if (!XTranslateCoordinates(D(FDisplay), w, DefaultRootWindow(D(FDisplay)), 0, 0, &r.X, &r.Y, &child))
        return false;
    r.Width = a.width;
    r.Height = a.height;
    return true;
}

void TXInput::MoveTo(int x, int y)
{
    // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so the event goes out at once.
    XTestFakeMotionEvent(D(FDisplay), -1, x, y, CurrentTime);
}

void TXInput::Button(int button, bool down)
{
    XTestFakeButtonEvent(D(FDisplay), static_cast<unsigned>(button), down ? True : False, CurrentTime);
}

void TXInput::Key(const char* keysymName, bool down)
{
    const KeySym sym = XStringToKeysym(keysymName);
    // An unknown name or a symbol on no key ends as code 0 and sends nothing. Modifiers are not
    // added: a shifted symbol needs its Shift pressed by the caller.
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
    SendToRoot(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void TXInput::Close(TWindow w)
{
    // The time comes first and the source second here, the reverse of _NET_ACTIVE_WINDOW; source 2
    // stands for a pager acting for the user.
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
    // The event goes to the root with these masks because the window manager listens there; w only
    // names the window meant.
    XSendEvent(D(FDisplay), DefaultRootWindow(D(FDisplay)), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &e);
}

void TXInput::Sync()
{
    // False keeps events already received in the queue instead of discarding them.
    XSync(D(FDisplay), False);
}

int TXInput::TakeErrors()
{
    return XErrors.exchange(0);
}

} // namespace xvfb
