// The input storm's stage: child processes, a virtual display with a window manager, and real X input sent through
// XTest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace storm {

// A child process with its output in files.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Kill(); }

    // Starts argv[0] (looked up in PATH) with extra environment entries.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::filesystem::path& out, const std::filesystem::path& err);
    bool Running() const { return FPid > 0; }
    // True when the child has ended since the last call; its status in *status (exit status,
    // or 128 + signal).
    bool Ended(int* status);
    // Waits up to timeout for the end; the status, or -1 when it is still running.
    int Wait(std::chrono::milliseconds timeout);
    void Kill();

private:
    pid_t FPid = -1;
};

// Xvfb at 120 ppi and openbox on it, torn down with the object.
class TVirtualDisplay {
public:
    ~TVirtualDisplay();
    // Empty on success, otherwise what went wrong.
    std::string Start(const std::filesystem::path& dir, int width, int height);
    const std::string& Name() const { return FName; }

private:
    TChild FXvfb, FWindowManager;
    std::string FName;
};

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

} // namespace storm
