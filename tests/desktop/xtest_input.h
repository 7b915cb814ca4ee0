// Real X input sent through XTest, and window requests as a window manager's user makes them.
#pragma once

#include <string>
#include <vector>

namespace xvfb {

using TWindow = unsigned long;

struct TRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// Input and window requests on one display, as a user and a window manager's user make them.
class TXInput {
public:
    explicit TXInput(const std::string& display);
    ~TXInput();
    TXInput(const TXInput&) = delete;
    TXInput& operator=(const TXInput&) = delete;

    bool Open() const { return FDisplay != nullptr; }
    bool HasXTest() const { return FXTest; }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // The managed top-level window titled title that is no dialog; 0 when there is none.
    TWindow FindMain(const std::string& title);
    // A window transient for main (the program's message box); 0 when there is none.
    TWindow FindDialog(TWindow main);
    // The window's client area on the screen; false when it is not viewable.
    bool ClientRect(TWindow w, TRect& r);
    bool Viewable(TWindow w);

    void MoveTo(int x, int y);
    void Button(int button, bool down);
    void Key(const char* keysymName, bool down);
    void Resize(TWindow w, int width, int height);
    void Move(TWindow w, int x, int y);
    void Iconify(TWindow w);
    void Restore(TWindow w);
    // Asks the window manager to close the window, as its close button does.
    void Close(TWindow w);
    // Sends everything queued and waits until the server has handled it.
    void Sync();
    // X errors seen since the last call (windows that went away between a look-up and a request).
    int TakeErrors();

private:
    void SendToRoot(TWindow w, const char* message, long a0, long a1, long a2);

    void* FDisplay = nullptr; // the Xlib Display, kept out of this header
    bool FXTest = false;
};

} // namespace xvfb
